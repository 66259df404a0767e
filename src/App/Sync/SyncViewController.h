#pragma once
// The Sync pane: the switch that turns sync on or off, Sync Now with its menu of maintenance commands, and the
// status line, whose failure warnings link to the failure alert through the tavrelin://show-sync-status address.
#include "App/Preferences/PreferencesPane.h"
#include "App/Sync/SyncViewModel.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class SyncAlerts;
class SyncService;
class Workspace;

class SyncViewController : public PreferencesPane
{
    Q_OBJECT
public:
    static constexpr QSize paneSize{600, 200};
    static constexpr const char *syncStatusAddress = "tavrelin://show-sync-status";

    // Empty arguments take the program's own service, workspace and alerts.
    explicit SyncViewController(QWidget *parent = nullptr, SyncService *service = nullptr,
                                Workspace *workspace = nullptr, SyncAlerts *alerts = nullptr);

    QPointer<QLabel> syncTitleLabel;
    QPointer<QLabel> manuallySyncLabel;
    QPointer<QLabel> syncStatusLabel;
    QPointer<QCheckBox> enableSyncButton;
    QPointer<QPushButton> syncNowButton;
    QPointer<QToolButton> helpButton;
    SyncViewModel *syncViewModel = nullptr;

    void updateStatusLabel(const SyncViewModel::LastSyncStatus &status);
    void applySyncSwitch();
    void manuallyTriggerSync();
    // The help menu, built afresh (the caller pops it up and owns it).
    QMenu *helpMenu();
    void showHelpMenu();
    void onFetchAllChanges();
    void onResyncData();
    void onResetICloudDatabase();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SyncService &service() const;
    void openStatusLink(const QString &link);

    SyncService *m_service;
    Workspace *m_workspace;
    SyncAlerts *m_alerts;
};
