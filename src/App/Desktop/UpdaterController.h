#pragma once
// The updater: asks the update feed whether a newer build exists, at start, once a day in the background and
// when the user asks, and says so; it never downloads or runs anything, the release page it links to does the
// rest. The feed is read over https only (http to this machine's loopback address excepted, for tests),
// redirects only to https, within 15 s and 1 MiB. Main thread.
#include "App/Desktop/UpdateFeed.h"

#include <QMessageBox>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class DispatchTimer;
class QNetworkAccessManager;

class UpdaterController : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maximumFeedSize = 1024 * 1024;
    static constexpr int transferTimeoutMilliseconds = 15000;
    // Standard-defaults key of the last build a background check told the user about.
    static constexpr const char *lastAnnouncedBuildKey = "lastAnnouncedUpdateBuild";

    struct Result
    {
        enum class Kind
        {
            updateAvailable,
            upToDate,
            failed,
            notConfigured,
        };
        Kind kind = Kind::failed;
        UpdateRelease release; // the newest, when there is one
        QString error;         // why the check failed
        bool userInitiated = false;
    };

    explicit UpdaterController(QObject *parent = nullptr);
    ~UpdaterController() override;

    void setUserAgent(const QString &userAgent) { m_userAgent = userAgent; }
    QString userAgent() const { return m_userAgent; }
    void setUpdateCheckInterval(double seconds);
    double updateCheckInterval() const { return m_interval; }
    // Asked for the feed's address at every check; an empty address means no feed is configured.
    void setFeedURLProvider(std::function<QString()> provider) { m_feedURL = std::move(provider); }
    // The build the running program is, compared with the feed's.
    void setCurrentBuild(const QString &build) { m_currentBuild = build; }

    // Starts the schedule: a background check every interval from now on.
    void startUpdater();
    // A check whose every outcome is shown to the user.
    void checkForUpdates();
    // A check that tells only of a newer build, once per build, and logs failures.
    void checkForUpdatesInBackground();
    bool isChecking() const { return m_reply != nullptr; }

    // https anywhere, http only to a loopback address.
    static bool isAllowedFeedURL(const QUrl &url);
    // "Tavrelin " and the build number, "0" when the build does not say.
    static QString userAgentForBuild(const QString &build);

    // The window of the last result shown; none when it has closed.
    QMessageBox *resultAlert() const { return m_alert; }

Q_SIGNALS:
    void checkFinished(const UpdaterController::Result &result);

private:
    void check(bool userInitiated);
    void finish(Result result);
    void fail(const QString &error);
    void present(const Result &result);
    void readReply();

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<DispatchTimer> m_timer;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_received;
    QString m_replyError;
    bool m_userInitiated = false;
    double m_interval = 86400.0;
    QString m_userAgent;
    QString m_currentBuild;
    std::function<QString()> m_feedURL;
    QPointer<QMessageBox> m_alert;
};
Q_DECLARE_METATYPE(UpdaterController::Result)
