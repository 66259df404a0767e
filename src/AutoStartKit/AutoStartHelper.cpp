/*
 * Switches launch at login on and off by writing, hiding or removing desktop entries, and reads
 * the state back from the same files. The public switches pass an entry name to the functions at
 * the top, so the program's entry and the helper's follow the same lookup and switch-off rules.
 * Functions that change files answer an error text, or nothing on success. The executable path and
 * the signal sender can be replaced; both are process-wide statics, so a replacement lasts until
 * the next one.
 */
#include "AutoStartKit/AutoStartHelper.h"

#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("AutoStartKit"));
    return log;
}

// Empty until setExecutablePath() is called; setEnabled() takes an empty path as the sign to work
// out the program's path itself.
QString &executablePath()
{
    static QString path;
    return path;
}

AutoStartHelper::SignalSender &killLauncherSender()
{
    static AutoStartHelper::SignalSender sender;
    return sender;
}

QString mainEntryName()
{
    return QStringLiteral("tavrelin.desktop");
}

QString helperEntryName()
{
    return AutoStartHelper::helperBundleIdentifier() + QStringLiteral(".desktop");
}

QString userAutostartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// The entry of that name in the system's autostart folders ($XDG_CONFIG_DIRS), the first that exists.
QString systemEntry(const QString &name)
{
    // The standard locations include the user's own config folder as well as the system's. It is
    // taken out so that an entry the user wrote is not mistaken for a system one, which would make
    // switchEntryOff() hide what it should simply remove. The remaining folders keep their order
    // of precedence.
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    folders.removeAll(home);
    for (const QString &folder : std::as_const(folders)) {
        const QString path = folder + QStringLiteral("/autostart/") + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

// Whether the entry asks to be started: the keys of its [Desktop Entry] group say neither hidden nor disabled.
bool entryStarts(const QString &path)
{
    // An entry that cannot be opened counts as off, while one that opens but has neither key
    // counts as on.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Other groups, such as those of desktop actions, may hold keys of the same name;
            // these say nothing about autostart and are passed over.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Blank lines end here. A commented-out "#Hidden=true" gets past this test, but its key is
        // then "#Hidden" and matches nothing.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

bool isEntryEnabled(const QString &name)
{
    // The user's file replaces the system's of the same name as a whole; the two are not merged.
    // With Hidden=true in the user's file the answer is off, whatever the system's entry says.
    const QString user = userAutostartFolder() + u'/' + name;
    if (QFileInfo::exists(user))
        return entryStarts(user);
    const QString system = systemEntry(name);
    return !system.isEmpty() && entryStarts(system);
}

std::optional<QString> writeEntry(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        //% "Could not create the folder %1."
        return qtTrId("common.could-not-create-folder-%@").arg(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves the
    // former entry whole. The result of write() needs no check of its own: commit() fails after a
    // write error.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        if (file.commit())
            return std::nullopt;
    }
    //% "Could not write %1: %2"
    return qtTrId("common.could-not-write-%@-%@").arg(path, file.errorString());
}

// Off: a hidden entry where the system starts one of that name, else no entry at all.
std::optional<QString> switchEntryOff(const QString &name)
{
    const QString path = userAutostartFolder() + u'/' + name;
    // Removing the user's file would let the system's entry take effect again, so here the off
    // state has to be a file.
    if (!systemEntry(name).isEmpty())
        return writeEntry(path, "[Desktop Entry]\nType=Application\nName=Tavrelin\nHidden=true\n");
    // exists() follows links and is false for a dangling one; the second test makes sure that such
    // a link is removed too. With nothing to remove the entry is already off, which is a success.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QFile file(path);
        if (!file.remove())
            //% "Could not remove %1: %2"
            return qtTrId("common.could-not-remove-%@-%@").arg(path, file.errorString());
    }
    return std::nullopt;
}
} // namespace

QString AutoStartHelper::helperBundleIdentifier()
{
    return QString::fromLatin1(Platform::bundleIdentifier) + u'.' + QLatin1String(helperName);
}

QString AutoStartHelper::autostartFilePath()
{
    return userAutostartFolder() + u'/' + mainEntryName();
}

QString AutoStartHelper::helperAutostartFilePath()
{
    return userAutostartFolder() + u'/' + helperEntryName();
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
    // canonicalFilePath() is empty for a path that does not exist. Without the first test, two
    // missing files would compare as the same program.
    if (!installed.isEmpty() && installed == QFileInfo(runningPath).canonicalFilePath())
        return installedPath;
    return runningPath;
}

QString AutoStartHelper::execValue(const QString &path)
{
    // Quoting first (inside double quotes a backslash escapes ", `, $ and itself), then the field-code rule (a
    // literal % is %%), then the escapes of every string value (a backslash doubles again, so one in the path
    // ends up as four).
    QString quoted;
    // Traced for the path /opt/50%$x: this loop gives /opt/50%\$x, the next step "/opt/50%%\$x"
    // with its quotes, and the last loop "/opt/50%%\\$x". The order matters, because the last loop
    // must also double the backslashes added here.
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    // The enclosing quotes are added after the loop above, else they would be escaped like quotes
    // in the path.
    quoted = u'"' + quoted.replace(u'%', QStringLiteral("%%")) + u'"';
    QString value;
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        // A raw line break would end the Exec line and turn the rest of the path into a line of
        // its own.
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

bool AutoStartHelper::isEnabled()
{
    return isEntryEnabled(mainEntryName());
}

std::optional<QString> AutoStartHelper::setEnabled(bool enabled)
{
    if (!enabled)
        return switchEntryOff(mainEntryName());
    // A path that was set wins. Otherwise it is worked out at each call, so switching on again
    // after the program has moved writes the new place.
    const QString exec = executablePath().isEmpty()
                             ? programPath(QCoreApplication::applicationFilePath(), installedProgramPath())
                             : executablePath();
    // The whole file is replaced, so a Hidden=true left from switching off disappears with the old
    // content.
    return writeEntry(autostartFilePath(), "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Tavrelin\n"
                                           "Exec=" +
                                               execValue(exec).toUtf8() +
                                               "\n"
                                               "Icon=tavrelin\n"
                                               "X-GNOME-Autostart-enabled=true\n");
}

bool AutoStartHelper::isHelperEnabled()
{
    return isEntryEnabled(helperEntryName());
}

std::optional<QString> AutoStartHelper::setHelperEnabled(bool enabled)
{
    if (enabled)
        //% "There is no login helper to start on this system."
        return qtTrId("common.no-login-helper");
    return switchEntryOff(helperEntryName());
}

QMessageBox *AutoStartHelper::showSetAutoStartFailedAlert(const QString &error, QWidget *parent)
{
    logger().error(u"Set auto start failed: %1", error);
    //% "Set Auto Start Failed!"
    const QString title = qtTrId("common.set-auto-start-failed");
    // Created without standard buttons, so that the translated one added below is the only one.
    auto *box = new QMessageBox(QMessageBox::Critical, title, title, QMessageBox::NoButton, parent);
    box->setInformativeText(error);
    //% "OK"
    box->addButton(qtTrId("common.ok"), QMessageBox::AcceptRole);
    box->setObjectName(QStringLiteral("setAutoStartFailedAlert"));
    // The box deletes itself when closed, so a caller must not use the returned pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void AutoStartHelper::migrateFromHelperToMainApp()
{
    UserDefaults &defaults = Platform::shared().standardDefaults();
    if (defaults.boolForKey(migrationDefaultsKey))
        return;
    // With the helper's entry off there is nothing to move. The flag stays unset, so the next call
    // looks at the entry again.
    if (!isHelperEnabled())
        return;
    std::optional<QString> error = setHelperEnabled(false);
    // Runs only once the helper's entry is off, so the error logged below is that of the first
    // step that failed.
    if (!error)
        error = setEnabled(true);
    if (error) {
        logger().error(u"Migrate auto start from helper to main app error: %1", *error);
        return;
    }
    defaults.setValue(migrationDefaultsKey, true);
}

void AutoStartHelper::terminateHelperIfRunning()
{
    const QString helper = helperBundleIdentifier();
    const QList<RunningApplication> running = Platform::shared().workspace().runningApplications();
    const bool helperRuns = std::any_of(running.cbegin(), running.cend(), [&](const RunningApplication &application) {
        return !application.bundleIdentifier.isEmpty() && application.bundleIdentifier == helper;
    });
    if (!helperRuns)
        return;
    const QString mainIdentifier = QString::fromLatin1(Platform::bundleIdentifier);
    // A replaced sender takes the place of the bus altogether: no D-Bus message is built or sent.
    if (killLauncherSender()) {
        killLauncherSender()(mainIdentifier);
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(killLauncherPath), QLatin1String(killLauncherInterface), QLatin1String(killLauncherName));
    signal << mainIdentifier;
    // send() only queues the message and waits for no reply, so true does not mean that the helper
    // received it or has quit.
    if (!QDBusConnection::sessionBus().send(signal))
        logger().error(u"Could not ask the login helper to quit: %1",
                       QDBusConnection::sessionBus().lastError().message());
}

void AutoStartHelper::setKillLauncherSender(SignalSender sender)
{
    killLauncherSender() = std::move(sender);
}
