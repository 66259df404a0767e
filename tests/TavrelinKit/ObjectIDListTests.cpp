// The compact list of one entity's ids: it gives back the ids it was given, in order, whether it holds them in four
// bytes or, after a row id beyond 32 bits, in eight, and lists that hold the same ids differently are equal.
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/ObjectIDList.h"

#include <gtest/gtest.h>

namespace {
const EntityDescription &items()
{
    return *ManagedObjectModel::shared().entity(QStringLiteral("PasteItem"));
}

ObjectID item(qint64 row)
{
    return ObjectID(items(), row);
}

constexpr qint64 beyond32Bits = (qint64(1) << 32) + 7;

struct ListCase
{
    const char *name;
    QList<qint64> rows; // 0 stands for a null id
    bool wide;
};
} // namespace

TEST(ObjectIDList, GivesBackTheIdsItWasGivenHoweverItHoldsThem)
{
    const ListCase cases[] = {
        {"empty", {}, false},
        {"32-bit rows", {5, 1, 0xffffffffLL, 3}, false},
        {"a null id among them", {5, 0, 3}, false},
        {"a row beyond 32 bits after narrow ones", {5, 1, beyond32Bits, 3}, true},
        {"a row beyond 32 bits first", {beyond32Bits, 2}, true},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ObjectID> ids;
        for (qint64 row : c.rows)
            ids.append(row > 0 ? item(row) : ObjectID());
        const ObjectIDList list(ids);
        EXPECT_EQ(list.isWide(), c.wide);
        ASSERT_EQ(list.size(), ids.size());
        EXPECT_EQ(list.toList(), ids);
        QList<ObjectID> iterated(list.begin(), list.end());
        EXPECT_EQ(iterated, ids);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(list.at(i), ids.at(i));
            EXPECT_EQ(list.indexOf(ids.at(i)), ids.indexOf(ids.at(i)));
        }
        EXPECT_EQ(list.value(ids.size()), ObjectID());
        EXPECT_EQ(list.mid(1).toList(), ids.mid(1));
        ObjectIDList shortened = list;
        shortened.truncate(1);
        EXPECT_EQ(shortened.toList(), ids.mid(0, 1));
        // The copy shared the ids until it changed; the original is whole.
        EXPECT_EQ(list.toList(), ids);
    }
}

TEST(ObjectIDList, FindsOnlyIdsOfItsEntityAndItsRows)
{
    const ObjectIDList list{item(4), item(9), item(4)};
    const EntityDescription &lists = *ManagedObjectModel::shared().entity(QStringLiteral("PasteList"));
    EXPECT_EQ(list.indexOf(item(4)), 0);
    EXPECT_EQ(list.indexOf(item(4), 1), 2);
    EXPECT_EQ(list.indexOf(item(9), 2), -1);
    EXPECT_EQ(list.indexOf(ObjectID(lists, 4)), -1);
    EXPECT_EQ(list.indexOf(item(beyond32Bits)), -1);
    EXPECT_EQ(list.indexOf(ObjectID()), -1);
    EXPECT_FALSE(list.contains(item(5)));
}

TEST(ObjectIDList, ListsOfTheSameIdsAreEqualHoweverTheyHoldThem)
{
    ObjectIDList narrow(items());
    ObjectIDList wide(items());
    wide.appendRowID(beyond32Bits);
    for (qint64 row : {3, 2, 1}) {
        narrow.appendRowID(row);
        wide.appendRowID(row);
    }
    wide.remove(0);
    ASSERT_TRUE(wide.isWide());
    ASSERT_FALSE(narrow.isWide());
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(wide, narrow);

    ObjectIDList other = narrow;
    other.remove(1);
    other.appendRowID(2);
    EXPECT_FALSE(other == narrow);
    const EntityDescription &lists = *ManagedObjectModel::shared().entity(QStringLiteral("PasteList"));
    ObjectIDList ofLists(lists);
    for (qint64 row : {3, 2, 1})
        ofLists.appendRowID(row);
    EXPECT_FALSE(ofLists == narrow);
    // Empty lists are equal whatever entity they were made for.
    EXPECT_EQ(ObjectIDList(lists), ObjectIDList());
}
