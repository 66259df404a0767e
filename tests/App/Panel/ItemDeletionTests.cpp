// Deleting items in the item list: which items leave the store and which only leave the All list, Undo bringing
// them back in place with everything they held, Redo repeating exactly that, steps that outlive the item list,
// and failed saves that change nothing.
#include "App/Panel/DeletePasteItemsCommand.h"
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/MainWindowController.h"
#include "App/Panel/PasteFloatPanel.h"
#include "App/Panel/PasteItemStruct.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// An item list inside a float panel whose undo stack is the test's; the list goes before its panel.
struct PanelList
{
    // Members are destroyed in reverse order, so the list goes first and leaves its parent. The
    // other way round, the panel would delete its child and the list's unique_ptr would delete it
    // again.
    std::unique_ptr<PasteFloatPanel> panel;
    std::unique_ptr<PasteItemViewController> list;
    PasteItemViewController *operator->() const { return list.get(); }
};

// What the store holds for an item, read on a context of its own.
struct Stored
{
    // Plain values copied out of the item, so they stay usable after the context they were read on
    // is gone. An item in no list has a null listName.
    ObjectID id;
    bool removedFromAll = false;
    QString listName;
};

// Makes every save that changes, deletes or inserts an item fail, as a full disk would.
class FailingSaves
{
public:
    // The operation is the SQL word for the trigger's event, such as DELETE or INSERT. Only that
    // kind of change to an item fails; other changes still go through. The trigger is written into
    // the database file, so it also acts on the connections of the store under test.
    explicit FailingSaves(const QString &storePath, const char *operation) : m_path(storePath)
    {
        exec(QStringLiteral("CREATE TRIGGER failItems BEFORE %1 ON PasteItem BEGIN SELECT RAISE(ABORT, 'no room'); END")
                 .arg(QLatin1String(operation)));
    }
    // Removing the trigger here ties the failure to a block: once the block ends, saves work
    // again.
    ~FailingSaves() { exec(QStringLiteral("DROP TRIGGER IF EXISTS failItems")); }

private:
    // A void function of its own, because ASSERT_EQ returns from the function it is used in and
    // cannot be used in a constructor or destructor.
    void exec(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
        // The store has connections of its own to this file, so wait up to five seconds for a lock
        // instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    QString m_path;
};

// Three items are seeded: "alpha one" in the Work list, "beta two" in no list but with nearly each
// field filled, and "gamma three" as the bystander. Tests delete through the list's keyboard
// handling, then read the result back with stored(), which sees only what was really saved.
class ItemDeletionTest : public ItemListFixture
{
protected:
    // Lives as long as the test and so outlasts the panels and lists made inside it. As a member
    // of the derived class it is destroyed before the store and view model of the base classes.
    QUndoStack stack;
    PasteList *allList = nullptr;
    PasteList *workList = nullptr;
    PasteList *smartList = nullptr;

    void SetUp() override
    {
        ItemListFixture::SetUp();
        ManagedObjectContext *context = viewContext();
        allList = PasteList::getOrCreateDefaultAllList(context);
        workList = new PasteList(context);
        workList->setName(u"Work"_qs);
        workList->setListType(PasteList::normalListType);
        // A smart list without a rule shows every item.
        smartList = new PasteList(context);
        smartList->setName(u"Everything"_qs);
        smartList->setListType(PasteList::smartListType);
        auto *editor = new Application(context);
        editor->setBundleID(u"org.example.Editor"_qs);
        editor->setName(u"Editor"_qs);

        // The times at(1) to at(3) fix the order. Lists show the newest first: gamma, beta, alpha.
        makeItem(context, u"alpha one"_qs, at(1))->setList(workList);
        // Holds an application, pasteboard data, a title, a colour, a copy count and several
        // blobs, so that a field forgotten by undo shows up when snapshots are compared.
        PasteItem *loose = makeItem(context, u"beta two"_qs, at(2));
        loose->setTitle(u"Beta"_qs);
        loose->setBaseUniformType(u"public.rtf"_qs);
        loose->setSecondaryUniformType(u"public.utf8-plain-text"_qs);
        loose->setColorHex(0x336699);
        loose->setCopyCount(7);
        loose->setRtfData("{\\rtf1 beta two}");
        loose->setUrlData("https://example.org/beta");
        loose->setFileUrlData("file-bookmark");
        loose->setThumbnailImage("thumbnail-bytes");
        loose->setApp(editor);
        loose->setAppBundleID(editor->bundleID());
        auto *data = new PasteItemData(context);
        // Two representations, so a restore that brings back only one of them is noticed.
        data->savePasteboardData({{u"public.rtf"_qs, "{\\rtf1 beta two}"}, {u"public.utf8-plain-text"_qs, "beta two"}});
        loose->setItemData(data);
        makeItem(context, u"gamma three"_qs, at(3));
        context->save();
        settle();
        viewModel.setSelectedList(allList);
    }

    // The list is not handed the stack directly. It reaches it through the panel it is parented
    // to, so the panel gets the stack first.
    PanelList showList()
    {
        PanelList shown;
        shown.panel = std::make_unique<PasteFloatPanel>(QRect(0, 0, 360, 640));
        shown.panel->undoManager = &stack;
        shown.list = makeItemList();
        shown.list->setParent(shown.panel.get());
        return shown;
    }

    // Gives -1 for a text the list does not show, so callers should name only items that are
    // visible under the current list and query.
    static int rowOf(const PasteItemViewController &list, const QString &text)
    {
        return int(shownTexts(list).indexOf(text));
    }

    // Selects the items and presses Delete, as the user does.
    void pressDelete(const PanelList &shown, const QStringList &texts)
    {
        QList<int> rows;
        for (const QString &text : texts)
            rows.append(rowOf(*shown.list, text));
        // The selection is replaced as a whole, and one key press then deletes all the rows
        // together. That is what makes several items a single step on the stack.
        select(*shown.list, rows);
        QTest::keyClick(shown->collectionView(), Qt::Key_Delete);
        settle();
    }

    // Control alone undoes; Control with Shift redoes.
    void press(const PanelList &shown, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(shown->collectionView(), Qt::Key_Z, modifiers);
        settle();
    }

    // Reads on a task's context, so unsaved changes in the view context do not count. Items are
    // found by their text, which has to be unique in the store. The lambda fills a local by
    // reference, so this relies on runTask() finishing before it returns.
    std::optional<Stored> stored(const QString &text)
    {
        std::optional<Stored> result;
        runTask([&](ManagedObjectContext *context) {
            FetchRequest request = PasteItem::fetchRequest();
            request.setPredicate(Predicate::compare(u"text"_qs, Predicate::Equal, text));
            const QList<PasteItem *> items = context->fetch<PasteItem>(request);
            EXPECT_LE(items.size(), 1) << "one item for " << text.toStdString();
            if (items.isEmpty())
                return;
            result = Stored{items.first()->objectID(), items.first()->removedFromAll(),
                            items.first()->list() ? items.first()->list()->name() : QString()};
        });
        return result;
    }

    // Takes the snapshot from the view context, looked up by the id that stored() found. A missing
    // item is reported and gives an empty struct, since a function that returns a value cannot use
    // ASSERT_TRUE.
    PasteItemStruct snapshotOf(const QString &text)
    {
        const std::optional<Stored> item = stored(text);
        EXPECT_TRUE(item);
        return item ? PasteItemStruct(viewContext()->existingObject<PasteItem>(item->id)) : PasteItemStruct();
    }

    // Finds the alert by its object name, so the wording can change freely. Returns null if none
    // is visible; otherwise the test deletes it, so that it cannot be found again later.
    static QMessageBox *failureAlert()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"delete-items-failed" && widget->isVisible())
                return qobject_cast<QMessageBox *>(widget);
        }
        return nullptr;
    }
};

struct KeepCase
{
    // Becomes part of the test's name, where gtest allows only letters, digits and underscores.
    const char *name;
    enum
    {
        all,
        work,
        smart
    } shownList;
    // Empty means no search. A single space already counts as one.
    const char *query;
    QStringList deleted;       // selected and gone from the store
    QStringList hiddenFromAll; // selected and kept, out of the All list
};

class ItemDeletionKeepTest : public ItemDeletionTest, public ::testing::WithParamInterface<KeepCase>
{
};

// Only in the All list with an empty query is "alpha one" merely hidden, since it still belongs to
// Work. In the other combinations it leaves the store. The query "o" matches "one" and "two" but
// nothing in "gamma three", and a space matches all three items.
TEST_P(ItemDeletionKeepTest, OnlyTheAllListWithoutSearchKeepsItemsOfLists)
{
    const KeepCase &c = GetParam();
    viewModel.setSelectedList(c.shownList == KeepCase::all    ? allList
                              : c.shownList == KeepCase::work ? workList
                                                              : smartList);
    viewModel.setQueryText(QString::fromUtf8(c.query));
    // Read before the deletion, so the id can prove that a hidden item is still the same row and
    // not a copy.
    const std::optional<Stored> listedBefore = stored(u"alpha one"_qs);
    PanelList shown = showList();

    pressDelete(shown, c.deleted + c.hiddenFromAll);

    for (const QString &text : c.deleted)
        EXPECT_FALSE(stored(text)) << text.toStdString() << " is gone from the store";
    for (const QString &text : c.hiddenFromAll) {
        const std::optional<Stored> item = stored(text);
        ASSERT_TRUE(item) << text.toStdString() << " stays in the store";
        EXPECT_EQ(item->id, listedBefore->id) << "the same stored item";
        EXPECT_TRUE(item->removedFromAll);
        EXPECT_EQ(item->listName, u"Work") << "and in its list";
    }
    EXPECT_TRUE(stored(u"gamma three"_qs)) << "what was not selected stays";
    // Holds for the mixed case too, where one key press deletes "beta two" and hides "alpha one".
    EXPECT_EQ(stack.count(), 1) << "one step for one deletion";
    EXPECT_EQ(stack.undoText(), u"menu.delete"_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ItemDeletionKeepTest,
    ::testing::Values(KeepCase{"AllListWithoutSearch", KeepCase::all, "", {u"beta two"_qs}, {u"alpha one"_qs}},
                      KeepCase{"AllListWhileSearching", KeepCase::all, "o", {u"alpha one"_qs, u"beta two"_qs}, {}},
                      KeepCase{"AllListWithASpaceTyped", KeepCase::all, " ", {u"alpha one"_qs, u"beta two"_qs}, {}},
                      KeepCase{"NormalList", KeepCase::work, "", {u"alpha one"_qs}, {}},
                      KeepCase{"SmartList", KeepCase::smart, "", {u"alpha one"_qs, u"beta two"_qs}, {}}),
    [](const ::testing::TestParamInfo<KeepCase> &info) { return std::string(info.param.name); });

// Covers both ways back. Undoing a hidden item clears its flag on the same row, while undoing a
// real deletion has to write a new item from what was remembered. That is why the id is compared
// only for "alpha one" and the full contents only for "beta two".
TEST_F(ItemDeletionTest, UndoBringsEachItemBackInItsPlaceWithEverythingItHeld)
{
    PanelList shown = showList();
    const QStringList before = shownTexts(*shown.list);
    const std::optional<Stored> listed = stored(u"alpha one"_qs);
    const PasteItemStruct loose = snapshotOf(u"beta two"_qs);
    // Makes sure the snapshot really holds the application and both representations. If they were
    // missing from the start, the comparison at the end would pass without proving anything.
    ASSERT_EQ(loose.appBundleID, u"org.example.Editor");
    ASSERT_EQ(loose.pasteItemDataStructArray.size(), 2);

    pressDelete(shown, {u"alpha one"_qs});
    pressDelete(shown, {u"beta two"_qs});
    EXPECT_EQ(shownTexts(*shown.list), QStringList{u"gamma three"_qs});

    // Steps come back in reverse: first "beta two", then "alpha one".
    press(shown, Qt::ControlModifier);
    press(shown, Qt::ControlModifier);

    EXPECT_EQ(shownTexts(*shown.list), before) << "both are back in their places";
    const std::optional<Stored> listedAfter = stored(u"alpha one"_qs);
    ASSERT_TRUE(listedAfter);
    EXPECT_EQ(listedAfter->id, listed->id) << "the hidden item is the same row again, no copy beside it";
    EXPECT_FALSE(listedAfter->removedFromAll);
    EXPECT_EQ(listedAfter->listName, u"Work");
    EXPECT_EQ(snapshotOf(u"beta two"_qs), loose) << "the deleted item is stored anew with all it held";
    EXPECT_FALSE(stack.canUndo());
}

// The choice between hiding and deleting is made once, at the first deletion, and redo has to
// repeat it. For "beta two", redo must also remove the item that undo has just restored.
TEST_F(ItemDeletionTest, RedoRepeatsExactlyTheDeletionsAlsoWhileSearching)
{
    PanelList shown = showList();
    pressDelete(shown, {u"alpha one"_qs});
    pressDelete(shown, {u"beta two"_qs});
    press(shown, Qt::ControlModifier);
    press(shown, Qt::ControlModifier);
    // A search shows both and would delete both from the store if the rule were decided again.
    viewModel.setQueryText(u"o"_qs);
    settle();

    press(shown, Qt::ControlModifier | Qt::ShiftModifier);
    press(shown, Qt::ControlModifier | Qt::ShiftModifier);

    const std::optional<Stored> listed = stored(u"alpha one"_qs);
    ASSERT_TRUE(listed) << "the item that the deletion only hid is hidden again, not deleted";
    EXPECT_TRUE(listed->removedFromAll);
    EXPECT_FALSE(stored(u"beta two"_qs));

    // The last step redone was "beta two", so it is the first to come back.
    press(shown, Qt::ControlModifier);
    EXPECT_TRUE(stored(u"beta two"_qs)) << "undo and redo alternate";
}

// The block ends the first list and its panel, while the step stays on the stack. It must
// therefore hold nothing that points into the list it came from.
TEST_F(ItemDeletionTest, UndoWorksAfterTheItemListIsGone)
{
    {
        PanelList shown = showList();
        pressDelete(shown, {u"alpha one"_qs, u"beta two"_qs});
    }
    // The shell makes a new item list for another list.
    viewModel.setSelectedList(smartList);
    PanelList other = showList();

    press(other, Qt::ControlModifier);

    EXPECT_EQ(shownTexts(*other.list), (QStringList{u"gamma three"_qs, u"beta two"_qs, u"alpha one"_qs}));
    // Being shown in the smart list does not prove that the item is back in the All list, so the
    // flag is checked on its own.
    EXPECT_FALSE(stored(u"alpha one"_qs)->removedFromAll);
}

// The deletion has to be saved before anything else follows from it. When the save fails, the
// pending change is rolled back, no step is pushed, and the user sees an alert and keeps the
// selection to try again.
TEST_F(ItemDeletionTest, AFailedDeletionChangesNothingRegistersNothingAndIsShown)
{
    PanelList shown = showList();
    {
        FailingSaves failing(storePath(), "DELETE");
        pressDelete(shown, {u"beta two"_qs});
    }
    EXPECT_TRUE(stored(u"beta two"_qs));
    EXPECT_FALSE(viewContext()->hasChanges()) << "rolled back";
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(selectedRows(*shown.list), QList<int>{rowOf(*shown.list, u"beta two"_qs)}) << "the selection stays";
    QMessageBox *alert = failureAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    delete alert;

    pressDelete(shown, {u"beta two"_qs});
    EXPECT_FALSE(stored(u"beta two"_qs)) << "the next deletion works";
}

// Only inserts fail here, because bringing back an item that left the store means inserting it
// again.
TEST_F(ItemDeletionTest, AFailedUndoKeepsTheItemsDeletedAndTheStepLeavesTheStack)
{
    PanelList shown = showList();
    pressDelete(shown, {u"beta two"_qs});
    {
        FailingSaves failing(storePath(), "INSERT");
        press(shown, Qt::ControlModifier);
    }
    EXPECT_FALSE(stored(u"beta two"_qs));
    EXPECT_FALSE(viewContext()->hasChanges());
    // count() includes undone steps kept for redo, so 0 means the step is gone altogether and not
    // merely moved to the redo side.
    EXPECT_EQ(stack.count(), 0) << "no step is left that would act on items that are not there";
    QMessageBox *alert = failureAlert();
    ASSERT_TRUE(alert);
    delete alert;
}

// Tries the key and the direct call, since either could reach the deletion with an empty
// selection. An empty step would leave the user an undo that does nothing.
TEST_F(ItemDeletionTest, NothingSelectedDeletesNothing)
{
    PanelList shown = showList();
    shown->collectionView()->clearSelection();
    QTest::keyClick(shown->collectionView(), Qt::Key_Delete);
    shown->deleteSelectedItems();
    settle();
    EXPECT_EQ(shownTexts(*shown.list).size(), 3);
    EXPECT_EQ(stack.count(), 0);
}

// The same list under another parent uses that window's stack, for the deletion and for Control+Z
// alike. The window is declared before the list, so the list is destroyed first here as well.
TEST_F(ItemDeletionTest, TheDetachedWindowUndoesWithAStackOfItsOwn)
{
    MainWindowController window;
    auto list = makeItemList();
    list->setParent(&window);
    select(*list, {rowOf(*list, u"beta two"_qs)});
    QTest::keyClick(list->collectionView(), Qt::Key_Delete);
    settle();
    EXPECT_EQ(window.undoManager()->count(), 1);
    EXPECT_EQ(stack.count(), 0) << "the float panel's stack is not involved";
    QTest::keyClick(list->collectionView(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(stored(u"beta two"_qs));
}

// This list has no parent and so finds no stack. The items are deleted all the same, just without
// a step to undo.
TEST_F(ItemDeletionTest, WithoutAnUndoStackTheDeletionStillHappens)
{
    auto list = makeItemList();
    select(*list, {rowOf(*list, u"beta two"_qs)});
    list->deleteSelectedItems();
    settle();
    EXPECT_FALSE(stored(u"beta two"_qs));
}

// A snapshot can outlive what it refers to. The application is made unknown by changing its id in
// the snapshot, and the list by deleting it from the store. The item must still come back, with
// both references empty and its old time, which decides its place.
TEST_F(ItemDeletionTest, ARestoredItemLeavesOutAnApplicationAndAListThatAreGone)
{
    const std::optional<Stored> listed = stored(u"alpha one"_qs);
    PasteItemStruct snapshot(viewContext()->existingObject<PasteItem>(listed->id));
    snapshot.appBundleID = u"org.example.Gone"_qs;
    viewContext()->deleteObject(workList);
    viewContext()->save();

    PasteItem *restored = snapshot.restore(viewContext());

    EXPECT_EQ(restored->app(), nullptr);
    // The id is dropped together with the application, although the snapshot still carries it.
    EXPECT_TRUE(restored->appBundleID().isNull());
    EXPECT_EQ(restored->list(), nullptr);
    EXPECT_EQ(restored->timestamp(), at(1));
    // The restored item was never saved. Rolling back discards it, so the store keeps its single
    // "alpha one".
    viewContext()->rollback();
}

} // namespace
