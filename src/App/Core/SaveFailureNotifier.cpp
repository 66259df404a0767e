#include "App/Core/SaveFailureNotifier.h"

#include "TavrelinKit/StoreError.h"

#include <QApplication>
#include <QMessageBox>

SaveFailureNotifier::SaveFailureNotifier(QObject *parent) : QObject(parent) {}

SaveFailureNotifier::~SaveFailureNotifier()
{
    delete m_message.data();
}

QString SaveFailureNotifier::reasonInWords(const StoreError &error)
{
    switch (error.cause()) {
    case StoreError::Cause::DiskFull:
        //% "The disk that holds the clipboard history is full."
        return qtTrId("tavrelin.save-failed.full");
    case StoreError::Cause::NotWritable:
        //% "The folder of the clipboard history cannot be written to."
        return qtTrId("tavrelin.save-failed.read-only");
    case StoreError::Cause::DiskFailure:
        //% "The disk reported an error while the clipboard history was written."
        return qtTrId("tavrelin.save-failed.io");
    case StoreError::Cause::Other:
        break;
    }
    return error.localizedDescription();
}

QString SaveFailureNotifier::statusToolTip() const
{
    const QString name = QApplication::applicationDisplayName();
    if (!m_failing)
        return name;
    //% "%1: copies are not being recorded. %2"
    return qtTrId("tavrelin.status-tooltip.not-recording").arg(name, m_reason);
}

void SaveFailureNotifier::saveFailed(const StoreError &error)
{
    m_reason = reasonInWords(error);
    if (m_failing)
        return;
    m_failing = true;
    Q_EMIT failingChanged(true);

    if (m_message)
        m_message->close();
    auto *message = new QMessageBox(QMessageBox::Warning, QApplication::applicationDisplayName(),
                                    //% "Copies Are Not Being Recorded"
                                    qtTrId("tavrelin.save-failed"), QMessageBox::Ok);
    message->setObjectName(QLatin1String(objectName));
    message->setAttribute(Qt::WA_DeleteOnClose);
    // Shown over whatever is in front, without taking the keyboard from it.
    message->setAttribute(Qt::WA_ShowWithoutActivating);
    message->setInformativeText(
        //% "%1\n\nThe copy was not stored. Tavrelin tells you again if storing fails after it has worked."
        qtTrId("tavrelin.save-failed-informative").arg(m_reason));
    m_message = message;
    message->show();
}

void SaveFailureNotifier::saveSucceeded()
{
    if (!m_failing)
        return;
    m_failing = false;
    m_reason.clear();
    Q_EMIT failingChanged(false);
}
