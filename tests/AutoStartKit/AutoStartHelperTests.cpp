#include "AutoStartKit/AutoStartHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AutoStartHelperTest : public testing::Test
{
protected:
    void TearDown() override { QFile::remove(AutoStartHelper::autostartFilePath()); }
};

TEST_F(AutoStartHelperTest, EnablingWritesAnEntryThatStartsThisProgramAndDisablingRemovesIt)
{
    AutoStartHelper::setExecutablePath(QStringLiteral("/opt/my apps/tavrelin"));
    ASSERT_FALSE(AutoStartHelper::isEnabled());

    ASSERT_EQ(AutoStartHelper::setEnabled(true), std::nullopt);
    EXPECT_TRUE(AutoStartHelper::isEnabled());
    QFile file(AutoStartHelper::autostartFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/my apps/tavrelin\"\n"));

    ASSERT_EQ(AutoStartHelper::setEnabled(false), std::nullopt);
    EXPECT_FALSE(AutoStartHelper::isEnabled());
    EXPECT_FALSE(QFile::exists(AutoStartHelper::autostartFilePath()));
}

TEST_F(AutoStartHelperTest, AnEntryTheDesktopHidesCountsAsDisabled)
{
    ASSERT_EQ(AutoStartHelper::setEnabled(true), std::nullopt);
    QFile file(AutoStartHelper::autostartFilePath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(AutoStartHelper::isEnabled());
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
    for (const QString &path : {installed, built}) {
        QFile program(path);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(installed, dir.filePath(QStringLiteral("local/tavrelin"))));
    const QString canonicalInstalled = QFileInfo(installed).canonicalFilePath();
    const QString canonicalBuilt = QFileInfo(built).canonicalFilePath();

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
