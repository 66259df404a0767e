/*
 * Finds out whether the gap between a screen's two top areas hides the status item, and warns the
 * user by a modal alert if so. The short overload of checkNotchCoversStatusItem looks up the
 * item's frame and screen and passes them to the long one, which leaves at the first reason not to
 * warn: silenced, no place, no notch, no overlap. The alert's answer may set a flag in the user
 * defaults, which ends later checks at their first step.
 */
#include "NotchWarningKit/NotchWarning.h"

#include "Platform/DesktopApplicationIndex.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/ScreenAreas.h"
#include "Platform/StatusItem.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

namespace NotchWarning {
namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("NotchWarningKit"));
    return logger;
}

QString describe(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}
} // namespace

QRectF blackHoleArea(const QRectF &topLeftArea, const QRectF &topRightArea)
{
    // A left area from x 0 to 600 and a right one starting at 800, both 30 high at y 0, give x
    // 600, width 200, height 30. QRectF's right() is x plus width, so no correction by one is
    // needed, unlike with QRect.
    return QRectF(topLeftArea.right(), topLeftArea.top(), topRightArea.left() - topLeftArea.right(),
                  topLeftArea.height());
}

int showAlert(const QString &title, const QString &message, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Critical, title, title);
    box.setObjectName(QStringLiteral("NotchWarningAlert"));
    box.setInformativeText(message);
    QList<QAbstractButton *> added;
    // The message box may arrange its buttons by role; this list keeps the caller's order, on
    // which the response is based.
    for (const QString &text : buttons)
        added.append(box.addButton(text, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    // Index 1 gives 1001. A button that is not in the list gives -1, which is raised to 0 and so
    // answers 1000.
    const qsizetype index = added.indexOf(box.clickedButton());
    return firstButtonResponse + int(std::max<qsizetype>(index, 0));
}

Outcome checkNotchCoversStatusItem(const Check &check, const ScreenAreas &areas, UserDefaults &defaults,
                                   const Alert &alert)
{
    if (defaults.boolForKey(QString::fromLatin1(dontPromptKey)))
        return Outcome::silenced;
    if (!check.statusItemFrame || !check.screen)
        return Outcome::noPlace;
    const QRectF frame = *check.statusItemFrame;
    const std::optional<QRectF> left = areas.auxiliaryTopLeftArea(check.screen);
    const std::optional<QRectF> right = areas.auxiliaryTopRightArea(check.screen);
    if (!left || !right)
        return Outcome::noNotch;
    const QRectF notch = blackHoleArea(*left, *right);
    log().info(u"The status item frame is %1", describe(frame));
    log().info(u"The black hole area is %1", describe(notch));
    // Shared edges do not count: an item that ends at x 600 is clear of a notch that starts there.
    // Two areas without a gap between them make a notch of no width, which intersects nothing.
    if (!frame.intersects(notch))
        return Outcome::clear;
    log().info(u"The black hole area covered the status item");
    //% "The status bar icon is covered by the notch and cannot be displayed"
    const QString title = qtTrId("the-notch-issue.title");
    //% "Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that %1's status bar icons can be
    //displayed properly."
    const QString message = qtTrId("the-notch-issue.message-%@").arg(mainAppDisplayName());
    //% "OK"
    const QString ok = qtTrId("common.ok");
    //% "Don't prompt next time"
    const QString dontPrompt = qtTrId("common.dont-prompt-next-time");
    if (alert(title, message, {ok, dontPrompt}) == secondButtonResponse)
        defaults.setValue(QString::fromLatin1(dontPromptKey), true);
    return Outcome::warned;
}

Outcome checkNotchCoversStatusItem(const StatusItem &item)
{
    static const X11ScreenAreas areas;
    Check check;
    // Without a geometry both fields stay unset, and a centre outside all screens gives a null
    // screen; the other overload answers both with noPlace.
    if (const std::optional<QRect> geometry = item.geometry()) {
        check.statusItemFrame = QRectF(*geometry);
        check.screen = QGuiApplication::screenAt(geometry->center());
    }
    return checkNotchCoversStatusItem(check, areas, Platform::shared().standardDefaults());
}

QString appDisplayName(const QString &desktopEntryPath)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(desktopEntryPath, QString());
    return entry && !entry->name.isEmpty() ? entry->name : QStringLiteral("Unkown App");
}

QString mainAppDisplayName()
{
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                QGuiApplication::desktopFileName() + QStringLiteral(".desktop"));
    if (!path.isEmpty())
        return appDisplayName(path);
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Unkown App") : name;
}
} // namespace NotchWarning
