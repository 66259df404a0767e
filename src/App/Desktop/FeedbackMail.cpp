#include "App/Desktop/FeedbackMail.h"

#include "App/Core/Settings.h"
#include "App/Desktop/DeviceIdentifier.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "UtilityKit/AppInfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <sys/utsname.h>

#ifndef TAVRELIN_SUPPORT_ADDRESS
#define TAVRELIN_SUPPORT_ADDRESS "support@tavrelin.app"
#endif

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("FeedbackMail"));
    return log;
}

QString operatingSystemVersion()
{
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}
} // namespace

QString supportAddress()
{
    return QStringLiteral(TAVRELIN_SUPPORT_ADDRESS);
}

QString feedbackSubject(const QString &subject)
{
    const QString base = QStringLiteral("Tavrelin Feedback");
    return subject.isEmpty() ? base : base + QStringLiteral(": ") + subject;
}

QString feedbackBody(const QString &body)
{
    const auto [version, build] = appVersionAndBuild();
    return body + QStringLiteral("\n\n\n\nTavrelin (") + QStringLiteral("Official") + QStringLiteral("): ") + version +
           QStringLiteral(" (") + build + QStringLiteral(")\nSystem: ") + operatingSystemVersion() +
           QStringLiteral("\nDevice: ") + deviceModel() + QStringLiteral("\nUUID: ") + anonymousDeviceIdentifier();
}

QString deviceModel()
{
    QFile product(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (product.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(product.read(256)).trimmed();
        if (!name.isEmpty())
            return name;
    }
    struct utsname names = {};
    if (::uname(&names) == 0)
        return QString::fromLocal8Bit(names.machine);
    return QSysInfo::currentCpuArchitecture();
}

QString collectAppLog()
{
    const QLocale locale;
    QStringList lines;
    for (const Logger::RecentEntry &entry : Logger::recentEntries(300)) {
        const QDateTime local = entry.time.toLocalTime();
        QString line = locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
                       locale.toString(local.time(), QLocale::ShortFormat);
        line += entry.category.isEmpty() ? QStringLiteral(" ")
                                         : QStringLiteral(" [") + entry.category + QStringLiteral("] ");
        line += entry.message;
        lines.append(line);
    }
    const QString path = Platform::privateTemporaryDirectory() + QStringLiteral("/AppLog.txt");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logger().error(u"Could not write the log for the support mail: %1", file.errorString());
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    if (!file.commit()) {
        logger().error(u"Could not write the log for the support mail: %1", file.errorString());
        return {};
    }
    return path;
}

QStringList feedbackMailArguments(const QString &subject, const QString &body, const QStringList &attachments)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          body};
    for (const QString &file : attachments)
        arguments << QStringLiteral("--attach") << file;
    arguments << supportAddress();
    return arguments;
}

void composeFeedbackMail(const QString &subject, const QString &body, FeedbackLog log)
{
    // Asked of the display server, so a command chosen with the keyboard or the mouse sees Alt alike.
    const bool attachLog =
        log == FeedbackLog::attached ||
        (log == FeedbackLog::whenAltHeld && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    QStringList attachments{exportSettingsText()};
    if (attachLog) {
        const QString logFile = collectAppLog();
        if (!logFile.isEmpty())
            attachments.append(logFile);
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        logger().error(u"No xdg-email to write the support mail with");
        return;
    }
    const QStringList arguments = feedbackMailArguments(feedbackSubject(subject), feedbackBody(body), attachments);
    if (!QProcess::startDetached(program, arguments))
        logger().error(u"Could not start %1 for the support mail", program);
}
