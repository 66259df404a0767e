/*
 * Decides at start whether this process becomes the session's running instance or hands its
 * arguments to the one that already is. start() claims the bus name; when that fails, forward()
 * calls Activate() on the owner, which checks the sender and the sizes and then emits
 * argumentsReceived(). The resulting role tells the caller whether to run or to exit.
 */
#include "Platform/SingleInstance.h"

#include "Platform/DBusCaller.h"
#include "Platform/Logger.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("SingleInstance"));
    return logger;
}

// Ten seconds for each call; start() may forward twice, so it can block for about twenty.
constexpr int forwardTimeoutMilliseconds = 10000;
} // namespace

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(QDBusConnection::sessionBus(), parent) {}

SingleInstance::SingleInstance(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
        if (m_role == Role::Primary && m_bus.isConnected())
            m_bus.unregisterService(QString::fromLatin1(serviceName));
    }
}

SingleInstance::Role SingleInstance::start(const QStringList &arguments)
{
    if (!m_bus.isConnected() || !m_bus.interface()) {
        log().info(u"No session bus (%1); running as the only instance", m_bus.lastError().message());
        return m_role = Role::Alone;
    }
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    // Two tries: the instance that owned the name may quit between our claim and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The object goes up before the name is claimed: once the name is ours a later instance
        // may call at once and must find it. Only scriptable slots are exported, which here means
        // Activate().
        m_registered = m_bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
        // Without queueing, a taken name is reported at once instead of being passed to us when
        // its owner quits.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            log().debug(u"Owns the bus name %1", service);
            return m_role = Role::Primary;
        }
        if (m_registered) {
            m_bus.unregisterObject(path);
            m_registered = false;
        }
        if (forward(arguments))
            return m_role = Role::Forwarded;
    }
    log().error(u"Another instance owns %1 but did not take the arguments", service);
    return m_role = Role::ForwardFailed;
}

bool SingleInstance::forward(const QStringList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
        QStringLiteral("app.tavrelin.Tavrelin.SingleInstance"), QStringLiteral("Activate"));
    call << arguments;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, forwardTimeoutMilliseconds);
    // An error reply, such as the InvalidArgs sent by Activate(), and a timeout both count as not
    // handed over.
    if (reply.type() == QDBusMessage::ReplyMessage) {
        log().debug(u"Handed %1 arguments to the running instance", arguments.size());
        return true;
    }
    log().error(u"Could not hand the arguments to the running instance: %1", reply.errorMessage());
    return false;
}

void SingleInstance::Activate(const QStringList &arguments)
{
    if (!acceptCallerOfThisUser(*this)) {
        log().error(u"Refused arguments from a process of another user");
        return;
    }
    // Both limits are inclusive: 64 arguments pass and 65 do not. Length is counted in UTF-16
    // units, and one argument that is too long refuses the whole call.
    bool withinLimits = arguments.size() <= maximumArguments;
    for (const QString &argument : arguments)
        withinLimits = withinLimits && argument.size() <= maximumArgumentLength;
    if (!withinLimits) {
        log().error(u"Refused %1 forwarded arguments: too many or too long", arguments.size());
        // A direct call has no D-Bus message to answer.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Too many or too long arguments"));
        return;
    }
    // The arguments may carry addresses the user opened; only their number goes to the log.
    log().debug(u"Received %1 arguments from another instance", arguments.size());
    // Directly connected receivers run before the D-Bus reply goes out, so slow work there keeps
    // the sending process waiting.
    Q_EMIT argumentsReceived(arguments);
}
