#pragma once
// What the words on the command line ask for: nothing special, one of the monitoring actions
// ("stop-monitoring", "resume-monitoring"), or a word the program does not know.
#include <QString>
#include <QStringList>

struct LaunchCommand
{
    enum class Kind
    {
        launch,
        stopMonitoring,
        resumeMonitoring,
        unknown,
    };
    Kind kind = Kind::launch;
    // The word the program does not know (kind unknown).
    QString word;

    // arguments: without the program name and with Qt's own options removed. Options (starting with "-"),
    // tavrelin: addresses and the launch argument "AutoTest" are not commands. The first action word wins;
    // any word that is neither makes the whole line unknown.
    static LaunchCommand parse(const QStringList &arguments);
    // The D-Bus method of the action; empty for the other kinds.
    QString methodName() const;
};
