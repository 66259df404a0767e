#pragma once
// A window showing one release-note record as plain text: its version, publication date and notes. Closing it
// tells the window router (close), which lets go of it. Nothing opens one yet.
#include "Platform/CloudKit/CloudKitTypes.h"

#include <QPointer>
#include <QWidget>

class QPlainTextEdit;
class WindowViewModel;

class ReleaseNoteWindowController : public QWidget
{
    Q_OBJECT
public:
    explicit ReleaseNoteWindowController(QWidget *parent = nullptr);

    // Assigned by the creator before the window is shown; without it closing reports nothing.
    QPointer<WindowViewModel> windowViewModel;

    void showRecord(const CKRecord &record);
    QString text() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPlainTextEdit *m_text;
};
