#pragma once
// The rows of the item list: the ids of the shown items in order, with the fields a cell paints read lazily,
// only for the rows that are painted, and kept in a bounded cache. New id lists are applied as the smallest
// insert, remove or move the two lists differ by, so the view keeps its selection and scroll position.
#include "TavrelinKit/ObjectID.h"

#include <QAbstractListModel>
#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <functional>
#include <optional>

class ManagedObjectContext;

// What a cell shows of one item.
struct PasteItemFields
{
    QString title;       // null when the item has none
    QString text;        // the start of the item's text; null when it has none
    QDateTime timestamp; // invalid when absent
    QImage thumbnail;    // scaled to fit the cell; null when the item has none
    bool hasNoContent = false;
    QString baseUniformType;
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

    // How much of a text a cell can show at most (two lines of a wide panel).
    static constexpr int textPreviewLength = 600;

    explicit PasteItemModel(Loader loader, QObject *parent = nullptr);

    // Reads items from a context (the view context), scaling thumbnails to fit thumbnailSize. The objects it
    // reads are turned back into faults, so scrolling through a long list does not keep every item's content
    // in memory.
    static Loader contextLoader(ManagedObjectContext *context, QSize thumbnailSize);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    QList<ObjectID> objectIDs() const { return m_ids; }
    ObjectID objectID(int row) const;
    // -1 when the id is not shown.
    int row(const ObjectID &id) const;
    // The fields of a row, read through the cache.
    std::optional<PasteItemFields> fields(int row) const;

    // Applies a new ordered id list; rows of updatedIDs are read again.
    void setObjectIDs(const QList<ObjectID> &ids, const QList<ObjectID> &updatedIDs = {});
    // Forgets the cached fields of these ids and repaints their rows.
    void invalidate(const QList<ObjectID> &ids);

    // Bound of the cache, in kilobytes of cached text and thumbnails (each entry costs at least one).
    void setCacheCapacity(qsizetype kilobytes) { m_cache.setMaxCost(kilobytes); }
    qsizetype cachedCount() const { return m_cache.count(); }

private:
    void rebuildRowIndex() const;

    Loader m_loader;
    QList<ObjectID> m_ids;
    mutable QHash<ObjectID, int> m_rowIndex;
    mutable bool m_rowIndexValid = false;
    mutable QCache<ObjectID, PasteItemFields> m_cache;
};

Q_DECLARE_METATYPE(PasteItemFields)
