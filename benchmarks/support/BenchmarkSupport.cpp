/*
 * Measuring helpers that share no state: one waits by running the Qt event loop, two work through
 * Linux's /proc, two reduce samples to a figure, and one empties the page cache of a store. Both
 * statistics take their list by value, so sorting leaves the caller's samples in order.
 */
#include "BenchmarkSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

bool runUntil(const std::function<bool()> &done, int timeoutMs, int sliceMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

qint64 statusKilobytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmHWM:   2048 kB" loses the field and its padding, and the part before
        // the space gives 2048.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

bool resetPeakResidentSize()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank, without interpolation: 5 samples at 0.95 give ceil(4.75) - 1 = 4, the largest.
    const qsizetype at = std::min(values.size() - 1, qsizetype(std::ceil(fraction * double(values.size())) - 1));
    return values[std::max<qsizetype>(0, at)];
}

void evictFromPageCache(const QString &storePath)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const int fd = ::open(QFile::encodeName(storePath + suffix).constData(), O_RDONLY | O_CLOEXEC);
        // A journal that does not exist is skipped. For the others the sync comes first, because
        // the kernel does not drop dirty pages.
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}
