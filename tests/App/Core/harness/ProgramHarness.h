// The start the harnesses of the whole program share: the harness environment and control pipe, the English
// strings, the program launched as it launches itself, and each line of the pipe handed to the harness's commands
// until the program quits.
#pragma once

#include "App/Core/AppDelegate.h"
#include "HUDKit/HUD.h"
#include "support/harness/HarnessControl.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <functional>

// The first visible top-level window or visible widget inside one with this object name, or nothing.
inline QWidget *visibleWidgetNamed(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (window->objectName() == name)
            return window;
        for (QWidget *widget : window->findChildren<QWidget *>(name))
            if (widget->isVisible())
                return widget;
    }
    return nullptr;
}

// What a harness does with one command line; `lastHudText` is the last text the on-screen message showed (it
// stays only a short while, so the state file reports it from here).
using HarnessCommand = std::function<void(AppDelegate &delegate, const QString &line, const QString &statePath,
                                          const QString &lastHudText)>;

// Runs the program with `run` answering the control pipe; `beforeLaunch` runs once the platform is set up, before
// the delegate exists (to replace a platform service, say), and `connectDelegate` once the delegate exists, before
// it launches (for the connections main() makes). Returns the exit code for main().
inline int runProgramHarness(int argc, char *argv[], const HarnessCommand &run,
                             const std::function<void()> &beforeLaunch = {},
                             const std::function<void(AppDelegate &)> &connectDelegate = {})
{
    HarnessControl::prepareEnvironment();
    QApplication application(argc, argv);
    HarnessControl control(application);
    const QString statePath = control.statePath();

    QTranslator strings;
    HarnessControl::installEnglishStrings(strings);

    AppDelegate::setUpPlatform();
    if (beforeLaunch)
        beforeLaunch();
    AppDelegate delegate;
    if (connectDelegate)
        connectDelegate(delegate);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    QString lastHudText;
    QTimer hudWatch;
    hudWatch.setInterval(20);
    QObject::connect(&hudWatch, &QTimer::timeout, &delegate, [&lastHudText] {
        QWidget *hud = HUD::window();
        if (auto *label = hud && hud->isVisible() ? hud->findChild<QLabel *>(QStringLiteral("titleLabel")) : nullptr)
            lastHudText = label->text();
    });
    hudWatch.start();

    if (!control.listen([&](const QString &line) { run(delegate, line, statePath, lastHudText); }))
        return 2;
    return application.exec();
}
