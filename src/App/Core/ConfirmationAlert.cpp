#include "App/Core/ConfirmationAlert.h"

#include <QMessageBox>
#include <QPushButton>

bool confirmDestructiveAction(const QString &objectName, const QString &title, const QString &description)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setObjectName(objectName);
    alert.setText(title);
    alert.setInformativeText(description);
    //% "OK"
    QPushButton *confirm = alert.addButton(qtTrId("common.ok-for-sure"), QMessageBox::AcceptRole);
    //% "Cancel"
    QPushButton *cancel = alert.addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(confirm);
    alert.setEscapeButton(cancel);
    // The panel never activates the program, so the alert activates itself to be seen and answered.
    alert.show();
    alert.raise();
    alert.activateWindow();
    alert.exec();
    return alert.clickedButton() == confirm;
}
