// The item list's rows: ids applied as the smallest change, fields read only for the rows asked for and kept
// in a bounded cache.
#include "App/Panel/PasteItemModel.h"
#include "TavrelinKit/ManagedObjectModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

ObjectID itemID(qint64 row)
{
    return ObjectID(*ManagedObjectModel::shared().entity(QStringLiteral("PasteItem")), row);
}

QList<ObjectID> ids(std::initializer_list<int> rows)
{
    QList<ObjectID> list;
    for (int row : rows)
        list.append(itemID(row));
    return list;
}

// Loads a field set whose text names the id, counting every read.
struct CountingLoader
{
    // Shared so that the lambda's copy and the test count in the same place; a plain int would be
    // copied into the lambda and the test would go on reading 0.
    std::shared_ptr<int> loads = std::make_shared<int>(0);
    QString payload;
    // The payload is copied into the lambda here, so a test has to set it before calling loader();
    // a later change does not reach the rows' text.
    PasteItemModel::Loader loader()
    {
        return [loads = loads, payload = payload](const ObjectID &id) -> std::optional<PasteItemFields> {
            ++*loads;
            PasteItemFields fields;
            fields.text = QString::number(id.rowID()) + payload;
            return fields;
        };
    }
};

struct DiffCase
{
    const char *name;
    QList<ObjectID> before;
    QList<ObjectID> after;
    const char *expected; // the change the view is told of
};

class PasteItemModelDiffTest : public testing::TestWithParam<DiffCase>
{
};

TEST_P(PasteItemModelDiffTest, AppliesTheSmallestChange)
{
    const DiffCase &c = GetParam();
    CountingLoader counting;
    PasteItemModel model(counting.loader());
    // Checks the model's consistency while the changes are sent. In Warning mode a violation is
    // logged and does not fail the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setObjectIDs(c.before);

    // Made after the first list is set, so that the rows inserted for it are not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setObjectIDs(c.after);

    // Gathered by kind, not in the order sent. In "insert 1-2; remove 1-2" both ranges name rows 1
    // and 2, which fits only if the old rows went before the new ones came.
    QStringList changes;
    for (const auto &args : inserted)
        changes.append(QStringLiteral("insert %1-%2").arg(args.at(1).toInt()).arg(args.at(2).toInt()));
    for (const auto &args : removed)
        changes.append(QStringLiteral("remove %1-%2").arg(args.at(1).toInt()).arg(args.at(2).toInt()));
    // Argument 4 is the row before which the moved one is put, counted before the move: from {1,
    // 2, 3, 4} to {2, 3, 1, 4} item 1 ends at row 2, but the text reads "move 0 to 3".
    for (const auto &args : moved)
        changes.append(QStringLiteral("move %1 to %2").arg(args.at(1).toInt()).arg(args.at(4).toInt()));
    if (!reset.isEmpty())
        changes.append(QStringLiteral("reset"));
    EXPECT_EQ(changes.join(u"; ").toStdString(), c.expected);
    EXPECT_EQ(model.objectIDs(), c.after);
    for (int row = 0; row < c.after.size(); ++row)
        EXPECT_EQ(model.row(c.after.at(row)), row);
    // None of the lists holds this id. The falling list has 2^32 + 999999 at row 1000, which a
    // lookup by the lower 32 bits alone would take for it.
    EXPECT_EQ(model.row(itemID(999999)), -1);
}

QList<ObjectID> range(int from, int count)
{
    QList<ObjectID> list;
    for (int i = 0; i < count; ++i)
        list.append(itemID(from + i));
    return list;
}

// Newest first, as results come: row ids falling. Past 32 bits they hold one whose lower half is the absent id the
// test looks for.
QList<ObjectID> falling(qint64 from, int count)
{
    QList<ObjectID> list;
    for (int i = 0; i < count; ++i)
        list.append(itemID(from - i));
    return list;
}

// Two replaced rows are told as an insert and a remove, a replaced result of 3000 rows as a reset.
// A long list that keeps its first 200 rows is not reset: growing to 5000 inserts rows 200 to 4999
// in one step.
INSTANTIATE_TEST_SUITE_P(
    Diffs, PasteItemModelDiffTest,
    testing::Values(DiffCase{"NewItemOnTop", ids({1, 2, 3}), ids({4, 1, 2, 3}), "insert 0-0"},
                    DiffCase{"ItemDeleted", ids({1, 2, 3, 4}), ids({1, 2, 4}), "remove 2-2"},
                    DiffCase{"RefreshedItemToTop", ids({1, 2, 3, 4, 5}), ids({4, 1, 2, 3, 5}), "move 3 to 0"},
                    DiffCase{"ItemMovedDown", ids({1, 2, 3, 4}), ids({2, 3, 1, 4}), "move 0 to 3"},
                    DiffCase{"BlockReplaced", ids({1, 2, 3, 4}), ids({1, 7, 8, 4}), "insert 1-2; remove 1-2"},
                    DiffCase{"Unchanged", ids({1, 2}), ids({1, 2}), ""},
                    DiffCase{"FromEmpty", {}, ids({1, 2}), "insert 0-1"},
                    DiffCase{"LargeSearchResultReplaced", range(1, 3000), range(5000, 2), "reset"},
                    DiffCase{"RestOfALongResultAfterItsFirstPage", range(1, 200), range(1, 5000), "insert 200-4999"},
                    DiffCase{"LongResultCutToAFirstPage", range(1, 5000), range(1, 200), "remove 200-4999"},
                    DiffCase{"LongResultNewestFirstWithRowsBeyond32Bits", range(1, 10),
                             falling((qint64(1) << 32) + 1000999, 3000), "reset"}),
    [](const testing::TestParamInfo<DiffCase> &info) { return std::string(info.param.name); });

TEST(PasteItemModel, FindsRowsPastTheHeadAgainAfterEachNewList)
{
    CountingLoader counting;
    PasteItemModel model(counting.loader());
    model.setObjectIDs(range(1, 5000));
    EXPECT_EQ(model.row(itemID(4500)), 4499);
    // Another long list, whose rows hold other ids than the last one's at the same places.
    model.setObjectIDs(falling(9000, 6000));
    // Id 9000 - i stands at row i, so 4500 has moved on by one row since the last list, 3001 is
    // the last at 5999, and 3000 lies just past the end.
    EXPECT_EQ(model.row(itemID(4500)), 4500);
    EXPECT_EQ(model.row(itemID(3001)), 5999);
    EXPECT_EQ(model.row(itemID(3000)), -1);
    // Cut to a first page and grown again: the rows past the head are found in the grown list.
    model.setObjectIDs(falling(9000, 200));
    EXPECT_EQ(model.row(itemID(4500)), -1);
    model.setObjectIDs(falling(9000, 6000));
    EXPECT_EQ(model.row(itemID(5000)), 4000);
}

TEST(PasteItemModel, ReadsOnlyTheRowsAskedForAndOnlyOnce)
{
    CountingLoader counting;
    PasteItemModel model(counting.loader());
    model.setObjectIDs(range(1, 10000));
    EXPECT_EQ(*counting.loads, 0);
    EXPECT_EQ(model.fields(5)->text, u"6");
    // Row 5 holds id 6, and its display text comes from the fields cached by the call above, so
    // both reads cost one load.
    EXPECT_EQ(model.index(5).data(Qt::DisplayRole).toString(), u"6");
    EXPECT_EQ(*counting.loads, 1);
}

TEST(PasteItemModel, KeepsTheCacheWithinItsBound)
{
    CountingLoader counting;
    counting.payload = QString(2048, u'x'); // about 5 kilobytes an entry
    PasteItemModel model(counting.loader());
    model.setCacheCapacity(100);
    model.setObjectIDs(range(1, 500));
    for (int row = 0; row < 500; ++row)
        ASSERT_TRUE(model.fields(row));
    // The bound goes by size, not by number of entries: about 5 kilobytes each against a capacity
    // of 100 leaves room for 20.
    EXPECT_LE(model.cachedCount(), 20);
    // The most recent rows are still cached, the first ones were read again.
    const int loads = *counting.loads;
    model.fields(499);
    EXPECT_EQ(*counting.loads, loads);
    model.fields(0);
    EXPECT_EQ(*counting.loads, loads + 1);
}

TEST(PasteItemModel, ReadsUpdatedItemsAgainAndRepaintsTheirRows)
{
    CountingLoader counting;
    PasteItemModel model(counting.loader());
    model.setObjectIDs(ids({1, 2, 3}));
    model.fields(1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The second list names the items whose content changed. The ids stay the same, so no row
    // comes or goes; row 1 is reported changed and its cached fields no longer count.
    model.setObjectIDs(ids({1, 2, 3}), ids({2}));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
    model.fields(1);
    EXPECT_EQ(*counting.loads, 2);
}

TEST(PasteItemModel, AGoneItemHasNoFields)
{
    // An empty result from the loader is passed on by fields(), and the role turns it into an
    // invalid variant.
    PasteItemModel model([](const ObjectID &) { return std::nullopt; });
    model.setObjectIDs(ids({1}));
    EXPECT_FALSE(model.fields(0));
    EXPECT_FALSE(model.index(0).data(PasteItemModel::FieldsRole).isValid());
}

} // namespace
