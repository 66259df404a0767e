#include "App/Desktop/DeviceIdentifier.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkInterface>
#include <algorithm>

QString deviceIdentifierFor(const QByteArray &hardwareAddressOrMachineID)
{
    return QString::fromLatin1(QCryptographicHash::hash(hardwareAddressOrMachineID, QCryptographicHash::Sha1).toHex());
}

namespace {
// The first physical (non-loopback, non-virtual) interface by name, so the choice is stable across starts.
QByteArray builtInHardwareAddress()
{
    QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    std::sort(interfaces.begin(), interfaces.end(),
              [](const QNetworkInterface &a, const QNetworkInterface &b) { return a.name() < b.name(); });
    for (const QNetworkInterface &interface : interfaces) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (interface.type() != QNetworkInterface::Ethernet && interface.type() != QNetworkInterface::Wifi)
            continue;
        const QString address = interface.hardwareAddress();
        if (address.isEmpty() || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        // Virtual interfaces made by containers and bridges don't survive a reboot.
        if (!QFile::exists(QStringLiteral("/sys/class/net/%1/device").arg(interface.name())))
            continue;
        QByteArray bytes;
        for (const QString &part : address.split(QLatin1Char(':')))
            bytes.append(static_cast<char>(part.toUInt(nullptr, 16)));
        return bytes;
    }
    return {};
}
} // namespace

QString anonymousDeviceIdentifier()
{
    static const QString identifier = [] {
        QByteArray source = builtInHardwareAddress();
        if (source.isEmpty()) {
            QFile machineID(QStringLiteral("/etc/machine-id"));
            if (machineID.open(QIODevice::ReadOnly))
                source = machineID.readAll().trimmed();
        }
        return deviceIdentifierFor(source);
    }();
    return identifier;
}
