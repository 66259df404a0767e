// Launch at login over fixture autostart folders: the entry and its Exec, the system's entries, the migration
// from the old helper, and the request that a running helper quit.
#include "AutoStartKit/AutoStartHelper.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as no bytes, so a missing entry fails the check on its
// content and does not stop the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folders are made first, because opening a file for writing does not create them. An existing
// file is replaced, not added to. The bytes are on disk when the function returns, as QFile closes
// in its destructor. A failed ASSERT leaves only this function, not the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The user's configuration folder and one system folder, both fresh, for the test's duration.
class AutoStartHelperTest : public testing::Test
{
protected:
    // Puts everything the helper reads under the test's control: the two configuration folders,
    // the defaults, the running programs and the path of the executable. Both variables are
    // replaced, so entries of the machine running the test do not count.
    void SetUp() override
    {
        m_oldHome = qgetenv("XDG_CONFIG_HOME");
        m_oldDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_DIRS", system.path().toUtf8());
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        auto fake = std::make_unique<FakeWorkspace>();
        // The plain pointer is taken before the platform becomes the owner, and is good for as
        // long as the platform keeps this workspace.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
        AutoStartHelper::setExecutablePath(QStringLiteral("/opt/tavrelin/bin/tavrelin"));
        // Records the object of each request in place of sending it. The lambda holds this
        // fixture's address, so TearDown has to take it out again.
        AutoStartHelper::setKillLauncherSender([this](const QString &object) { killLauncherObjects.append(object); });
    }
    void TearDown() override
    {
        // The environment and the helper's static settings outlive the fixture, so whatever SetUp
        // changed would reach later tests in the same process.
        qputenv("XDG_CONFIG_HOME", m_oldHome);
        qputenv("XDG_CONFIG_DIRS", m_oldDirs);
        AutoStartHelper::setExecutablePath(QString());
        AutoStartHelper::setKillLauncherSender(nullptr);
    }

    // An entry of the user and one of the system with the same file name stand for the same
    // program, and the user's takes precedence. That is why both functions have the same default
    // name.
    QString userEntry(const char *name = "tavrelin.desktop") const
    {
        return home.filePath(QStringLiteral("autostart/") + QLatin1String(name));
    }
    QString systemEntry(const char *name = "tavrelin.desktop") const
    {
        return system.filePath(QStringLiteral("autostart/") + QLatin1String(name));
    }
    static constexpr const char *helper = "app.tavrelin.Tavrelin.Helper.desktop";
    // Ends with a line break and has a single group, so a line appended to it becomes another key
    // of that group.
    static constexpr const char *plainEntry = "[Desktop Entry]\nType=Application\nExec=tavrelin\n";

    QTemporaryDir home;
    QTemporaryDir system;
    Platform platform;
    FakeWorkspace *workspace = nullptr;
    QStringList killLauncherObjects;

private:
    QByteArray m_oldHome;
    QByteArray m_oldDirs;
};

// Two escapings follow each other. Inside the quotes a backslash goes before a quote, backtick,
// dollar sign or backslash; then each backslash is doubled, as in any string value of a desktop
// entry. So one backslash in a path becomes two and then four, and $HOME gets two in front. A
// percent sign is doubled, since a single one starts a field code, and a line break is written as
// a backslash and n. The literals below double each backslash once more for C++.
TEST(AutoStartExecTest, thePathIsOneArgumentEscapedByTheDesktopEntryRules)
{
    const struct
    {
        QString path;
        QString exec;
    } cases[] = {
        {QStringLiteral("/usr/bin/tavrelin"), QStringLiteral("\"/usr/bin/tavrelin\"")},
        {QStringLiteral("/opt/my apps/tavrelin"), QStringLiteral("\"/opt/my apps/tavrelin\"")},
        {QStringLiteral("/opt/100%/tavrelin"), QStringLiteral("\"/opt/100%%/tavrelin\"")},
        {QStringLiteral("/opt/a\\b/tavrelin"), QStringLiteral("\"/opt/a\\\\\\\\b/tavrelin\"")},
        {QStringLiteral("/opt/$HOME/tavrelin"), QStringLiteral("\"/opt/\\\\$HOME/tavrelin\"")},
        {QStringLiteral("/opt/\"q\"`x`/tavrelin"), QStringLiteral("\"/opt/\\\\\"q\\\\\"\\\\`x\\\\`/tavrelin\"")},
        {QStringLiteral("/opt/line\nbreak"), QStringLiteral("\"/opt/line\\nbreak\"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AutoStartHelper::execValue(c.path), c.exec) << c.path.toStdString();
}

TEST_F(AutoStartHelperTest, switchingOnWritesTheEntryAndOffTakesItAway)
{
    ASSERT_FALSE(AutoStartHelper::isEnabled());
    // A space and a percent sign in the path show that the entry is written with the escaped form,
    // not with the path as it stands.
    AutoStartHelper::setExecutablePath(QStringLiteral("/opt/my apps 100%/tavrelin"));

    ASSERT_EQ(AutoStartHelper::setEnabled(true), std::nullopt);
    EXPECT_TRUE(AutoStartHelper::isEnabled());
    const QByteArray entry = readAll(userEntry());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this a whole line of the file, so a longer key or
    // trailing text would not match.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/my apps 100%%/tavrelin\"\n")) << entry.toStdString();

    ASSERT_EQ(AutoStartHelper::setEnabled(false), std::nullopt);
    EXPECT_FALSE(AutoStartHelper::isEnabled());
    // No system entry has this name, so switching off removes the file and need not leave a hidden
    // one behind.
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_EQ(AutoStartHelper::setEnabled(false), std::nullopt) << "off twice";
}

TEST_F(AutoStartHelperTest, anEntryOfTheSystemIsHiddenByOneOfTheUsers)
{
    write(systemEntry(), plainEntry);
    EXPECT_TRUE(AutoStartHelper::isEnabled());

    // The system's file is not the user's to delete. Switching off therefore writes an entry of
    // the same name in the user's folder with Hidden=true, which takes the place of the system's.
    ASSERT_EQ(AutoStartHelper::setEnabled(false), std::nullopt);
    EXPECT_FALSE(AutoStartHelper::isEnabled());
    EXPECT_TRUE(readAll(userEntry()).contains("\nHidden=true\n"));
    EXPECT_EQ(readAll(systemEntry()), QByteArray(plainEntry)) << "the system's entry is left as it is";

    // The hidden entry from the step before is still there, so switching on must undo it or it
    // would go on covering the system's entry.
    ASSERT_EQ(AutoStartHelper::setEnabled(true), std::nullopt);
    EXPECT_TRUE(AutoStartHelper::isEnabled());
}

TEST_F(AutoStartHelperTest, entriesTheDesktopDisablesCountAsOff)
{
    for (const QByteArray &line : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        // Each round replaces the file, so the second key is tested without the first one beside
        // it.
        write(userEntry(), plainEntry + line + '\n');
        EXPECT_FALSE(AutoStartHelper::isEnabled()) << line.constData();
    }
    // The same key in another group says nothing about the entry.
    write(userEntry(), plainEntry + QByteArray("[Desktop Action New]\nHidden=true\n"));
    EXPECT_TRUE(AutoStartHelper::isEnabled());
}

TEST_F(AutoStartHelperTest, anEntryThatCannotBeWrittenFailsWithTheReason)
{
    // The autostart folder cannot be made: a file has its name.
    write(home.filePath(QStringLiteral("autostart")), "not a folder");
    // The entry's folder cannot be created, and the reason must come back as the answer, with
    // nothing counted as enabled.
    const std::optional<QString> error = AutoStartHelper::setEnabled(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(AutoStartHelper::isEnabled());
}

// The rows fix the order of the migration. An active helper entry is switched off, then the
// program's own entry is written, and the flag is set only when both have worked. A set flag stops
// it at once, even with an active helper entry, and with no active helper nothing changes, not
// even the flag.
TEST_F(AutoStartHelperTest, theMigrationMovesAStartingHelperToTheProgramOnce)
{
    UserDefaults &defaults = platform.standardDefaults();
    const struct
    {
        const char *name;
        bool flagBefore;
        // Runs after both folders have been emptied and the flag has been set or removed, so it
        // adds only what is special to the row.
        std::function<void()> arrange;
        bool helperAfter;
        bool mainAfter;
        bool flagAfter;
    } cases[] = {
        {"already migrated", true, [&] { write(userEntry(helper), plainEntry); }, true, false, true},
        {"no helper entry", false, [] {}, false, false, false},
        {"a hidden helper entry", false, [&] { write(userEntry(helper), plainEntry + QByteArray("Hidden=true\n")); },
         false, false, false},
        {"the user's helper entry", false, [&] { write(userEntry(helper), plainEntry); }, false, true, true},
        {"the system's helper entry", false, [&] { write(systemEntry(helper), plainEntry); }, false, true, true},
        {"the program's entry cannot be written", false,
         [&] {
             write(userEntry(helper), plainEntry);
             // A folder with the entry's own name keeps the file from being opened for writing.
             // The helper's entry can still be removed, so this row ends with both off and the
             // flag unset.
             QDir().mkpath(userEntry());
         },
         false, false, false},
        {"the helper cannot be switched off", false,
         [&] {
             // A helper entry of the system can be switched off only by a hidden entry of the
             // user. The file named autostart in the next step prevents that, so the helper stays
             // on and the program is not switched on beside it.
             write(systemEntry(helper), plainEntry);
             write(home.filePath(QStringLiteral("autostart")), "not a folder");
         },
         true, false, false},
    };
    for (const auto &c : cases) {
        // SetUp runs once for the whole table, and some rows leave a file or a folder where
        // another row needs the opposite. Removing both trees and making them again gives each row
        // an empty start.
        QDir(home.path()).removeRecursively();
        QDir(system.path()).removeRecursively();
        QDir().mkpath(home.path());
        QDir().mkpath(system.path());
        // Takes away the flag that an earlier row or its migration has set. Rows without
        // flagBefore thus start with no value at all.
        defaults.removeObject(AutoStartHelper::migrationDefaultsKey);
        if (c.flagBefore)
            defaults.setValue(AutoStartHelper::migrationDefaultsKey, true);
        c.arrange();

        AutoStartHelper::migrateFromHelperToMainApp();

        EXPECT_EQ(AutoStartHelper::isHelperEnabled(), c.helperAfter) << c.name;
        EXPECT_EQ(AutoStartHelper::isEnabled(), c.mainAfter) << c.name;
        EXPECT_EQ(defaults.boolForKey(AutoStartHelper::migrationDefaultsKey), c.flagAfter) << c.name;
    }
}

// The request goes out once however many helpers run, and its object is the identifier of the
// program, not that of the helper.
TEST_F(AutoStartHelperTest, aRunningHelperIsAskedOnceToQuit)
{
    const RunningApplication helperCopy{
        QStringLiteral("app.tavrelin.Tavrelin.Helper"), QStringLiteral("Helper"), {}, {}, 41, {}, {}};
    RunningApplication secondCopy = helperCopy;
    // The second copy differs from the first only in its process number, as two running instances
    // of one program do.
    secondCopy.processIdentifier = 42;
    const RunningApplication program{
        QStringLiteral("app.tavrelin.Tavrelin"), QStringLiteral("Tavrelin"), {}, {}, 7, {}, {}};
    // A window whose program has no identifier must not be taken for the helper.
    const RunningApplication unnamed{QString(), QStringLiteral("xterm"), {}, {}, 8, {}, {}};
    const struct
    {
        const char *name;
        QList<RunningApplication> running;
        QStringList expected;
    } cases[] = {
        {"nothing running", {}, {}},
        {"only the program and a window without a name", {program, unnamed}, {}},
        {"one helper", {program, helperCopy}, {QStringLiteral("app.tavrelin.Tavrelin")}},
        {"two copies of the helper", {helperCopy, secondCopy}, {QStringLiteral("app.tavrelin.Tavrelin")}},
    };
    for (const auto &c : cases) {
        // The sender adds to this list, so without clearing it a row would also see the requests
        // of the rows before it.
        killLauncherObjects.clear();
        workspace->setRunningApplications(c.running);
        AutoStartHelper::terminateHelperIfRunning();
        EXPECT_EQ(killLauncherObjects, c.expected) << c.name;
    }
}

// An installation at <root>/usr/bin/tavrelin, reached also through <root>/local/tavrelin (a link), beside a build
// tree's <root>/build/bin/tavrelin.
TEST(AutoStartProgramPathTest, NamesTheInstalledProgramOnlyWhenItIsTheOneRunning)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char *folder : {"usr/bin", "build/bin", "local"})
        ASSERT_TRUE(dir.mkpath(QLatin1String(folder)));
    const QString installed = dir.filePath(QStringLiteral("usr/bin/tavrelin"));
    const QString built = dir.filePath(QStringLiteral("build/bin/tavrelin"));
    // Opening for writing is enough to create an empty file. Both must exist, because
    // canonicalFilePath() gives no path for a file that is not there.
    for (const QString &path : {installed, built}) {
        QFile program(path);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(installed, dir.filePath(QStringLiteral("local/tavrelin"))));
    // Resolves links in the path, including those in the temporary folder's own path, so that the
    // running program is named by its real location.
    const QString canonicalInstalled = QFileInfo(installed).canonicalFilePath();
    const QString canonicalBuilt = QFileInfo(built).canonicalFilePath();

    // The two paths are compared by the file they lead to, but the answer keeps the spelling of
    // the installed path. So a program running from usr/bin with local/tavrelin as its installed
    // path gives local/tavrelin, and the link survives in the result. When they lead to different
    // files, or the installed one does not exist, the running path is the answer.
    const struct
    {
        const char *name;
        QString running;
        QString installedPath;
        QString expected;
    } cases[] = {
        {"running installed", canonicalInstalled, installed, installed},
        {"installed path spelt through a link", canonicalInstalled, dir.filePath(QStringLiteral("local/tavrelin")),
         dir.filePath(QStringLiteral("local/tavrelin"))},
        {"running from the build tree", canonicalBuilt, installed, canonicalBuilt},
        {"not installed at all", canonicalBuilt, dir.filePath(QStringLiteral("nowhere/tavrelin")), canonicalBuilt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AutoStartHelper::programPath(c.running, c.installedPath), c.expected) << c.name;
}

} // namespace
