#pragma once
// The rows of the item list: the ids of the shown items in order, with the fields a cell paints read lazily,
// only for the rows that are painted, and kept in a bounded cache. New id lists are applied as the smallest
// insert, remove or move the two lists differ by, so the view keeps its selection and scroll position.
#include "TavrelinKit/ObjectIDList.h"

#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AttributedString;
class ManagedObjectContext;

// The stored bytes of an item that take a while to decode; they are decoded off the main thread.
struct PasteItemPendingContent
{
    QByteArray thumbnailData;
    QByteArray rtfData;
    // The source application's icon, decoded once per application (iconKey).
    QString iconKey;
    QByteArray iconData;
    QString iconResource; // a bundled image instead of iconData

    bool isEmpty() const
    {
        return thumbnailData.isEmpty() && rtfData.isEmpty() && iconData.isEmpty() && iconResource.isEmpty();
    }
};

// What a cell shows of one item.
struct PasteItemFields
{
    QString title;       // null when the item has none
    QString text;        // the start of the item's text; null when it has none
    QDateTime timestamp; // invalid when absent
    QImage thumbnail;    // scaled to fit the cell; null when the item has none or it is not decoded yet
    bool hasNoContent = false;
    QString baseUniformType;
    std::optional<QColor> color; // the colour of a colour item
    QString linkText;            // a link's address (a file link's path); empty without a link
    // The start of the stored rich text; null without one or while it is decoded.
    std::shared_ptr<const AttributedString> richText;
    QImage appIcon; // the source application's icon; null without one or while it is decoded
    bool hasThumbnail = false;
    bool hasRichText = false;
    bool hasAppIcon = false;
    // Bytes still to be decoded; empty once the fields are complete.
    PasteItemPendingContent pending;

    // Whether content that the item has is still being decoded.
    bool isContentPending() const
    {
        return (hasThumbnail && thumbnail.isNull()) || (hasRichText && !richText) || (hasAppIcon && appIcon.isNull());
    }
};

class PasteItemModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        ObjectIDRole = Qt::UserRole + 1,
        FieldsRole,
    };
    // Reads one item's fields; none when the item is gone.
    using Loader = std::function<std::optional<PasteItemFields>(const ObjectID &id)>;

    // How much of a text a cell can show at most (the lines of a large grid tile).
    static constexpr int textPreviewLength = 1200;

    explicit PasteItemModel(Loader loader, QObject *parent = nullptr);
    ~PasteItemModel() override;

    // Decodes pending bytes into the fields (thumbnail scaled to fit thumbnailSize). Safe on any thread.
    static void decode(PasteItemFields &fields, QSize thumbnailSize);

    // Reads items from a context (the view context): the fields, and the bytes the model decodes in the
    // background (thumbnails scaled to the model's thumbnail size; thumbnailSize is kept for callers). The
    // objects it reads are turned back into faults, so scrolling through a long list does not keep every item's
    // content in memory.
    static Loader contextLoader(ManagedObjectContext *context, QSize thumbnailSize);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Rows can be dragged out of the list.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    ObjectIDList objectIDs() const { return m_ids; }
    ObjectID objectID(int row) const;
    // -1 when the id is not shown.
    int row(const ObjectID &id) const;
    // The fields of a row, read through the cache.
    std::optional<PasteItemFields> fields(int row) const;

    // Applies a new ordered id list; rows of updatedIDs are read again.
    void setObjectIDs(const ObjectIDList &ids, const ObjectIDList &updatedIDs = {});
    // Forgets the cached fields of these ids and repaints their rows.
    void invalidate(const ObjectIDList &ids);

    // Bound of the cache, in kilobytes of cached text and thumbnails (each entry costs at least one).
    void setCacheCapacity(qsizetype kilobytes) { m_cache.setMaxCost(kilobytes); }
    qsizetype cachedCount() const { return m_cache.count(); }

    // Bytes are decoded in the background, and a row repaints when its content is ready; with synchronous
    // decoding (tests) the fields come back complete.
    void setSynchronousDecoding(bool synchronous) { m_synchronousDecoding = synchronous; }
    bool isDecoding() const { return !m_decoding.isEmpty(); }
    // Waits for the decoding under way and applies its results.
    void waitForDecoding();
    void setThumbnailSize(QSize size) { m_thumbnailSize = size; }

private:
    void rebuildRowIndex() const;
    void dropRowIndex();
    void startDecoding(const ObjectID &id, PasteItemFields &fields) const;
    void finishDecoding(const ObjectID &id, quint64 generation, const PasteItemFields &decoded);

    Loader m_loader;
    ObjectIDList m_ids;
    // The rows in the order of their ids, made only when a lookup misses the head of the list (a million rows
    // take 4 MB here, far less than a hash).
    mutable std::vector<qint32> m_rowIndex;
    mutable bool m_rowIndexValid = false;
    mutable QCache<ObjectID, PasteItemFields> m_cache;
    // Icons already decoded, by application.
    mutable QHash<QString, QImage> m_icons;
    // The decoding under way, by id; a result whose generation is not the id's latest is dropped.
    mutable QHash<ObjectID, quint64> m_decoding;
    mutable quint64 m_decodeGeneration = 0;
    mutable QThreadPool m_decoder;
    QSize m_thumbnailSize{360, 240};
    bool m_synchronousDecoding = false;
};

Q_DECLARE_METATYPE(PasteItemFields)
