/*
 * Answers requests for host facts by finding the numeric keys or dotted name in one fixed table
 * and running the reader stored there against the current source. A reader gives raw bytes, or
 * none with the reason left in errno. data() turns none into an Error, and string() and value()
 * build on data() and check the bytes they get. Most accessors catch that Error and give an empty
 * value; cpuBrandString() calls its reader directly instead. The installed source is the only
 * state that changes, and a mutex guards it.
 */
#include "Sysctl/Sysctl.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>

namespace {
using Read = std::function<std::optional<QByteArray>(const SysctlSource &)>;

struct Entry
{
    const char *name;
    Sysctl::Keys keys;
    Read read;
};

std::mutex sourceMutex;
std::shared_ptr<const SysctlSource> &installedSource()
{
    static std::shared_ptr<const SysctlSource> source;
    return source;
}

// Hands out a shared pointer copied under the lock, so a source replaced by setSource() during a
// read lives until that read is done. The default source is made on first use, and again after
// setSource() was given null.
std::shared_ptr<const SysctlSource> currentSource()
{
    std::lock_guard lock(sourceMutex);
    if (!installedSource())
        installedSource() = std::make_shared<SysctlSource>();
    return installedSource();
}

// The zero byte counts in the size that data() reports: "Linux" becomes 6 bytes. string() cuts it
// off again.
QByteArray text(QByteArray value)
{
    return value.append('\0');
}

// The width of T is part of the answer, because value() rejects bytes whose number differs from
// the size of the type asked for. A reader and its accessor must therefore use the same type.
template <typename T> QByteArray number(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(T));
}

// A name field of uname, as a text.
Read nameField(QByteArray SysctlSource::Names::*field)
{
    return [field](const SysctlSource &source) -> std::optional<QByteArray> {
        const std::optional<SysctlSource::Names> names = source.names();
        if (!names)
            return std::nullopt;
        return text((*names).*field);
    };
}

// The first line of a file without its line break.
std::optional<QByteArray> firstLine(const SysctlSource &source, const QString &path)
{
    std::optional<QByteArray> content = source.readFile(path);
    if (!content)
        return std::nullopt;
    const qsizetype end = content->indexOf('\n');
    return end < 0 ? *content : content->left(end);
}

// The value of the first "key<tabs> : value" line of /proc/cpuinfo with that key.
std::optional<QByteArray> cpuInfoField(const SysctlSource &source, const QByteArray &key)
{
    const std::optional<QByteArray> info = source.readFile(QStringLiteral("/proc/cpuinfo"));
    if (!info)
        return std::nullopt;
    // A line without a colon, such as the blank ones between processors, or with the colon at its
    // start is skipped. Trimming removes the tabs that pad the key.
    for (const QByteArray &line : info->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return line.mid(colon + 1).trimmed();
    }
    // The file itself was read without trouble, so errno may still be 0 here; without this line
    // data() would report an unknown error instead of ENOENT.
    errno = ENOENT;
    return std::nullopt;
}

// A missing or blank product name is no failure: the answer then falls back to the machine field
// of uname.
std::optional<QByteArray> model(const SysctlSource &source)
{
    if (std::optional<QByteArray> product = firstLine(source, QStringLiteral("/sys/class/dmi/id/product_name"))) {
        *product = product->trimmed();
        if (!product->isEmpty())
            return text(*product);
    }
    return nameField(&SysctlSource::Names::machine)(source);
}

// The release's leading numbers as one integer, major * 65536 + minor * 256 + patch, as the kernel's own version
// code is made.
std::optional<QByteArray> revision(const SysctlSource &source)
{
    const std::optional<SysctlSource::Names> names = source.names();
    if (!names)
        return std::nullopt;
    // Parts the release does not have stay 0. "6.8.0-45-generic" gives 6, 8 and 0, since the scan
    // ends at the hyphen, and the result is 6 * 65536 + 8 * 256 + 0 = 395264.
    int32_t parts[3] = {0, 0, 0};
    int index = 0;
    bool inNumber = false;
    for (const char c : names->release) {
        if (c >= '0' && c <= '9') {
            // The cap is applied at every digit, so a long run of digits cannot overflow this
            // multiplication.
            parts[index] = std::min(parts[index] * 10 + (c - '0'), 0xffff);
            // A dot moves on to the next part only after a digit, so a second dot in a row ends
            // the scan.
            inNumber = true;
        } else if (c == '.' && inNumber && index < 2) {
            ++index;
            inNumber = false;
        } else {
            break;
        }
    }
    // Minor and patch have one byte each. Capping them at 255 keeps a patch of 300 from spilling
    // into the minor number: 5.4.300 counts as 5.4.255.
    return number<int32_t>(parts[0] * 65536 + std::min(parts[1], 255) * 256 + std::min(parts[2], 255));
}

// The answer is in hertz. The cpufreq file holds kilohertz, so 3600000 becomes 3600000000; when it
// is missing or not a number, the "cpu MHz" line of /proc/cpuinfo is used, where 2400.000 becomes
// 2400000000.
std::optional<QByteArray> cpuFrequency(const SysctlSource &source)
{
    if (const std::optional<QByteArray> khz =
            firstLine(source, QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))) {
        bool ok = false;
        const qint64 value = khz->trimmed().toLongLong(&ok);
        if (ok)
            return number<int64_t>(value * 1000);
    }
    const std::optional<QByteArray> mhz = cpuInfoField(source, "cpu MHz");
    if (!mhz)
        return std::nullopt;
    bool ok = false;
    const double value = mhz->toDouble(&ok);
    if (!ok) {
        // A failed number conversion does not set errno, so the reason is given here for data() to
        // report.
        errno = EINVAL;
        return std::nullopt;
    }
    return number<int64_t>(int64_t(value * 1e6));
}

std::optional<QByteArray> cpuBrand(const SysctlSource &source)
{
    // The label of the processor's name differs between architectures, so the keys are tried in
    // this order and the first one present wins. Each try reads the file again.
    for (const char *key : {"model name", "Hardware", "cpu model", "Processor"}) {
        if (std::optional<QByteArray> value = cpuInfoField(source, key))
            return text(*value);
    }
    return std::nullopt;
}

// The design's key pairs and names, each with where Linux keeps its value.
const QList<Entry> &table()
{
    using Names = SysctlSource::Names;
    // Built once, on the first call. Both lookups take the first match, so keys and names must
    // stay unique, and the width passed to number() must match the type its accessor asks for.
    static const QList<Entry> entries = {
        {"kern.ostype", {1, 1}, nameField(&Names::sysname)},
        {"kern.osrelease", {1, 2}, nameField(&Names::release)},
        {"kern.osrevision", {1, 3}, revision},
        {"kern.version",
         {1, 4},
         [](const SysctlSource &source) -> std::optional<QByteArray> {
             std::optional<QByteArray> version = firstLine(source, QStringLiteral("/proc/version"));
             return version ? std::optional(text(*version)) : std::nullopt;
         }},
        {"kern.hostname", {1, 10}, nameField(&Names::nodename)},
        {"kern.osversion", {1, 65}, nameField(&Names::version)},
        {"hw.machine", {6, 1}, nameField(&Names::machine)},
        {"hw.model", {6, 2}, model},
        {"hw.cpufrequency", {6, 15}, cpuFrequency},
        {"hw.memsize",
         {6, 24},
         [](const SysctlSource &source) -> std::optional<QByteArray> {
             const std::optional<qint64> bytes = source.physicalMemory();
             return bytes ? std::optional(number<int64_t>(*bytes)) : std::nullopt;
         }},
        {"hw.availcpu",
         {6, 25},
         [](const SysctlSource &source) -> std::optional<QByteArray> {
             const std::optional<qint64> count = source.onlineProcessors();
             return count ? std::optional(number<int32_t>(int32_t(*count))) : std::nullopt;
         }},
        {"machdep.cpu.brand_string", {7, 100}, cpuBrand},
    };
    return entries;
}

const Entry *entryForKeys(const Sysctl::Keys &keys)
{
    // The whole key list has to match, its length included: {6} or {6, 2, 0} finds nothing
    // although {6, 2} is in the table.
    for (const Entry &entry : table())
        if (entry.keys == keys)
            return &entry;
    return nullptr;
}

const Entry *entryForName(const QString &name)
{
    for (const Entry &entry : table())
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

Sysctl::Error errorFor(int code)
{
    // strerrorname_np() gives null for a number that names no error. A code of 0, from a reader
    // that failed without setting errno, also ends up as unknown.
    if (code > 0 && ::strerrorname_np(code) != nullptr)
        return Sysctl::Error::posixError(code);
    return Sysctl::Error::unknown();
}

// Only Sysctl::Error is turned into an empty value; any other exception passes through. The line
// data() prints for a POSIX error has already been written by then.
template <typename T> T orZero(T (*read)())
{
    try {
        return read();
    } catch (const Sysctl::Error &) {
        return T();
    }
}
} // namespace

const char *Sysctl::Error::what() const noexcept
{
    switch (m_kind) {
    case Kind::posixError:
        return "Sysctl: POSIX error";
    case Kind::unknown:
        return "Sysctl: unknown error";
    case Kind::malformedUTF8:
        return "Sysctl: malformed UTF-8";
    case Kind::invalidSize:
        return "Sysctl: invalid size";
    }
    return "Sysctl";
}

void Sysctl::setSource(std::shared_ptr<const SysctlSource> source)
{
    std::lock_guard lock(sourceMutex);
    installedSource() = std::move(source);
}

QByteArray Sysctl::data(const Keys &keys)
{
    const Entry *entry = entryForKeys(keys);
    std::optional<QByteArray> bytes;
    if (entry) {
        // Cleared first, so that a code left by some earlier call is not taken for the reason of
        // this failure.
        errno = 0;
        bytes = entry->read(*currentSource());
    } else {
        errno = ENOENT;
    }
    if (!bytes) {
        // Saved at once, because later library calls may change errno.
        const int code = errno;
        const Error error = errorFor(code);
        // The size query's failure is announced on standard output, as the kernel-information reader always did.
        if (error.kind() == Error::Kind::posixError) {
            std::printf("%d\n", code);
            std::fflush(stdout);
        }
        throw error;
    }
    return *bytes;
}

Sysctl::Keys Sysctl::keys(const QString &name)
{
    if (const Entry *entry = entryForName(name))
        return entry->keys;
    throw Error::posixError(ENOENT);
}

QString Sysctl::string(const Keys &keys)
{
    QByteArray bytes = data(keys);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    // With the Stateless flag a sequence cut off at the end counts as an error instead of being
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result is turned into a QString, so hasError() has to
    // be asked after this line.
    QString result = decoder.decode(bytes);
    if (decoder.hasError())
        throw Error::malformedUTF8();
    return result;
}

QString Sysctl::hostName()
{
    return orZero<QString>([] { return string(1, 10); });
}

QString Sysctl::machine()
{
    return orZero<QString>([] { return string(6, 1); });
}

QString Sysctl::model()
{
    return orZero<QString>([] { return string(6, 2); });
}

int32_t Sysctl::availableCPUs()
{
    return orZero<int32_t>([] { return value<int32_t>(6, 25); });
}

QString Sysctl::osRelease()
{
    return orZero<QString>([] { return string(1, 2); });
}

QString Sysctl::osType()
{
    return orZero<QString>([] { return string(1, 1); });
}

// This is the version field of uname, while kernelVersion() gives the first line of /proc/version.
QString Sysctl::osVersion()
{
    return orZero<QString>([] { return string(1, 65); });
}

QString Sysctl::kernelVersion()
{
    return orZero<QString>([] { return string(1, 4); });
}

int32_t Sysctl::osRevision()
{
    return orZero<int32_t>([] { return value<int32_t>(1, 3); });
}

int64_t Sysctl::cpuFrequency()
{
    return orZero<int64_t>([] { return value<int64_t>(keys(QStringLiteral("hw.cpufrequency"))); });
}

int64_t Sysctl::memorySize()
{
    return orZero<int64_t>([] { return value<int64_t>(6, 24); });
}

QString Sysctl::cpuBrandString()
{
    // The pointer is used unchecked, so the table must keep an entry of this name. Going past
    // data() means that a failed read prints nothing and throws nothing.
    const Entry *entry = entryForName(QStringLiteral("machdep.cpu.brand_string"));
    QByteArray bytes = entry->read(*currentSource()).value_or(QByteArray());
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}
