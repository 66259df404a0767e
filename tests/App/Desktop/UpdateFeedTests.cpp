// The update feed's format and the order of build numbers.
#include "App/Desktop/UpdateFeed.h"

#include <gtest/gtest.h>

namespace {

// Parses small feeds put together from strings and compares build numbers. Feed supplies the
// document and the namespace, item fills in one release, and a test nests the one in the other
// before calling UpdateFeed::parse. The result is either a list of releases or an error text, and
// the tests check which of the two it holds before they read it.
QByteArray feed(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" "
           "xmlns:tavrelin=\"https://tavrelin.app/xmlns/update\"><channel><title>Tavrelin</title>" +
           items + "</channel></rss>\n";
}

// The tavrelin prefix is declared on the rss element, so an item is well-formed for a
// namespace-aware parser when wrapped by feed. An empty argument leaves its element in place
// without text, which is how the incomplete releases below are made.
QByteArray item(const QByteArray &build, const QByteArray &version, const QByteArray &link)
{
    return "<item><title>Tavrelin " + version + "</title><tavrelin:build>" + build +
           "</tavrelin:build><tavrelin:shortVersion>" + version + "</tavrelin:shortVersion><link>" + link +
           "</link><description>Notes</description></item>";
}

TEST(UpdateFeedTest, buildsCompareByTheirNumericRuns)
{
    // Runs of digits compare as numbers: 9 comes before 10, and 042 equals 42. When one build is
    // the start of the other, the longer is the later, as with 1.10 and 1.10.1. The last pair has
    // 20 and 21 digits, more than a 64-bit integer holds, so a conversion to one would not do.
    const struct
    {
        const char *a;
        const char *b;
        int order;
    } cases[] = {
        {"9", "10", -1},  {"1.9", "1.10", -1},        {"1.10", "1.10.1", -1},
        {"42", "42", 0},  {"042", "42", 0},           {"2b", "2a", 1},
        {"100", "99", 1}, {"1.2-rc1", "1.2-rc2", -1}, {"99999999999999999999", "100000000000000000000", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateFeed::compareBuilds(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
        // The swapped pair must give the opposite sign, and a tie stays 0.
        EXPECT_EQ(UpdateFeed::compareBuilds(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order)
            << c.b << " vs " << c.a;
    }
}

TEST(UpdateFeedTest, theReleasesOfAFeedAndTheNewestOfThem)
{
    const auto parsed = UpdateFeed::parse(feed(item("41", "1.2", "https://tavrelin.app/releases/1.2") +
                                               item("108", "1.10", "https://tavrelin.app/releases/1.10") +
                                               item("99", "1.9", "https://tavrelin.app/releases/1.9")));
    // The message after << is evaluated when the assertion fails, which is when the variant holds
    // the error text, so std::get does not throw on a good parse.
    ASSERT_TRUE(std::holds_alternative<QList<UpdateRelease>>(parsed)) << std::get<QString>(parsed).toStdString();
    const QList<UpdateRelease> releases = std::get<QList<UpdateRelease>>(parsed);
    ASSERT_EQ(releases.size(), 3);
    EXPECT_EQ(releases.first(), (UpdateRelease{QStringLiteral("41"), QStringLiteral("1.2"),
                                               QUrl(QStringLiteral("https://tavrelin.app/releases/1.2"))}));
    // The newest release stands in the middle of the feed, so neither the first nor the last place
    // would find it. Comparing builds as text would pick 99 over 108.
    EXPECT_EQ(UpdateFeed::newest(releases)->shortVersion, QStringLiteral("1.10"));

    const auto empty = UpdateFeed::parse(feed(QByteArray()));
    ASSERT_TRUE(std::holds_alternative<QList<UpdateRelease>>(empty));
    // A feed without releases is a valid one: parsing succeeds, and newest has nothing to return.
    EXPECT_FALSE(UpdateFeed::newest(std::get<QList<UpdateRelease>>(empty)));
}

TEST(UpdateFeedTest, anythingButAWholeFeedOfCompleteReleasesIsAnError)
{
    const QByteArray good = feed(item("42", "1.3", "https://tavrelin.app/releases/1.3"));
    // Most rows spoil one thing in an otherwise acceptable feed. In the last, a complete feed is
    // followed by a second root element, which XML does not allow, so the parser has to read on
    // past the first closing tag.
    const struct
    {
        const char *name;
        QByteArray document;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() / 2)},
        {"not XML", "Tavrelin 1.3 is out"},
        {"an HTML page", "<html><body>Not found</body></html>"},
        {"RSS 0.91", "<rss version=\"0.91\"><channel></channel></rss>"},
        {"no channel", "<rss version=\"2.0\"></rss>"},
        {"a release without a build", feed(item("", "1.3", "https://tavrelin.app/releases/1.3"))},
        {"a release without a version", feed(item("42", "", "https://tavrelin.app/releases/1.3"))},
        {"a release page over http", feed(item("42", "1.3", "http://tavrelin.app/releases/1.3"))},
        {"a release page that is a script", feed(item("42", "1.3", "javascript:alert(1)"))},
        {"the build outside our namespace",
         "<rss version=\"2.0\"><channel><item><build>42</build><shortVersion>1.3</shortVersion>"
         "<link>https://tavrelin.app/</link></item></channel></rss>"},
        {"something after the document", good + "<rss version=\"2.0\"/>"},
    };
    for (const auto &c : cases) {
        const auto parsed = UpdateFeed::parse(c.document);
        // Fatal, because std::get on the next line would throw if a list had been returned.
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.name;
        EXPECT_FALSE(std::get<QString>(parsed).isEmpty()) << c.name;
    }
}

} // namespace
