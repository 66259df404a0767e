/*
 * Reads the network interfaces and their default routes from the kernel, and signals when they may
 * have changed. open() subscribes to rtnetlink and calls back after each burst of messages; the
 * callback carries no detail, so the new state has to be fetched with read(). read() does not use
 * that subscription: it builds a full snapshot from the routing tables in /proc, the interface
 * list, ioctl queries and sysfs. close() ends the subscription, and the destructor calls it.
 */
#include "Platform/LinuxNetworkStateSource.h"

#include "Platform/Logger.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cstring>

#include <net/if.h>
#include <net/if_arp.h>
// After net/if.h, which the kernel's headers would otherwise contradict.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("NetworkPath"));
    return logger;
}

// A file that cannot be opened reads as empty, which the callers take as no routes or no match.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kind of an interface: the hardware type from the kernel; among Ethernet-like ones, sysfs marks wireless
// and mobile-broadband devices (only trusted when its entry is this very interface, as sysfs may show another
// namespace).
NWInterface::InterfaceType typeOf(const QString &name, int index, int hardwareType)
{
    if (hardwareType == ARPHRD_LOOPBACK)
        return NWInterface::InterfaceType::loopback;
    const QString sysfs = QStringLiteral("/sys/class/net/") + name;
    // A missing ifindex file converts to 0, which equals no real interface, as the kernel numbers
    // them from 1.
    const bool sameInterface = readFile(sysfs + QStringLiteral("/ifindex")).trimmed().toInt() == index;
    if (sameInterface) {
        // Has to come before the hardware type test below, because wireless interfaces usually
        // report ARPHRD_ETHER as well and would be taken for wired ones.
        if (QDir(sysfs + QStringLiteral("/wireless")).exists() || QDir(sysfs + QStringLiteral("/phy80211")).exists())
            return NWInterface::InterfaceType::wifi;
        if (readFile(sysfs + QStringLiteral("/uevent")).contains("DEVTYPE=wwan"))
            return NWInterface::InterfaceType::cellular;
    }
    if (hardwareType == ARPHRD_ETHER)
        return NWInterface::InterfaceType::wiredEthernet;
    return NWInterface::InterfaceType::other;
}
} // namespace

LinuxNetworkStateSource::~LinuxNetworkStateSource()
{
    close();
}

// On failure m_socket is -1 again and no notifier has been made. After success, call close()
// before opening again, since the descriptor is stored in a single member.
bool LinuxNetworkStateSource::open(QObject *context, std::function<void()> changed)
{
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_socket < 0) {
        log().error(u"No rtnetlink socket: %1", QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // These groups cover link, address and route changes for IPv4 and IPv6, the things from which
    // read() derives its answer.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        log().error(u"Cannot listen to rtnetlink: %1", QString::fromLocal8Bit(strerror(errno)));
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, context);
    QObject::connect(m_notifier, &QSocketNotifier::activated, context, [this, changed] {
        // Only the fact of a change matters: the whole state is read again after the burst is drained.
        char buffer[8192];
        // The loop ends when recv returns -1 on the emptied queue, which relies on SOCK_NONBLOCK;
        // a blocking socket would hold up the thread here.
        while (::recv(m_socket, buffer, sizeof buffer, 0) > 0) {
        }
        changed();
    });
    return true;
}

// May be called repeatedly or without an open socket. The notifier goes first, so that it never
// watches a descriptor that is already closed and whose number may be in use again.
void LinuxNetworkStateSource::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

// Works on the text of the two /proc files alone. A name appears twice when an interface has a
// default route in both IPv4 and IPv6; read() only asks whether a name is contained.
QStringList LinuxNetworkStateSource::defaultRouteInterfaces(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    QStringList names;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; a default route has destination and mask 0.
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    // Starts at 1 to skip the heading line, which the IPv6 table does not have.
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> fields = v4[i].simplified().split(' ');
        // The size test comes first and also discards the empty last line. For eth0 with
        // destination and mask 00000000 and flags 0003, the flags are read as hexadecimal, 3 & 1
        // is set and the name is added.
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000" &&
            (fields[3].toUInt(nullptr, 16) & 0x1 /* RTF_UP */))
            names.append(QString::fromLatin1(fields[0]));
    }
    // destination prefix-length source prefix-length next-hop metric refcount use flags interface
    for (const QByteArray &line : ipv6Routes.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 10 && fields[0] == QByteArray(32, '0') && fields[1] == "00" &&
            (fields[8].toUInt(nullptr, 16) & 0x1) && fields[9] != "lo")
            names.append(QString::fromLatin1(fields[9]));
    }
    return names;
}

NetworkState LinuxNetworkStateSource::read()
{
    NetworkState state;
    const QStringList routed = defaultRouteInterfaces(readFile(QStringLiteral("/proc/net/route")),
                                                      readFile(QStringLiteral("/proc/net/ipv6_route")));
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without the probe socket no interface can be queried, so the state comes back empty.
    if (probe < 0)
        return state;
    if (struct if_nameindex *interfaces = ::if_nameindex()) {
        // The array ends with an entry whose index is 0 and whose name is null.
        for (struct if_nameindex *entry = interfaces; entry->if_index != 0 && entry->if_name; ++entry) {
            ifreq request{};
            std::strncpy(request.ifr_name, entry->if_name, IFNAMSIZ - 1);
            // An interface can disappear between the listing and this query; it is then left out.
            if (::ioctl(probe, SIOCGIFFLAGS, &request) < 0)
                continue;
            // The flags are copied before the next ioctl because ifreq keeps its results in a
            // union, and the hardware address would overwrite them.
            const short flags = request.ifr_flags;
            // Stays -1 when the query fails, so typeOf can then answer only from sysfs or with
            // other.
            int hardwareType = -1;
            if (::ioctl(probe, SIOCGIFHWADDR, &request) == 0)
                hardwareType = request.ifr_hwaddr.sa_family;
            NetworkInterfaceState interface;
            interface.interface.name = QString::fromLocal8Bit(entry->if_name);
            interface.interface.index = int(entry->if_index);
            interface.interface.type = typeOf(interface.interface.name, interface.interface.index, hardwareType);
            // IFF_UP says the interface is switched on, IFF_RUNNING that it is operational; an
            // Ethernet port without a cable normally has only the first and counts as down.
            interface.up = (flags & IFF_UP) && (flags & IFF_RUNNING);
            interface.defaultRoute = routed.contains(interface.interface.name);
            state.append(interface);
        }
        ::if_freenameindex(interfaces);
    }
    ::close(probe);
    return state;
}
