#pragma once
// Who is calling a D-Bus method: a session bus may be shared, so our services answer only processes of the
// user this program runs as.
class QDBusContext;

// True outside a D-Bus call, or when the calling connection belongs to this process's user. A false answer
// has already been sent back to the caller as AccessDenied.
bool acceptCallerOfThisUser(const QDBusContext &context);
