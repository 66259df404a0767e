/*
 * Runs one update check at a time, from the request to the window that tells its outcome. check()
 * starts the download and keeps it in m_reply; the reply's signals collect the body in m_received
 * or set m_replyError, and readReply() then parses the feed and compares builds. Every outcome,
 * including failures found before a request is sent, passes through finish(), which presents it
 * and then emits checkFinished. The timer and the user share this path and differ only in
 * m_userInitiated, which decides whether a quiet outcome is shown.
 */
#include "App/Desktop/UpdaterController.h"

#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "UtilityKit/AppInfo.h"

#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("Updater"));
    return log;
}

QString tooLarge()
{
    //% "The update feed is larger than 1 MiB."
    return qtTrId("updates.feed-too-large");
}
} // namespace

UpdaterController::UpdaterController(QObject *parent)
    : QObject(parent), m_network(std::make_unique<QNetworkAccessManager>()), m_currentBuild(appBuildNumber())
{
    // Under this policy a redirect waits until redirectAllowed is emitted, which the handler in
    // check() does for https targets only.
    m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

UpdaterController::~UpdaterController()
{
    if (m_reply)
        m_reply->abort();
}

// Before startUpdater() this only stores the value. A timer that already exists is restarted with
// the new interval.
void UpdaterController::setUpdateCheckInterval(double seconds)
{
    m_interval = seconds;
    if (m_timer) {
        m_timer->stop();
        m_timer->setInterval(seconds);
        m_timer->start();
    }
}

void UpdaterController::startUpdater()
{
    if (!m_timer)
        m_timer = std::make_unique<DispatchTimer>(m_interval, [this] { checkForUpdatesInBackground(); });
    m_timer->start();
}

void UpdaterController::checkForUpdates()
{
    check(true);
}

void UpdaterController::checkForUpdatesInBackground()
{
    check(false);
}

bool UpdaterController::isAllowedFeedURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    // The host is not resolved: besides the name localhost only a literal loopback address passes,
    // since any other name makes a null QHostAddress.
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString UpdaterController::userAgentForBuild(const QString &build)
{
    return QStringLiteral("Tavrelin ") + (build.isEmpty() ? QStringLiteral("0") : build);
}

void UpdaterController::check(bool userInitiated)
{
    // The flag can only be raised here. When the user asks while a background check is running,
    // its result gets shown; a background request never silences a check the user started.
    if (m_reply) {
        // The check under way answers this request too.
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    m_userInitiated = userInitiated;
    // The provider may be unset, and calling an empty std::function would throw.
    const QString address = m_feedURL ? m_feedURL() : QString();
    // Without a feed, or with a refused address, finish() runs before check() returns, so
    // checkFinished can arrive during the call itself.
    if (address.isEmpty()) {
        Result result;
        result.kind = Result::Kind::notConfigured;
        finish(result);
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!isAllowedFeedURL(url)) {
        //% "The update feed %1 is not an https address."
        fail(qtTrId("updates.feed-not-https-%@").arg(address));
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    request.setMaximumRedirectsAllowed(5);
    // Both still hold what the previous check left. An old error would make readReply() reject the
    // new answer.
    m_received.clear();
    m_replyError.clear();
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    logger().debug(u"Checking for updates at %1", url.toDisplayString());
    // Even a feed read over http from loopback may only redirect to https. The error is stored
    // before abort(), because abort() can emit finished and thus run readReply() before it
    // returns.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &target) {
        if (target.scheme() == QLatin1String("https")) {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        //% "The update feed sent the check on to %1, which is not an https address."
        m_replyError = qtTrId("updates.redirect-not-https-%@").arg(target.toDisplayString());
        reply->abort();
    });
    // A declared length over the limit ends the download before the body is read. The header may
    // be missing, so readyRead counts the bytes as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumFeedSize && m_replyError.isEmpty()) {
            m_replyError = tooLarge();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Reads at most one byte past the limit, which is enough to tell that the feed is too
        // large. With 1,048,000 bytes received, up to 577 more are taken.
        m_received += reply->read(maximumFeedSize + 1 - m_received.size());
        if (m_received.size() > maximumFeedSize && m_replyError.isEmpty()) {
            m_replyError = tooLarge();
            reply->abort();
        }
    });
    // The comparison ignores a reply that is no longer the current one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_reply == reply)
            readReply();
    });
}

void UpdaterController::readReply()
{
    QNetworkReply *reply = m_reply;
    // Cleared first, so that isChecking() is false and a slot on checkFinished can start another
    // check. The reply is deleted later because this runs inside its own signal.
    m_reply = nullptr;
    reply->deleteLater();
    // Must come before the cancellation test: the handlers' own abort() also ends in
    // OperationCanceledError and would otherwise be reported as a timeout.
    if (!m_replyError.isEmpty()) {
        fail(m_replyError);
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        //% "The update feed did not answer within 15 seconds."
        fail(qtTrId("updates.feed-timed-out"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // Statuses such as 404 already count as reply errors above; this catches successful answers
    // without a usable feed, such as 204.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        //% "The update server answered with status %1."
        fail(qtTrId("updates.feed-status-%@").arg(status));
        return;
    }
    // Takes what is still buffered after the last readyRead, under the same limit.
    m_received += reply->read(maximumFeedSize + 1 - m_received.size());
    if (m_received.size() > maximumFeedSize) {
        fail(tooLarge());
        return;
    }
    const std::variant<QList<UpdateRelease>, QString> parsed = UpdateFeed::parse(m_received);
    if (const QString *error = std::get_if<QString>(&parsed)) {
        fail(*error);
        return;
    }
    Result result;
    const std::optional<UpdateRelease> newest = UpdateFeed::newest(std::get<QList<UpdateRelease>>(parsed));
    if (newest)
        result.release = *newest;
    // A program without a build number counts as build 0, so a release with build 1 is newer. An
    // empty feed, or one listing only equal or older builds, means up to date.
    const QString current = m_currentBuild.isEmpty() ? QStringLiteral("0") : m_currentBuild;
    result.kind = newest && UpdateFeed::compareBuilds(newest->build, current) > 0 ? Result::Kind::updateAvailable
                                                                                  : Result::Kind::upToDate;
    finish(result);
}

void UpdaterController::fail(const QString &error)
{
    Result result;
    result.kind = Result::Kind::failed;
    result.error = error;
    finish(result);
}

void UpdaterController::finish(Result result)
{
    // The flag is copied and reset before anyone is told, so a check started from a checkFinished
    // slot keeps its own value.
    result.userInitiated = m_userInitiated;
    m_userInitiated = false;
    present(result);
    Q_EMIT checkFinished(result);
}

void UpdaterController::present(const Result &result)
{
    switch (result.kind) {
    case Result::Kind::updateAvailable:
        logger().info(u"Update check: %1 (%2) is available at %3", result.release.shortVersion, result.release.build,
                      result.release.page.toDisplayString());
        break;
    case Result::Kind::upToDate:
        logger().info(u"Update check: up to date");
        break;
    case Result::Kind::failed:
        logger().error(u"Update check failed: %1", result.error);
        break;
    case Result::Kind::notConfigured:
        logger().debug(u"Update check: no update feed configured");
        break;
    }
    // A background check opens a window only for a build it has not announced yet: build 120 is
    // shown once, then only logged until the feed offers 121. A check by the user does not write
    // the key, so the background check may still announce that build later.
    if (!result.userInitiated) {
        if (result.kind != Result::Kind::updateAvailable)
            return;
        UserDefaults &defaults = Platform::shared().standardDefaults();
        if (defaults.stringForKey(lastAnnouncedBuildKey) == result.release.build)
            return;
        defaults.setValue(lastAnnouncedBuildKey, result.release.build);
    }

    // Only one result window stays open. Closing deletes the box, and m_alert, being a QPointer,
    // then becomes null by itself.
    if (m_alert)
        m_alert->close();
    const auto [version, build] = appVersionAndBuild();
    auto *box = new QMessageBox;
    box->setObjectName(QStringLiteral("updateCheckResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    //% "Software Update"
    box->setWindowTitle(qtTrId("updates.title"));
    switch (result.kind) {
    case Result::Kind::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        //% "Tavrelin %1 (%2) is available."
        box->setText(qtTrId("updates.available-%@-%@").arg(result.release.shortVersion, result.release.build));
        //% "You have %1 (%2). The release page at %3 tells how to update."
        box->setInformativeText(
            qtTrId("updates.available-details-%@-%@-%@").arg(version, build, result.release.page.toDisplayString()));
        //% "Open Release Page"
        QPushButton *open = box->addButton(qtTrId("updates.open-release-page"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("openReleasePage"));
        //% "Later"
        box->addButton(qtTrId("updates.later"), QMessageBox::RejectRole);
        // Copied for the click handler, which runs long after the result is gone.
        const QUrl page = result.release.page;
        connect(open, &QPushButton::clicked, this, [page] {
            if (!Platform::shared().workspace().openURL(page))
                logger().error(u"Could not open the release page %1", page.toDisplayString());
        });
        break;
    }
    case Result::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        //% "Tavrelin is up to date."
        box->setText(qtTrId("updates.up-to-date"));
        //% "%1 (%2) is the newest version."
        box->setInformativeText(qtTrId("updates.up-to-date-details-%@-%@").arg(version, build));
        box->addButton(QMessageBox::Ok);
        break;
    case Result::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        //% "Could not check for updates."
        box->setText(qtTrId("updates.check-failed"));
        box->setInformativeText(result.error);
        box->addButton(QMessageBox::Ok);
        break;
    case Result::Kind::notConfigured:
        box->setIcon(QMessageBox::Information);
        //% "This copy of Tavrelin checks for no updates."
        box->setText(qtTrId("updates.not-configured"));
        //% "It was built without an update feed; the package manager that installed it keeps it up to date."
        box->setInformativeText(qtTrId("updates.not-configured-details"));
        box->addButton(QMessageBox::Ok);
        break;
    }
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_alert = box;
    // The box is shown without waiting for an answer, so checkFinished is emitted while it is
    // still open.
    box->show();
    box->raise();
    box->activateWindow();
}
