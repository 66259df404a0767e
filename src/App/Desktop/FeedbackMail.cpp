/*
 * Composes a support mail and hands it to the desktop's mail program through xdg-email.
 * composeFeedbackMail gathers the attachments, looks for the program and starts it without waiting
 * for the result. Whether the program is missing, does not start or ends badly, the failure is
 * logged and the same alert gives the user the address to write to. The process object outlives
 * the call and is deleted by its own signal handlers.
 */
#include "App/Desktop/FeedbackMail.h"

#include "App/Core/AnyPasteboard.h"
#include "App/Core/Settings.h"
#include "App/Desktop/DeviceIdentifier.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Sysctl/Sysctl.h"
#include "UtilityKit/AppInfo.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("FeedbackMail"));
    return log;
}

} // namespace

QString supportAddress()
{
    return AnyPasteboard::supportAddress();
}

QString feedbackSubject(const std::optional<QString> &subject)
{
    const QString base = QStringLiteral("Tavrelin Feedback");
    return subject ? base + QStringLiteral(": ") + *subject : base;
}

// Joins the parts that are known and drops the separator beside an empty one: product P, type
// Linux and release R give "P, Linux R", and without a product "Linux R".
QString systemDescription()
{
    QString kernel = Sysctl::osType();
    const QString release = Sysctl::osRelease();
    if (!release.isEmpty())
        kernel += (kernel.isEmpty() ? QString() : QStringLiteral(" ")) + release;
    const QString product = QSysInfo::prettyProductName();
    if (kernel.isEmpty())
        return product;
    return product.isEmpty() ? kernel : product + QStringLiteral(", ") + kernel;
}

QString feedbackBody(const std::optional<QString> &body)
{
    const auto [version, build] = appVersionAndBuild();
    // The line breaks set the technical details apart from the user's text; without a body the
    // mail begins with them.
    return body.value_or(QString()) + QStringLiteral("\n\n\n\nTavrelin (") + QStringLiteral("Official") +
           QStringLiteral("): ") + version + QStringLiteral(" (") + build + QStringLiteral(")\nSystem: ") +
           systemDescription() + QStringLiteral("\nDevice: ") + Sysctl::model() + QStringLiteral("\nUUID: ") +
           anonymousDeviceIdentifier();
}

QString collectAppLog()
{
    const QLocale locale;
    QStringList lines;
    for (const Logger::RecentEntry &entry : Logger::recentEntries(300)) {
        const QDateTime local = entry.time.toLocalTime();
        QString line = locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
                       locale.toString(local.time(), QLocale::ShortFormat);
        // An entry of category FeedbackMail reads "date, time [FeedbackMail] message"; without a
        // category a single space stands between time and message.
        line += entry.category.isEmpty() ? QStringLiteral(" ")
                                         : QStringLiteral(" [") + entry.category + QStringLiteral("] ");
        line += entry.message;
        lines.append(line);
    }
    const QString path = Platform::privateTemporaryDirectory() + QStringLiteral("/AppLog.txt");
    // The text goes to a temporary file that replaces AppLog.txt only on commit, so a failed write
    // leaves an earlier log whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logger().error(u"Could not write the log for the support mail: %1", file.errorString());
        return {};
    }
    // Access is narrowed to the owner before any log text is written, not afterwards.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(lines.join(QLatin1Char('\n')).toUtf8());
    // Also catches an error of the write above, whose result is not checked there: commit fails
    // after a failed write.
    if (!file.commit()) {
        logger().error(u"Could not write the log for the support mail: %1", file.errorString());
        return {};
    }
    return path;
}

// Each value is an argument of its own and no shell reads them, so quotes and line breaks in the
// subject or body need no escaping. Files a and b give "--attach a --attach b", followed by the
// address.
QStringList feedbackMailArguments(const QString &subject, const QString &body, const QStringList &attachments)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          body};
    for (const QString &file : attachments)
        arguments << QStringLiteral("--attach") << file;
    arguments << supportAddress();
    return arguments;
}

QMessageBox *showFeedbackMailFailedAlert()
{
    auto *box = new QMessageBox(QMessageBox::Warning,
                                //% "Send Feedback"
                                qtTrId("general.send-feedback"),
                                //% "No mail program could take the message."
                                qtTrId("feedback.no-mail-program"), QMessageBox::Ok);
    //% "Please write to %1 and attach the files you want to send."
    box->setInformativeText(qtTrId("feedback.write-to-%@").arg(supportAddress()));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setObjectName(QStringLiteral("feedbackMailFailedAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once instead of waiting for an answer. The box deletes itself when closed, so
    // callers must not keep the pointer beyond that.
    box->open();
    return box;
}

void composeFeedbackMail(const std::optional<QString> &subject, const std::optional<QString> &body, FeedbackLog log)
{
    // Asked of the display server, so a command chosen with the keyboard or the mouse sees Alt alike.
    const bool attachLog =
        log == FeedbackLog::attached ||
        (log == FeedbackLog::whenAltHeld && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    QStringList attachments;
    // An empty path means there is no file to attach; the mail is still written without the
    // settings or the log.
    if (const QString settings = exportSettingsText(); !settings.isEmpty())
        attachments.append(settings);
    if (attachLog) {
        const QString logFile = collectAppLog();
        if (!logFile.isEmpty())
            attachments.append(logFile);
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        logger().error(u"No xdg-email to write the support mail with");
        showFeedbackMailFailedAlert();
        return;
    }
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(feedbackMailArguments(feedbackSubject(subject), feedbackBody(body), attachments));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Only the program's error output is passed on to our own; its input and normal output lead
    // nowhere.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, process, [process](int exitCode, QProcess::ExitStatus status) {
        // Both conditions count, because the exit code means nothing after a crash.
        if (status != QProcess::NormalExit || exitCode != 0) {
            logger().error(u"xdg-email could not hand over the support mail (exit status %1)", exitCode);
            showFeedbackMailFailedAlert();
        }
        process->deleteLater();
    });
    // A program that never started emits no finished signal, so that case is handled here. Other
    // errors are left alone: a crash also emits finished, and handling it twice would show two
    // alerts.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, program](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        logger().error(u"Could not start %1 for the support mail", program);
        showFeedbackMailFailedAlert();
        process->deleteLater();
    });
    // Started only after both handlers are connected, so that an early failure still reaches them.
    process->start();
}
