/*
 * Derives the identifier as a keyed hash: builtInMACAddress supplies the message,
 * deviceIdentifierKey the key, and deviceIdentifierFor turns both into hexadecimal text. The
 * address and the machine id are read below a root folder, while the fallback key lives in the
 * standard defaults. anonymousDeviceIdentifier runs this chain for the real root.
 */
#include "App/Desktop/DeviceIdentifier.h"

#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
constexpr const char *randomKeyDefaultsKey = "anonymousDeviceIdentifierKey";

QByteArray readFirstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming drops the line break, which would make the last part of an address three characters
    // long and have addressBytes reject it.
    return file.readLine(4096).trimmed();
}

// "aa:bb:cc:dd:ee:ff" as its bytes; empty for anything else or an address of zeros.
QByteArray addressBytes(const QByteArray &text)
{
    QByteArray bytes;
    for (const QByteArray &part : text.split(':')) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // The length check turns away parts such as "f", which toUInt alone would accept.
        if (!ok || part.size() != 2)
            return {};
        bytes.append(char(value));
    }
    if (bytes.count('\0') == bytes.size())
        return {};
    return bytes;
}

bool isOnUSB(const QString &devicePath, const QString &root)
{
    // The device's place in the bus tree, e.g. .../0000:00:14.0/usb1/1-2/1-2:1.0 for an adapter on USB.
    QString resolved = QFileInfo(devicePath).canonicalFilePath();
    const QString rootPath = QFileInfo(root).canonicalFilePath();
    // The root's own path is cut off, so that a folder called usb1 above a test root is not taken
    // for a bus.
    if (rootPath != QLatin1String("/") && resolved.startsWith(rootPath))
        resolved = resolved.mid(rootPath.size());
    static const QRegularExpression usbBus(QStringLiteral("^usb\\d+$"));
    for (const QString &component : resolved.split(u'/', Qt::SkipEmptyParts))
        if (usbBus.match(component).hasMatch())
            return true;
    return false;
}
} // namespace

QByteArray builtInMACAddress(const QString &root)
{
    const QDir net(QDir(root).filePath(QStringLiteral("sys/class/net")));
    QByteArray firstOnUSB;
    // Sorting by name keeps the choice, and so the identifier, independent of the order in which
    // the folder lists its entries.
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString device = net.filePath(name + QStringLiteral("/device"));
        if (!QFileInfo::exists(device))
            continue;
        const QByteArray address = addressBytes(readFirstLine(net.filePath(name + QStringLiteral("/address"))));
        if (address.isEmpty())
            continue;
        if (!isOnUSB(device, root))
            return address;
        // Only a fallback, so the search goes on: if enp0s20u1 is on USB and wlp2s0 is built in,
        // the first is remembered here and the second is returned.
        if (firstOnUSB.isEmpty())
            firstOnUSB = address;
    }
    return firstOnUSB;
}

QByteArray deviceIdentifierKey(const QString &root, UserDefaults &standardDefaults)
{
    const QByteArray machineID = readFirstLine(QDir(root).filePath(QStringLiteral("etc/machine-id")));
    static const QRegularExpression validMachineID(QStringLiteral("^[0-9a-f]{32}$"));
    // The pattern alone would admit 32 zeros, hence the count. The id is used as its 32
    // characters, not decoded to 16 bytes.
    if (validMachineID.match(QString::fromLatin1(machineID)).hasMatch() && machineID.count('0') != machineID.size())
        return machineID;
    const QString key = QString::fromLatin1(randomKeyDefaultsKey);
    QByteArray stored = QByteArray::fromHex(standardDefaults.stringForKey(key).value_or(QString()).toLatin1());
    // A missing value decodes to no bytes, so the length covers both cases: 64 digits give 32
    // bytes and are kept, while a shorter text is replaced by a new key.
    if (stored.size() != 32) {
        stored.resize(32);
        QRandomGenerator::system()->generate(stored.begin(), stored.end());
        standardDefaults.setValue(key, QString::fromLatin1(stored.toHex()));
    }
    return stored;
}

QString deviceIdentifierFor(const QByteArray &hardwareAddress, const QByteArray &key)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(hardwareAddress, key, QCryptographicHash::Sha1).toHex());
}

QString anonymousDeviceIdentifier()
{
    // The first call does the reading; later calls return the same text even if an interface has
    // come or gone meanwhile.
    static const QString identifier = [] {
        const QString root = QStringLiteral("/");
        return deviceIdentifierFor(builtInMACAddress(root),
                                   deviceIdentifierKey(root, Platform::shared().standardDefaults()));
    }();
    return identifier;
}
