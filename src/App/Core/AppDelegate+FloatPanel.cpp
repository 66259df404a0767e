// The float panel's life: made on first use, placed by appearPosition (under the status item, near the pointer
// or at its last frame), shown as key window without activating, hidden with a short fade; and the window
// callbacks that save its size and frame.
#include "App/Core/AppDelegate.h"

#include "App/Core/Settings.h"
#include "App/Panel/MainContainerViewController.h"
#include "Platform/Logger.h"
#include "Platform/StatusItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace {
// Makes one panel on the first show and reuses it afterwards. Losing key status saves the frame
// and asks for an animated hide, which a pinned view model refuses. That hide has two halves
// running side by side: a property animation changes the opacity, while a delayed work item on the
// main queue does the real ordering out. Around a synthetic paste, one method gives up the
// keyboard and its partner takes it back, so they must be called as a pair.
const Logger &logger()
{
    static Logger log(QStringLiteral("AppDelegate"));
    return log;
}

QString rectText(const QRect &rect)
{
    return stringFromRect(QRectF(rect));
}

constexpr double fadeOutDuration = 0.25;

// The fade in progress, so that showing the panel again stops it before it hides the panel.
WorkItem pendingFadeOut;
} // namespace

// Gives null before the first show, or if the stored object is of another type, so callers test
// the result.
PasteFloatPanel *AppDelegate::pasteFloatPanel() const
{
    return qobject_cast<PasteFloatPanel *>(floatPanel.data());
}

void AppDelegate::showFloatPanel(PasteFloatPanel::AppearPosition position)
{
    if (!floatPanel) {
        QScreen *mainScreen = QGuiApplication::primaryScreen();
        // Four fifths of the usable height: 1000 gives 800. Without a screen the assumed 800 gives
        // 640.
        const int height = int(0.8 * (mainScreen ? mainScreen->availableGeometry().height() : 800));
        auto *panel = new PasteFloatPanel(QRect(0, 0, 360, height), true, true);
        panel->setMovableByWindowBackground(false);
        panel->setMinimumSize(320, 240);
        panel->windowViewModel = windowViewModel;
        panel->undoManager = undoManager;
        connect(panel, &FloatPanel::windowDidResize, this, [this] {
            if (PasteFloatPanel *p = pasteFloatPanel())
                p->saveCurrentScreenSize();
        });
        connect(panel, &FloatPanel::windowDidBecomeMain, this, [] { logger().debug("Window did become main"); });
        connect(panel, &FloatPanel::windowDidResignMain, this, [] { logger().debug("Window did resign main"); });
        connect(panel, &FloatPanel::windowDidBecomeKey, this, [] { logger().debug("Window did become key"); });
        connect(panel, &FloatPanel::windowDidResignKey, this, [this] {
            logger().debug("Window did resign key");
            PasteFloatPanel *p = pasteFloatPanel();
            // The lastPosition case reads this key back, so the panel returns to where it stood
            // when it last lost the keyboard.
            setRect(p ? std::optional<QRectF>(QRectF(p->geometry())) : std::nullopt, SettingsKey::floatWindowRect);
            hideFloatPanel(true);
        });
        // The panel lives as long as the delegate.
        connect(this, &QObject::destroyed, panel, [panel] { delete panel; });

        // The cast is not checked at run time: makeMainContainerViewController must return this
        // type or one derived from it.
        auto *content = static_cast<MainContainerViewController *>(makeMainContainerViewController());
        content->setCornerRadius(6);
        panel->addContentView(content);
        floatPanel = panel;
        floatingMainViewController = content;
    }
    PasteFloatPanel *panel = pasteFloatPanel();
    if (!panel)
        return;
    // Without this, a hide asked for less than 0.25 s ago would still order out the panel now
    // being shown.
    pendingFadeOut.cancel();
    panel->setWindowOpacity(1);

    switch (position) {
    case PasteFloatPanel::AppearPosition::cursor:
        logger().info("Show panel on cursor");
        panel->adjustOrigin(QCursor::pos(), QMargins(20, 20, 20, 20));
        break;
    case PasteFloatPanel::AppearPosition::statusItem: {
        logger().info("Show panel on status item");
        // With no status item the panel keeps its present place and is still shown below.
        if (!statusItem)
            break;
        const std::optional<QRect> geometry = statusItem->geometry();
        // The screen found here only decides what is logged; the placement itself is left to
        // showRelativeTo.
        QScreen *screen = geometry && geometry->isValid() ? QGuiApplication::screenAt(geometry->center()) : nullptr;
        if (screen) {
            logger().info("The status item screen is: %1, visible frame is: %2", rectText(screen->geometry()),
                          rectText(screen->availableGeometry()));
            logger().info("The status item origin is: %1", rectText(*geometry));
        } else if (geometry && geometry->isValid()) {
            logger().info("The status item origin is: %1, on no screen; the nearest one is used", rectText(*geometry));
        } else {
            // Some trays do not tell where the item is: the panel then hangs from the top-right corner of the
            // screen with the pointer, where a status area usually is.
            logger().info("The status item position is unknown");
        }
        panel->showRelativeTo(statusItem.get());
        break;
    }
    case PasteFloatPanel::AppearPosition::lastPosition:
        logger().info("Show panel on last position");
        // With no saved frame the panel stays where it is. A saved one is checked against today's
        // screens, since the display it was saved on may be gone.
        if (const std::optional<QRectF> frame = rectForKey(SettingsKey::floatWindowRect))
            panel->setGeometry(FloatPanel::frameKeptOnScreen(frame->toRect(), FloatPanel::currentScreens()));
        break;
    }

    // Done before the panel comes forward, so it does not appear with the old state first.
    if (PasteFloatPanel::currentKeepState() == PanelKeepState::alwaysReset)
        windowViewModel->resetToDefaultState();
    panel->makeKeyAndOrderFront();
}

void AppDelegate::hideFloatPanel(bool animated)
{
    if (windowViewModel->isPinned())
        return;
    PasteFloatPanel *panel = pasteFloatPanel();
    // Nothing visible to fade, or no fade wanted: order out at once, which also drops a hide still
    // waiting.
    if (!panel || !animated || !panel->isVisible()) {
        orderOutFloatPanel();
        return;
    }
    fadeOutFloatPanel();
    // A repeated hide starts the wait afresh: requests at 0 and 0.1 s order the panel out at 0.35
    // s, when the second fade has had its full time.
    pendingFadeOut.cancel();
    // The delegate may be destroyed during the wait; the guarded pointer then turns the work item
    // into a no-op.
    QPointer<AppDelegate> self(this);
    pendingFadeOut = MainQueue::asyncAfter(fadeOutDuration, [self] {
        if (self)
            self->orderOutFloatPanel();
    });
}

void AppDelegate::fadeOutFloatPanel()
{
    PasteFloatPanel *panel = pasteFloatPanel();
    if (!panel)
        return;
    // The panel is the parent, which is how orderOutFloatPanel finds a running fade among its
    // direct children.
    auto *fade = new QPropertyAnimation(panel, "windowOpacity", panel);
    fade->setDuration(int(fadeOutDuration * 1000));
    // Starts from the present opacity, so a second fade carries on without a jump back to full.
    fade->setStartValue(panel->windowOpacity());
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppDelegate::orderOutFloatPanel()
{
    // Copying and pasting call this directly, so a hide may still be waiting; left alone, it could
    // close a panel shown again in the meantime.
    pendingFadeOut.cancel();
    PasteFloatPanel *panel = pasteFloatPanel();
    if (!panel)
        return;
    // Stopped before the opacity is restored, as a running fade would overwrite it on its next
    // step.
    for (QPropertyAnimation *fade : panel->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        fade->stop();
    panel->orderOut();
    // Restored only once the panel is off screen, so it does not flash at full opacity.
    panel->setWindowOpacity(1);
}

void AppDelegate::willPostPasteToFrontApplication()
{
    PasteFloatPanel *panel = pasteFloatPanel();
    // Noted before the keyboard is given up, because afterwards the answer would be lost.
    floatPanelWasKeyBeforePaste = panel && panel->isVisible() && panel->isKeyWindow();
    if (panel && panel->isVisible())
        panel->resignKeyWindow();
}

void AppDelegate::didPostPasteToFrontApplication()
{
    PasteFloatPanel *panel = pasteFloatPanel();
    // A panel that was not key before the paste, or was hidden by then, does not take the
    // keyboard.
    if (panel && floatPanelWasKeyBeforePaste && panel->isVisible())
        panel->makeKeyWindow();
    floatPanelWasKeyBeforePaste = false;
}
