/*
 * Turns command-line words into one action and names the D-Bus method that carries it out.
 */
#include "App/Automation/LaunchCommand.h"

LaunchCommand LaunchCommand::parse(const QStringList &arguments)
{
    LaunchCommand command;
    for (const QString &argument : arguments) {
        if (argument.startsWith(u'-') || argument.startsWith(QLatin1String("tavrelin:")) ||
            argument == QLatin1String("AutoTest"))
            continue;
        Kind kind = Kind::unknown;
        if (argument == QLatin1String("stop-monitoring"))
            kind = Kind::stopMonitoring;
        else if (argument == QLatin1String("resume-monitoring"))
            kind = Kind::resumeMonitoring;
        // Returning here drops an action found earlier: "stop-monitoring foo" gives unknown with
        // the word "foo".
        if (kind == Kind::unknown)
            return {Kind::unknown, argument};
        // "stop-monitoring resume-monitoring" stays stopMonitoring, but the loop runs on so that
        // later words are still checked.
        if (command.kind == Kind::launch)
            command.kind = kind;
    }
    return command;
}

QString LaunchCommand::methodName() const
{
    switch (kind) {
    case Kind::stopMonitoring:
        return QStringLiteral("StopMonitoringClipboard");
    case Kind::resumeMonitoring:
        return QStringLiteral("ResumeMonitoringClipboard");
    case Kind::launch:
    case Kind::unknown:
        break;
    }
    return {};
}
