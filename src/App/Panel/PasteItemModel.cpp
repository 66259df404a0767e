#include "App/Panel/PasteItemModel.h"

#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/StoreError.h"

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemView"));
    return logger;
}

// Above this many changed rows a reset is cheaper for the view than row-by-row signals.
constexpr qsizetype kResetThreshold = 2000;

qsizetype costOf(const PasteItemFields &fields)
{
    const qsizetype bytes = fields.text.size() * 2 + fields.title.size() * 2 + fields.thumbnail.sizeInBytes();
    return 1 + bytes / 1024;
}

} // namespace

PasteItemModel::PasteItemModel(Loader loader, QObject *parent) : QAbstractListModel(parent), m_loader(std::move(loader))
{
    m_cache.setMaxCost(16 * 1024);
}

PasteItemModel::Loader PasteItemModel::contextLoader(ManagedObjectContext *context, QSize thumbnailSize)
{
    return [context, thumbnailSize](const ObjectID &id) -> std::optional<PasteItemFields> {
        try {
            auto *item = dynamic_cast<PasteItem *>(context->object(id));
            if (!item || item->isDeleted())
                return std::nullopt;
            PasteItemFields fields;
            fields.title = item->getTitle();
            const QString text = item->text();
            if (!text.isNull())
                fields.text = text.left(textPreviewLength);
            fields.timestamp = item->timestamp();
            fields.baseUniformType = item->baseUniformType();
            const QByteArray thumbnail = item->thumbnailImage();
            if (!thumbnail.isEmpty()) {
                QImage image;
                if (image.loadFromData(thumbnail)) {
                    if (image.width() > thumbnailSize.width() || image.height() > thumbnailSize.height())
                        image = image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    fields.thumbnail = image;
                }
            }
            fields.hasNoContent = text.isNull() && item->fileUrlData().isEmpty() && item->urlData().isEmpty() &&
                                  item->rtfData().isEmpty() && thumbnail.isEmpty();
            if (!item->hasChanges())
                context->refreshObject(item, true);
            return fields;
        } catch (const StoreError &error) {
            log().error(u"Read paste item error: %1", error.localizedDescription());
            return std::nullopt;
        }
    };
}

int PasteItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant PasteItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    switch (role) {
    case ObjectIDRole:
        return QVariant::fromValue(m_ids.at(index.row()));
    case FieldsRole:
        if (auto item = fields(index.row()))
            return QVariant::fromValue(*item);
        return {};
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (auto item = fields(index.row()))
            return item->title.isEmpty() ? item->text : item->title;
        return {};
    default:
        return {};
    }
}

ObjectID PasteItemModel::objectID(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : ObjectID();
}

int PasteItemModel::row(const ObjectID &id) const
{
    if (!m_rowIndexValid)
        rebuildRowIndex();
    return m_rowIndex.value(id, -1);
}

void PasteItemModel::rebuildRowIndex() const
{
    m_rowIndex.clear();
    m_rowIndex.reserve(m_ids.size());
    for (int row = 0; row < m_ids.size(); ++row)
        m_rowIndex.insert(m_ids.at(row), row);
    m_rowIndexValid = true;
}

std::optional<PasteItemFields> PasteItemModel::fields(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return std::nullopt;
    const ObjectID &id = m_ids.at(row);
    if (const PasteItemFields *cached = m_cache.object(id))
        return *cached;
    std::optional<PasteItemFields> loaded = m_loader ? m_loader(id) : std::nullopt;
    if (loaded)
        m_cache.insert(id, new PasteItemFields(*loaded), costOf(*loaded));
    return loaded;
}

void PasteItemModel::setObjectIDs(const QList<ObjectID> &ids, const QList<ObjectID> &updatedIDs)
{
    const QList<ObjectID> old = m_ids;
    const qsizetype oldCount = old.size();
    const qsizetype newCount = ids.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && old.at(prefix) == ids.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           old.at(oldCount - 1 - suffix) == ids.at(newCount - 1 - suffix))
        ++suffix;
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    const int first = int(prefix);

    auto middleEquals = [&](qsizetype oldStart, qsizetype newStart, qsizetype length) {
        for (qsizetype i = 0; i < length; ++i) {
            if (old.at(oldStart + i) != ids.at(newStart + i))
                return false;
        }
        return true;
    };

    if (oldMiddle == 0 && newMiddle == 0) {
        // Same order: only updated rows change.
    } else if (oldMiddle == 0 && (newMiddle <= kResetThreshold || suffix == 0)) {
        // Rows added at the end (the rest of a long result after its first page) cost the view nothing
        // however many they are.
        beginInsertRows({}, first, int(prefix + newMiddle - 1));
        m_ids = ids;
        m_rowIndexValid = false;
        endInsertRows();
    } else if (newMiddle == 0 && (oldMiddle <= kResetThreshold || suffix == 0)) {
        beginRemoveRows({}, first, int(prefix + oldMiddle - 1));
        m_ids = ids;
        m_rowIndexValid = false;
        endRemoveRows();
    } else if (oldMiddle == newMiddle && oldMiddle > 1 && old.at(prefix + oldMiddle - 1) == ids.at(prefix) &&
               middleEquals(prefix, prefix + 1, oldMiddle - 1)) {
        // One item moved up (a refreshed item going to the top).
        const int from = int(prefix + oldMiddle - 1);
        beginMoveRows({}, from, from, {}, first);
        m_ids = ids;
        m_rowIndexValid = false;
        endMoveRows();
    } else if (oldMiddle == newMiddle && oldMiddle > 1 && old.at(prefix) == ids.at(prefix + newMiddle - 1) &&
               middleEquals(prefix + 1, prefix, oldMiddle - 1)) {
        // One item moved down.
        beginMoveRows({}, first, first, {}, int(prefix + oldMiddle));
        m_ids = ids;
        m_rowIndexValid = false;
        endMoveRows();
    } else if (oldMiddle + newMiddle <= kResetThreshold) {
        if (oldMiddle > 0) {
            beginRemoveRows({}, first, int(prefix + oldMiddle - 1));
            m_ids.remove(prefix, oldMiddle);
            m_rowIndexValid = false;
            endRemoveRows();
        }
        if (newMiddle > 0) {
            beginInsertRows({}, first, int(prefix + newMiddle - 1));
            m_ids = ids;
            m_rowIndexValid = false;
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_ids = ids;
        m_rowIndexValid = false;
        endResetModel();
    }
    if (!updatedIDs.isEmpty())
        invalidate(updatedIDs);
}

void PasteItemModel::invalidate(const QList<ObjectID> &ids)
{
    for (const ObjectID &id : ids) {
        m_cache.remove(id);
        const int at = row(id);
        if (at >= 0)
            Q_EMIT dataChanged(index(at), index(at));
    }
}
