/*
 * Feeds a list view with item rows, reading an item's fields only when its row is asked for. A
 * miss in fields() runs the loader, hands thumbnail, rich text and icon bytes to startDecoding,
 * and caches an entry that holds just the flags of what is still to come. A pool thread decodes a
 * copy and queues it back to the model's thread, where finishDecoding swaps the complete entry in
 * and signals the row. Caches, id list and generation numbers belong to that one thread, so the
 * members carry no lock. setObjectIDs turns a new order into row signals first and invalidates
 * changed items after, because rows are looked up in the new list.
 */
#include "App/Panel/PasteItemModel.h"

#include "App/Core/PasteItem+Accessors.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/AttributedString.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/StoreError.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemView"));
    return logger;
}

// Above this many changed rows a reset is cheaper for the view than row-by-row signals.
constexpr qsizetype kResetThreshold = 2000;
// Rows a lookup by id searches one by one before it asks the index.
constexpr qsizetype kRowLookupHead = 2000;

// Cost in kilobytes, rounded down, plus one so that even an empty entry counts against the cache's
// limit. A text of 1200 characters takes 2400 bytes and costs 1 + 2 = 3; a 360 by 240 thumbnail at
// 4 bytes a pixel takes 345600 bytes and costs 1 + 337 = 338. With the default limit of 8192,
// about 24 such thumbnails fit.
qsizetype costOf(const PasteItemFields &fields)
{
    qsizetype bytes = fields.text.size() * 2 + fields.title.size() * 2 + fields.thumbnail.sizeInBytes() +
                      fields.pending.thumbnailData.size() + fields.pending.rtfData.size();
    if (fields.richText)
        bytes +=
            fields.richText->length() * 2 + fields.richText->runs().size() * qsizetype(sizeof(AttributedString::Run));
    return 1 + bytes / 1024;
}

// Icons are painted 32 points square; twice that keeps them sharp on a dense screen.
constexpr QSize kIconSize(64, 64);
// Applications whose icons are kept decoded; there are seldom more than a few dozen.
constexpr qsizetype kIconCacheLimit = 256;

} // namespace

PasteItemModel::PasteItemModel(Loader loader, QObject *parent) : QAbstractListModel(parent), m_loader(std::move(loader))
{
    // Several screens of the largest cells; what scrolled away is read again when it comes back.
    m_cache.setMaxCost(8 * 1024);
    // At most two items are decoded at once; further jobs wait in the pool's queue.
    m_decoder.setMaxThreadCount(2);
}

PasteItemModel::~PasteItemModel()
{
    // Jobs not yet started are dropped and the running ones waited for here, while the object is
    // still whole, because a job posts its result to the model through its pointer.
    m_decoder.clear();
    m_decoder.waitForDone();
}

// The loader keeps the bare context pointer, so the context must outlive the model that holds the
// loader. A deleted item, an object of another type and a store error all give no fields; fields()
// caches nothing then, so the next request for the row asks the store again.
PasteItemModel::Loader PasteItemModel::contextLoader(ManagedObjectContext *context, QSize thumbnailSize)
{
    Q_UNUSED(thumbnailSize)
    return [context](const ObjectID &id) -> std::optional<PasteItemFields> {
        try {
            auto *item = dynamic_cast<PasteItem *>(context->object(id));
            if (!item || item->isDeleted())
                return std::nullopt;
            PasteItemFields fields;
            fields.title = item->getTitle();
            const QString text = item->text();
            // A null text stays null, which hasNoContent below tells apart from an empty one.
            if (!text.isNull())
                fields.text = text.left(textPreviewLength);
            fields.timestamp = item->timestamp();
            fields.baseUniformType = item->baseUniformType();
            fields.color = getColor(item);
            const QUrl url = item->getURL();
            if (!url.isEmpty())
                fields.linkText = url.isLocalFile() ? url.toLocalFile() : QString::fromUtf8(url.toEncoded());
            fields.pending.thumbnailData = item->thumbnailImage();
            fields.hasThumbnail = !fields.pending.thumbnailData.isEmpty();
            // A colour item's rich text is not handed on for decoding, so hasRichText stays false
            // for it even when the store has some.
            if (!fields.color) {
                fields.pending.rtfData = item->rtfData();
                fields.hasRichText = !fields.pending.rtfData.isEmpty();
            }
            if (const Application *app = item->app()) {
                fields.pending.iconKey = app->bundleID();
                fields.pending.iconData = app->icon();
                // The bundled picture stands in only when the remote clipboard's application has
                // no stored icon.
                if (fields.pending.iconData.isEmpty() && app->bundleID() == Application::RemoteClipboardType)
                    fields.pending.iconResource = QStringLiteral(":/icons/RemoteDeviceIcon.svg");
                fields.hasAppIcon = !fields.pending.iconData.isEmpty() || !fields.pending.iconResource.isEmpty();
            }
            // For an item without a colour hasRichText already tells whether rich text exists. For
            // a colour item it was left false above, so the stored bytes are asked directly.
            fields.hasNoContent = text.isNull() && item->fileUrlData().isEmpty() && item->urlData().isEmpty() &&
                                  !fields.hasThumbnail && !fields.hasRichText &&
                                  (fields.color || item->rtfData().isEmpty());
            // Comes after the last read of the item, since its content is let go here. An item
            // with unsaved changes is left as it is.
            if (!item->hasChanges())
                context->refreshObject(item, true);
            return fields;
        } catch (const StoreError &error) {
            log().error(u"Read paste item error: %1", error.localizedDescription());
            return std::nullopt;
        }
    };
}

// Works on the passed fields alone, which is what lets pool threads call it. The pending bytes are
// moved out first, so the fields come back with pending empty, iconKey included; callers that need
// the key must save it before. Bytes that can't be decoded clear their flag, otherwise
// isContentPending() would stay true for good.
void PasteItemModel::decode(PasteItemFields &fields, QSize thumbnailSize)
{
    PasteItemPendingContent pending = std::move(fields.pending);
    fields.pending = {};
    if (!pending.thumbnailData.isEmpty()) {
        QImage image;
        if (image.loadFromData(pending.thumbnailData)) {
            // Images are only ever shrunk, keeping their shape: 720 by 480 becomes 360 by 240 for
            // that target size, while 100 by 50 stays as it is.
            if (image.width() > thumbnailSize.width() || image.height() > thumbnailSize.height())
                image = image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            fields.thumbnail = image;
        } else {
            fields.hasThumbnail = false;
        }
    }
    if (!pending.rtfData.isEmpty()) {
        if (std::optional<AttributedString> text = RtfReader::read(pending.rtfData)) {
            // A cell shows a few lines: the start of a long text is all it lays out.
            fields.richText = std::make_shared<const AttributedString>(text->mid(0, textPreviewLength));
        } else {
            fields.hasRichText = false;
        }
    }
    if (!pending.iconData.isEmpty() || !pending.iconResource.isEmpty()) {
        QImage icon;
        if (!pending.iconData.isEmpty())
            icon.loadFromData(pending.iconData);
        else
            icon.load(pending.iconResource);
        if (!icon.isNull() && (icon.width() > kIconSize.width() || icon.height() > kIconSize.height()))
            icon = icon.scaled(kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fields.appIcon = icon;
        fields.hasAppIcon = !icon.isNull();
    }
}

// Completes the fields from the icon cache where it can, then decodes the rest, at once in
// synchronous mode or else on the pool. Called by fields() after a cache miss, before the entry is
// stored.
void PasteItemModel::startDecoding(const ObjectID &id, PasteItemFields &fields) const
{
    if (!fields.pending.iconKey.isEmpty()) {
        const auto icon = m_icons.constFind(fields.pending.iconKey);
        // A null image found here means that the application's icon failed to decode earlier; it
        // counts as a hit, so the same bytes are not tried again.
        if (icon != m_icons.constEnd()) {
            fields.appIcon = *icon;
            fields.hasAppIcon = !icon->isNull();
            fields.pending.iconData.clear();
            fields.pending.iconResource.clear();
        }
    }
    // isEmpty() ignores iconKey, so a key may be left over with no bytes to decode; the reset
    // drops it.
    if (fields.pending.isEmpty()) {
        fields.pending = {};
        return;
    }
    if (m_synchronousDecoding) {
        // decode() empties pending, so the key and the fact that an icon was decoded are noted
        // beforehand.
        const QString iconKey = fields.pending.iconKey;
        const bool decodesIcon = !fields.pending.iconData.isEmpty() || !fields.pending.iconResource.isEmpty();
        decode(fields, m_thumbnailSize);
        if (decodesIcon && !iconKey.isEmpty()) {
            // A full icon cache is emptied as a whole. Cached rows hold their own QImage, so they
            // keep their icons.
            if (m_icons.size() >= kIconCacheLimit)
                m_icons.clear();
            m_icons.insert(iconKey, fields.appIcon);
        }
        return;
    }
    // The entry can be evicted and read again while its job still runs. That job's result will
    // complete the new entry, so no second one is started.
    if (m_decoding.contains(id))
        return;
    const quint64 generation = ++m_decodeGeneration;
    m_decoding.insert(id, generation);
    // The job gets its own copy of the fields, bytes included, since the caller clears pending in
    // the original as soon as this returns.
    PasteItemFields work = fields;
    const QSize size = m_thumbnailSize;
    QPointer<PasteItemModel> self(const_cast<PasteItemModel *>(this));
    m_decoder.start([self, id, generation, work, size]() mutable {
        const QString iconKey = work.pending.iconKey;
        const bool decodesIcon = !work.pending.iconData.isEmpty() || !work.pending.iconResource.isEmpty();
        decode(work, size);
        // The key travels back only with a newly decoded icon; an empty key tells finishDecoding
        // that there is none to store.
        if (!decodesIcon)
            work.pending.iconKey.clear();
        else
            work.pending.iconKey = iconKey;
        // The queued call runs finishDecoding on the model's thread, the one that may touch the
        // caches and emit signals.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, id, generation, work] {
                    if (self)
                        self->finishDecoding(id, generation, work);
                },
                Qt::QueuedConnection);
    });
}

// Applies one job's result. If invalidate() removed job 7 and a new read started job 8 for the
// same id, result 7 finds 8 in m_decoding and is dropped, so old content can't overwrite new.
void PasteItemModel::finishDecoding(const ObjectID &id, quint64 generation, const PasteItemFields &decoded)
{
    const auto running = m_decoding.constFind(id);
    if (running == m_decoding.constEnd() || *running != generation)
        return;
    m_decoding.erase(running);
    // Stored before the row's entry is looked up, so the icon serves other rows even when this one
    // has left the cache.
    if (!decoded.pending.iconKey.isEmpty()) {
        if (m_icons.size() >= kIconCacheLimit)
            m_icons.clear();
        m_icons.insert(decoded.pending.iconKey, decoded.appIcon);
    }
    PasteItemFields *cached = m_cache.object(id);
    // The entry was evicted meanwhile. The result is dropped, and the row is read and decoded anew
    // when it is next asked for.
    if (!cached)
        return;
    PasteItemFields complete = decoded;
    complete.pending = {};
    // The insert deletes the flags-only entry, making the cached pointer invalid. The cost is
    // computed again because the thumbnail and rich text now count.
    m_cache.insert(id, new PasteItemFields(complete), costOf(complete));
    const int at = row(id);
    // The id may have left the list while its job ran; then the cache is updated without a signal.
    if (at >= 0)
        Q_EMIT dataChanged(index(at), index(at), {FieldsRole});
}

void PasteItemModel::waitForDecoding()
{
    // Finished jobs have only posted their results, so the posted events are delivered as well.
    // Call it on the model's thread.
    m_decoder.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

int PasteItemModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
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
        // Goes through fields(), so even a request for the plain title can load the item and start
        // its decoding.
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

// Searches the first 2000 rows one by one, then the sorted index for longer lists. With row ids
// 30, 10, 20 the index holds rows 1, 2, 0, and a search for 20 stops at its second entry and
// returns row 2.
int PasteItemModel::row(const ObjectID &id) const
{
    // Ids looked up are nearly always on screen or selected, near the head: found there without an index.
    const qsizetype head = std::min<qsizetype>(m_ids.size(), kRowLookupHead);
    for (qsizetype row = 0; row < head; ++row) {
        if (m_ids.at(row) == id)
            return int(row);
    }
    if (head == m_ids.size())
        return -1;
    // Every row holds an id of the list's one entity.
    if (id.isNull() || id.entityIndex() != m_ids.entityIndex())
        return -1;
    // The first lookup past the head after a list change pays for sorting the whole list; later
    // ones are binary searches.
    if (!m_rowIndexValid)
        rebuildRowIndex();
    const qint64 wanted = id.rowID();
    const auto found = std::lower_bound(m_rowIndex.cbegin(), m_rowIndex.cend(), wanted,
                                        [this](qint32 row, qint64 key) { return m_ids.rowIDAt(row) < key; });
    return found != m_rowIndex.cend() && m_ids.rowIDAt(*found) == wanted ? int(*found) : -1;
}

// Must follow each change of m_ids and come before the matching end call, since slots run by that
// call may look up rows.
void PasteItemModel::dropRowIndex()
{
    // The index of the rows replaced would otherwise stay allocated beside the new list until a lookup needs one.
    m_rowIndexValid = false;
    std::vector<qint32>().swap(m_rowIndex);
}

void PasteItemModel::rebuildRowIndex() const
{
    m_rowIndex.resize(size_t(m_ids.size()));
    for (qsizetype row = 0; row < m_ids.size(); ++row)
        m_rowIndex[size_t(row)] = qint32(row);
    // Ties keep the first row first, as a search from the top finds it.
    std::sort(m_rowIndex.begin(), m_rowIndex.end(), [this](qint32 a, qint32 b) {
        const qint64 idA = m_ids.rowIDAt(a);
        const qint64 idB = m_ids.rowIDAt(b);
        return idA != idB ? idA < idB : a < b;
    });
    m_rowIndexValid = true;
}

// Returns a copy, from the cache or freshly loaded. In background mode a first read usually has
// flags set but images and rich text still null; the row is signalled again once they are ready.
std::optional<PasteItemFields> PasteItemModel::fields(int row) const
{
    if (row < 0 || row >= m_ids.size())
        return std::nullopt;
    const ObjectID id = m_ids.at(row);
    if (const PasteItemFields *cached = m_cache.object(id))
        return *cached;
    std::optional<PasteItemFields> loaded = m_loader ? m_loader(id) : std::nullopt;
    if (loaded) {
        startDecoding(id, *loaded);
        // What is being decoded stays in the background's copy; the cached entry keeps only the flags.
        PasteItemFields entry = *loaded;
        entry.pending = {};
        // The cache owns the new entry and may evict others to make room. A job's result is queued
        // to this thread, so it can't arrive before the entry is stored.
        m_cache.insert(id, new PasteItemFields(entry), costOf(entry));
        loaded->pending = {};
    }
    return loaded;
}

// Finds the equal rows at both ends and signals just the middle that differs. Going from A B C D
// to A X D gives prefix 1, suffix 1, an old middle of 2 and a new one of 1: rows 1 to 2 are
// removed, then row 1 is inserted.
void PasteItemModel::setObjectIDs(const ObjectIDList &ids, const ObjectIDList &updatedIDs)
{
    // The shown ids are compared in place: a copy would keep them alive beside the new ones, and in place the
    // removal below changes them without a copy when the model is their only holder.
    const ObjectIDList &old = m_ids;
    // Both counts are taken now because old refers to m_ids itself and changes with it below.
    const qsizetype oldCount = old.size();
    const qsizetype newCount = ids.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && old.at(prefix) == ids.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // The suffix stops where the prefix ended, so repeated ids are not counted twice: A A against
    // A gives prefix 1 and suffix 0, hence one removed row.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           old.at(oldCount - 1 - suffix) == ids.at(newCount - 1 - suffix))
        ++suffix;
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    const int first = int(prefix);

    // Compares a run of old rows with a run of new ones at another offset, to recognise a block
    // shifted by one row.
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
        dropRowIndex();
        endInsertRows();
    } else if (newMiddle == 0 && (oldMiddle <= kResetThreshold || suffix == 0)) {
        beginRemoveRows({}, first, int(prefix + oldMiddle - 1));
        m_ids = ids;
        dropRowIndex();
        endRemoveRows();
    } else if (oldMiddle == newMiddle && oldMiddle > 1 && old.at(prefix + oldMiddle - 1) == ids.at(prefix) &&
               middleEquals(prefix, prefix + 1, oldMiddle - 1)) {
        // One item moved up (a refreshed item going to the top).
        const int from = int(prefix + oldMiddle - 1);
        // Going from A B C to C A B moves row 2 before row 0. A move is a single signal, so it has
        // no size limit.
        beginMoveRows({}, from, from, {}, first);
        m_ids = ids;
        dropRowIndex();
        endMoveRows();
    } else if (oldMiddle == newMiddle && oldMiddle > 1 && old.at(prefix) == ids.at(prefix + newMiddle - 1) &&
               middleEquals(prefix + 1, prefix, oldMiddle - 1)) {
        // One item moved down.
        beginMoveRows({}, first, first, {}, int(prefix + oldMiddle));
        m_ids = ids;
        dropRowIndex();
        endMoveRows();
    } else if (oldMiddle + newMiddle <= kResetThreshold) {
        // Done in two steps because the row count must match the signals after each one: first
        // only the equal ends remain, then the full new list is taken over.
        if (oldMiddle > 0) {
            beginRemoveRows({}, first, int(prefix + oldMiddle - 1));
            m_ids.remove(prefix, oldMiddle);
            dropRowIndex();
            endRemoveRows();
        }
        if (newMiddle > 0) {
            beginInsertRows({}, first, int(prefix + newMiddle - 1));
            m_ids = ids;
            dropRowIndex();
            endInsertRows();
        }
    } else {
        // For large changes, including more than 2000 rows inserted ahead of existing ones. Views
        // lose their selection on a reset, which is why the branches above are tried first.
        beginResetModel();
        m_ids = ids;
        dropRowIndex();
        endResetModel();
    }
    // Comes last so that the rows signalled are those of the new list.
    if (!updatedIDs.isEmpty())
        invalidate(updatedIDs);
}

// Both removals are needed: without the first the old fields would be served again, and without
// the second a running job could bring them back. Ids that are not shown are forgotten too, just
// without a signal.
void PasteItemModel::invalidate(const ObjectIDList &ids)
{
    for (const ObjectID &id : ids) {
        m_cache.remove(id);
        // Must precede the signal, since a slot that reads the row at once would otherwise find
        // the old job listed and start no new one.
        m_decoding.remove(id);
        const int at = row(id);
        if (at >= 0)
            Q_EMIT dataChanged(index(at), index(at));
    }
}

Qt::ItemFlags PasteItemModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // An invalid index, the empty area of the list, keeps the base flags and can't start a drag.
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}
