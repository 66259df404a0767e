/*
 * Builds each dialog on the stack, names it in prepare() and runs it in runModal(), which blocks
 * in a nested event loop until the user answers. A PanelKeyboardLoan spans that loop: it takes the
 * key state from the float panels and gives it back when it is destroyed. Where an answer is
 * needed, anything but the first button, closing the dialog included, counts as the second.
 */
#include "App/Lists/ListAlert.h"

#include "App/Core/WindowFitting.h"

#include "PanelKit/FloatPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The float panel holds the keyboard while it is key, which would keep typing from the dialog.
class PanelKeyboardLoan
{
public:
    PanelKeyboardLoan()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *panel = qobject_cast<FloatPanel *>(widget);
            // Only a panel that gives up the key state here is remembered, so the destructor never
            // makes a panel key that was not key before.
            if (panel && panel->isVisible() && panel->isKeyWindow()) {
                panel->resignKeyWindow();
                m_panels.append(panel);
            }
        }
    }
    ~PanelKeyboardLoan()
    {
        // Events keep running while the dialog is open, so a panel may have been destroyed or
        // hidden since; such a panel is passed over.
        for (const QPointer<FloatPanel> &panel : std::as_const(m_panels))
            if (panel && panel->isVisible())
                panel->makeKeyWindow();
    }

private:
    QList<QPointer<FloatPanel>> m_panels;
};

void prepare(QWidget *dialog, const QString &objectName)
{
    dialog->setObjectName(objectName);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Changing a window flag hides a widget that is already shown, so prepare() has to run before
    // show().
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setWindowTitle(QApplication::applicationDisplayName());
}

int runModal(QDialog &dialog)
{
    // Lives until exec() has returned, so the panel cannot take the keyboard back while the dialog
    // is still open.
    PanelKeyboardLoan loan;
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    // Comes after show(), when the layout has given the dialog its size.
    fitWindowToScreen(&dialog);
    return dialog.exec();
}

} // namespace

ListAlert::NameResponse ListAlert::runNameDialog(const QString &objectName, const QString &message, const QString &text)
{
    QDialog dialog;
    prepare(&dialog, objectName);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("message"));
    layout->addWidget(label);
    auto *field = new QLineEdit(text, &dialog);
    field->setObjectName(QStringLiteral("listName"));
    field->setFixedSize(200, 24);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    //% "Save"
    QPushButton *save = buttons->addButton(qtTrId("common.save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    //% "Cancel"
    QPushButton *cancel = buttons->addButton(qtTrId("common.cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return in the text field saves.
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();

    const int result = runModal(dialog);
    // The text comes back after Cancel too, and exactly as typed, possibly empty; callers have to
    // look at the code first.
    return {result == QDialog::Accepted ? firstButtonReturn : secondButtonReturn, field->text()};
}

void ListAlert::runCriticalAlert(const QString &objectName, const QString &message)
{
    QMessageBox alert;
    prepare(&alert, objectName);
    alert.setIcon(QMessageBox::Critical);
    alert.setText(message);
    alert.setStandardButtons(QMessageBox::Ok);
    // OK is the only button, so the result says nothing and is dropped.
    runModal(alert);
}

int ListAlert::runDeleteConfirmation(const QString &message, const QString &informativeText)
{
    QMessageBox alert;
    prepare(&alert, QStringLiteral("delete-list-confirm"));
    alert.setIcon(QMessageBox::Warning);
    alert.setText(message);
    alert.setInformativeText(informativeText);
    //% "Delete"
    QPushButton *remove = alert.addButton(qtTrId("common.delete"), QMessageBox::AcceptRole);
    remove->setObjectName(QStringLiteral("delete"));
    //% "Cancel"
    QPushButton *cancel = alert.addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    alert.setDefaultButton(remove);
    alert.setEscapeButton(cancel);
    runModal(alert);
    // With buttons of its own the box does not return a standard button from exec(), so the
    // clicked button is compared. Escape counts as a click on Cancel and gives secondButtonReturn.
    return alert.clickedButton() == remove ? firstButtonReturn : secondButtonReturn;
}
