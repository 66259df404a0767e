#pragma once
// Small helpers the benchmark programs share.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Runs the event loop (in slices of sliceMs) until done() answers true; false when the time ran out.
bool runUntil(const std::function<bool()> &done, int timeoutMs = 60000, int sliceMs = 5);
// A figure of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
qint64 statusKilobytes(const QByteArray &field);
// Starts the process's peak resident size ("VmHWM:") afresh from its present size; false when the kernel refuses.
bool resetPeakResidentSize();
double median(QList<double> values);
// The value at or above the fraction of the samples (0.95 for the 95th percentile).
double percentile(QList<double> values, double fraction);
// Writes the store file and its journals back and drops them from the page cache, so the next read is cold.
void evictFromPageCache(const QString &storePath);
