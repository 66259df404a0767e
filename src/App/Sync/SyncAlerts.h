#pragma once
// The alerts of a failed sync: the failure alert that the status line's link leads to, with the next step for each
// kind of failure; the question after the server's data were reset; the follow-up once the sync server settings
// were opened; the problem report. Alerts are window-modal on the Settings window when it exists, else
// application-modal; their buttons answer 1000, 1001, 1002 in the order they were added. Main thread.
#include "App/Sync/SyncErrorDetail.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class SyncService;
class Workspace;

class SyncAlerts : public QObject
{
    Q_OBJECT
public:
    static constexpr int firstButtonResponse = 1000;

    using WindowProvider = std::function<QWidget *()>;
    using Mailer = std::function<void(const QString &subject, const QString &body)>;

    // Empty arguments take the program's own: the shared sync service, the platform's workspace, the Settings
    // window when one is open, and the support e-mail.
    explicit SyncAlerts(SyncService *service = nullptr, Workspace *workspace = nullptr, WindowProvider window = {},
                        Mailer mailer = {}, QObject *parent = nullptr);

    // The program's alerts.
    static SyncAlerts &shared();

    // The failure alert for the sync status now; nothing unless sync stopped with an error. A reset of the
    // server's data asks the purge question instead.
    void showSyncStatus();
    // Sync the local data again, purge them and start from the server's side, or cancel. Always application-modal.
    void showICloudPurgePrompt();
    // After the not-authenticated alert: on its first answer opens the sync server settings and says what next.
    void showSyncNextActionAlert(int response);
    // On the generic failure alert's second answer, a problem report with the alert's text.
    void syncFailedAlertDidEnd(int response, const QString &informativeText);
    // The sync server settings: the libpq service file (PGSERVICEFILE, else ~/.pg_service.conf), or its folder
    // while the file does not exist.
    void openSyncServerSettings();
    static QString serviceFilePath();

    // The alert shown last (for whoever drives the alerts without a user).
    QMessageBox *lastAlert() const { return m_lastAlert; }
    // Clicks the button that answers the response on the alert, as the user would.
    static bool answer(QMessageBox *alert, int response);

private:
    // Adds the buttons in order, shows the alert on the window (or application-modal) and hands the answer on.
    void present(QMessageBox *alert, const QStringList &buttons, bool onWindow, std::function<void(int)> answered);
    QWidget *window() const;

    SyncService *m_service;
    Workspace *m_workspace;
    WindowProvider m_window;
    Mailer m_mailer;
    QPointer<QMessageBox> m_lastAlert;
};
