#pragma once
// The anonymous device identifier: 40 lowercase hexadecimal digits that name this machine in support mails and
// crash reports without revealing its hardware address. An HMAC-SHA1, keyed with the machine id, of the
// built-in network interface's hardware address; the same at every start, computed once, nothing stored.
#include <QByteArray>
#include <QString>

class UserDefaults;

QString anonymousDeviceIdentifier();

// The parts, read under a root folder ("/" for this machine), for tests.
// The hardware address of the first interface by name whose device is built in (not on USB), else of the first
// on USB; interfaces without a device (loopback, bridges, containers' links) never count. Empty when none has one.
QByteArray builtInMACAddress(const QString &root);
// The digest's key: the machine id of <root>/etc/machine-id; where there is none, a random key made once and
// kept in the standard defaults.
QByteArray deviceIdentifierKey(const QString &root, UserDefaults &standardDefaults);
QString deviceIdentifierFor(const QByteArray &hardwareAddress, const QByteArray &key);
