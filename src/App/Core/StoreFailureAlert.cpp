#include "App/Core/StoreFailureAlert.h"

#include "TavrelinKit/StoreError.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

QMessageBox *StoreFailureAlert::show(const StoreError &error, const QString &storePath, std::function<void()> startAnew)
{
    static QPointer<QMessageBox> open;
    if (open)
        open->close();

    auto *alert = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                  //% "Tavrelin Cannot Open Its Clipboard History"
                                  qtTrId("tavrelin.store-load-failed"));
    alert->setObjectName(QLatin1String(objectName));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(
        //% "%1\n\nThe history is kept in %2. Copies are not being recorded, and nothing is written to the file."
        qtTrId("tavrelin.store-load-failed-informative")
            .arg(error.localizedDescription(), QDir::toNativeSeparators(storePath)));
    QPushButton *startAnewButton =
        //% "&Move It Aside and Start a New History"
        alert->addButton(qtTrId("tavrelin.store-start-anew"), QMessageBox::AcceptRole);
    startAnewButton->setObjectName(QLatin1String(startAnewButtonName));
    QPushButton *leaveButton =
        //% "&Leave It As It Is"
        alert->addButton(qtTrId("tavrelin.store-leave"), QMessageBox::RejectRole);
    alert->setDefaultButton(leaveButton);
    alert->setEscapeButton(leaveButton);
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [startAnewButton, startAnew = std::move(startAnew)](QAbstractButton *clicked) {
                         if (clicked == startAnewButton && startAnew)
                             startAnew();
                     });
    open = alert;
    alert->show();
    return alert;
}
