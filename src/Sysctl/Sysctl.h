#pragma once
// Host facts by the kernel-information names and numeric keys of the design (CTL_HW 6 / HW_MODEL 2 is the model,
// "hw.memsize" the memory size, ...), answered on Linux from one table over uname, /proc, /sys, sysconf and
// sysinfo. Raw bytes, typed values and texts, plus ready-made accessors that never throw. No state of its own
// beyond the source the answers are read from.
#include "Sysctl/SysctlSource.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

class Sysctl
{
public:
    Sysctl() = delete;

    using Keys = std::vector<int32_t>;

    // The one error the reads throw.
    class Error : public std::exception
    {
    public:
        enum class Kind
        {
            posixError,    // the read failed with a known POSIX error number (code())
            unknown,       // the read failed with an error number that is not a POSIX one
            malformedUTF8, // a text's bytes are not UTF-8
            invalidSize,   // the value's size differs from the requested type's
        };
        static Error posixError(int code) { return Error(Kind::posixError, code); }
        static Error unknown() { return Error(Kind::unknown, 0); }
        static Error malformedUTF8() { return Error(Kind::malformedUTF8, 0); }
        static Error invalidSize() { return Error(Kind::invalidSize, 0); }

        Kind kind() const { return m_kind; }
        int code() const { return m_code; }
        const char *what() const noexcept override;
        bool operator==(const Error &other) const { return m_kind == other.m_kind && m_code == other.m_code; }

    private:
        Error(Kind kind, int code) : m_kind(kind), m_code(code) {}
        Kind m_kind;
        int m_code;
    };

    // The bytes stored for the keys (texts with their closing zero byte, numbers in the machine's byte order).
    // Keys nobody answers fail as the kernel fails them: posixError(ENOENT), and the error number is written to
    // standard output as a line of its own.
    static QByteArray data(const Keys &keys);
    // The keys of a dotted name ("hw.model" -> 6, 2). An unknown name throws posixError(ENOENT), writing nothing.
    static Keys keys(const QString &name);
    // The bytes taken as one value of a plain type; invalidSize when their number differs from the type's size.
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    static T value(const Keys &keys)
    {
        const QByteArray bytes = data(keys);
        if (size_t(bytes.size()) != sizeof(T))
            throw Error::invalidSize();
        T result;
        std::memcpy(&result, bytes.constData(), sizeof(T));
        return result;
    }
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    static T value(const QString &name) { return value<T>(keys(name)); }
    // The bytes before the first zero byte as UTF-8 text; malformedUTF8 when they are not UTF-8.
    static QString string(const Keys &keys);
    static QString string(const QString &name) { return string(keys(name)); }

    // The same operations with the keys given one by one.
    template <typename... K>
    requires(std::is_integral_v<K> &&...) static QByteArray data(K... keys) { return data(Keys{int32_t(keys)...}); }
    template <typename... K>
    requires(std::is_integral_v<K> &&...) static QString string(K... keys) { return string(Keys{int32_t(keys)...}); }
    template <typename T, typename... K>
    requires(std::is_integral_v<K> &&...) static T value(K... keys) { return value<T>(Keys{int32_t(keys)...}); }

    // Read afresh on each call; a failed read gives "" or 0.
    static QString hostName();
    static QString machine();
    // The machine's model as its firmware names it (DMI product name), else the machine.
    static QString model();
    static int32_t availableCPUs();
    static QString osRelease();
    static QString osType();
    static QString osVersion();
    static QString kernelVersion();
    static int32_t osRevision();
    static int64_t cpuFrequency();
    static int64_t memorySize();
    // Never fails: ill-formed UTF-8 shows as U+FFFD.
    static QString cpuBrandString();

    // Where the answers are read from; the running system unless a test sets another (none restores it).
    static void setSource(std::shared_ptr<const SysctlSource> source);
};
