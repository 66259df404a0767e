// Which interface names the machine, over fixture /sys/class/net trees, and the digest's key.
#include "App/Desktop/DeviceIdentifier.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds throwaway directory trees in place of the machine's file system and checks which
// interface address is picked, which key goes with it and how the two become one identifier. The
// tests hand the tree's root to the functions under test, so the expected values come from the
// fixtures and not from the host. The device paths here are relative to that root, because
// makeNetworkTree uses each one twice: as the directory to create and as the tail of a link
// target.
const QString pciDevice = QStringLiteral("sys/devices/pci0000:00/0000:00:1f.6");
const QString wifiDevice = QStringLiteral("sys/devices/pci0000:00/0000:00:14.3");
const QString usbDevice = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");

struct Interface
{
    QString name;
    QByteArray address;
    QString device; // empty: a virtual interface without one
};

// The parent directories are made first because opening a QFile for writing does not create them.
// A failed ASSERT_TRUE returns from this helper alone, so the calling test carries on with the
// failure recorded.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A root holding /sys/class/net with the interfaces, each device linked the way the kernel links it.
void makeNetworkTree(const QString &root, const QList<Interface> &interfaces)
{
    const QDir dir(root);
    dir.mkpath(QStringLiteral("sys/class/net"));
    for (const Interface &interface : interfaces) {
        const QString folder = QStringLiteral("sys/class/net/") + interface.name;
        // The line end is part of the fixture, so the reader has to drop it before decoding the
        // six bytes.
        write(dir.filePath(folder + QStringLiteral("/address")), interface.address + '\n');
        if (!interface.device.isEmpty()) {
            dir.mkpath(interface.device);
            // The target is resolved from the folder that holds the link. From sys/class/net/eno1
            // four steps up pass net, class and sys and reach the root, where the device path
            // begins. A relative target keeps the link inside the temporary tree.
            ASSERT_TRUE(QFile::link(QStringLiteral("../../../../") + interface.device,
                                    dir.filePath(folder + QStringLiteral("/device"))));
        }
    }
}

TEST(DeviceIdentifierTest, theBuiltInInterfaceNamesTheMachine)
{
    const Interface eno1{QStringLiteral("eno1"), "3c:52:82:aa:bb:01", pciDevice};
    const Interface wlp0s20f3{QStringLiteral("wlp0s20f3"), "a4:c3:f0:aa:bb:02", wifiDevice};
    const Interface docker0{QStringLiteral("docker0"), "02:42:ac:11:00:01", QString()};
    const Interface lo{QStringLiteral("lo"), "00:00:00:00:00:00", QString()};
    const Interface usb{QStringLiteral("enx00e04c680001"), "00:e0:4c:68:00:01", usbDevice};
    // This one sits on the PCI bus and sorts before the other names, so its all-zero address is
    // the one reason to pass it over.
    const Interface zeros{QStringLiteral("eno0"), "00:00:00:00:00:00", pciDevice};
    // In the second case wlp0s20f3 is created first, yet eno1 is expected: the name decides, not
    // the order of creation. The USB adapter wins where no usable built-in interface is left, and
    // docker0 and lo, having no device link, give an empty result.
    const struct
    {
        const char *name;
        QList<Interface> interfaces;
        QByteArray expected;
    } cases[] = {
        {"wired beside a container bridge and a USB adapter",
         {docker0, usb, eno1, lo},
         QByteArray::fromHex("3c5282aabb01")},
        {"the first built-in by name", {wlp0s20f3, eno1}, QByteArray::fromHex("3c5282aabb01")},
        {"only a USB adapter is a device", {docker0, usb, lo}, QByteArray::fromHex("00e04c680001")},
        {"a built-in interface without an address is passed over", {zeros, usb}, QByteArray::fromHex("00e04c680001")},
        {"nothing but virtual interfaces", {docker0, lo}, QByteArray()},
        {"no interfaces at all", {}, QByteArray()},
    };
    for (const auto &c : cases) {
        QTemporaryDir root;
        makeNetworkTree(root.path(), c.interfaces);
        EXPECT_EQ(builtInMACAddress(root.path()).toHex(), c.expected.toHex()) << c.name;
    }
}

TEST(DeviceIdentifierTest, theKeyIsTheMachineIdElseOneRandomKeyKeptForGood)
{
    QTemporaryDir withID;
    write(withID.filePath(QStringLiteral("etc/machine-id")), "4c4c4544004a3510804ab4c04f4e3232\n");
    UserDefaults defaults;
    EXPECT_EQ(deviceIdentifierKey(withID.path(), defaults), QByteArray("4c4c4544004a3510804ab4c04f4e3232"));
    // With a machine id present no key may be stored, so the defaults are still empty when the
    // next part uses them.
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());

    QTemporaryDir withoutID;
    // Without etc/machine-id a 32-byte key is made. The second call with the same defaults must
    // return it again, while other defaults lead to a different key.
    const QByteArray made = deviceIdentifierKey(withoutID.path(), defaults);
    EXPECT_EQ(made.size(), 32);
    EXPECT_EQ(deviceIdentifierKey(withoutID.path(), defaults), made);
    UserDefaults other;
    EXPECT_NE(deviceIdentifierKey(withoutID.path(), other), made);
}

TEST(DeviceIdentifierTest, theDigestHidesTheAddressAndSeparatesMachinesWithoutOne)
{
    const QByteArray address = QByteArray::fromHex("3c5282aabb01");
    const QString identifier = deviceIdentifierFor(address, "4c4c4544004a3510804ab4c04f4e3232");
    // Forty hex digits are the 160 bits of a SHA-1 sized digest.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(identifier).hasMatch());
    EXPECT_EQ(identifier, deviceIdentifierFor(address, "4c4c4544004a3510804ab4c04f4e3232"));
    // A plain digest of the address is found again from the maker's prefix in seconds.
    EXPECT_NE(identifier, QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha1).toHex()));
    // With no address on either side the key is all that differs, so it alone must keep two such
    // machines apart.
    EXPECT_NE(deviceIdentifierFor(QByteArray(), "4c4c4544004a3510804ab4c04f4e3232"),
              deviceIdentifierFor(QByteArray(), "9d2a1f0e6b3c4d5e8f7a6b5c4d3e2f10"));
}

} // namespace
