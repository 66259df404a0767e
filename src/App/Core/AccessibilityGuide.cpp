#include "App/Core/AccessibilityGuide.h"

#include "App/Core/AppDelegate.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace {

QPixmap appLogo()
{
    return QIcon(QStringLiteral(":/icons/tavrelin.svg")).pixmap(38, 38);
}

} // namespace

void showAccessibilityPermissionAlert()
{
    QMessageBox alert;
    alert.setObjectName(QStringLiteral("AccessibilityPermissionAlert"));
    alert.setIcon(QMessageBox::Critical);
    //% "Paste operation requires the accessibility feature"
    const QString title = qtTrId("accessibility-features-requires.title");
    alert.setWindowTitle(title);
    alert.setText(title);
    //% "Tavrelin pastes by sending Ctrl+V to the application in front, which needs an X11 display"
    //% " with the XTEST extension. This session has none: it is a Wayland session without access"
    //% " to XWayland, or an X server started without XTEST. Nothing was pasted or copied."
    alert.setInformativeText(qtTrId("accessibility-features-requires.description"));
    //% "Open Preferences"
    QPushButton *next = alert.addButton(qtTrId("open-system-settings"), QMessageBox::AcceptRole);
    //% "Cancel"
    alert.addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(next);
    alert.raise();
    alert.activateWindow();
    alert.exec();
    if (alert.clickedButton() != next)
        return;

    // The preferences hold the switch between pasting and copying; the second alert says what else helps.
    if (appDelegate())
        Q_EMIT appDelegate()->windowViewModel->showWindow(
            WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));

    QMessageBox nextAction;
    nextAction.setObjectName(QStringLiteral("AccessibilityNextActionAlert"));
    //% "Next Action"
    const QString nextTitle = qtTrId("accessibility-features.next-action");
    nextAction.setWindowTitle(nextTitle);
    nextAction.setText(nextTitle);
    //% "Log in to an X11 session, or start Tavrelin through XWayland (QT_QPA_PLATFORM=xcb) where"
    //% " your desktop offers it, so that pasting can reach the application in front. Until then,"
    //% " turn off pasting into the active application in Preferences: chosen items are then copied,"
    //% " and you paste them yourself with Ctrl+V."
    nextAction.setInformativeText(qtTrId("accessibility-features.drag-logo-below-to-list"));
    nextAction.setIconPixmap(appLogo());
    //% "Done"
    nextAction.addButton(qtTrId("common.done"), QMessageBox::AcceptRole);
    nextAction.exec();
}
