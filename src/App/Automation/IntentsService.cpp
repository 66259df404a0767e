/*
 * Carries the stop and resume actions over D-Bus, on both the serving and the calling side. An
 * incoming slot call goes through receive(), which checks the caller and then either runs
 * perform() or parks the message until setDelegate() supplies a delegate. The static call() sends
 * the same method names to the instance that owns the bus name and sorts the outcome into
 * answered, not running or failed.
 */
#include "App/Automation/IntentsService.h"

#include "App/Automation/MonitoringClipboardIntents.h"
#include "App/Core/AppDelegate.h"
#include "Platform/DBusCaller.h"
#include "Platform/Logger.h"
#include "Platform/SingleInstance.h"

#include <QDBusConnectionInterface>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("IntentHandler"));
    return logger;
}

constexpr int callTimeoutMilliseconds = 10000;
} // namespace

IntentsService::IntentsService(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

IntentsService::~IntentsService()
{
    // Only a path this object exported itself is released; after a failed registration another
    // object may hold it.
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

bool IntentsService::registerObject()
{
    if (!m_bus.isConnected())
        return false;
    // Slots without Q_SCRIPTABLE, such as QObject's deleteLater, stay off the bus.
    m_registered = m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
    if (!m_registered)
        log().error(u"Could not export %1 on the session bus", QString::fromLatin1(objectPath));
    return m_registered;
}

void IntentsService::setDelegate(AppDelegate *delegate)
{
    m_delegate = delegate;
    if (!delegate)
        return;
    // Emptying the member first means a call that arrives while an action runs cannot disturb the
    // loop, and a later setDelegate() does not answer the same message twice.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[message, kind] : waiting)
        m_bus.send(message.createReply(QVariant::fromValue(perform(delegate, kind))));
}

qint64 IntentsService::perform(AppDelegate *delegate, LaunchCommand::Kind kind)
{
    qint64 code = 0;
    // The handler completes before it returns, so the lambdas may write to the local by reference.
    // A kind that is neither action reaches no handler and gives 0.
    if (kind == LaunchCommand::Kind::stopMonitoring) {
        const StopMonitoringClipboardIntent intent;
        delegate->handlerForIntent(intent)->handleStopMonitoringClipboard(
            intent, [&](const StopMonitoringClipboardIntentResponse &response) { code = response.code(); });
    } else if (kind == LaunchCommand::Kind::resumeMonitoring) {
        const ResumeMonitoringClipboardIntent intent;
        delegate->handlerForIntent(intent)->handleResumeMonitoringClipboard(
            intent, [&](const ResumeMonitoringClipboardIntentResponse &response) { code = response.code(); });
    }
    return code;
}

qint64 IntentsService::StopMonitoringClipboard()
{
    return receive(LaunchCommand::Kind::stopMonitoring);
}

qint64 IntentsService::ResumeMonitoringClipboard()
{
    return receive(LaunchCommand::Kind::resumeMonitoring);
}

qint64 IntentsService::receive(LaunchCommand::Kind kind)
{
    if (!acceptCallerOfThisUser(*this)) {
        log().error(u"Refused an action of a process of another user");
        return 0;
    }
    if (!m_delegate) {
        // Qt discards the 0 returned below once the reply is delayed; the caller waits for the one
        // sent by setDelegate(). A direct C++ call has no message to park and simply gets 0.
        if (calledFromDBus()) {
            setDelayedReply(true);
            m_waiting.append({message(), kind});
        }
        return 0;
    }
    return perform(m_delegate, kind);
}

IntentsService::Answer IntentsService::call(const QDBusConnection &bus, const LaunchCommand &command)
{
    Answer answer;
    const QString service = QString::fromLatin1(SingleInstance::serviceName);
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return answer;
    QDBusMessage request = QDBusMessage::createMethodCall(service, QString::fromLatin1(objectPath),
                                                          QString::fromLatin1(interfaceName), command.methodName());
    const QDBusMessage reply = bus.call(request, QDBus::Block, callTimeoutMilliseconds);
    // Answered means only that a code came back: a reply of 5 lands here too, although the action
    // failed. A reply without arguments falls through to failed.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        answer.result = Answer::Result::answered;
        answer.code = reply.arguments().constFirst().toLongLong();
        return answer;
    }
    // The instance may have quit between the look-up and the call.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return answer;
    answer.result = Answer::Result::failed;
    answer.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return answer;
}
