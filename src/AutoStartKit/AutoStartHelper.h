#pragma once
// Launch at login through XDG autostart entries: the program's own ($XDG_CONFIG_HOME/autostart/tavrelin.desktop)
// and the one of the old login helper (app.tavrelin.Tavrelin.Helper.desktop), which a one-time migration moves to
// the program's own. An entry the system installs in $XDG_CONFIG_DIRS/autostart is switched off by a hidden one
// of the user's, as the autostart rules have it. The system's entries are the only record of the state.
#include <QString>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

class AutoStartHelper
{
public:
    // The old login helper's name; its identifier is the main bundle identifier, a dot and this name.
    static constexpr const char *helperName = "Helper";
    // Standard-defaults flag set once the migration from the helper has succeeded.
    static constexpr const char *migrationDefaultsKey = "migrate-auto-start-from-helper-to-main-app";
    // The session-bus signal that asks a running helper to quit (object path, interface, member).
    static constexpr const char *killLauncherPath = "/app/tavrelin/Tavrelin";
    static constexpr const char *killLauncherInterface = "app.tavrelin.Tavrelin";
    static constexpr const char *killLauncherName = "killLauncher";

    static QString helperBundleIdentifier();

    // True when the first autostart entry of the program (the user's, else the system's) is not hidden.
    static bool isEnabled();
    // Writes the user's entry, or removes it (hides it where the system has one); the error text on failure.
    static std::optional<QString> setEnabled(bool enabled);
    static bool isHelperEnabled();
    // Switching the helper off works like the program's own entry; the helper is not part of this program, so
    // there is nothing to switch on and that request fails.
    static std::optional<QString> setHelperEnabled(bool enabled);
    // "Set Auto Start Failed!" with the reason, application-modal, shown without waiting (deletes itself on close).
    static QMessageBox *showSetAutoStartFailedAlert(const QString &error, QWidget *parent = nullptr);
    // Once: when the helper's entry is on, switches it off and the program's own on, then sets the flag; a failure
    // is logged and leaves the flag unset, so the next start tries again.
    static void migrateFromHelperToMainApp();
    // When the workspace lists a running helper, sends the killLauncher signal once, with the main bundle
    // identifier as its argument.
    static void terminateHelperIfRunning();

    // The entries' paths in the user's autostart folder.
    static QString autostartFilePath();
    static QString helperAutostartFilePath();
    // The command the entry starts (default: programPath() of this executable).
    static void setExecutablePath(const QString &path);
    // The Exec value that starts the program at the path: one quoted argument, escaped by the Desktop Entry rules.
    static QString execValue(const QString &path);

    // The program a login should start: the installed program's path as installed when the running executable
    // is that program (reached through any symbolic link), else the running executable itself, as in a build tree.
    static QString programPath(const QString &runningPath, const QString &installedPath);
    // Where the install rules put the program.
    static QString installedProgramPath();

    // How killLauncher leaves the process: the session bus unless a test replaces it (none restores it).
    using SignalSender = std::function<void(const QString &mainBundleIdentifier)>;
    static void setKillLauncherSender(SignalSender sender);
};
