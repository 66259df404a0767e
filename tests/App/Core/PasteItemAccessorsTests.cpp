/*
 * Checks the functions that turn a stored paste item into what is shown or handed out: a file
 * name, a colour, pasteboard entries, something to share, an icon and image data. Each test builds
 * items with makeItem() from a main type, a text and, where needed, a list of typed data entries,
 * and then sets the further fields that the function reads. Absence is mostly an empty optional,
 * and a null text is not the same as an empty one. Files are the exception, since a file bookmark
 * that cannot be resolved throws.
 */
#include "App/Core/FileBookmark.h"
#include "App/Core/PasteItem+Accessors.h"
#include "PasteStoreFixture.h"
#include "TavrelinKit/Application.h"
#include "UtilityKit/ImageUtilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PasteItemAccessorsTest : public PasteStoreFixture
{
};

TEST_F(PasteItemAccessorsTest, AnEmptyTextIsContentButNothingIsNot)
{
    // u""_qs is empty but not null, while QString() is null. Only the null one means that the item
    // holds no text.
    EXPECT_FALSE(hasNoContent(makeItem(CommonPasteboardType::text, u""_qs)));
    EXPECT_TRUE(hasNoContent(makeItem(CommonPasteboardType::text, QString())));
    PasteItem *thumbnail = makeItem(CommonPasteboardType::image, QString());
    // A thumbnail alone is enough to count as content, even without a text or any data entry.
    thumbnail->setThumbnailImage(QByteArrayLiteral("png"));
    EXPECT_FALSE(hasNoContent(thumbnail));
}

TEST_F(PasteItemAccessorsTest, ImageFileNameIsOneSafeNameInTheFolder)
{
    struct Case
    {
        const char *name;
        QString title;
        QString secondaryType;
        QString expected;
    };
    const QString longTitle(300, u'x');
    // Separators, backslashes and colons become dashes and leading dots are dropped:
    // "../../etc/passwd" turns into "..-..-etc-passwd" and then into "-..-etc-passwd". A title of
    // dots alone leaves nothing, so the date is used as it is for an untitled item. Control
    // characters become spaces, with none left at the end. The long title is cut from 300
    // characters to 100 before the ending is added.
    const Case cases[] = {
        {"jpeg", u"Sky"_qs, CommonPasteboardType::jpeg, u"Sky.jpeg"_qs},
        {"png", u"Sky"_qs, CommonPasteboardType::png, u"Sky.png"_qs},
        {"tiffIsSavedAsPng", u"Sky"_qs, CommonPasteboardType::tiff, u"Sky.png"_qs},
        {"untitled", QString(), CommonPasteboardType::jpeg, u"2026-12-18 09.05.07.jpeg"_qs},
        {"separators", u"../../etc/passwd"_qs, CommonPasteboardType::png, u"-..-etc-passwd.png"_qs},
        {"backslashAndColon", u"a\\b:c"_qs, CommonPasteboardType::png, u"a-b-c.png"_qs},
        {"controlCharacters", u"line\none\ttab\u0007"_qs, CommonPasteboardType::png, u"line one tab.png"_qs},
        {"onlyDots", u".."_qs, CommonPasteboardType::png, u"2026-12-18 09.05.07.png"_qs},
        {"hidden", u".profile"_qs, CommonPasteboardType::png, u"profile.png"_qs},
        {"long", longTitle, CommonPasteboardType::png, QString(100, u'x') + u".png"_qs},
    };
    // The clock is fixed because the fallback name is made from the present time. The expected
    // names write it with dots, as a colon is not allowed in the result.
    clock.setNow(QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7), QTimeZone::utc()));
    for (const Case &c : cases) {
        PasteItem *item = makeItem(CommonPasteboardType::image, QString());
        item->setTitle(c.title);
        // The secondary type chooses the ending; the main type is an image in every case.
        item->setSecondaryUniformType(c.secondaryType);
        const QString name = imageFileName(item);
        EXPECT_EQ(name, c.expected) << c.name;
        // Holds for each case whatever its expected text says, so a row added with a wrong
        // expectation cannot let a path through.
        EXPECT_FALSE(name.contains(u'/')) << c.name;
    }
}

TEST_F(PasteItemAccessorsTest, OnlyColourItemsHaveAColour)
{
    PasteItem *colour = makeItem(CommonPasteboardType::text, u"ff8800"_qs);
    colour->setSecondaryUniformType(CommonPasteboardType::color);
    colour->setColorHex(0xff8800);
    const std::optional<QColor> color = getColor(colour);
    ASSERT_TRUE(color);
    // 0xff8800 splits into ff, 88 and 00, which are 255, 136 and 0.
    EXPECT_EQ(color->rgb(), QColor(255, 136, 0).rgb());

    // The same text and the same stored number, but no colour as secondary type: the type decides,
    // not the number.
    PasteItem *text = makeItem(CommonPasteboardType::text, u"ff8800"_qs);
    text->setColorHex(0xff8800);
    EXPECT_FALSE(getColor(text));
}

TEST_F(PasteItemAccessorsTest, TheColourCodeIsDrawnInAContrastingGrey)
{
    struct Case
    {
        QString text;
        QColor background;
        QString code;
        QColor grey;
    };
    // The code is put in capitals and gets one #, whether or not the text has one already. A white
    // background calls for dark grey and a black one for light grey.
    const Case cases[] = {
        {u"ff8800"_qs, Qt::white, u"#FF8800"_qs, QColor(Qt::darkGray)},
        {u"#ab12cd"_qs, Qt::white, u"#AB12CD"_qs, QColor(Qt::darkGray)},
        {u"ff8800"_qs, Qt::black, u"#FF8800"_qs, QColor(Qt::lightGray)},
    };
    for (const Case &c : cases) {
        // No colour number is set on these items, so the code has to come from the text.
        const std::optional<AttributedString> text =
            colorHexAttributedString(makeItem(CommonPasteboardType::text, c.text), c.background);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), c.code);
        EXPECT_EQ(text->attributesAt(0).foregroundColor, c.grey);
        EXPECT_EQ(text->attributesAt(0).pointSize, 15);
    }
    // A null text gives no string at all, not a lone #.
    EXPECT_FALSE(colorHexAttributedString(makeItem(CommonPasteboardType::text, QString()), Qt::white));
}

TEST_F(PasteItemAccessorsTest, PasteboardFormsOfTheStoredEntries)
{
    PasteItem *files = makeItem(CommonPasteboardType::fileURL, u"a"_qs,
                                {{CommonPasteboardType::fileURL, QByteArrayLiteral("file:///a")},
                                 {CommonPasteboardType::fileURL, QByteArrayLiteral("file:///b")}});
    // Both entries are file addresses, so nothing is left to return.
    EXPECT_FALSE(firstNonFileURLPasteboardItem(files));

    PasteItem *mixed = makeItem(CommonPasteboardType::fileURL, u"a"_qs,
                                {{CommonPasteboardType::fileURL, QByteArrayLiteral("file:///a")},
                                 {CommonPasteboardType::png, QByteArrayLiteral("png")},
                                 {CommonPasteboardType::string, QByteArrayLiteral("a")}});
    const std::optional<PasteboardItem> first = firstNonFileURLPasteboardItem(mixed);
    ASSERT_TRUE(first);
    // The entries' order decides: the png comes before the string, and the result holds that one
    // type, not everything after the file address.
    EXPECT_EQ(first->types(), QStringList{CommonPasteboardType::png});
    EXPECT_EQ(pasteboardItemWithAllData(mixed).types(),
              (QStringList{CommonPasteboardType::fileURL, CommonPasteboardType::png, CommonPasteboardType::string}));
    // An item without data entries gives a pasteboard item without types, not a failure.
    EXPECT_TRUE(pasteboardItemWithAllData(makeItem(CommonPasteboardType::text, u"x"_qs)).types().isEmpty());

    // The PDF stands second, so it must be found by its type and not by its place.
    PasteItem *pdf = makeItem(CommonPasteboardType::pdf, QString(),
                              {{CommonPasteboardType::png, QByteArrayLiteral("png")},
                               {CommonPasteboardType::pdf, QByteArrayLiteral("%PDF")}});
    EXPECT_EQ(getPDFData(pdf), QByteArrayLiteral("%PDF"));
    EXPECT_FALSE(getPDFData(mixed));
}

TEST_F(PasteItemAccessorsTest, SharingPrefersTheLinkThenTheFileThenTheData)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"shared.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file stays empty; it only has to exist for a bookmark to be made.
    file.close();

    PasteItem *link = makeItem(CommonPasteboardType::url, u"https://example.com"_qs);
    link->saveURL(QUrl(u"https://example.com"_qs));
    EXPECT_EQ(std::get<QUrl>(sharingItem(link)), QUrl(u"https://example.com"_qs));

    PasteItem *fileItem = makeItem(CommonPasteboardType::fileURL, u"shared.txt"_qs,
                                   {{CommonPasteboardType::fileURL, QUrl::fromLocalFile(path).toEncoded()}});
    // The bookmark is what the file address is resolved from. The data entry alone does not do it,
    // as the last item of this test shows.
    fileItem->setFileUrlData(FileBookmark::create(QUrl::fromLocalFile(path))->data());
    EXPECT_EQ(resolveFileURL(fileItem), QUrl::fromLocalFile(path));
    EXPECT_EQ(std::get<QUrl>(sharingItem(fileItem)), QUrl::fromLocalFile(path));

    // Another file put at the path is still given.
    QFile::remove(path);
    // The temporary QFile closes at the end of the statement and leaves a new, empty file. The
    // bookmark is stale now, but it still leads to the path.
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    EXPECT_EQ(resolveFileURL(fileItem), QUrl::fromLocalFile(path));

    QFile::remove(path);
    // A bookmark whose file is gone throws, and sharing passes the error on and does not fall back
    // to the data. Callers of either function have to be ready for it.
    EXPECT_THROW(resolveFileURL(fileItem), FileBookmarkError);
    EXPECT_THROW(sharingItem(fileItem), FileBookmarkError);
    // Bookmark data that cannot be read ends in the same error as a missing file.
    fileItem->setFileUrlData(QByteArrayLiteral("{not json"));
    EXPECT_THROW(resolveFileURL(fileItem), FileBookmarkError);

    PasteItem *onlyFileEntries = makeItem(CommonPasteboardType::fileURL, u"x"_qs,
                                          {{CommonPasteboardType::fileURL, QByteArrayLiteral("file:///x")}});
    // No bookmark data is not an error: there is simply no address, and sharing then hands out the
    // stored entries.
    EXPECT_EQ(resolveFileURL(onlyFileEntries), std::nullopt);
    EXPECT_EQ(std::get<PasteboardItem>(sharingItem(onlyFileEntries)).types(),
              QStringList{CommonPasteboardType::fileURL});
}

TEST_F(PasteItemAccessorsTest, ContentFromAnotherDeviceShowsTheRemoteDeviceIcon)
{
    PasteItem *remote = makeItem(CommonPasteboardType::text, u"x"_qs);
    // The application record that stands for another device is enough to get an icon; the item
    // needs nothing else.
    remote->setApp(Application::getOrCreateRemoteDeviceApp(context));
    const std::optional<QImage> icon = sourceApplicationIcon(remote);
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->isNull());

    auto *app = new Application(context);
    app->setBundleID(u"org.example.Editor"_qs);
    PasteItem *local = makeItem(CommonPasteboardType::text, u"x"_qs);
    local->setApp(app);
    // An application known only by its bundle ID has no icon here, and the same goes for an item
    // without any application. Both give nothing, not an empty image.
    EXPECT_FALSE(sourceApplicationIcon(local));
    EXPECT_FALSE(sourceApplicationIcon(makeItem(CommonPasteboardType::text, u"x"_qs)));
}

TEST_F(PasteItemAccessorsTest, ImagesAreEncodedAsTheirKind)
{
    // The sides differ, so a swapped width and height would show in the size check.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray png = *pngData(image);
    PasteItem *jpeg = makeItem(CommonPasteboardType::image, QString(), {{CommonPasteboardType::png, png}});
    // The stored entry is a PNG, but the secondary type asks for JPEG, so the image has to be
    // encoded anew.
    jpeg->setSecondaryUniformType(CommonPasteboardType::jpeg);
    ASSERT_TRUE(getImage(jpeg));
    EXPECT_EQ(getImage(jpeg)->size(), QSize(4, 3));
    // The bytes ff d8 open every JPEG file.
    EXPECT_TRUE(getImageData(jpeg)->startsWith("\xff\xd8"));

    PasteItem *other = makeItem(CommonPasteboardType::image, QString(), {{CommonPasteboardType::png, png}});
    // Without a secondary type the result is a PNG, known by its signature.
    EXPECT_TRUE(getImageData(other)->startsWith("\x89PNG"));
    // Bytes that cannot be decoded give no data; they are not passed through as they are.
    EXPECT_FALSE(getImageData(makeItem(CommonPasteboardType::image, QString(),
                                       {{CommonPasteboardType::png, QByteArrayLiteral("not an image")}})));
}

} // namespace
