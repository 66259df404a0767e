// The notch warning: when the check stops, when it warns, what the answers store; and desktop-entry names.
#include "NotchWarningKit/NotchWarning.h"

#include "Platform/Platform.h"
#include "Platform/ScreenAreas.h"
#include "Platform/UserDefaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using NotchWarning::Outcome;

// A screen with a notch from x 700 to 800 in a 24-high menu bar (or none when the areas are empty).
class FixedScreenAreas : public ScreenAreas
{
public:
    std::optional<QRectF> left, right;
    std::optional<QRectF> auxiliaryTopLeftArea(const QScreen *) const override { return left; }
    std::optional<QRectF> auxiliaryTopRightArea(const QScreen *) const override { return right; }
};

FixedScreenAreas notchedScreen()
{
    FixedScreenAreas areas;
    areas.left = QRectF(0, 0, 700, 24);
    areas.right = QRectF(800, 0, 712, 24);
    return areas;
}

TEST(NotchWarningTest, TheBlackHoleLiesBetweenTheTwoAreasAsHighAsTheLeftOne)
{
    EXPECT_EQ(NotchWarning::blackHoleArea(QRectF(0, 10, 700, 24), QRectF(800, 10, 712, 30)), QRectF(700, 10, 100, 24));
}

TEST(NotchWarningTest, WarnsOnlyWhenTheItemOverlapsTheNotchAndTheSecondAnswerSilencesForGood)
{
    const FixedScreenAreas none;
    const FixedScreenAreas notch = notchedScreen();
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const struct
    {
        const char *what;
        const FixedScreenAreas &areas;
        std::optional<QRectF> frame;
        int answer;
        Outcome outcome;
        bool silencedAfter;
    } cases[] = {
        {"no areas beside a notch", none, QRectF(750, 0, 22, 22), 1001, Outcome::noNotch, false},
        {"beside the notch", notch, QRectF(801, 0, 22, 22), 1001, Outcome::clear, false},
        {"touching its right edge", notch, QRectF(800, 0, 22, 22), 1001, Outcome::clear, false},
        {"overlapping by one point", notch, QRectF(799, 0, 22, 22), 1000, Outcome::warned, false},
        {"inside it, answered OK", notch, QRectF(740, 0, 22, 22), 1000, Outcome::warned, false},
        {"inside it, answered Don't prompt", notch, QRectF(740, 0, 22, 22), 1001, Outcome::warned, true},
        {"no place known", notch, std::nullopt, 1001, Outcome::noPlace, false},
    };
    for (const auto &c : cases) {
        UserDefaults defaults;
        int alerts = 0;
        QString message;
        const auto alert = [&](const QString &, const QString &text, const QStringList &buttons) {
            ++alerts;
            message = text;
            EXPECT_EQ(buttons.size(), 2);
            return c.answer;
        };
        EXPECT_EQ(NotchWarning::checkNotchCoversStatusItem({c.frame, screen}, c.areas, defaults, alert), c.outcome)
            << c.what;
        EXPECT_EQ(alerts, c.outcome == Outcome::warned ? 1 : 0) << c.what;
        EXPECT_EQ(defaults.boolForKey(QString::fromLatin1(NotchWarning::dontPromptKey)), c.silencedAfter) << c.what;
        if (alerts) {
            EXPECT_FALSE(message.contains(QLatin1String("%1"))) << "the program's name is filled in";
        }
        // Once silenced, the same overlap shows nothing again.
        if (c.silencedAfter) {
            EXPECT_EQ(NotchWarning::checkNotchCoversStatusItem({c.frame, screen}, c.areas, defaults, alert),
                      Outcome::silenced);
        }
        EXPECT_EQ(alerts, c.outcome == Outcome::warned ? 1 : 0) << c.what;
    }
}

TEST(NotchWarningTest, LinuxScreensReportNoNotchSoTheCheckStopsThere)
{
    const X11ScreenAreas areas;
    UserDefaults defaults;
    int alerts = 0;
    const auto alert = [&](const QString &, const QString &, const QStringList &) { return ++alerts, 1001; };
    EXPECT_EQ(NotchWarning::checkNotchCoversStatusItem({QRectF(0, 0, 22, 22), QGuiApplication::primaryScreen()}, areas,
                                                       defaults, alert),
              Outcome::noNotch);
    EXPECT_EQ(alerts, 0);
}

TEST(NotchWarningTest, DisplayNameOfADesktopEntry)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    const QString language = QLocale().name().section(u'_', 0, 0);
    const struct
    {
        QString path;
        QString name;
    } cases[] = {
        {write(QStringLiteral("plain.desktop"), "[Desktop Entry]\nType=Application\nName=Plain Name\n"),
         QStringLiteral("Plain Name")},
        {write(QStringLiteral("localized.desktop"),
               "[Desktop Entry]\nType=Application\nName=Plain Name\nName[" + language.toUtf8() + "]=Localized Name\n"),
         QStringLiteral("Localized Name")},
        {write(QStringLiteral("nameless.desktop"), "[Desktop Entry]\nType=Application\nExec=true\n"),
         QStringLiteral("Unkown App")},
        {dir.filePath(QStringLiteral("missing.desktop")), QStringLiteral("Unkown App")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotchWarning::appDisplayName(c.path), c.name) << c.path.toStdString();
}
} // namespace
