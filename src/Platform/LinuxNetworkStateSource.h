#pragma once
// The kernel's view of the network for NWPathMonitor: an rtnetlink socket announces changes of links,
// addresses and routes; each read takes the interfaces and their flags from the kernel, default routes from
// /proc/net, and tells wireless and mobile-broadband interfaces apart through /sys/class/net. Everything is
// read in the network namespace of the process.
#include "Platform/NetworkPath.h"

class QSocketNotifier;

class LinuxNetworkStateSource : public NetworkStateSource
{
public:
    ~LinuxNetworkStateSource() override;
    bool open(QObject *context, std::function<void()> changed) override;
    void close() override;
    NetworkState read() override;

    // The default routes' interfaces in /proc/net/route and /proc/net/ipv6_route texts.
    static QStringList defaultRouteInterfaces(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes);

private:
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
};
