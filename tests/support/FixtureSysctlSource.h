// Sysctl's answers from a fixture: files written under a private root, and fixed uname, processor and memory
// answers (none for a failing call).
#pragma once

#include "Sysctl/SysctlSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <map>

class FixtureSysctlSource : public SysctlSource
{
public:
    struct Answers
    {
        std::optional<Names> names;
        std::optional<qint64> onlineProcessors;
        std::optional<qint64> physicalMemory;
    };

    // files: absolute paths as the system has them ("/proc/version") and their bytes.
    FixtureSysctlSource(const std::map<QString, QByteArray> &files, Answers answers)
        : FixtureSysctlSource(std::make_shared<QTemporaryDir>(), files, std::move(answers))
    {}

    std::optional<Names> names() const override
    {
        if (!m_answers.names)
            errno = EIO;
        return m_answers.names;
    }
    std::optional<qint64> onlineProcessors() const override { return m_answers.onlineProcessors; }
    std::optional<qint64> physicalMemory() const override { return m_answers.physicalMemory; }

private:
    FixtureSysctlSource(std::shared_ptr<QTemporaryDir> root, const std::map<QString, QByteArray> &files,
                        Answers answers)
        : SysctlSource(root->path()), m_root(std::move(root)), m_answers(std::move(answers))
    {
        for (const auto &[path, bytes] : files) {
            const QString target = m_root->path() + path;
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile file(target);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
    }

    std::shared_ptr<QTemporaryDir> m_root;
    Answers m_answers;
};
