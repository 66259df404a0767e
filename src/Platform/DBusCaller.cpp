/*
 * Asks the bus which Unix user owns the calling connection and compares it with this process's
 * real user id.
 */
#include "Platform/DBusCaller.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

bool acceptCallerOfThisUser(const QDBusContext &context)
{
    if (!context.calledFromDBus())
        return true;
    QDBusConnectionInterface *bus = context.connection().interface();
    const QDBusReply<uint> uid = bus ? bus->serviceUid(context.message().service()) : QDBusReply<uint>();
    // A lookup that fails gives an invalid reply, so the call is refused.
    if (uid.isValid() && uid.value() == uint(::getuid()))
        return true;
    context.sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Not the same user"));
    return false;
}
