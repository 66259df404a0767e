// The item model decodes thumbnails, rich text and icons in the background: a row first comes without them,
// then is reported changed with them; a result that an invalidation overtook is dropped.
#include "App/Panel/PasteItemModel.h"
#include "TavrelinKit/AttributedString.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/RtfWriter.h"

#include <QBuffer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

ObjectID itemID(qint64 row)
{
    return ObjectID(*ManagedObjectModel::shared().entity(QStringLiteral("PasteItem")), row);
}

QByteArray png(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every item has a thumbnail, rich text and the icon of one application; the thumbnail's colour is set per read.
struct Loader
{
    std::shared_ptr<QColor> color = std::make_shared<QColor>(Qt::red);
    PasteItemModel::Loader loader() const
    {
        return [color = color](const ObjectID &) -> std::optional<PasteItemFields> {
            PasteItemFields fields;
            fields.pending.thumbnailData = png(QSize(800, 400), *color);
            fields.hasThumbnail = true;
            fields.pending.rtfData = RtfWriter::write(AttributedString(QStringLiteral("rich")));
            fields.hasRichText = true;
            fields.pending.iconKey = QStringLiteral("org.example.App");
            fields.pending.iconData = png(QSize(256, 256), Qt::blue);
            fields.hasAppIcon = true;
            return fields;
        };
    }
};

TEST(PasteItemModelDecoding, ARowComesFirstWithoutItsContentThenChangesWithIt)
{
    Loader loader;
    PasteItemModel model(loader.loader());
    model.setThumbnailSize(QSize(200, 200));
    model.setObjectIDs({itemID(1), itemID(2)});
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    const PasteItemFields first = *model.fields(0);
    EXPECT_TRUE(first.isContentPending());
    EXPECT_TRUE(first.thumbnail.isNull());
    EXPECT_FALSE(first.richText);

    model.waitForDecoding();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 0);
    const PasteItemFields decoded = *model.fields(0);
    EXPECT_FALSE(decoded.isContentPending());
    EXPECT_EQ(decoded.thumbnail.size(), QSize(200, 100));
    ASSERT_TRUE(decoded.richText);
    EXPECT_EQ(decoded.richText->text(), QStringLiteral("rich"));
    EXPECT_EQ(decoded.appIcon.size(), QSize(64, 64));

    // The application's icon is decoded once: the next row of that application has it at once.
    const PasteItemFields second = *model.fields(1);
    EXPECT_FALSE(second.appIcon.isNull());
    EXPECT_TRUE(second.thumbnail.isNull());
}

TEST(PasteItemModelDecoding, AResultOvertakenByAnInvalidationIsDropped)
{
    Loader loader;
    PasteItemModel model(loader.loader());
    model.setObjectIDs({itemID(1)});
    model.fields(0);
    // The item changes while its first decoding runs: only the decoding of the new content counts.
    *loader.color = Qt::green;
    model.invalidate({itemID(1)});
    model.fields(0);
    model.waitForDecoding();
    const PasteItemFields decoded = *model.fields(0);
    ASSERT_FALSE(decoded.thumbnail.isNull());
    EXPECT_EQ(decoded.thumbnail.pixelColor(0, 0), QColor(Qt::green));
}

TEST(PasteItemModelDecoding, UnreadableBytesLeaveNoContentPending)
{
    PasteItemModel model([](const ObjectID &) -> std::optional<PasteItemFields> {
        PasteItemFields fields;
        fields.pending.thumbnailData = QByteArray("not an image");
        fields.hasThumbnail = true;
        fields.pending.rtfData = QByteArray("not rtf");
        fields.hasRichText = true;
        fields.text = QStringLiteral("text");
        return fields;
    });
    model.setSynchronousDecoding(true);
    model.setObjectIDs({itemID(1)});
    const PasteItemFields fields = *model.fields(0);
    EXPECT_FALSE(fields.isContentPending());
    EXPECT_FALSE(fields.hasThumbnail);
    EXPECT_FALSE(fields.hasRichText);
    EXPECT_EQ(fields.text, QStringLiteral("text"));
}

} // namespace
