/*
 * Reads the raw facts from the system: files below the root folder, and uname, sysconf and
 * sysinfo, which ignore that root. A failure is given back as none, never as an exception of its
 * own.
 */
#include "Sysctl/SysctlSource.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

SysctlSource::SysctlSource(QString root) : m_root(std::move(root)) {}

SysctlSource::~SysctlSource() = default;

std::optional<QByteArray> SysctlSource::readFile(const QString &path) const
{
    // QDir::filePath() returns an absolute path unchanged, which would bypass the root. Without
    // its slash, "/proc/version" under "/tmp/fixture" becomes "/tmp/fixture/proc/version".
    QFile file(QDir(m_root).filePath(path.mid(path.startsWith(u'/') ? 1 : 0)));
    if (!file.open(QIODevice::ReadOnly)) {
        if (errno == 0)
            errno = ENOENT;
        return std::nullopt;
    }
    // Files of /proc and /sys report no size, so they are read to their end.
    QByteArray content;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(4096);
        if (chunk.isEmpty())
            break;
        content += chunk;
        // Checked after appending, so the content can pass 1 MiB by up to one chunk before reading
        // stops.
        if (content.size() > 1024 * 1024)
            break;
    }
    return content;
}

std::optional<SysctlSource::Names> SysctlSource::names() const
{
    struct utsname system = {};
    if (::uname(&system) != 0)
        return std::nullopt;
    return Names{system.sysname, system.nodename, system.release, system.version, system.machine};
}

std::optional<qint64> SysctlSource::onlineProcessors() const
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 0)
        return std::nullopt;
    return count;
}

std::optional<qint64> SysctlSource::physicalMemory() const
{
    struct sysinfo info = {};
    if (::sysinfo(&info) != 0)
        return std::nullopt;
    // totalram counts blocks of mem_unit bytes; both are widened before the multiplication.
    return qint64(info.totalram) * qint64(info.mem_unit);
}
