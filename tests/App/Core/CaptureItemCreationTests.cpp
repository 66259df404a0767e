// Turning a snapshot into stored items: de-duplication by checksum, the fields of a new item, colours, links,
// file names and the statistics.
#include "PasteStoreFixture.h"

#include "App/Core/UniversalPasteboard.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteStats.h"

namespace {

// Shared by the tests below as the type name of plain text. As a plain namespace constant it is
// ready before the tests run, which is when the snapshots are built.
const QString plain = QStringLiteral("public.utf8-plain-text");

// Makes a snapshot of one item with one plain-text entry. The three arguments are the list of
// types, the entries of each item and the link of each item, here none.
UniversalPasteboard textSnapshot(const QByteArray &text)
{
    return UniversalPasteboard({plain}, {{{plain, text}}}, {std::nullopt});
}

class ItemCreation : public PasteStoreFixture
{
};

TEST_F(ItemCreation, SameContentTwiceRefreshesTheStoredItem)
{
    Application *first = makeApplication(QStringLiteral("org.example.First"));
    Application *second = makeApplication(QStringLiteral("org.example.Second"));
    const UniversalPasteboard snapshot = textSnapshot("hello");

    const UniversalPasteboard::CreatedItems created = snapshot.createPasteItems(first, context);
    ASSERT_EQ(created.newItems.size(), 1);
    EXPECT_TRUE(created.updatedItemIDs.isEmpty());
    PasteItem *item = created.newItems.first();
    // Read before the second capture, so that the check below measures the increase and does not
    // depend on the count a new item starts with.
    const qint64 firstCount = item->copyCount();
    // This flag and the synced flag below are put in the state that a repeated copy has to undo.
    // Otherwise the two EXPECT_FALSE checks would pass without the second capture doing anything.
    item->setRemovedFromAll(true);
    context->save();
    item->setSynced(true);

    // Without this step the timestamp of the first capture would still equal clock.now(), and the
    // check could not show that it was refreshed.
    clock.advance(60);
    const UniversalPasteboard::CreatedItems again = snapshot.createPasteItems(second, context);

    EXPECT_TRUE(again.newItems.isEmpty());
    // A repeat is reported by the identifier of the stored item and adds nothing to newItems, so a
    // caller can tell the two outcomes apart.
    EXPECT_EQ(again.updatedItemIDs, QList<ObjectID>{item->objectID()});
    ASSERT_EQ(allItems().size(), 1);
    EXPECT_EQ(item->copyCount(), firstCount + 1);
    EXPECT_EQ(item->timestamp(), clock.now());
    EXPECT_FALSE(item->removedFromAll());
    EXPECT_FALSE(item->synced());
    // The link to the application follows the latest copy, while the item's own bundle identifier
    // stays that of the first one.
    EXPECT_EQ(item->app(), second);
    EXPECT_EQ(item->appBundleID(), QStringLiteral("org.example.First"));
    EXPECT_EQ(item->checksum(), Checksum::getSHA1Hash("hello"));
}

TEST_F(ItemCreation, NewItemKeepsTextTypesAndEveryPasteboardEntry)
{
    const QList<PasteItemDataStruct> pairs = {{plain, "Hello"}, {QStringLiteral("public.html"), "<b>Hello</b>"}};
    const UniversalPasteboard snapshot({plain, QStringLiteral("public.html")}, {pairs}, {std::nullopt});

    const auto created = snapshot.createPasteItems(nullptr, context);

    ASSERT_EQ(created.newItems.size(), 1);
    PasteItem *item = created.newItems.first();
    EXPECT_EQ(item->text(), QStringLiteral("Hello"));
    EXPECT_EQ(item->timestamp(), clock.now());
    EXPECT_EQ(item->app(), nullptr);
    EXPECT_TRUE(item->appBundleID().isEmpty());
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(item->itemData(), nullptr);
    // Compared as a whole list, so the order of the entries has to survive as well as their types
    // and bytes.
    EXPECT_EQ(item->itemData()->getPasteItemDataArray(), pairs);
    EXPECT_FALSE(item->baseUniformType().isEmpty());
}

TEST_F(ItemCreation, ItemWithoutBytesIsSkippedAndEmptySnapshotTouchesNothing)
{
    const UniversalPasteboard empty;
    const auto none = empty.createPasteItems(nullptr, context);
    EXPECT_TRUE(none.newItems.isEmpty());
    EXPECT_TRUE(none.updatedItemIDs.isEmpty());
    // Nothing may be left pending in the context, or the next save would write a change that no
    // copy caused.
    EXPECT_FALSE(context->hasChanges());

    // Here there is an item, but its single entry has no bytes. It is passed over rather than
    // stored as an empty one.
    const auto skipped = textSnapshot("").createPasteItems(nullptr, context);
    EXPECT_TRUE(skipped.newItems.isEmpty());
    EXPECT_TRUE(allItems().isEmpty());
}

TEST_F(ItemCreation, NewContentIsCountedInTheStatistics)
{
    PasteStats *stats = PasteStats::getOrCreatePasteStats(context);
    const qint64 before = stats->totalItemCount();

    textSnapshot("one").createPasteItems(nullptr, context);
    textSnapshot("two").createPasteItems(nullptr, context);
    // Repeats the first text, which refreshes the stored item instead of adding one. Three
    // captures therefore raise the total by two.
    textSnapshot("one").createPasteItems(nullptr, context);

    EXPECT_EQ(stats->totalItemCount(), before + 2);
}

struct TextCase
{
    // Becomes the last part of the test's name, so it has to be unique in the suite and consist of
    // letters, digits or underscores.
    const char *name;
    QByteArray text;
    bool colorRecognition;
    // The expected colour as a number, 0xff8800 for "#ff8800", or none when the text must not be
    // taken for a colour.
    std::optional<qint32> colorHex;
    bool link;
};

class TextKinds : public ItemCreation, public testing::WithParamInterface<TextCase>
{
};

TEST_P(TextKinds, ColoursAndLinksAreRecognisedInPlainText)
{
    const TextCase &c = GetParam();
    // Set before the capture, because that is when colours are recognised. The same "#ff8800" is a
    // colour with the switch on and ordinary text with it off.
    sharedDefaults().setValue(SettingsKey::enableHexColorAutomaticRecognition, c.colorRecognition);

    const auto created = textSnapshot(c.text).createPasteItems(nullptr, context);

    ASSERT_EQ(created.newItems.size(), 1);
    PasteItem *item = created.newItems.first();
    if (c.colorHex) {
        EXPECT_EQ(item->colorHex(), *c.colorHex);
        EXPECT_EQ(item->secondaryUniformType(), CommonPasteboardType::color);
    } else {
        EXPECT_NE(item->secondaryUniformType(), CommonPasteboardType::color);
    }
    // Compares two truth values, so a text that is wrongly stored as a link fails just as a link
    // that is missed.
    EXPECT_EQ(item->baseUniformType() == QLatin1String("public.url"), c.link);
    EXPECT_EQ(item->getURL().isValid(), c.link);
    if (c.link) {
        EXPECT_EQ(item->getURL(), QUrl(QString::fromUtf8(c.text)));
    }
}

// The near misses mark the limits: seven or four digits are no colour, and a link has to be the
// whole text and use http or https. The long cases append 1 << 20 = 1,048,576 bytes to a short
// beginning. A link of that length is still a link, but a text that merely starts with a colour is
// not one.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextKinds,
    testing::Values(TextCase{"ColourWithSign", "#ff8800", true, 0xff8800, false},
                    TextCase{"ColourWithoutSign", "ff8800", true, 0xff8800, false},
                    TextCase{"ColourRecognitionOff", "#ff8800", false, std::nullopt, false},
                    TextCase{"SevenDigits", "#ff88001", true, std::nullopt, false},
                    TextCase{"FourDigits", "ff88", true, std::nullopt, false},
                    TextCase{"WebLink", "https://example.org/page?q=1", false, std::nullopt, true},
                    TextCase{"PlainHttpLink", "http://127.0.0.1:8080/", false, std::nullopt, true},
                    TextCase{"OtherScheme", "ftp://example.org/file", false, std::nullopt, false},
                    TextCase{"LinkInsideASentence", "see https://example.org", false, std::nullopt, false},
                    TextCase{"LinkLongerThanAMegabyte", "https://example.org/?q=" + QByteArray(1 << 20, 'a'), false,
                             std::nullopt, true},
                    TextCase{"TextLongerThanAMegabyte", "#ff8800 " + QByteArray(1 << 20, 'a'), true, std::nullopt,
                             false}),
    [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

TEST_F(ItemCreation, ALargeCopiedTextIsTheTextItsBytesDecodeTo)
{
    QString text;
    // 3 << 19 is 1,572,864 UTF-16 units. The UTF-8 form is longer still, because the characters
    // outside ASCII take two to four bytes.
    while (text.size() < (3 << 19))
        text += u"Grüße 東京 😀 "_qs;
    // The second round puts the UTF-8 byte order mark in front, which must not show up in the
    // text. It also changes the bytes and with them the checksum, so this round makes a new item
    // instead of refreshing the first.
    for (const QByteArray &bytes : QList<QByteArray>{text.toUtf8(), "\xef\xbb\xbf" + text.toUtf8()}) {
        const auto created = textSnapshot(bytes).createPasteItems(nullptr, context);
        ASSERT_EQ(created.newItems.size(), 1);
        // EXPECT_EQ would print both texts, each over a million units long, when they differ.
        EXPECT_TRUE(created.newItems.first()->text() == text);
        context->save();
        EXPECT_TRUE(created.newItems.first()->text() == text);
    }
    // Bytes that are not UTF-8 give no text, however long.
    const auto broken = textSnapshot(text.toUtf8() + "\xff").createPasteItems(nullptr, context);
    // The item is stored all the same and just has no text. isNull tells this apart from a text
    // that is empty.
    ASSERT_EQ(broken.newItems.size(), 1);
    EXPECT_TRUE(broken.newItems.first()->text().isNull());
}

TEST_F(ItemCreation, CopiedFileIsNamedByItsUnescapedFileName)
{
    const QString fileURL = QStringLiteral("public.file-url");
    // "%20" stands for a space, so the first name becomes "My Notes.txt". In "%zz" the z is no
    // hexadecimal digit, so the second item is stored with an empty text.
    const UniversalPasteboard snapshot(
        {fileURL}, {{{fileURL, "file:///home/user/My%20Notes.txt"}}, {{fileURL, "file:///home/user/bad%zzname"}}},
        {std::nullopt, std::nullopt});

    const auto created = snapshot.createPasteItems(nullptr, context);

    ASSERT_EQ(created.newItems.size(), 2);
    EXPECT_EQ(created.newItems.at(0)->text(), QStringLiteral("My Notes.txt"));
    EXPECT_TRUE(created.newItems.at(1)->text().isEmpty());
}

TEST_F(ItemCreation, BrowserTextWithItsHtmlTwinIsStoredOnce)
{
    Application *browser = makeApplication(QStringLiteral("com.microsoft.edgemac"));
    const QString html = QStringLiteral("public.html");
    // The text and its markup arrive as two items with different bytes, so equal checksums cannot
    // be what reduces them to one.
    const UniversalPasteboard textFirst({plain, html}, {{{plain, "a"}}, {{html, "<p>a</p>"}}}, {{}, {}});
    const UniversalPasteboard htmlFirst({plain, html}, {{{html, "<p>b</p>"}}, {{plain, "b"}}}, {{}, {}});

    // Text followed by its HTML gives one item, the reverse order gives two. The snapshots use
    // different letters, a and b, so the second is not met as a repeat of the first.
    EXPECT_EQ(textFirst.createPasteItems(browser, context).newItems.size(), 1);
    EXPECT_EQ(htmlFirst.createPasteItems(browser, context).newItems.size(), 2);
}

} // namespace
