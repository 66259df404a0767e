// Save Image and Edit Image of the item list over a real store: the proposed file name, the bytes written and
// their errors; the markup editor's result in the stored item, and what Cancel, a changed selection and a
// deleted item leave.
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/MarkupEditorDialog.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItemData.h"
#include "UtilityKit/ImageUtilities.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// Each test seeds image items, builds the item list on them and triggers a command on the selected
// row, then plays the user's part on the dialog that the list has opened. A save is read back from
// disk; an edit is read back from the store, with stored() copying the item's state before and
// after. Seeding must come before the list, and settle() before a look at the store. The last test
// drives a MarkupEditorDialog alone.
struct ImageSeed
{
    QString title;
    // Decides both how picture() is encoded and the type the bytes are stored under. Types other
    // than JPEG get PNG bytes, so {} is an untitled PNG item.
    QString secondaryType = CommonPasteboardType::png;
};

class ItemListImageTest : public ItemListFixture
{
protected:
    // The list goes first, while the fixture it works on still stands. Then windows that a test
    // left open are closed, and settle() lets the work this causes run before the base class tears
    // down.
    void TearDown() override
    {
        list.reset();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        settle();
        ItemListFixture::TearDown();
    }

    static QImage picture()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x60, 0xc0));
        return image;
    }

    // Image items, the last one newest (first in the list), with the list on them and the newest selected.
    QList<ObjectID> seedImages(const QList<ImageSeed> &seeds)
    {
        QList<ObjectID> ids;
        runTask([&](ManagedObjectContext *context) {
            for (const ImageSeed &seed : seeds) {
                // ids grows by one per seed, so the dates run at(1), at(2) and so on. With two
                // seeds ids.at(1) is therefore row 0 of the list and ids.at(0) is row 1.
                PasteItem *item = makeItem(context, QString(), at(int(ids.size()) + 1));
                const bool jpeg = seed.secondaryType == CommonPasteboardType::jpeg;
                const QByteArray bytes = *(jpeg ? jpegData(picture()) : pngData(picture()));
                item->setBaseUniformType(CommonPasteboardType::image);
                item->setSecondaryUniformType(seed.secondaryType);
                item->setTitle(seed.title);
                // Thumbnail, checksum and stored data all come from the same bytes, so an edit has
                // to change all three to keep them in step.
                item->setThumbnailImage(bytes);
                item->setChecksum(Checksum::getSHA1Hash(bytes));
                auto *data = new PasteItemData(context);
                data->savePasteboardData({{seed.secondaryType, bytes}});
                item->setItemData(data);
                context->save();
                // Read after the save, so the id names a stored item that stored() can find from
                // another context.
                ids.append(item->objectID());
            }
        });
        settle();
        list = makeItemList();
        select(*list, {0});
        return ids;
    }

    struct Stored
    {
        QList<PasteItemDataStruct> entries;
        QByteArray thumbnail;
        QString checksum;
        // True by default, so a snapshot nobody filled cannot pass for the false that the
        // rectangle test expects.
        bool synced = true;
    };
    // The id must name an item that still exists, which is why the deletion test asks only for the
    // survivor.
    Stored stored(const ObjectID &id)
    {
        Stored result;
        performAndWait(store(), [&](ManagedObjectContext *context) {
            auto *item = context->existingObject<PasteItem>(id);
            result = {item->itemData()->getPasteItemDataArray(), item->thumbnailImage(), item->checksum(),
                      item->synced()};
        });
        return result;
    }

    // Null when the list has no such dialog or the window is of another class, so tests assert it
    // before use.
    QFileDialog *savePanel() { return qobject_cast<QFileDialog *>(list->saveImagePanel()); }
    MarkupEditorDialog *editor() { return qobject_cast<MarkupEditorDialog *>(list->editImageWindowController()); }

    std::unique_ptr<PasteItemViewController> list;
};

struct NameCase
{
    const char *name;
    ImageSeed seed;
    const char *proposed;
};

class SaveImageNameTest : public ItemListImageTest, public ::testing::WithParamInterface<NameCase>
{
};

TEST_P(SaveImageNameTest, theSavePanelProposesTheImageFileName)
{
    // One-digit hour, minute and second show the zero padding: 9:05:07 has to come out as 09.05.07
    // in the untitled case.
    clock.setNow(QDateTime(QDate(2026, 12, 18), QTime(9, 5, 7), QTimeZone::systemTimeZone()));
    seedImages({GetParam().seed});

    list->onSaveImage();

    ASSERT_TRUE(savePanel());
    ASSERT_FALSE(savePanel()->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(savePanel()->selectedFiles().first()).fileName(), QString::fromLatin1(GetParam().proposed));
}

INSTANTIATE_TEST_SUITE_P(
    Items, SaveImageNameTest,
    ::testing::Values(NameCase{"untitledPng", {}, "2026-12-18 09.05.07.png"},
                      NameCase{"titledJpeg", {QStringLiteral("Logo"), CommonPasteboardType::jpeg}, "Logo.jpeg"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ItemListImageTest, theBytesFollowTheItemsTypeWhateverTheExtension)
{
    seedImages({{QStringLiteral("Logo"), CommonPasteboardType::jpeg}});
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Logo.png"));
    list->onSaveImage();
    ASSERT_TRUE(savePanel());

    Q_EMIT savePanel()->fileSelected(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // JPEG data starts with FF D8 FF, while PNG data starts with 89, so three bytes settle which
    // format was written.
    EXPECT_TRUE(file.readAll().startsWith("\xff\xd8\xff")) << "JPEG bytes";
}

TEST_F(ItemListImageTest, aPlaceThatCannotBeWrittenShowsTheError)
{
    seedImages({{}});
    // Not writable whoever runs the test: the "folder" is a regular file.
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    list->onSaveImage();
    ASSERT_TRUE(savePanel());

    Q_EMIT savePanel()->fileSelected(blocker.fileName() + QStringLiteral("/image.png"));

    QMessageBox *alert = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("save-image-failed"))
            alert = qobject_cast<QMessageBox *>(window);
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->informativeText().isEmpty());
}

TEST_F(ItemListImageTest, aRectangleDoneChangesTheImageThumbnailAndChecksum)
{
    const ObjectID id = seedImages({{}}).first();
    const Stored before = stored(id);
    list->onEditImage();
    ASSERT_TRUE(editor());
    editor()->setTool(MarkupEditorDialog::Tool::rectangle);
    // Covers x 10 to 40 and y 10 to 30. The two pixels read below follow from it: (10, 20) is on
    // the left edge, (30, 40) is ten pixels under the bottom edge.
    editor()->drawShape(MarkupEditorDialog::Tool::rectangle, QRectF(10, 10, 30, 20));

    editor()->findChild<QPushButton *>(QStringLiteral("done"))->click();
    settle();

    const Stored after = stored(id);
    ASSERT_EQ(after.entries.size(), 1);
    EXPECT_EQ(after.entries.first().type, CommonPasteboardType::png);
    EXPECT_NE(after.entries.first().data, before.entries.first().data);
    EXPECT_EQ(after.checksum, Checksum::getSHA1Hash(after.entries.first().data));
    EXPECT_NE(after.thumbnail, before.thumbnail);
    EXPECT_FALSE(after.synced);
    QImage image;
    ASSERT_TRUE(image.loadFromData(after.entries.first().data));
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(image.pixelColor(10, 20).red(), 0xff) << "the rectangle's left edge in the markup colour";
    EXPECT_EQ(image.pixelColor(30, 40), QColor(0x20, 0x60, 0xc0)) << "outside it the picture is as it was";
}

TEST_F(ItemListImageTest, cancelChangesNothing)
{
    const ObjectID id = seedImages({{}}).first();
    const Stored before = stored(id);
    list->onEditImage();
    ASSERT_TRUE(editor());
    editor()->drawShape(MarkupEditorDialog::Tool::ellipse, QRectF(5, 5, 20, 20));

    editor()->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    settle();

    const Stored after = stored(id);
    EXPECT_EQ(after.entries, before.entries);
    EXPECT_EQ(after.thumbnail, before.thumbnail);
    EXPECT_EQ(after.checksum, before.checksum);
}

TEST_F(ItemListImageTest, theResultGoesToTheEditedItemEvenWhenTheSelectionMoved)
{
    const QList<ObjectID> ids = seedImages({{}, {QStringLiteral("newest")}});
    const Stored other = stored(ids.at(0));
    list->onEditImage(); // the newest, first in the list
    ASSERT_TRUE(editor());
    select(*list, {1});
    // The new size marks the item that received the result: 32 by 24 for the edited one, while the
    // other keeps its entries.
    editor()->crop(QRectF(0, 0, 32, 24));

    editor()->findChild<QPushButton *>(QStringLiteral("done"))->click();
    settle();

    QImage edited;
    ASSERT_TRUE(edited.loadFromData(stored(ids.at(1)).entries.first().data));
    EXPECT_EQ(edited.size(), QSize(32, 24));
    EXPECT_EQ(stored(ids.at(0)).entries, other.entries);
}

TEST_F(ItemListImageTest, anItemDeletedBeforeDoneGetsNoResultAndNoOtherItemDoes)
{
    const QList<ObjectID> ids = seedImages({{}, {}});
    const Stored other = stored(ids.at(0));
    list->onEditImage();
    ASSERT_TRUE(editor());
    runTask([&](ManagedObjectContext *context) {
        context->deleteObject(context->existingObject(ids.at(1)));
        context->save();
    });
    // Lets the list take in the deletion while the editor is open. From here the other item is the
    // only row, the one a result sent by row or selection would reach.
    settle();
    editor()->drawShape(MarkupEditorDialog::Tool::rectangle, QRectF(10, 10, 30, 20));

    editor()->findChild<QPushButton *>(QStringLiteral("done"))->click();
    settle();

    EXPECT_EQ(stored(ids.at(0)).entries, other.entries);
    EXPECT_FALSE(viewContext()->hasChanges());
}

TEST(MarkupEditor, undoTakesBackEachEditAndJpegItemsGetJpegBytes)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    MarkupEditorDialog editor(image, true);
    EXPECT_FALSE(editor.canUndo());

    editor.drawPath({QPointF(2, 2), QPointF(20, 20)});
    editor.crop(QRectF(0, 0, 20, 10));
    editor.drawText(QPointF(2, 8), QStringLiteral("Hi"));
    EXPECT_EQ(editor.image().size(), QSize(20, 10));
    // The two steps take back the text and then the crop, so the size returns to 40 by 30. The
    // stroke from (2, 2) to (20, 20) remains and passes through (10, 10).
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.image().size(), QSize(40, 30));
    EXPECT_NE(editor.image().pixelColor(10, 10), QColor(Qt::white)) << "the pen stroke stays";
    editor.undo();
    EXPECT_FALSE(editor.canUndo());
    // Converted to the source's format, so the comparison is about pixels and not about the format
    // the editor works in.
    EXPECT_EQ(editor.image().convertToFormat(QImage::Format_RGB32), image);

    EXPECT_EQ(editor.resultType(), CommonPasteboardType::jpeg);
    EXPECT_TRUE(editor.resultData().startsWith("\xff\xd8\xff"));
}

} // namespace
