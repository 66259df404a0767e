// Prints the network path as two monitors see it, one line per change: "all <status>" for the monitor of
// every interface and "wifi <status>" for one that requires Wi-Fi.
#include "NetworkMonitorKit/NetworkMonitor.h"
#include "Platform/Platform.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
const char *status(const NWPath &path)
{
    return path.status == NWPath::Status::satisfied ? "satisfied" : "unsatisfied";
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    Platform platform;
    NetworkMonitor all(NWPathFilter{}, [](NetworkMonitor *, const NWPath &path) {
        std::printf("all %s\n", status(path));
        std::fflush(stdout);
    });
    NetworkMonitor wifi(NWPathFilter{NWInterface::InterfaceType::wifi, {}}, [](NetworkMonitor *, const NWPath &path) {
        std::printf("wifi %s\n", status(path));
        std::fflush(stdout);
    });
    return application.exec();
}
