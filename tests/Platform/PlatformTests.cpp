/*
 * Checks which registry Platform::shared() returns and what it hands out, and where
 * privateTemporaryDirectory() puts its folder. The folder tests steer it through XDG_RUNTIME_DIR
 * and TMPDIR, set for the length of a scope, and then compare paths and permission bits. Both the
 * installed registry and the environment are process-wide, so they are put back when the scope
 * ends.
 */
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "support/FakeStatusItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Uses lstat(), so a link is judged itself and not by its target. The mask keeps the sticky and
// set-id bits as well; -1 means the path could not be read and equals no real mode.
int posixMode(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Points XDG_RUNTIME_DIR and TMPDIR somewhere of the test's own for its lifetime.
class TemporaryEnvironment
{
public:
    // The old values are read in the initialiser list, before the body overwrites them.
    TemporaryEnvironment(const QByteArray &runtime, const QByteArray &tmp)
        : m_runtime(qgetenv("XDG_RUNTIME_DIR")), m_tmp(qgetenv("TMPDIR"))
    {
        set("XDG_RUNTIME_DIR", runtime);
        set("TMPDIR", tmp);
    }
    ~TemporaryEnvironment()
    {
        set("XDG_RUNTIME_DIR", m_runtime);
        set("TMPDIR", m_tmp);
    }

private:
    // An empty value removes the variable. That is how a test asks for "no runtime folder", and
    // how a variable that was unset before becomes unset again.
    static void set(const char *name, const QByteArray &value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_runtime, m_tmp;
};
} // namespace

TEST(PlatformTest, InstalledRegistryServesUntilItIsGone)
{
    // Taken before a registry is installed, to compare its address with what shared() returns at
    // the end.
    Platform &fallback = Platform::shared();
    {
        Platform platform;
        EXPECT_EQ(&Platform::shared(), &platform);
        auto defaults = std::make_unique<UserDefaults>();
        // Ownership moves into the platform on the next line, so the plain pointer is kept to
        // recognise the object.
        UserDefaults *raw = defaults.get();
        platform.setSharedDefaults(std::move(defaults));
        EXPECT_EQ(&Platform::shared().sharedDefaults(), raw);
        EXPECT_NE(&platform.standardDefaults(), raw);
        EXPECT_TRUE(platform.standardDefaults().filePath().endsWith(u"/tavrelin/app.tavrelin.Tavrelin.ini"));

        FakeStatusItem *made = nullptr;
        // The factory notes the address of what it makes, which shows that makeStatusItem() passes
        // on that very item.
        platform.setStatusItemFactory([&] {
            auto item = std::make_unique<FakeStatusItem>();
            made = item.get();
            return item;
        });
        auto item = platform.makeStatusItem();
        EXPECT_EQ(item.get(), made);
    }
    // The inner registry has been destroyed, and shared() must return the same fallback object as
    // before.
    EXPECT_EQ(&Platform::shared(), &fallback);
    EXPECT_TRUE(fallback.sharedDefaults().filePath().endsWith(u"/tavrelin/group.app.tavrelin.ini"));
}

TEST(PlatformTest, PrivateTemporaryDirectoryIsOursAndClosed)
{
    QTemporaryDir scratch;
    const QString runtime = scratch.path() + QStringLiteral("/runtime");
    const QString tmp = scratch.path() + QStringLiteral("/tmp");
    // mkpath() leaves the mode to the umask, so the runtime folder is then set to 0700 explicitly.
    QDir().mkpath(runtime);
    QDir().mkpath(tmp);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    const QString perUser = tmp + QStringLiteral("/tavrelin-") + QString::number(::getuid());

    struct Case
    {
        const char *name;
        bool useRuntime;
        // The last three cases share the per-user path and run in order, so the later two first
        // clear away what the one before left there.
        std::function<void()> prepare;
        QString expectedPrefix;
    };
    const Case cases[] = {
        {"runtime folder", true, [] {}, runtime + QStringLiteral("/tavrelin")},
        {"no runtime folder", false, [] {}, perUser},
        {"our folder left too open is closed", false,
         [&] {
             // Starts from a folder open to others at 0755. The same folder is expected back,
             // closed to 0700.
             QDir(perUser).removeRecursively();
             QDir().mkpath(perUser);
             ::chmod(QFile::encodeName(perUser).constData(), 0755);
         },
         perUser},
        {"a link in its place is not followed", false,
         [&] {
             // The link leads to a folder of our own, so only its being a link can rule it out.
             // The expected path has a further "-" and suffix: a new folder beside the link.
             QDir(perUser).removeRecursively();
             QFile::link(scratch.path(), perUser);
         },
         perUser + u'-'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        TemporaryEnvironment environment(c.useRuntime ? QFile::encodeName(runtime) : QByteArray(),
                                         QFile::encodeName(tmp));
        const QString path = Platform::privateTemporaryDirectory();
        EXPECT_TRUE(path.startsWith(c.expectedPrefix)) << path.toStdString();
        EXPECT_EQ(posixMode(path), 0700);
        // The result must be a folder within the temporary one, not the temporary folder itself.
        EXPECT_NE(QDir(path).canonicalPath(), QDir(tmp).canonicalPath());
    }
}

TEST(PlatformTest, ARuntimeFolderOthersMayEnterIsNeitherUsedNorChanged)
{
    // Run as its owner (root, with /tmp given as the runtime folder), the folder used to be closed to everyone.
    QTemporaryDir scratch;
    // Gets mode 01777, open to everyone with the sticky bit, as /tmp usually is. The result has to
    // come from TMPDIR instead.
    const QString shared = scratch.path() + QStringLiteral("/shared");
    const QString tmp = scratch.path() + QStringLiteral("/tmp");
    QDir().mkpath(shared);
    QDir().mkpath(tmp);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    TemporaryEnvironment environment(QFile::encodeName(shared), QFile::encodeName(tmp));
    const QString path = Platform::privateTemporaryDirectory();
    EXPECT_TRUE(path.startsWith(tmp + QStringLiteral("/tavrelin-"))) << path.toStdString();
    EXPECT_EQ(posixMode(path), 0700);
    // Being passed over is not enough: the folder's mode must also be left alone.
    EXPECT_EQ(posixMode(shared), 01777);
}

TEST(PlatformTest, PrivateTemporaryDirectoryIsNoneWhenNoPrivateFolderCanBeMade)
{
    QTemporaryDir scratch;
    // A file where the temporary folder should be: neither the per-user folder nor a fresh one can be made.
    const QString tmp = scratch.path() + QStringLiteral("/tmp");
    QFile file(tmp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The empty first argument unsets XDG_RUNTIME_DIR, which leaves only the unusable TMPDIR.
    TemporaryEnvironment environment(QByteArray(), QFile::encodeName(tmp));
    // An empty path is how failure is reported, so callers have to test for it before building
    // file names on it.
    EXPECT_EQ(Platform::privateTemporaryDirectory(), QString());
}
