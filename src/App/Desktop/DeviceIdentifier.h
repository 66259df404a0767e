#pragma once
#include <QByteArray>
#include <QString>

// 40 lowercase hexadecimal digits: the SHA-1 of the built-in network interface's hardware address (else of the
// machine id), computed once.
QString anonymousDeviceIdentifier();
// The digest for a given hardware address or machine id; exposed for tests.
QString deviceIdentifierFor(const QByteArray &hardwareAddressOrMachineID);
