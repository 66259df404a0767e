#pragma once
// Tells the user when copies stop being stored: one message at the first failed save, and again only after a
// save has succeeded in between; while saves fail, the status item's tooltip says so. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class StoreError;

class SaveFailureNotifier : public QObject
{
    Q_OBJECT
public:
    // The object name tests and scripts find the message by.
    static constexpr const char *objectName = "save-failure-message";

    explicit SaveFailureNotifier(QObject *parent = nullptr);
    ~SaveFailureNotifier() override;

    void saveFailed(const StoreError &error);
    void saveSucceeded();

    bool isFailing() const { return m_failing; }
    // The tooltip of the status item: the program's name, and while saves fail, that nothing is recorded.
    QString statusToolTip() const;
    // The reason in words for the user: what the store's error means.
    static QString reasonInWords(const StoreError &error);

Q_SIGNALS:
    void failingChanged(bool failing);

private:
    bool m_failing = false;
    QString m_reason;
    QPointer<QMessageBox> m_message;
};
