#pragma once
// Launch at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<name>.desktop).
#include <QString>
#include <optional>

class QWidget;

class AutoStartHelper
{
public:
    // The old login helper's name; its identifier is the main bundle identifier, a dot and this name.
    static constexpr const char *helperName = "Helper";

    // True when the autostart entry exists and is not hidden.
    static bool isEnabled();
    // Writes or removes the autostart entry; the error text on failure.
    static std::optional<QString> setEnabled(bool enabled);
    static void showSetAutoStartFailedAlert(const QString &error, QWidget *parent = nullptr);
    // There is no separate login helper on this platform, so nothing migrates and nothing is asked to quit.
    static void migrateFromHelperToMainApp();
    static void terminateHelperIfRunning();

    // The autostart entry's path and the command it starts (defaults: programPath() of this executable).
    static QString autostartFilePath();
    static void setExecutablePath(const QString &path);

    // The program a login should start: the installed program's path as installed when the running executable
    // is that program (reached through any symbolic link), else the running executable itself, as in a build tree.
    static QString programPath(const QString &runningPath, const QString &installedPath);
    // Where the install rules put the program.
    static QString installedProgramPath();
};
