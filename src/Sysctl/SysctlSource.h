#pragma once
// Where Sysctl's answers come from: the kernel's own interfaces (uname, sysconf, sysinfo) and the files of /proc
// and /sys under a root folder. Tests derive from it to answer from a fixture root.
#include <QByteArray>
#include <QString>
#include <optional>

class SysctlSource
{
public:
    struct Names
    {
        QByteArray sysname;
        QByteArray nodename;
        QByteArray release;
        QByteArray version;
        QByteArray machine;
    };

    // root: the folder that /proc and /sys are read under ("/" for the running system).
    explicit SysctlSource(QString root = QStringLiteral("/"));
    virtual ~SysctlSource();

    const QString &root() const { return m_root; }

    // The whole content of a file under the root, given as an absolute path ("/proc/version"); none when it
    // cannot be read, with errno telling why.
    virtual std::optional<QByteArray> readFile(const QString &path) const;
    // uname(2); none (errno set) when it fails.
    virtual std::optional<Names> names() const;
    // sysconf(_SC_NPROCESSORS_ONLN); none when the system cannot tell.
    virtual std::optional<qint64> onlineProcessors() const;
    // sysinfo(2): the installed memory in bytes; none when it fails.
    virtual std::optional<qint64> physicalMemory() const;

private:
    QString m_root;
};
