#include "AutoStartKit/AutoStartHelper.h"

#include "Platform/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AutoStartKit"));
    return log;
}

QString &executablePath()
{
    static QString path;
    return path;
}

// Desktop-entry Exec values quote arguments that contain spaces or reserved characters.
QString quotedExec(const QString &path)
{
    QString escaped = path;
    for (const char *reserved : {"\\", "\"", "`", "$"})
        escaped.replace(QLatin1String(reserved), QLatin1String("\\") + QLatin1String(reserved));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

QString AutoStartHelper::autostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tavrelin.desktop");
}

void AutoStartHelper::setExecutablePath(const QString &path)
{
    executablePath() = path;
}

QString AutoStartHelper::installedProgramPath()
{
    return QStringLiteral(TAVRELIN_INSTALLED_PROGRAM);
}

QString AutoStartHelper::programPath(const QString &runningPath, const QString &installedPath)
{
    // The running path comes with its links resolved; the entry keeps the installed spelling, the path the
    // package manager owns.
    const QString installed = QFileInfo(installedPath).canonicalFilePath();
    if (!installed.isEmpty() && installed == QFileInfo(runningPath).canonicalFilePath())
        return installedPath;
    return runningPath;
}

bool AutoStartHelper::isEnabled()
{
    QFile file(autostartFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<QString> AutoStartHelper::setEnabled(bool enabled)
{
    const QString path = autostartFilePath();
    if (!enabled) {
        if (QFile::exists(path) && !QFile::remove(path))
            return QStringLiteral("Could not remove %1.").arg(path);
        return std::nullopt;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Could not create the folder of %1.").arg(path);
    const QString exec = executablePath().isEmpty()
                             ? programPath(QCoreApplication::applicationFilePath(), installedProgramPath())
                             : executablePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Tavrelin\n"
                             "Exec=" +
                             quotedExec(exec).toUtf8() +
                             "\n"
                             "Icon=tavrelin\n"
                             "X-GNOME-Autostart-enabled=true\n";
    file.write(entry);
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void AutoStartHelper::showSetAutoStartFailedAlert(const QString &error, QWidget *parent)
{
    QMessageBox box(QMessageBox::Critical,
                    //% "Set Auto Start Failed!"
                    qtTrId("common.set-auto-start-failed"), error, QMessageBox::NoButton, parent);
    //% "OK"
    box.addButton(qtTrId("common.ok"), QMessageBox::AcceptRole);
    box.exec();
}

void AutoStartHelper::migrateFromHelperToMainApp()
{
    logger().debug(QStringLiteral("No login helper to migrate from"));
}

void AutoStartHelper::terminateHelperIfRunning() {}
