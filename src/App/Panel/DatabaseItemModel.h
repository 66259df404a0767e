#pragma once
// The rows of the list table: the ids of one list's items (every item of the All list), newest first, kept in
// step with the store by a live query. A row's cells are read only when shown; the values the table sorts by
// are read for every row at once, off the main thread, the first time a column needs them.
#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/ObjectID.h"

#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class FetchedResultsController;
struct FetchedResultsSnapshot;
class ManagedObjectContext;
class PasteList;

class DatabaseItemModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        textColumn,
        timestampColumn,
        textLengthColumn,
        columnCount_
    };
    enum Role
    {
        ObjectIDRole = Qt::UserRole + 1,
    };
    // A cell shows at most this much of a text; the tooltip and the export have all of it.
    static constexpr int shownTextLength = 2000;
    // Texts are compared by their start; two texts that agree this far keep their timestamp order.
    static constexpr int sortedTextLength = 256;

    // What a row sorts by. The text's rank orders the texts read together in one go (equal texts share it), so a
    // whole sort compares numbers; a row read on its own has none (-1) and is compared by its key.
    struct SortValues
    {
        QCollatorSortKey textKey;
        qint64 textLength = 0;
        int textRank = -1;
    };

    // list: none shows the All list.
    DatabaseItemModel(ManagedObjectContext *context, PasteList *list, QObject *parent = nullptr);
    ~DatabaseItemModel() override;

    // The list's items, newest first.
    static FetchRequest itemsRequest(const PasteList *list);

    ManagedObjectContext *context() const { return m_context; }
    // Fetches now and follows the store from then on. Throws StoreError.
    void performFetch();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    ObjectID objectID(int row) const { return m_ids.value(row); }
    const QList<ObjectID> &objectIDs() const { return m_ids; }
    // The item's plain text, whole; empty for an item without one or gone.
    QString plainText(int row) const;

    // Whether the sort values of every row are there.
    bool hasSortValues() const { return m_sortValuesLoaded; }
    // Reads the sort values of every row on a task context; done runs on the main thread once they are there
    // (at once when they already are). A failed read leaves them missing and is logged.
    void loadSortValues(std::function<void()> done);
    // The sort values of a row; one not read yet (an item that came in since) is read now.
    const SortValues &sortValues(int row) const;

    // The collator the Text column sorts with: numbers by value, case ignored.
    static QCollator textCollator();
    // The number of user-perceived characters.
    static qint64 graphemeCount(const QString &text);

private:
    struct Row
    {
        QString shownText;
        QString text;
        QDateTime timestamp;
        qint64 length = 0;
        bool gone = false;
    };
    void apply(const FetchedResultsSnapshot &snapshot);
    const Row &row(int index) const;

    ManagedObjectContext *m_context = nullptr;
    PasteList *m_list = nullptr;
    std::unique_ptr<FetchedResultsController> m_controller;
    QList<ObjectID> m_ids;
    mutable QHash<ObjectID, Row> m_rows;
    mutable QHash<ObjectID, std::shared_ptr<SortValues>> m_sortValues;
    bool m_sortValuesLoaded = false;
    bool m_loadingSortValues = false;
    QSet<ObjectID> m_changedWhileLoading;
    QList<std::function<void()>> m_sortValuesWaiting;
    quint64 m_generation = 0;
};
