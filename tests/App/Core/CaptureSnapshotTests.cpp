// The pasteboard snapshot: which types enter it, how items, links and texts are read, and which bytes
// identify an item.
#include "App/Core/AnyPasteboard.h"
#include "App/Core/UniversalPasteboard.h"
#include "Platform/Pasteboard.h"
#include "TavrelinKit/Checksum.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

// Adds the entries in the order given, which matters to the tests that look at the order of types.
// Note that setData takes the bytes first and the type second, the reverse of a pair.
PasteboardItem makeItem(const QList<std::pair<QString, QByteArray>> &pairs)
{
    PasteboardItem item;
    for (const auto &[type, data] : pairs)
        item.setData(data, type);
    return item;
}

// Computes the digest with Qt alone, in lowercase hexadecimal, so that the expected values do not
// come from the code under test.
QString sha1(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

struct KeptCase
{
    const char *name;
    QString type;
    // The types offered together with the one in question, since a type can be dropped because of
    // its neighbours. In some cases the list does not contain the type itself.
    QStringList itemTypes;
    bool kept;
};

class TypeFilterTest : public testing::TestWithParam<KeptCase>
{
};

TEST_P(TypeFilterTest, DecidesWhetherATypeEntersTheSnapshot)
{
    const KeptCase &c = GetParam();
    EXPECT_EQ(UniversalPasteboard::isPasteboardTypeKept(c.type, c.itemTypes), c.kept);
}

const QString plain = QStringLiteral("public.utf8-plain-text");
const QString fileURL = QStringLiteral("public.file-url");

// Most cases come in pairs. NSStringPboardType is dropped beside the modern text type and kept
// when it is alone, and the Finder and Apple URL types are dropped beside a file URL and kept
// without one. The last case shows that a name in other letter case is not taken for the legacy
// type.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeFilterTest,
    testing::Values(
        KeptCase{"LegacyBesideModern", "NSStringPboardType", {plain, "NSStringPboardType"}, false},
        KeptCase{"LegacyAlone", "NSStringPboardType", {"NSStringPboardType"}, true},
        KeptCase{"ModernBesideLegacy", plain, {plain, "NSStringPboardType"}, true},
        KeptCase{"NodeRefWithFileURL", "com.apple.finder.noderef", {fileURL, "com.apple.finder.noderef"}, false},
        KeptCase{"AppleURLWithFileURL", "Apple URL pasteboard type", {fileURL, "Apple URL pasteboard type"}, false},
        KeptCase{"NodeRefWithoutFileURL", "com.apple.finder.noderef", {"com.apple.finder.noderef"}, true},
        KeptCase{"AppleURLWithoutFileURLOrModernURL", "Apple URL pasteboard type", {"Apple URL pasteboard type"}, true},
        KeptCase{"CorePasteboardFlavor", "CorePasteboardFlavorType 0x75726C20", {plain}, false},
        KeptCase{"TraditionalMacText", "com.apple.traditional-mac-plain-text", {plain}, false},
        KeptCase{"ComparisonIsCaseSensitive", "nsstringpboardtype", {plain, "nsstringpboardtype"}, true}),
    [](const testing::TestParamInfo<KeptCase> &info) { return info.param.name; });

TEST(UniversalPasteboardTest, KeepsItemsWithDataAndTheirLinksInOrder)
{
    InProcessPasteboard pasteboard(QStringLiteral("test"));
    pasteboard.writeObjects({
        makeItem({{plain, "https://example.org/a"}, {"public.url", "https://example.org/a"}}),
        makeItem({{plain, "second"}, {"NSStringPboardType", "second"}}),
    });

    const UniversalPasteboard snapshot(pasteboard);

    ASSERT_EQ(snapshot.count(), 2);
    EXPECT_EQ(snapshot.types(0), (QStringList{plain, "public.url"}));
    // The legacy string type is gone from this item because the modern one stands beside it.
    EXPECT_EQ(snapshot.types(1), QStringList{plain});
    EXPECT_EQ(snapshot.urls().value(0), QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_EQ(snapshot.urls().value(1), std::nullopt);
    // Without an index, types() lists what was offered before the filter, so the legacy name
    // dropped from the second item is still here. Plain text, offered by both items, appears once.
    EXPECT_EQ(snapshot.types(), (QStringList{plain, "public.url", "NSStringPboardType"}));
}

TEST(UniversalPasteboardTest, TypeListReadsOnlyThoseTypesAndDropsItemsWithoutThem)
{
    InProcessPasteboard pasteboard(QStringLiteral("test"));
    pasteboard.writeObjects({
        makeItem({{"public.html", "<b>a</b>"}}),
        makeItem({{"public.html", "<b>b</b>"}, {plain, "b"}}),
        makeItem({{"public.rtf", "{\\rtf1 c}"}}),
    });

    // Just the second item has plain text. The other two are dropped, and the HTML of the second
    // is not taken over either.
    const UniversalPasteboard snapshot(pasteboard, QStringList{plain});

    ASSERT_EQ(snapshot.count(), 1);
    EXPECT_EQ(snapshot.items().value(0), (QList<PasteItemDataStruct>{{plain, "b"}}));
    // The links stay in step with the items: two of the three items are dropped and one entry is
    // left.
    EXPECT_EQ(snapshot.urls().size(), 1);
}

TEST(UniversalPasteboardTest, EmptyPasteboardGivesAnEmptySnapshot)
{
    InProcessPasteboard pasteboard(QStringLiteral("test"));
    const UniversalPasteboard snapshot(pasteboard);
    // A pasteboard that was never written to gives no items at all, not one item without entries.
    EXPECT_EQ(snapshot.count(), 0);
    EXPECT_TRUE(snapshot.types().isEmpty());
}

TEST(UniversalPasteboardTest, StringIsNoneForMissingTypesAndInvalidUtf8)
{
    // The byte FF cannot occur in UTF-8, so the first entry exists and yet has no string. The
    // empty type list does not matter here, as string() looks at the entries of the item.
    const UniversalPasteboard snapshot({}, {{{plain, QByteArray("\xff\xfe", 2)}, {"public.html", "<p>é</p>"}}}, {{}});
    EXPECT_EQ(snapshot.string(0, plain), std::nullopt);
    // A missing type gives the same answer as undecodable bytes, so a caller cannot tell the two
    // apart by this method.
    EXPECT_EQ(snapshot.string(0, QStringLiteral("public.rtf")), std::nullopt);
    EXPECT_EQ(snapshot.string(0, QStringLiteral("public.html")), QStringLiteral("<p>é</p>"));
}

TEST(UniversalPasteboardTest, FirstTypeFollowsTheCandidatesOrder)
{
    const UniversalPasteboard snapshot({}, {{{plain, "a"}, {"public.html", "b"}}}, {{}});
    // The item holds plain text first, but the HTML type wins because it comes first among the
    // candidates.
    EXPECT_EQ(snapshot.firstType(0, {"public.html", plain}), QStringLiteral("public.html"));
    // No match and an empty candidate list both give a null string rather than some other type of
    // the item.
    EXPECT_TRUE(snapshot.firstType(0, {"public.rtf"}).isNull());
    EXPECT_TRUE(snapshot.firstType(0, {}).isNull());
}

struct ChecksumCase
{
    const char *name;
    // The order counts, because the checksum is taken from the first suitable entry.
    QList<PasteItemDataStruct> pairs;
    std::optional<QByteArray> hashedBytes; // none: no checksum
};

class ChecksumTest : public testing::TestWithParam<ChecksumCase>
{
};

TEST_P(ChecksumTest, HashesTheBytesOfOneType)
{
    const ChecksumCase &c = GetParam();
    const UniversalPasteboard snapshot({}, {c.pairs}, {{}});
    // Wrapping the hash gives the conditional its type, to which nullopt can be converted. A bare
    // QString and nullopt have no common type.
    const std::optional<QString> expected = c.hashedBytes ? std::optional(sha1(*c.hashedBytes)) : std::nullopt;
    EXPECT_EQ(snapshot.pasteboardItemChecksum(0), expected);
    // None of the cases contains RTF, so the checksum that treats RTF specially has to agree with
    // the plain one.
    EXPECT_EQ(snapshot.pasteboardItemRTFChecksum(0), expected);
}

// The first public type that has bytes is hashed. If there is none, the first entry with bytes is
// taken, whatever its type: an empty entry followed by "raw" gives the hash of "raw". When no
// entry has bytes there is no checksum, rather than the hash of nothing.
INSTANTIATE_TEST_SUITE_P(
    Items, ChecksumTest,
    testing::Values(
        ChecksumCase{"FirstPublicType", {{plain, "hello"}, {"public.html", "<b>hello</b>"}}, QByteArray("hello")},
        ChecksumCase{
            "EmptyFirstPublicTypeIsPassedOver", {{plain, ""}, {"public.html", "<b>x</b>"}}, QByteArray("<b>x</b>")},
        ChecksumCase{"PrivateTypeBeforePublicOneIsPassedOver",
                     {{"org.nspasteboard.ConcealedType", "1"}, {plain, "secret"}},
                     QByteArray("secret")},
        ChecksumCase{"OnlyUndeclaredTypesFallBackToTheFirstWithData",
                     {{"org.example.empty", ""}, {"org.example.private", "raw"}},
                     QByteArray("raw")},
        ChecksumCase{"NoBytesAtAll", {{plain, ""}, {"org.example.private", ""}}, std::nullopt}),
    [](const testing::TestParamInfo<ChecksumCase> &info) { return info.param.name; });

TEST(ChecksumTest, EqualBytesUnderDifferentTypesGiveEqualChecksums)
{
    const UniversalPasteboard snapshot({}, {{{plain, "same"}}, {{"public.html", "same"}}}, {{}, {}});
    // The type does not enter the hash, so the same bytes count as the same content whether they
    // were copied as text or as HTML.
    EXPECT_EQ(snapshot.pasteboardItemChecksum(0), snapshot.pasteboardItemChecksum(1));
    EXPECT_EQ(snapshot.pasteboardItemChecksum(0), Checksum::getSHA1Hash("same"));
}

TEST(ChecksumTest, WordProcessorRtfIsHashedAsItReads)
{
    // The same text from two copies whose RTF bytes differ only in what does not show.
    const QByteArray first = "{\\rtf1\\ansi{\\*\\generator Word 1;}Hello}";
    const QByteArray second = "{\\rtf1\\ansi{\\*\\generator Word 2;}Hello}";
    const QString rtf = QStringLiteral("public.rtf");
    const UniversalPasteboard snapshot({}, {{{rtf, first}}, {{rtf, second}}, {{rtf, "not rtf"}}}, {{}, {}, {}});

    // The RTF checksum is taken from the readable text, "Hello" in both copies. The plain checksum
    // on the next line covers the raw bytes, where a single digit makes the difference.
    EXPECT_EQ(snapshot.pasteboardItemRTFChecksum(0), snapshot.pasteboardItemRTFChecksum(1));
    EXPECT_NE(snapshot.pasteboardItemChecksum(0), snapshot.pasteboardItemChecksum(1));
    // Data that cannot be read as RTF falls back to the hash of its raw bytes, so it can still be
    // recognised when copied again.
    EXPECT_EQ(snapshot.pasteboardItemRTFChecksum(2), sha1("not rtf"));
}

struct ColorCase
{
    QString text;
    bool matches;
};

class HexColorPatternTest : public testing::TestWithParam<ColorCase>
{
};

TEST_P(HexColorPatternTest, RecognisesSixHexDigitsWithAnOptionalNumberSign)
{
    // The text is printed on failure because these cases have no names of their own.
    EXPECT_EQ(AnyPasteboard::hexColorPattern().match(GetParam().text).hasMatch(), GetParam().matches)
        << GetParam().text.toStdString();
}

// Letter case and the sign are free, and one newline at the end is tolerated while a space is not.
// Four, five or eight digits fail, as does a second sign.
INSTANTIATE_TEST_SUITE_P(Texts, HexColorPatternTest,
                         testing::Values(ColorCase{"#1A2b3C", true}, ColorCase{"1a2b3c", true},
                                         ColorCase{"#ff8800\n", true}, ColorCase{"#1a2b3c ", false},
                                         ColorCase{"#1a2b3", false}, ColorCase{"##1a2b3c", false},
                                         ColorCase{"#1a2b3c4d", false}, ColorCase{"ff88", false}));

} // namespace
