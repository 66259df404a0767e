/*
 * Feeds a table with one list's items and prepares what its columns are sorted by. The live query
 * reports changes as snapshots; apply turns them into row signals and drops cached values that
 * went stale. Cells reach the view through data and row, which reads an item when it is first
 * needed. Sort values take another path: loadSortValues reads them for all rows on a background
 * context and swaps them in on the main queue, while sortValues fills single gaps from the model's
 * own context. The background task itself changes none of the model's members, so the caches have
 * no lock.
 */
#include "App/Panel/DatabaseItemModel.h"

#include "App/Lists/PasteItem+Predicate.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/FetchedResultsController.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <numeric>
#include <thread>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("DatabaseView"));
    return logger;
}

// Rows whose cells were read stay cached up to this many; the rest are read again when shown.
constexpr qsizetype maximumCachedRows = 4000;
// Sort keys of a long table are made on this many threads at most.
constexpr int maximumKeyThreads = 4;
// Fewer texts than this are not worth a second thread.
constexpr qsizetype textsPerKeyThread = 5000;

// The collation keys of the fetched texts (the first value of each row), in their order.
std::vector<QCollatorSortKey> sortKeys(const QList<FetchedProperties> &rows)
{
    // One thread per 5000 texts, within the limits: 12,000 rows give 2, 50,000 give 4 if the
    // machine has that many, and an empty table still gives 1.
    const int threads = int(std::clamp<qsizetype>(
        rows.size() / textsPerKeyThread, 1, std::min(maximumKeyThreads, std::max(1, QThread::idealThreadCount()))));
    // QCollatorSortKey has no default constructor, so optionals hold the places until the threads
    // fill them. No two threads write the same element and the vector does not grow, hence no
    // lock.
    std::vector<std::optional<QCollatorSortKey>> keys(size_t(rows.size()));
    auto makeKeys = [&](qsizetype from, qsizetype to) {
        // A collator of its own: QCollator sets itself up lazily, which is not safe to share.
        const QCollator collator = DatabaseItemModel::textCollator();
        for (qsizetype i = from; i < to; ++i)
            keys[size_t(i)].emplace(collator.sortKey(rows.at(i).values.at(0).toString()));
    };
    // Rounded up so that no row is left over: 10,001 rows on 2 threads give a share of 5001, and
    // the ranges are 0 to 5001 and 5001 to 10,001.
    const qsizetype share = (rows.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(makeKeys, std::min(rows.size(), t * share), std::min(rows.size(), (t + 1) * share));
    makeKeys(0, std::min(rows.size(), share));
    for (std::thread &helper : helpers)
        helper.join();
    std::vector<QCollatorSortKey> result;
    result.reserve(keys.size());
    for (std::optional<QCollatorSortKey> &key : keys)
        result.push_back(std::move(*key));
    return result;
}

// For each key its place among the distinct keys: equal keys share a rank, so a sort by rank keeps the rows
// of equal texts in the order they had, either way round.
std::vector<int> denseRanks(const std::vector<QCollatorSortKey> &keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Keys b, a, b give the order 1, 0, 2 and the ranks 1, 0, 1. std::sort may swap equal keys,
    // which does no harm because they get the same rank.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    std::vector<int> ranks(keys.size());
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0)
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    return ranks;
}

} // namespace

FetchRequest DatabaseItemModel::itemsRequest(const PasteList *list)
{
    FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.setPredicate(createPredicate(list, QString()));
    request.setSortDescriptors({SortDescriptor{QStringLiteral("timestamp"), false}});
    return request;
}

DatabaseItemModel::DatabaseItemModel(ManagedObjectContext *context, PasteList *list, QObject *parent)
    : QAbstractTableModel(parent), m_context(context), m_list(list)
{
    m_controller = std::make_unique<FetchedResultsController>(itemsRequest(list), context);
    connect(m_controller.get(), &FetchedResultsController::didChangeContent, this,
            [this](const FetchedResultsSnapshot &snapshot) { apply(snapshot); });
}

// Defined here, where FetchedResultsController is a complete type; the header only declares it,
// and the unique_ptr needs the full type to delete it.
DatabaseItemModel::~DatabaseItemModel() = default;

void DatabaseItemModel::performFetch()
{
    m_controller->performFetch();
}

int DatabaseItemModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int DatabaseItemModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// Keys compare meaningfully only when their collators are set up alike, so the background read and
// sortValues both get theirs here. With numeric mode "item 9" sorts before "Item 10".
QCollator DatabaseItemModel::textCollator()
{
    // The C locale compares code units, which knows neither case nor numbers.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

qint64 DatabaseItemModel::graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    // toNextBoundary gives -1 past the end. The letter e with a combining accent, followed by an
    // x, has boundaries at 2 and 3, which makes a count of 2.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void DatabaseItemModel::apply(const FetchedResultsSnapshot &snapshot)
{
    const ObjectIDList &next = snapshot.itemIdentifiers;
    // Done before any row signal, because those can make the view and the sorting proxy read rows
    // again, and they must not find old values. An id that changes during a background read is
    // noted as well, since the task may have read it before the change.
    for (const ObjectID &id : snapshot.reloadedItemIdentifiers) {
        m_rows.remove(id);
        m_sortValues.remove(id);
        if (m_loadingSortValues)
            m_changedWhileLoading.insert(id);
    }
    const QSet<ObjectID> kept(next.begin(), next.end());

    // Gone rows leave from the bottom up, in runs.
    for (int end = int(m_ids.size()) - 1; end >= 0;) {
        if (kept.contains(m_ids.at(end))) {
            --end;
            continue;
        }
        int first = end;
        while (first > 0 && !kept.contains(m_ids.at(first - 1)))
            --first;
        // Removing from the bottom keeps the positions still to be checked valid. Qt asks that the
        // rows change only between the begin and end calls, which the proxy relies on for its
        // mapping.
        beginRemoveRows(QModelIndex(), first, end);
        for (int i = first; i <= end; ++i) {
            m_rows.remove(m_ids.at(i));
            m_sortValues.remove(m_ids.at(i));
        }
        m_ids.remove(first, end - first + 1);
        endRemoveRows();
        end = first - 1;
    }

    // New rows come in where they belong; a row whose place changed (a copy made it newest) moves there.
    QSet<ObjectID> present(m_ids.begin(), m_ids.end());
    // Brings m_ids to the order of next from the top, so that rows before i are final. From A, B,
    // C to D, C, A: B has already gone, D is inserted at 0, C moves from 2 to 1, and A is then in
    // place.
    for (int i = 0; i < next.size(); ++i) {
        if (i < m_ids.size() && m_ids.at(i) == next.at(i))
            continue;
        const ObjectID &id = next.at(i);
        if (present.contains(id)) {
            // The search can start at i because earlier rows are settled. Row i itself was just
            // found to differ, so from is greater than i and the row moves up, in front of the one
            // now at i.
            const int from = int(m_ids.indexOf(id, i));
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
            m_ids.move(from, i);
            endMoveRows();
            continue;
        }
        int count = 1;
        while (i + count < next.size() && !present.contains(next.at(i + count)))
            ++count;
        beginInsertRows(QModelIndex(), i, i + count - 1);
        m_ids.insert(i, count, ObjectID());
        for (int k = 0; k < count; ++k) {
            m_ids[i + k] = next.at(i + k);
            present.insert(next.at(i + k));
        }
        endInsertRows();
        i += count - 1;
    }

    // Comes last, when the row numbers are final. An id that is no longer listed is passed over.
    for (const ObjectID &id : snapshot.reloadedItemIdentifiers) {
        const int at = int(m_ids.indexOf(id));
        if (at >= 0)
            Q_EMIT dataChanged(index(at, 0), index(at, columnCount_ - 1));
    }
}

// The reference points into m_rows and holds only until a later call clears the cache or adds to
// it, so use it before asking for another row.
const DatabaseItemModel::Row &DatabaseItemModel::row(int index) const
{
    const ObjectID id = m_ids.at(index);
    auto found = m_rows.constFind(id);
    if (found != m_rows.constEnd())
        return *found;
    if (m_rows.size() >= maximumCachedRows)
        m_rows.clear();
    Row row;
    PasteItem *item = m_context ? m_context->existingObject<PasteItem>(id) : nullptr;
    if (item) {
        row.text = item->getPlainText();
        row.shownText = row.text.left(shownTextLength);
        row.timestamp = item->timestamp();
        row.length = graphemeCount(item->text());
    } else {
        row.gone = true;
    }
    return *m_rows.insert(id, row);
}

QString DatabaseItemModel::plainText(int index) const
{
    if (index < 0 || index >= m_ids.size())
        return QString();
    return row(index).text;
}

QVariant DatabaseItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return QVariant();
    if (role == ObjectIDRole)
        return QVariant::fromValue(m_ids.at(index.row()));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const Row &values = row(index.row());
    switch (index.column()) {
    case textColumn:
        return role == Qt::ToolTipRole ? values.text : values.shownText;
    case timestampColumn:
        return values.timestamp.isValid() ? values.timestamp.toUTC().toString(Qt::ISODate) : QString();
    case textLengthColumn:
        return role == Qt::DisplayRole ? QVariant(QLocale().toString(values.length)) : QVariant();
    default:
        return QVariant();
    }
}

QVariant DatabaseItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case textColumn:
        //% "Text"
        return qtTrId("common.text");
    case timestampColumn:
        //% "Timestamp"
        return qtTrId("common.timestamp");
    case textLengthColumn:
        //% "Text Length"
        return qtTrId("common.text-length");
    default:
        return QVariant();
    }
}

void DatabaseItemModel::loadSortValues(std::function<void()> done)
{
    if (m_sortValuesLoaded) {
        if (done)
            done();
        return;
    }
    if (done)
        m_sortValuesWaiting.append(std::move(done));
    // A caller that comes while a read is under way has just been queued, and is served by that
    // read.
    if (m_loadingSortValues || !m_context)
        return;
    m_loadingSortValues = true;
    const quint64 generation = ++m_generation;
    QPointer<DatabaseItemModel> self(this);
    const FetchRequest request = itemsRequest(m_list);
    m_context->persistenceController()->performBackgroundTask(
        [self, generation, request](ManagedObjectContext *context) {
            auto values = std::make_shared<QHash<ObjectID, std::shared_ptr<SortValues>>>();
            std::optional<QString> failure;
            try {
                // Only the start of each text and its length, which the store keeps apart from the items' large
                // values, in no particular order: reading whole items would cost seconds.
                FetchRequest unordered = request;
                unordered.setSortDescriptors({});
                const QList<FetchedProperties> rows =
                    context->fetchProperties(unordered, {PropertyToFetch{QStringLiteral("text"), sortedTextLength},
                                                         PropertyToFetch{QStringLiteral("textLength")}});
                const std::vector<QCollatorSortKey> keys = sortKeys(rows);
                const std::vector<int> ranks = denseRanks(keys);
                values->reserve(rows.size());
                for (qsizetype i = 0; i < rows.size(); ++i)
                    values->insert(rows.at(i).objectID,
                                   std::make_shared<SortValues>(SortValues{
                                       keys[size_t(i)], rows.at(i).values.at(1).toLongLong(), ranks[size_t(i)]}));
            } catch (const StoreError &error) {
                failure = error.message();
            }
            MainQueue::async([self, generation, values, failure] {
                if (!self || self->m_generation != generation)
                    return;
                self->m_loadingSortValues = false;
                const QSet<ObjectID> changed = std::exchange(self->m_changedWhileLoading, {});
                if (failure) {
                    log().error("Could not read the sort values: %1", *failure);
                } else {
                    // Values read since (a changed text) are newer than the task's, and those of items that
                    // changed meanwhile are read again when needed.
                    for (const ObjectID &id : changed)
                        values->remove(id);
                    // Values read one by one carry no rank; if one of them is merged in for a
                    // listed row, DatabaseSortModel compares keys for the whole text sort.
                    for (auto it = self->m_sortValues.cbegin(); it != self->m_sortValues.cend(); ++it)
                        values->insert(it.key(), it.value());
                    self->m_sortValues = std::move(*values);
                    self->m_sortValuesLoaded = true;
                }
                // Runs after a failed read too: m_sortValuesLoaded is then still false, so a
                // waiting sort gets missing values row by row from sortValues, and the next
                // request tries again. The list is emptied first, so a callback may ask for
                // another load.
                const QList<std::function<void()>> waiting = std::exchange(self->m_sortValuesWaiting, {});
                for (const auto &callback : waiting)
                    callback();
            });
        });
}

// Values sit behind shared pointers so that a reference stays good when the hash grows: lessThan
// holds one row's values while it fetches the other's.
const DatabaseItemModel::SortValues &DatabaseItemModel::sortValues(int index) const
{
    const ObjectID id = m_ids.value(index);
    auto found = m_sortValues.constFind(id);
    if (found != m_sortValues.constEnd())
        return **found;
    static const QCollator collator = textCollator();
    PasteItem *item = m_context ? m_context->existingObject<PasteItem>(id) : nullptr;
    const QString text = item ? item->text() : QString();
    // A rank has meaning only among texts ranked together, so a single read stores -1. A missing
    // item sorts as an empty text of length 0.
    auto values = std::make_shared<SortValues>(
        SortValues{collator.sortKey(text.left(sortedTextLength)), item ? item->textLength() : 0, -1});
    return **m_sortValues.insert(id, values);
}
