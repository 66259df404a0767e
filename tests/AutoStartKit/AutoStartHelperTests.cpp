#include "AutoStartKit/AutoStartHelper.h"

#include <QFile>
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

} // namespace
