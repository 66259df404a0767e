// Dragging items out of the item list and content into it: the item-id payload read strictly, what a drag
// offers for text and image items (and with the plain-text keys held), image files written only when asked
// for, and drops from other programs stored as copies in the application in front.
#include "App/Core/UniversalPasteboard.h"
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/PasteItemDrag.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "support/FakeWorkspace.h"

#include <QBuffer>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace PasteItemDrag;

// Adds a fake workspace, whose application in front the tests choose, and a folder for the image
// files to the item list fixture.
class PasteItemDragTest : public ItemListFixture
{
protected:
    void SetUp() override
    {
        ItemListFixture::SetUp();
        auto fake = std::make_unique<FakeWorkspace>();
        // Ownership moves to the platform on the next line; the pointer stays for the tests to set
        // the application in front.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
    }

    // Encodes a small one-coloured image in the given format, so that the stored bytes are a real
    // file of that type and can be decoded again.
    static QByteArray imageBytes(const char *format, QColor color = Qt::red)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    // Stores one item made of these (type, bytes) entries, as a copy of them would, and answers it.
    PasteItem *storeItem(const QList<PasteItemDataStruct> &entries)
    {
        QStringList types;
        for (const PasteItemDataStruct &entry : entries)
            types.append(entry.type);
        // The entries are wrapped in a list of one, so all the types belong to a single pasteboard
        // item and give a single stored item.
        const UniversalPasteboard snapshot(types, {entries}, {std::nullopt});
        ObjectID id;
        runTask([&](ManagedObjectContext *context) {
            const UniversalPasteboard::CreatedItems created = snapshot.createPasteItems(nullptr, context);
            context->save();
            // The entries must lead to a new item, because the id is read from the first new one.
            // It is read after the save and handed out in place of the object, which belongs to
            // the task's context.
            id = created.newItems.value(0)->objectID();
        });
        // Lets the queued work that follows the save run before the view context is asked for the
        // item.
        settle();
        return viewContext()->existingObject<PasteItem>(id);
    }

    // Reads the store and not the list, so a test can tell what was saved apart from what is
    // shown.
    QStringList storedTexts()
    {
        QStringList texts;
        for (PasteItem *item : viewContext()->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest()))
            texts.append(item->text());
        return texts;
    }

    // A fixed time, so that file names are known in advance and two drags can fall into the same
    // second.
    static QDateTime moment() { return QDateTime(QDate(2024, 5, 1), QTime(8, 30, 5)); }

    FakeWorkspace *workspace = nullptr;
    // Receives the files that drags write; it is removed with its contents when the fixture goes.
    QTemporaryDir folder;
};

// One item id per line, in the order of the items. Reading is strict so that each row has one
// accepted spelling, and writing the parsed ids must give a payload that parses to the same ids.
TEST(PasteItemDragPayload, readsOnlyTheExactFormOfStoredItemIDs)
{
    // No line break follows the last id: with one, the payload would end in an empty line and be
    // refused as a whole.
    const std::optional<QList<ObjectID>> parsed =
        parseItemPayload("tavrelin://pasteitem/PasteItem/7\ntavrelin://pasteitem/PasteItem/12");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2);
    EXPECT_EQ(parsed->at(0).rowID(), 7);
    EXPECT_EQ(parsed->at(1).rowID(), 12);
    EXPECT_EQ(parseItemPayload(itemPayload(*parsed)), parsed);

    // Each entry differs from an accepted payload in one respect, so a failure names the check
    // that is missing.
    const char *refused[] = {
        "",
        "tavrelin://pasteitem/PasteItem/7\n",          // an empty line
        "tavrelin://pasteitem/PasteItem/07",           // a second spelling of the row
        " tavrelin://pasteitem/PasteItem/7",           // spaces
        "tavrelin://PasteItem/PasteItem/7",            // a second spelling of the host
        "tavrelin://pastelist/PasteList/7",            // not an item
        "tavrelin://pasteitem/PasteItem/0",            // no row
        "tavrelin://pasteitem/PasteItem/7/8",          // more than an entity and a row
        "file://pasteitem/PasteItem/7",                // another scheme
        "tavrelin://pasteitem/PasteItem/7\nnot an id", // one bad line spoils the whole payload
    };
    for (const char *payload : refused)
        EXPECT_FALSE(parseItemPayload(payload)) << payload;
}

// The name is the moment with dots in the time, 08.30.05 for 8:30:05. JPEG keeps its own
// extension; TIFF and an unknown type get png.
TEST(PasteItemDragPayload, imageFilesAreNamedAfterTheMomentWithTheExtensionOfTheirType)
{
    const QDateTime moment(QDate(2024, 5, 1), QTime(8, 30, 5));
    const struct
    {
        QString type;
        QString name;
    } cases[] = {
        {CommonPasteboardType::jpeg, QStringLiteral("2024-05-01 08.30.05.jpeg")},
        {CommonPasteboardType::png, QStringLiteral("2024-05-01 08.30.05.png")},
        {CommonPasteboardType::tiff, QStringLiteral("2024-05-01 08.30.05.png")},
        {QString(), QStringLiteral("2024-05-01 08.30.05.png")},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(imageFileName(moment, entry.type), entry.name) << entry.type.toStdString();
}

// The second argument of ItemMimeData is the plain-text choice. Without it each stored type is
// offered, known ones under their MIME name and the private one under its own. With it only the
// plain text is left. The item ids are added in both cases, so the program still recognises its
// own drag.
TEST_F(PasteItemDragTest, aTextItemOffersEveryStoredTypeOrOnlyItsPlainText)
{
    PasteItem *item = storeItem({{CommonPasteboardType::html, "<b>bold</b> text"},
                                 {CommonPasteboardType::string, "bold text"},
                                 {QStringLiteral("org.example.private"), "private"}});
    ASSERT_TRUE(item);
    const QString payload = QString::fromUtf8(itemPayload({item->objectID()}));

    const ItemMimeData all({item}, false, moment(), folder.path());
    EXPECT_EQ(all.data(QStringLiteral("text/html")), "<b>bold</b> text");
    EXPECT_EQ(all.text(), QStringLiteral("bold text"));
    EXPECT_EQ(all.data(QStringLiteral("org.example.private")), "private");
    EXPECT_EQ(QString::fromUtf8(all.data(itemMimeType())), payload);
    // A text item offers no file, so a receiver that prefers URLs is not handed one.
    EXPECT_FALSE(all.hasUrls());

    const ItemMimeData plain({item}, true, moment(), folder.path());
    // The whole list is compared, order included, so any further format that slips into a
    // plain-text drag fails here.
    EXPECT_EQ(plain.formats(), (QStringList{QStringLiteral("text/plain"), itemMimeType()}));
    EXPECT_EQ(plain.text(), QStringLiteral("bold text"));
    EXPECT_EQ(itemMimeType(), QStringLiteral("application/x-tavrelin-item"));
}

TEST_F(PasteItemDragTest, anImageItemWritesItsFileOnlyWhenAskedAndEveryDragIntoAFolderOfItsOwn)
{
    // The magic bytes are the start of a file of that format. They show that the content, and not
    // just the extension, fits the type.
    const struct
    {
        QString type;
        const char *format;
        QString extension;
        QByteArray magic;
    } cases[] = {
        {CommonPasteboardType::jpeg, "JPEG", QStringLiteral(".jpeg"), QByteArray("\xFF\xD8\xFF")},
        {CommonPasteboardType::png, "PNG", QStringLiteral(".png"), QByteArray("\x89PNG")},
    };
    for (const auto &entry : cases) {
        PasteItem *item = storeItem({{entry.type, imageBytes(entry.format)}});
        // An item that did not count as an image would offer no file, and the checks below would
        // fail without saying why.
        ASSERT_TRUE(item && item->isBaseTypeConformToImage()) << entry.format;

        // Two drags in the same second.
        const ItemMimeData first({item}, false, moment(), folder.path());
        // The plain-text choice is on for this drag, and it must still offer the image file.
        const ItemMimeData second({item}, true, moment(), folder.path());
        EXPECT_TRUE(first.formats().contains(QStringLiteral("text/uri-list")));
        // Offering text/uri-list and listing the formats must not write anything yet; asking for
        // the URLs below is what writes.
        EXPECT_TRUE(first.writtenFiles().isEmpty()) << "written before a receiver asked";

        const QList<QUrl> firstUrls = first.urls();
        const QList<QUrl> secondUrls = second.urls();
        ASSERT_EQ(firstUrls.size(), 1);
        ASSERT_EQ(secondUrls.size(), 1);
        // A receiver may ask more than once in one drag. The answer has to stay the same, or each
        // question would leave another file behind.
        EXPECT_EQ(first.urls(), firstUrls) << "asked again, the same file";
        // Both drags have the same moment and so the same file name. The URLs can differ only in
        // the folder, which keeps the second drag from overwriting the first one's file.
        EXPECT_NE(firstUrls.first(), secondUrls.first());
        for (const QUrl &url : {firstUrls.first(), secondUrls.first()}) {
            const QFileInfo file(url.toLocalFile());
            EXPECT_EQ(file.fileName(), QStringLiteral("2024-05-01 08.30.05") + entry.extension);
            QFile read(file.filePath());
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            const QByteArray bytes = read.readAll();
            EXPECT_TRUE(bytes.startsWith(entry.magic)) << entry.format;
            // The start of the file may be right although the rest was cut off, so the image is
            // decoded as well.
            EXPECT_FALSE(QImage::fromData(bytes).isNull());
        }
        // The stored image travels as data too, with the item type.
        EXPECT_TRUE(first.hasImage() || first.hasFormat(QStringLiteral("image/png")) ||
                    first.hasFormat(QStringLiteral("image/jpeg")));
        EXPECT_TRUE(first.hasFormat(itemMimeType()));
    }
}

// Dropped MIME data is turned into pasteboard items, one for each file URL. The first item also
// takes the text and HTML, which belong to the drop as a whole.
TEST(PasteItemDragDrop, aDropReadsAsTheClipboardDoes)
{
    QMimeData mime;
    mime.setText(QStringLiteral("dropped text"));
    mime.setHtml(QStringLiteral("<i>dropped</i> text"));
    // The URI list has a line break of two characters after each entry; neither these nor an empty
    // last entry may show up in the result.
    mime.setData(QStringLiteral("text/uri-list"), "file:///tmp/a.txt\r\nfile:///tmp/b.txt\r\n");
    // This format and the two after it must all be left out: our own item ids, Qt's in-process
    // image format and the X11 list of targets.
    mime.setData(QStringLiteral("application/x-tavrelin-item"), "tavrelin://PasteItem/1");
    mime.setData(QStringLiteral("application/x-qt-image"), "in-process");
    mime.setData(QStringLiteral("TARGETS"), "meta");

    const QList<PasteboardItem> items = pasteboardItems(&mime);
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items.at(0).types().contains(CommonPasteboardType::string));
    EXPECT_TRUE(items.at(0).types().contains(CommonPasteboardType::html));
    EXPECT_EQ(items.at(0).string(CommonPasteboardType::string), QStringLiteral("dropped text"));
    EXPECT_EQ(items.at(0).data(CommonPasteboardType::fileURL), QByteArray("file:///tmp/a.txt"));
    // The second file's item has the URL as its one type, so the dropped text is not stored twice.
    EXPECT_EQ(items.at(1).types(), QStringList{CommonPasteboardType::fileURL});
    EXPECT_EQ(items.at(1).data(CommonPasteboardType::fileURL), QByteArray("file:///tmp/b.txt"));
    for (const PasteboardItem &item : items) {
        EXPECT_FALSE(item.hasType(itemType));
        for (const QString &type : item.types())
            EXPECT_FALSE(type.contains(QLatin1String("x-qt")) || type == QLatin1String("TARGETS"))
                << type.toStdString();
    }
}

TEST_F(PasteItemDragTest, aDropFromAnotherProgramIsStoredAsACopyInTheApplicationInFront)
{
    // An item already in the store gives the drop something to be sorted before, and the payload
    // below an id that really exists.
    seed({QStringLiteral("older")});
    auto list = makeItemList();
    // The drop is credited to whichever application is in front, so this has to be set before the
    // drop.
    workspace->setFrontmostApplication(
        RunningApplication{QStringLiteral("org.example.Source"), QStringLiteral("Source"), {}, {}, 42, {}});

    QMimeData mime;
    mime.setText(QStringLiteral("dragged in"));
    // A foreign program naming items is content, not a move of ours.
    mime.setData(itemMimeType(),
                 itemPayload(viewContext()->fetchObjectIDs(PasteItem::createAllItemsFetchRequest()).toList()));
    // Drops and waits until the store has taken it (or until done holds, for a drop that changes no row).
    auto drop = [&](const std::function<bool()> &done) {
        // The event only points to the MIME data, and the lambda captures it by reference, so a
        // later setText changes what the next drop carries.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        EXPECT_TRUE(list->validateDrop(&event));
        EXPECT_TRUE(list->acceptDrop(&event));
        // The fake clock moves the queued work on, while the short real sleep gives work outside
        // this thread time to finish. The sleeps add up to about 10 seconds (5000 times 2 ms)
        // before the wait gives up and the checks after it fail.
        for (int round = 0; round < 5000; ++round) {
            settle();
            // Makes the view context read its objects again, so that done does not judge by old
            // values such as an earlier copy count.
            viewContext()->refreshAllObjects();
            if (done())
                break;
            QThread::msleep(2);
        }
        settle();
    };
    auto findDropped = [&] {
        for (PasteItem *item : viewContext()->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest()))
            if (item->text() == QLatin1String("dragged in"))
                return item;
        // The cast gives this return the same type as the one above, which the lambda's deduced
        // return type requires.
        return static_cast<PasteItem *>(nullptr);
    };
    // Waits for the list and not just the store, because the next line checks the order shown,
    // newest first.
    drop([&] { return shownTexts(*list).size() == 2; });
    ASSERT_EQ(shownTexts(*list), (QStringList{QStringLiteral("dragged in"), QStringLiteral("older")}));
    PasteItem *dropped = findDropped();
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->app());
    EXPECT_EQ(dropped->app()->bundleID(), QStringLiteral("org.example.Source"));
    ASSERT_TRUE(dropped->itemData());
    // The payload with our own ids was in the drop, but must not be among the stored types.
    for (const PasteItemDataStruct &entry : dropped->itemData()->getPasteItemDataArray())
        EXPECT_NE(entry.type, itemType);
    // Kept as a number, because the object itself is refreshed during the next drop and would then
    // show the new count.
    const qint64 copies = dropped->copyCount();

    // The same content adds no row, so the wait looks at the copy count instead of the number of
    // items.
    drop([&] { return findDropped() && findDropped()->copyCount() > copies; });
    EXPECT_EQ(storedTexts().size(), 2) << "the same content again adds no item";
    EXPECT_EQ(findDropped()->copyCount(), copies + 1);

    // Nothing in front: the drop is taken and nothing is stored.
    workspace->setFrontmostApplication(std::nullopt);
    mime.setText(QStringLiteral("nobody in front"));
    // There is no change to wait for, so done holds at once. The drop must still be validated and
    // accepted, as the lambda checks, and the queued work has run before the store is counted.
    drop([] { return true; });
    EXPECT_EQ(storedTexts().size(), 2);
}

} // namespace
