#include "Platform/SoundPlayer.h"

#include "X11TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(SoundPlayer, TheCopySoundOfTheDefaultsIsBundled)
{
    EXPECT_TRUE(SoundPlayer::bundledSoundNames().contains(QStringLiteral("Frog")));
}

TEST(SoundPlayer, NamesAreBundledSoundsThenFilePaths)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mine.wav"));
    QFile::copy(QStringLiteral(":/sounds/Frog.wav"), file);
    struct
    {
        QString name;
        QUrl expected;
    } cases[] = {
        {QStringLiteral("Frog"), QUrl(QStringLiteral("qrc:/sounds/Frog.wav"))},
        {file, QUrl::fromLocalFile(file)},
        {QString(), QUrl()},
        {QStringLiteral("Nonexistent"), QUrl()},
        {dir.filePath(QStringLiteral("missing.wav")), QUrl()},
        {dir.path(), QUrl()},                 // a folder is no sound
        {QStringLiteral("mine.wav"), QUrl()}, // relative paths depend on where the program started
        {QStringLiteral("../sounds/Frog"), QUrl()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SoundPlayer::soundURL(c.name), c.expected) << c.name.toStdString();
}

TEST(SoundPlayer, NothingToPlayOrNoAudioOutputIsQuiet)
{
    SoundPlayer player;
    EXPECT_FALSE(player.play(QString(), 1.0f));
    EXPECT_FALSE(player.play(QStringLiteral("Nonexistent"), 1.0f));
    // The test machine may or may not have an audio output; either way playing returns at once without harm.
    player.play(QStringLiteral("Frog"), 0.0f);
    player.play(QStringLiteral("Frog"), 2.0f);
    processEvents();
}

} // namespace
