// Store housekeeping: the All list at launch, deleting every item, emptying the history, erasing the store,
// and a failed save reported to the caller.
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <QMap>
#include <QThread>
#include <QTimeZone>
#include <sqlite3.h>

namespace {
// Selects which call run() makes. A new value needs a case in the switch there, or run() would
// call nothing and report no completion.
enum class Operation
{
    DeleteAllItems,
    RemoveAllItems,
    EraseAllData,
};

// What state() reads back and the tests compare as a whole. Related rows are kept as counts, which
// is enough to show data left behind by a deleted item or an application lost with it.
struct StoreState
{
    // Keyed by text, so two items with the same text would count as one; seeded texts have to
    // differ.
    QMap<QString, bool> items; // text -> removedFromAll
    QStringList lists;
    qint64 itemData = 0;
    qint64 applications = 0;
    qint64 rules = 0;
    qint64 stats = 0;

    friend bool operator==(const StoreState &, const StoreState &) = default;
};

// Found by GoogleTest through the argument's namespace, so it has to stay beside the type; a
// failed comparison then prints readable states.
void PrintTo(const StoreState &state, std::ostream *out)
{
    *out << "items {";
    for (auto it = state.items.cbegin(); it != state.items.cend(); ++it)
        *out << it.key().toStdString() << (it.value() ? " (removed) " : " ");
    *out << "} lists {" << state.lists.join(u',').toStdString() << "} data " << state.itemData << " apps "
         << state.applications << " rules " << state.rules << " stats " << state.stats;
}

struct MaintenanceCase
{
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    Operation operation;
    StoreState expected;
};

void PrintTo(const MaintenanceCase &c, std::ostream *out)
{
    *out << c.name;
}

// Serves twice: SetUp() creates its items from the map, and the failure test expects exactly this
// state afterwards. The lists and counts are not read by SetUp(), so they must be kept in step by
// hand: a fifth item here would also need 5 as the first count.
const StoreState seeded{{{QStringLiteral("in list"), false},
                         {QStringLiteral("loose"), false},
                         {QStringLiteral("removed loose"), true},
                         {QStringLiteral("removed in list"), true}},
                        {QStringLiteral("All"), QStringLiteral("Work")},
                        4,
                        1,
                        1,
                        1};

class MaintenanceTest : public StoreFixture, public ::testing::WithParamInterface<MaintenanceCase>
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // Creates the All list that the expected states name; the task below adds only Work.
        store().setUpDefaultAllList();
        runTask([](ManagedObjectContext *context) {
            auto *list = new PasteList(context);
            list->setName(QStringLiteral("Work"));
            auto *app = new Application(context);
            app->setBundleID(QStringLiteral("org.example.editor"));
            auto *rule = new ExcludeRule(context);
            rule->setApp(app);
            PasteStats::getOrCreatePasteStats(context);
            const QMap<QString, bool> &items = seeded.items;
            int second = 0;
            // The map runs in key order, so "in list" gets second 1, "loose" 2, "removed in list"
            // 3 and "removed loose" 4.
            for (auto it = items.cbegin(); it != items.cend(); ++it) {
                PasteItem *item = makeItem(context, it.key(), at(++second));
                item->setRemovedFromAll(it.value());
                item->setApp(app);
                // The text decides the list: "in list" and "removed in list" go to Work, and the
                // two loose ones stay without a list.
                if (it.key().endsWith(QLatin1String("in list")))
                    item->setList(list);
                auto *data = new PasteItemData(context);
                data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), it.key().toUtf8()}});
                item->setItemData(data);
            }
            context->save();
        });
    }

    StoreState state()
    {
        StoreState result;
        runTask([&](ManagedObjectContext *context) {
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest()))
                result.items.insert(item->text(), item->removedFromAll());
            // The All list is recognised by its type and written as "All" whatever its name. The
            // order of the fetch counts, since the lists are compared in sequence.
            for (PasteList *list : context->fetch<PasteList>(PasteList::listFetchRequest()))
                result.lists.append(list->getPasteListType() == PasteListType::all ? QStringLiteral("All")
                                                                                   : list->name());
            result.itemData = context->count(PasteItemData::fetchRequest());
            result.applications = context->count(Application::fetchRequest());
            result.rules = context->count(ExcludeRule::fetchRequest());
            result.stats = context->count(PasteStats::fetchRequest());
        });
        return result;
    }

    // Makes every deletion of an item fail inside the store, as a full disk or a broken file would.
    void makeDeletionsFail()
    {
        // Uses its own SQLite connection. The trigger is stored in the database file, so it also
        // acts on the store's connections after this one is closed. It aborts the deleting
        // statement with the text "disk full", which the failure test looks for in the reported
        // error. Each operation has an item to delete, so each one meets it.
        sqlite3 *db = nullptr;
        // No other writer may hold the store meanwhile.
        store().waitForBackgroundTasks();
        sqlite3_open(storePath().toUtf8().constData(), &db);
        sqlite3_exec(
            db, "CREATE TRIGGER failDeletion BEFORE DELETE ON PasteItem BEGIN SELECT RAISE(ABORT, 'disk full'); END",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // Runs the operation on a task context; returns how often the completion ran and what it reported.
    std::pair<int, std::optional<StoreError>> run(Operation operation)
    {
        int calls = 0;
        std::optional<StoreError> reported;
        // Holds references to the two locals above, so it must have run before run() returns;
        // draining the main queue below sees to that.
        const PersistenceController::Completion completion = [&](const std::optional<StoreError> &error) {
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            ++calls;
            reported = error;
        };
        runTask([&](ManagedObjectContext *context) {
            switch (operation) {
            case Operation::DeleteAllItems:
                store().deleteAllItems(context, completion);
                break;
            case Operation::RemoveAllItems:
                store().removeAllItems(context, completion);
                break;
            case Operation::EraseAllData:
                store().eraseAllData(context, completion);
                break;
            }
            // Still inside the task: a completion called directly by the operation, instead of
            // being queued, would already have raised the count.
            EXPECT_EQ(calls, 0) << "the completion ran before the operation returned";
        });
        drainMainQueue();
        return {calls, reported};
    }
};
} // namespace

TEST_P(MaintenanceTest, ChangesTheStoreAsDescribedAndCompletesOnTheMainQueue)
{
    // Set after SetUp() has created the items, so an update date equal to this time was written by
    // the operation itself.
    FakeClock clock(QDateTime(QDate(2025, 1, 1), QTime(8, 0), QTimeZone::utc()));
    const auto [calls, error] = run(GetParam().operation);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error.has_value()) << (error ? error->message().toStdString() : std::string());
    EXPECT_EQ(state(), GetParam().expected);
    if (GetParam().operation == Operation::RemoveAllItems) {
        runTask([&](ManagedObjectContext *context) {
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest())) {
                // Only "in list" changes from shown to removed. The two items that were removed
                // before must keep their old update date.
                const bool touched = item->text() == QLatin1String("in list");
                EXPECT_EQ(item->updateDate() == clock.now(), touched) << item->text().toStdString();
                EXPECT_FALSE(item->synced());
            }
        });
    }
}

TEST_P(MaintenanceTest, AFailedSaveIsReportedAndChangesNothing)
{
    makeDeletionsFail();
    const auto [calls, error] = run(GetParam().operation);
    EXPECT_EQ(calls, 1);
    // Stops the test here when no error came, because the next line reads the error's message.
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message().contains(QLatin1String("disk full"))) << error->message().toStdString();
    // Covers changes besides deletion too: removing all items also flags "in list" as removed, and
    // that must be undone when the save fails.
    EXPECT_EQ(state(), seeded);
}

// Removing all items deletes just "loose", which is in no list and not yet removed, so three items
// and three data rows remain. Erasing also takes Work, the application, the rule and the
// statistics.
INSTANTIATE_TEST_SUITE_P(
    Operations, MaintenanceTest,
    ::testing::Values(MaintenanceCase{"DeleteAllItemsKeepsListsApplicationsRulesAndStatistics",
                                      Operation::DeleteAllItems,
                                      {{}, {QStringLiteral("All"), QStringLiteral("Work")}, 0, 1, 1, 1}},
                      MaintenanceCase{"RemoveAllItemsKeepsListItemsAndItemsAlreadyRemoved",
                                      Operation::RemoveAllItems,
                                      {{{QStringLiteral("in list"), true},
                                        {QStringLiteral("removed loose"), true},
                                        {QStringLiteral("removed in list"), true}},
                                       {QStringLiteral("All"), QStringLiteral("Work")},
                                       3,
                                       1,
                                       1,
                                       1}},
                      MaintenanceCase{"EraseAllDataLeavesOnlyANewAllList",
                                      Operation::EraseAllData,
                                      {{}, {QStringLiteral("All")}, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<MaintenanceCase> &info) { return std::string(info.param.name); });

TEST_F(StoreFixture, SetUpDefaultAllListCreatesItOnceAndSavesOnlyThen)
{
    PasteList *all = store().setUpDefaultAllList();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getPasteListType(), PasteListType::all);
    EXPECT_EQ(all->sortWeight(), -1);
    // No pending changes means that the new list has already been saved.
    EXPECT_FALSE(viewContext()->hasChanges());
    const std::optional<HistoryToken> afterFirst = viewContext()->currentHistoryToken();
    // Without a token here, the later comparison could pass with two empty values and prove
    // nothing.
    ASSERT_TRUE(afterFirst.has_value());

    EXPECT_EQ(store().setUpDefaultAllList(), all);
    // An unchanged token shows that the second call saved nothing.
    EXPECT_EQ(viewContext()->currentHistoryToken(), afterFirst);
    EXPECT_EQ(viewContext()->count(PasteList::fetchRequest()), 1);
}

// Leaves the completion argument out, so the operation has to cope with having nothing to call.
// The item is saved first so that there is a stored row to delete.
TEST_F(StoreFixture, MaintenanceWithoutACompletionCallsNothing)
{
    runTask([&](ManagedObjectContext *context) {
        makeItem(context, QStringLiteral("gone"), at(1));
        context->save();
        store().deleteAllItems(context);
    });
    EXPECT_EQ(viewContext()->count(PasteItem::fetchRequest()), 0);
}
