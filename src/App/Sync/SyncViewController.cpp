/*
 * Builds the Sync pane and turns its clicks into calls on the sync service, the alerts or the
 * program's delegate. Status travels the other way: the view model announces a new status, and the
 * pane redraws its one label as plain text or, after a failure, as rich text with a link. The
 * switch shows the stored setting, which a click on it writes before telling the service.
 */
#include "App/Sync/SyncViewController.h"

#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Core/SettingsKey.h"
#include "App/Sync/SyncAlerts.h"
#include "App/Sync/SyncService.h"
#include "CloudSyncKit/CKError+Rules.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SyncView"));
    return logger;
}

// The link's own blue, not underlined; the rest of the line in the secondary text colour.
QString linkedStatusText(const QString &text, const QString &linkText, const QString &address, const QColor &rest)
{
    // The link text must occur in the status exactly as given, so translations of the two have to
    // agree. "Sync Failed, Check Detail." splits into "Sync Failed, ", the link and "."; without a
    // match the whole text is shown with no link.
    const qsizetype at = text.indexOf(linkText);
    const QString restStyle = QStringLiteral("color: %1;").arg(rest.name(QColor::HexArgb));
    if (at < 0)
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(restStyle, text.toHtmlEscaped());
    // Each piece is escaped by itself, so only the tags written here act as markup. All five
    // values go in through one arg call, which keeps a percent sign followed by a digit in the
    // status text from being taken for a placeholder.
    return QStringLiteral("<span style=\"%1\">%2<a href=\"%3\" style=\"color: rgb(1, 124, 255); text-decoration: "
                          "none;\">%4</a>%5</span>")
        .arg(restStyle, text.left(at).toHtmlEscaped(), address.toHtmlEscaped(), linkText.toHtmlEscaped(),
             text.mid(at + linkText.size()).toHtmlEscaped());
}

} // namespace

// The service, workspace and alerts are kept as plain pointers and not owned, so any that are
// passed in must outlive the pane.
SyncViewController::SyncViewController(QWidget *parent, SyncService *service, Workspace *workspace, SyncAlerts *alerts)
    : PreferencesPane(paneSize, parent), m_service(service), m_workspace(workspace), m_alerts(alerts)
{
    setObjectName(QStringLiteral("syncPane"));
    syncViewModel = new SyncViewModel(service, this);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(40, 30, 40, 30);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);

    //% "Sync:"
    syncTitleLabel = new QLabel(qtTrId("sync.title"), this);
    enableSyncButton = new QCheckBox(this);
    enableSyncButton->setObjectName(QStringLiteral("enableSyncButton"));
    enableSyncButton->setAccessibleName(syncTitleLabel->text());
    syncTitleLabel->setBuddy(enableSyncButton);
    // Connected to clicked, which a setChecked call does not emit; loading the stored setting into
    // the box therefore neither writes it back nor calls the service.
    connect(enableSyncButton, &QCheckBox::clicked, this, [this] { applySyncSwitch(); });
    grid->addWidget(syncTitleLabel, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(enableSyncButton, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);

    //% "Sync Manually:"
    manuallySyncLabel = new QLabel(qtTrId("sync.sync-manually"), this);
    //% "Sync Now"
    syncNowButton = new QPushButton(qtTrId("sync.sync-now"), this);
    syncNowButton->setObjectName(QStringLiteral("syncNowButton"));
    connect(syncNowButton, &QPushButton::clicked, this, [this] { manuallyTriggerSync(); });
    helpButton = new QToolButton(this);
    helpButton->setObjectName(QStringLiteral("syncHelpButton"));
    helpButton->setText(QStringLiteral("?"));
    //% "More Sync Commands"
    helpButton->setAccessibleName(qtTrId("sync.more-commands"));
    helpButton->setToolTip(helpButton->accessibleName());
    connect(helpButton, &QToolButton::clicked, this, [this] { showHelpMenu(); });
    auto *row = new QHBoxLayout;
    row->addWidget(syncNowButton);
    row->addWidget(helpButton);
    row->addStretch();
    grid->addWidget(manuallySyncLabel, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addLayout(row, 1, 1);

    syncStatusLabel = new QLabel(this);
    syncStatusLabel->setObjectName(QStringLiteral("syncStatusLabel"));
    syncStatusLabel->setWordWrap(true);
    // With this off, a click on the link emits linkActivated instead of opening the address
    // directly.
    syncStatusLabel->setOpenExternalLinks(false);
    connect(syncStatusLabel, &QLabel::linkActivated, this, &SyncViewController::openStatusLink);
    grid->addWidget(syncStatusLabel, 2, 1);
    grid->setColumnStretch(1, 1);
    // The empty row below takes the spare height and keeps the controls at the top.
    grid->setRowStretch(3, 1);

    connect(syncViewModel, &SyncViewModel::lastSyncStatusChanged, this,
            [this](const SyncViewModel::LastSyncStatus &status) { updateStatusLabel(status); });
    // The view model worked out its first status in its own constructor, before the connection
    // above existed, so that one is drawn by hand.
    updateStatusLabel(syncViewModel->lastSyncStatus());
    enableSyncButton->setChecked(sharedDefaults().boolForKey(SettingsKey::enableSync));
}

SyncService &SyncViewController::service() const
{
    // Looked up on each call, so a pane made without a service follows whichever one is installed
    // later.
    return m_service ? *m_service : SyncService::shared();
}

void SyncViewController::showEvent(QShowEvent *event)
{
    PreferencesPane::showEvent(event);
    // The stored setting, not the engine's state.
    enableSyncButton->setChecked(sharedDefaults().boolForKey(SettingsKey::enableSync));
}

void SyncViewController::updateStatusLabel(const SyncViewModel::LastSyncStatus &status)
{
    // The presence of an error detail picks the format. Its title and message are not shown here;
    // the label takes the status text alone.
    if (!status.errorDetail) {
        syncStatusLabel->setTextFormat(Qt::PlainText);
        syncStatusLabel->setText(status.statusText);
        return;
    }
    syncStatusLabel->setTextFormat(Qt::RichText);
    syncStatusLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Read at each update, so the next status drawn after a palette change has the new colour.
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    //% "Check Detail"
    syncStatusLabel->setText(linkedStatusText(status.statusText, qtTrId("sync.check-detail"),
                                              QString::fromLatin1(syncStatusAddress), secondary));
}

void SyncViewController::openStatusLink(const QString &link)
{
    // Through the desktop, which hands the program's own scheme back to it, as any other opener of the address.
    Workspace &workspace = m_workspace ? *m_workspace : Platform::shared().workspace();
    if (!workspace.openURL(QUrl(link)))
        log().error(QStringLiteral("Could not open %1"), link);
}

void SyncViewController::applySyncSwitch()
{
    // The box has already changed when clicked arrives, so this is the new state.
    const bool on = enableSyncButton->isChecked();
    sharedDefaults().setValue(SettingsKey::enableSync, on);
    service().setEnableCustomZoneSync(on);
}

void SyncViewController::manuallyTriggerSync()
{
    const CloudSyncManager::SyncStatus status = service().syncStatus();
    // A pass is scheduled while the engine is busy, waits to retry or has stopped without an
    // error. The later branches rely on this test: past it the status is a stop that holds an
    // error, so reading the error is valid. A not-authenticated stop resets the environment, and
    // another error, such as a full quota, leads to a fetch.
    if (status.kind() != CloudSyncManager::SyncStatus::Kind::stop || !status.error()) {
        service().scheduleSync();
    } else if (hasCode(*status.error(), CKError::notAuthenticated)) {
        service().resetEnvironment();
    } else {
        onFetchAllChanges();
    }
}

QMenu *SyncViewController::helpMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("syncHelpMenu"));
    //% "Fetch all Changes"
    menu->addAction(qtTrId("menu.fetch-all-changes"), this, &SyncViewController::onFetchAllChanges);
    //% "Resync Data"
    menu->addAction(qtTrId("menu.resync-data"), this, &SyncViewController::onResyncData);
    //% "Reset Sync Server Data"
    menu->addAction(qtTrId("menu.reset-icloud-sync"), this, &SyncViewController::onResetICloudDatabase);
    menu->addSeparator();
    //% "Reveal Database"
    menu->addAction(qtTrId("menu.reveal-database"), this, [] {
        // Without a delegate the command does nothing.
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->onRevealDatabase();
    });
    //% "Reset Database"
    menu->addAction(qtTrId("menu.reset-database"), this, [] {
        if (AppDelegate *delegate = AppDelegate::shared())
            delegate->onResetDatabase();
    });
    return menu;
}

void SyncViewController::showHelpMenu()
{
    QMenu *menu = helpMenu();
    // Each showing builds another menu; without this they would pile up as children of the pane
    // until it is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once while the menu stays open, its top left corner at the bottom left of the
    // Sync Now button.
    menu->popup(syncNowButton->mapToGlobal(QPoint(0, syncNowButton->height())));
}

void SyncViewController::onFetchAllChanges()
{
    // The callback captures nothing of the pane, so it may still run after the pane has gone.
    service().fetchDatabaseChanges([](const std::optional<CKError> &error) {
        log().debug(QStringLiteral("Manually trigger sync result: %1"),
                    error ? error->localizedDescription() : QStringLiteral("no error"));
    });
}

void SyncViewController::onResyncData()
{
    onFetchAllChanges();
}

// Only brings up the prompt; this handler itself resets nothing.
void SyncViewController::onResetICloudDatabase()
{
    (m_alerts ? *m_alerts : SyncAlerts::shared()).showICloudPurgePrompt();
}
