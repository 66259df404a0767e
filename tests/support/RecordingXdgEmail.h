// A stand-in xdg-email first on PATH while it lives: each run writes its arguments, NUL-separated, to a file
// of its own, so a test reads exactly what the program handed over, and ends with the given exit status.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class RecordingXdgEmail
{
public:
    explicit RecordingXdgEmail(int exitStatus = 0) : m_oldPath(qgetenv("PATH"))
    {
        const QString script = m_folder.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nout=\"" + m_folder.path().toUtf8() +
                   "/call-$$\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\" && "
                   "mv \"$out.tmp\" \"$out\"\nexit " +
                   QByteArray::number(exitStatus) + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", m_folder.path().toUtf8() + ':' + m_oldPath);
    }
    ~RecordingXdgEmail() { qputenv("PATH", m_oldPath); }

    // The arguments of the runs so far, oldest first, once `count` runs have finished (or a minute has passed).
    QList<QStringList> calls(int count = 1) const
    {
        QElapsedTimer waited;
        waited.start();
        QList<QStringList> result;
        while (waited.elapsed() < 60000) {
            result.clear();
            const QFileInfoList files =
                QDir(m_folder.path())
                    .entryInfoList({QStringLiteral("call-*")}, QDir::Files, QDir::Time | QDir::Reversed);
            for (const QFileInfo &info : files) {
                if (info.suffix() == QLatin1String("tmp"))
                    continue;
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                QStringList arguments;
                for (const QByteArray &argument : file.readAll().split('\0'))
                    arguments.append(QString::fromUtf8(argument));
                arguments.removeLast(); // after the last NUL
                result.append(arguments);
            }
            if (result.size() >= count)
                return result;
            QThread::msleep(10);
        }
        return result;
    }

    // The value after an option, as the recorded run got it.
    static QString option(const QStringList &arguments, const QString &name)
    {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    }
    static QStringList attachments(const QStringList &arguments)
    {
        QStringList files;
        for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
            if (arguments.at(i) == QLatin1String("--attach"))
                files.append(arguments.at(i + 1));
        return files;
    }

private:
    QTemporaryDir m_folder;
    QByteArray m_oldPath;
};
