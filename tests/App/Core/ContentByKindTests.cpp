// Content of new items by kind: thumbnails of images and PDF, links with and without a page name, copied files
// with their bookmark, name, type, thumbnail and image bytes, and the rich text of HTML and RTF.
#include "PasteStoreFixture.h"
#include "fixtures/content/ContentSamples.h"

#include "App/Core/FileBookmark.h"
#include "App/Core/Thumbnail.h"
#include "App/Core/UniversalPasteboard.h"
#include "TavrelinKit/AttributedStringTestSupport.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/RtfReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace ContentSamples;

namespace {

using Type = CommonPasteboardType;

// Shared base of the suites below: each test builds a pasteboard snapshot in memory, turns it into
// one stored item through capture() and then reads that item's fields. The parameterized suites
// add a table of cases, and the expected values in a row pick the branch its test takes.
class ContentByKind : public PasteStoreFixture
{
protected:
    // Types are listed in the same order as the pairs, and the one list of pairs and the one url
    // make a snapshot of exactly one pasteboard entry. A url left out is passed as an empty
    // optional.
    PasteItem *capture(const QList<PasteItemDataStruct> &pairs, std::optional<QUrl> url = std::nullopt)
    {
        QStringList types;
        for (const PasteItemDataStruct &pair : pairs)
            types << pair.type;
        const UniversalPasteboard snapshot(types, {pairs}, {url});
        const UniversalPasteboard::CreatedItems created = snapshot.createPasteItems(nullptr, context);
        // EXPECT is used because ASSERT needs a function returning void. With no item created,
        // value(0) gives nullptr instead of reading out of range, so callers must check for null
        // before using the result.
        EXPECT_EQ(created.newItems.size(), 1);
        return created.newItems.value(0);
    }
};

struct ImageCase
{
    // Becomes the suffix of the test's name, so it must be unique within the table and hold only
    // letters, digits or underscores.
    const char *name;
    QString type;
    // A function rather than ready bytes, so that a sample is encoded inside the running test and
    // not while the cases are being listed.
    std::function<QByteArray()> bytes;
    QByteArray thumbnailFormat; // empty: no thumbnail and no secondary type
    QSize thumbnailSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing case would be printed as raw memory.
void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageContent : public ContentByKind, public testing::WithParamInterface<ImageCase>
{
};

TEST_P(ImageContent, ImagesGetAThumbnailInTheirOwnFamilyOfEncoding)
{
    const ImageCase &c = GetParam();
    PasteItem *item = capture({{c.type, c.bytes()}});
    ASSERT_NE(item, nullptr);
    // Holds even for bytes that cannot be decoded: the item is still an image, it only lacks a
    // thumbnail.
    EXPECT_EQ(item->baseUniformType(), Type::image);
    if (c.thumbnailFormat.isEmpty()) {
        // isNull() is stricter than isEmpty(): the field must never have been set, and a stored
        // empty value would fail here.
        EXPECT_TRUE(item->thumbnailImage().isNull());
        EXPECT_TRUE(item->secondaryUniformType().isNull());
        return;
    }
    const Decoded thumbnail = decode(item->thumbnailImage());
    EXPECT_EQ(thumbnail.format, c.thumbnailFormat);
    EXPECT_EQ(thumbnail.size, c.thumbnailSize);
    EXPECT_EQ(item->secondaryUniformType(), c.type);
}

// The longer side is scaled down to 512 with the proportions kept: 2000x1000 shrinks by 512/2000
// to 512x256. The 300x200 TIFF already fits and is not enlarged, but its thumbnail is a PNG while
// its secondary type stays TIFF. The 50000x50000 header claims 2.5 billion pixels, and such an
// image is expected to get no thumbnail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageContent,
    testing::Values(
        ImageCase{"png", Type::png,
                  [] {
                      return png({2000, 1000});
                  },
                  "png", QSize(512, 256)},
        ImageCase{"jpeg", Type::jpeg,
                  [] {
                      return jpeg({1000, 2000});
                  },
                  "jpeg", QSize(256, 512)},
        ImageCase{"tiff", Type::tiff,
                  [] {
                      return encode(picture({300, 200}), "TIFF");
                  },
                  "png", QSize(300, 200)},
        ImageCase{"undecodable", Type::png, [] { return QByteArray("no pixels here"); }, {}, {}},
        ImageCase{
            "headerClaimingFiftyThousandSquare", Type::png, [] { return pngHeaderClaiming(50000, 50000); }, {}, {}},
        ImageCase{"truncatedJpeg",
                  Type::jpeg,
                  [] {
                      // Cuts off the last 400 bytes, so the data starts as a JPEG but stops early.
                      // A partly decoded picture must not be kept as a thumbnail. The sample has
                      // to encode to at least 400 bytes for chopped() to be valid.
                      return jpeg({800, 600}).chopped(400);
                  },
                  {},
                  {}}),
    [](const testing::TestParamInfo<ImageCase> &info) { return info.param.name; });

TEST_F(ContentByKind, PdfGetsAJpegOfItsFirstPageAndNoSecondaryType)
{
    PasteItem *item = capture({{Type::pdf, onePagePdf({595, 842})}});
    ASSERT_NE(item, nullptr);
    const Decoded thumbnail = decode(item->thumbnailImage());
    EXPECT_EQ(thumbnail.format, "jpeg");
    // The height sets the scale: 512/842 is about 0.608, and 595 times that is 361.8, rounded to
    // 362.
    EXPECT_EQ(thumbnail.size, QSize(362, 512));
    EXPECT_TRUE(item->secondaryUniformType().isNull());
    EXPECT_EQ(item->baseUniformType(), Type::pdf);

    // A document without pages still yields an item; only the thumbnail is missing.
    PasteItem *empty = capture({{Type::pdf, pdfWithoutPages()}});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->thumbnailImage().isNull());
}

TEST_F(ContentByKind, LinkIsStoredAndItsPageNameMakesItText)
{
    const QUrl url(QStringLiteral("https://example.com/a?b=1"));
    // The link is given twice, as the bytes of an entry and as the snapshot's url. The name entry
    // is the only extra compared with the second half of the test, so it alone accounts for the
    // text type.
    PasteItem *named = capture({{Type::url, url.toEncoded()}, {Type::urlName, "Example"}}, url);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getURL(), url);
    EXPECT_EQ(named->secondaryUniformType(), Type::text);
    EXPECT_EQ(named->baseUniformType(), Type::url);

    const QUrl other(QStringLiteral("https://example.org/"));
    PasteItem *bare = capture({{Type::url, other.toEncoded()}}, other);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getURL(), other);
    EXPECT_TRUE(bare->secondaryUniformType().isNull());
}

struct FileCase
{
    const char *name;
    QString fileName;
    // Writes the file into the folder; none leaves no file there.
    std::function<void(const QString &path)> make;
    // An image file that gets a thumbnail has the general image type here, while one that cannot
    // be read as an image keeps the specific type that goes with its extension. An extension
    // nobody knows gives null.
    QString secondaryType; // null: none
    bool thumbnail;
    bool bookmark;
};

void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

// Returns void because ASSERT_TRUE requires it. The QFile closes when it goes out of scope, so the
// bytes are on disk before the caller goes on to capture or resize the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class FileContent : public ContentByKind, public testing::WithParamInterface<FileCase>
{
protected:
    // Created afresh for each test and deleted with its contents when the fixture is destroyed, so
    // cases cannot see each other's files.
    QTemporaryDir folder;
};

TEST_P(FileContent, CopiedFilesKeepTheirNameTypeBookmarkAndImage)
{
    const FileCase &c = GetParam();
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(c.fileName);
    if (c.make)
        c.make(path);
    const QUrl url = QUrl::fromLocalFile(path);
    // The encoded URL turns the space of "My Pic.png" into %20, while the item's text is expected
    // to be the plain file name. The icon entry is there to show whether it is kept or replaced.
    const QList<PasteItemDataStruct> pairs = {{Type::fileURL, url.toEncoded()}, {Type::appleIcon, "icon"}};

    PasteItem *item = capture(pairs);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), c.fileName);
    EXPECT_EQ(item->baseUniformType(), Type::fileURL);
    EXPECT_EQ(item->secondaryUniformType(), c.secondaryType);
    if (c.bookmark) {
        // The stored bytes must survive a full round trip: parsed into a bookmark, then resolved
        // to the same URL that was copied. Both steps are asserted first because the next line
        // dereferences their results.
        const std::optional<FileBookmark> bookmark = FileBookmark::fromData(item->fileUrlData());
        ASSERT_TRUE(bookmark);
        ASSERT_TRUE(bookmark->resolve());
        EXPECT_EQ(bookmark->resolve()->url, url);
    } else {
        EXPECT_TRUE(item->fileUrlData().isNull());
    }

    const QList<PasteItemDataStruct> stored = item->itemData()->getPasteItemDataArray();
    if (!c.thumbnail) {
        EXPECT_TRUE(item->thumbnailImage().isNull());
        // Without a thumbnail the entries are stored exactly as they came, icon included.
        EXPECT_EQ(stored, pairs);
        return;
    }
    const Decoded thumbnail = decode(item->thumbnailImage());
    EXPECT_EQ(thumbnail.format, "png");
    // Only the upper bound is checked, since the cases have different source sizes and the row
    // carries no exact one.
    EXPECT_LE(thumbnail.size.width(), 512);
    EXPECT_LE(thumbnail.size.height(), 512);
    // The file's own bytes take the icon's place among the stored entries.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file URL stays first, and the second entry changes both its type and its data. The data
    // is the original file, not the scaled thumbnail.
    const QList<PasteItemDataStruct> expected = {pairs[0], {Type::image, file.readAll()}};
    EXPECT_EQ(stored, expected);
}

// In the last row nothing is written, yet the type is still PNG, so it must come from the name; a
// bookmark, however, needs an existing file. The pipe row also guards against a hang: opening a
// FIFO for reading normally blocks until a writer appears, so capture has to recognise it without
// waiting for data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileContent,
    testing::Values(FileCase{"pngWithASpaceInItsName", QStringLiteral("My Pic.png"),
                             [](const QString &path) {
                                 writeFile(path, png({2000, 1000}));
                             },
                             Type::image, true, true},
                    FileCase{"svgWithFontNames", QStringLiteral("drawing.svg"),
                             [](const QString &path) {
                                 // The font is meant to be absent, and the drawing must still
                                 // produce a thumbnail.
                                 writeFile(path, svg(100, 50, "<text font-family=\"No Such Font\" y=\"20\">Hi</text>"));
                             },
                             Type::image, true, true},
                    FileCase{"textFile", QStringLiteral("notes.txt"),
                             [](const QString &path) { writeFile(path, "notes"); }, Type::plainText, false, true},
                    FileCase{"unknownExtension", QStringLiteral("data.zzqx"),
                             [](const QString &path) { writeFile(path, "?"); }, QString(), false, true},
                    FileCase{"imageThatDoesNotDecode", QStringLiteral("broken.png"),
                             [](const QString &path) { writeFile(path, "not a png"); }, Type::png, false, true},
                    FileCase{"imageLargerThanTheReadBound", QStringLiteral("huge.png"),
                             [](const QString &path) {
                                 // The content begins as a valid 10x10 PNG, so the case turns on
                                 // length alone: one byte above the limit is enough to go without
                                 // a thumbnail while the bookmark is still made.
                                 writeFile(path, png({10, 10}));
                                 QFile(path).resize(Thumbnail::maximumInputSize + 1); // sparse: costs no disk
                             },
                             Type::png, false, true},
                    FileCase{
                        "pipeNamedLikeAnImage", QStringLiteral("pipe.png"),
                        [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
                        Type::png, false, true},
                    FileCase{"fileGoneBeforeCapture", QStringLiteral("gone.png"), nullptr, Type::png, false, false}),
    [](const testing::TestParamInfo<FileCase> &info) { return info.param.name; });

struct RichTextCase
{
    const char *name;
    QString type;
    std::function<QByteArray()> bytes;
    // What the stored RTF reads back as; none: no rich text is stored.
    std::function<std::optional<AttributedString>()> expected;
};

void PrintTo(const RichTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class RichTextContent : public ContentByKind, public testing::WithParamInterface<RichTextCase>
{
};

// The expected result of the bold HTML case: a single character carrying the bold attribute.
AttributedString boldX()
{
    TextAttributes bold;
    bold.bold = true;
    return AttributedString(QStringLiteral("x"), bold);
}

TEST_P(RichTextContent, HtmlAndRtfAreKeptAsRtfThatReadsBackTheSame)
{
    const RichTextCase &c = GetParam();
    PasteItem *item = capture({{c.type, c.bytes()}});
    ASSERT_NE(item, nullptr);
    // Checked before the branch, so markup that yields no rich text still counts as text.
    EXPECT_EQ(item->baseUniformType(), Type::text);
    const std::optional<AttributedString> expected = c.expected();
    if (!expected) {
        EXPECT_TRUE(item->rtfData().isNull());
        return;
    }
    EXPECT_TRUE(item->rtfData().startsWith("{\\rtf1"));
    // Reading the stored bytes back compares meaning rather than RTF source, which may be written
    // in many equivalent ways.
    const std::optional<AttributedString> stored = RtfReader::read(item->rtfData());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text(), expected->text());
    // Bold and italic runs in the same places; the rest of the formatting is the reader's business.
    for (qsizetype i = 0; i < expected->length(); ++i) {
        // The index is streamed in so that a failure names the character where the runs differ.
        EXPECT_EQ(stored->attributesAt(i).bold, expected->attributesAt(i).bold) << i;
        EXPECT_EQ(stored->attributesAt(i).italic, expected->attributesAt(i).italic) << i;
    }
}

// The fixture row gets its expected value by reading the same file directly, so it checks that
// storing loses nothing the reader can see. Unbalanced braces and a paragraph with no characters
// both leave the RTF field null.
INSTANTIATE_TEST_SUITE_P(
    Cases, RichTextContent,
    testing::Values(RichTextCase{"boldHtml", Type::html, [] { return QByteArray("<b>x</b>"); },
                                 [] { return std::optional<AttributedString>(boldX()); }},
                    RichTextCase{"libreOfficeRtf", Type::rtf, [] { return rtfFixture("libreoffice-writer.rtf"); },
                                 [] { return RtfReader::read(rtfFixture("libreoffice-writer.rtf")); }},
                    RichTextCase{"rtfWithUnbalancedBraces", Type::rtf, [] { return QByteArray("{\\rtf1 {\\b open"); },
                                 [] { return std::optional<AttributedString>(); }},
                    RichTextCase{"emptyHtml", Type::html, [] { return QByteArray("<p></p>"); },
                                 [] { return std::optional<AttributedString>(); }}),
    [](const testing::TestParamInfo<RichTextCase> &info) { return info.param.name; });

struct RichTextOnlyCase
{
    const char *name;
    // The order matters: the first pair must be the rich one, because the test takes the checksum
    // from it.
    QList<PasteItemDataStruct> pairs;
    QString text;
};

void PrintTo(const RichTextOnlyCase &c, std::ostream *os)
{
    *os << c.name;
}

class RichTextOnly : public ContentByKind, public testing::WithParamInterface<RichTextOnlyCase>
{
};

TEST_P(RichTextOnly, RichTextWithoutPlainTextGetsItsOwnTextAndKeepsTheChecksumOfItsBytes)
{
    const RichTextOnlyCase &c = GetParam();
    PasteItem *item = capture(c.pairs);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), c.text);
    // The hash covers the raw bytes of the first entry, not the derived text: for the "html" case
    // that is the markup with its b tags. In the last case it is still the HTML, although the text
    // comes from the plain entry.
    EXPECT_EQ(item->checksum(), Checksum::getSHA1Hash(c.pairs.first().data));
}

// Two paragraphs are joined by one newline with none at the end. In the RTF row the space after \b
// only ends the control word, while the one before "plain" is text, which gives "Bold plain".
INSTANTIATE_TEST_SUITE_P(
    Cases, RichTextOnly,
    testing::Values(RichTextOnlyCase{"html", {{Type::html, "<b>Bold words</b> and more"}}, "Bold words and more"},
                    RichTextOnlyCase{"htmlParagraphs", {{Type::html, "<p>one</p><p>two</p>"}}, "one\ntwo"},
                    RichTextOnlyCase{"rtf", {{Type::rtf, "{\\rtf1 {\\b Bold} plain}"}}, "Bold plain"},
                    RichTextOnlyCase{"plainTextStaysTheText",
                                     {{Type::html, "<b>rich</b>"}, {Type::string, "plain form"}},
                                     "plain form"}),
    [](const testing::TestParamInfo<RichTextOnlyCase> &info) { return info.param.name; });

} // namespace
