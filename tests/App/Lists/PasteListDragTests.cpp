// Dragging tabs of the lists bar to reorder the lists, and dropping items of the item list on a list's tab: the
// preview while dragging, the order stored in one save with every list marked modified (the All list kept), the
// positions that refuse a drop, payloads of other programs or that name nothing, and items joining only the
// normal list under the pointer.
#include "ListsBarFixture.h"

#include "App/Lists/PasteListDrag.h"
#include "App/Panel/PasteItemDrag.h"
#include "App/Panel/PasteItemViewController.h"
#include "TavrelinKit/PasteItem.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

namespace {

// The values of a stored list, copied out so that they can be compared after the task is over. The
// PasteList objects belong to the task's context and must not leave it.
struct StoredList
{
    QString name;
    qint16 sortWeight;
    bool modified;

    // Compares name, weight and mark together, which also lets EXPECT_EQ compare whole QLists of
    // these.
    friend bool operator==(const StoredList &, const StoredList &) = default;
    friend void PrintTo(const StoredList &list, std::ostream *out)
    {
        *out << list.name.toStdString() << ' ' << list.sortWeight << (list.modified ? " modified" : "");
    }
};

// Plays a drag by calling the bar's own drag methods in the order a real one would:
// beginTabDrag(), validateDrop() for each move, acceptDrop() on release and endTabDrag() at the
// end. No mouse events are sent, so the points come from the layout of the tabs.
class ListsBarDragTest : public ListsBarFixture
{
protected:
    // Seeds the lists, as uploaded long ago, and shows a bar over them.
    void showBar(const QList<ListSeed> &lists)
    {
        seedLists(lists);
        runTask([](ManagedObjectContext *context) {
            // Puts the lists in a known unchanged state. Without it, stored() could not tell a
            // list changed by the drag from one that was merely seeded.
            for (PasteList *list : context->fetch<PasteList>(PasteList::fetchRequest())) {
                list->setSynced(true);
                list->setUpdateDate(longAgo());
            }
            context->save();
        });
        settle();
        bar = makeBar();
        // The bar gets a size and is shown because the tests take their drop points from
        // visualRect(), which needs tabs that are laid out.
        bar->resize(600, bar->height());
        bar->show();
        settle();
    }

    // The upload time given to the seeded lists. stored() looks for update dates later than this,
    // so it has to lie before the changes a test makes.
    static QDateTime longAgo() { return QDateTime(QDate(2020, 1, 1), QTime(0, 0)); }

    QPoint centreOf(int row) const { return tabRect(row).center(); }
    // Reads the layout as it is now. Once a preview has moved the tabs, the same row gives the
    // rectangle of another tab, so points meant for the old order have to be taken before the
    // drag.
    QRect tabRect(int row) const { return bar->collectionView()->visualRect(bar->listModel()->index(row)); }
    // The source of a drag that starts in this bar. Tests pass another bar's view for a second
    // window and null for another program.
    QObject *here() const { return bar->collectionView(); }

    // Drags the tab at a position from its centre to a point in steps, as the pointer moves, and drops it there.
    Qt::DropAction dragTab(int row, const QPoint &to, bool drop = true)
    {
        std::unique_ptr<QMimeData> mime = bar->tabMimeData(row);
        // Taken before the drag starts, while the row still belongs to the tab being dragged.
        const QPoint from = centreOf(row);
        bar->beginTabDrag(row);
        // Each point is worked out from the start, so rounding does not add up. From x = 300 to x
        // = 100 the steps are 275, 250 and so on, and the eighth is exactly 100.
        for (int step = 1; step <= 8; ++step)
            bar->validateDrop(mime.get(), here(), from + (to - from) * step / 8);
        const Qt::DropAction done = drop ? bar->acceptDrop(mime.get(), here(), to) : Qt::IgnoreAction;
        // Follows a drop that was accepted as well as one that was refused. It has to keep the new
        // order in the first case and put the tabs back in the second.
        bar->endTabDrag();
        settle();
        return done;
    }

    // The stored lists in bar order, each with its weight and whether it was changed since its upload.
    QList<StoredList> stored()
    {
        QList<StoredList> lists;
        runTask([&](ManagedObjectContext *context) {
            // Both marks have to change for a list to count as modified. A cleared synced flag
            // with the old date gives false, and so does a new date on a list still marked synced.
            for (PasteList *list : context->fetch<PasteList>(PasteList::listFetchRequest()))
                lists.append({list->name(), list->sortWeight(), !list->synced() && list->updateDate() > longAgo()});
        });
        return lists;
    }

    // Null until showBar() has run, so a test calls that before it uses the helpers above.
    std::unique_ptr<PasteListViewController> bar;
};

// ---- reordering -----------------------------------------------------------------------------------------------

struct ReorderCase
{
    const char *name;
    QList<ListsBarFixture::ListSeed> lists;
    int dragged;
    int onto; // the tab the pointer ends on, counted before the drag
    // Gives the stored lists and, through their names, the tabs expected in the bar.
    QList<StoredList> after;
};

class TabReorder : public ListsBarDragTest, public testing::WithParamInterface<ReorderCase>
{
};

TEST_P(TabReorder, StoresTheNewOrderInOneSave)
{
    const ReorderCase &reorder = GetParam();
    showBar(reorder.lists);
    // In Fatal mode the tester ends the run as soon as the model breaks the rules for its rows and
    // signals. It is attached before the drag, so it sees the moves of the preview and of the
    // drop.
    QAbstractItemModelTester tester(bar->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Set up after seeding, so it counts the saves of the reorder alone.
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);

    // The target point is worked out before dragTab() runs, so it refers to the order before the
    // drag.
    EXPECT_EQ(dragTab(reorder.dragged, centreOf(reorder.onto)), Qt::MoveAction);

    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(stored(), reorder.after);
    QStringList names;
    for (const StoredList &list : reorder.after)
        names << list.name;
    EXPECT_EQ(bar->tabNames(), names);
}

// In the first case C goes from row 3 to row 1, and the weights become the places: C 1, A 2, B 3,
// while All keeps -1 and stays unmodified. Two lists that both had weight 0 end with 1 and 2. In
// the last case All does not have -1, so it is numbered as well: it gets 0, the weight it already
// had, and is still marked modified.
INSTANTIATE_TEST_SUITE_P(
    Reorders, TabReorder,
    testing::Values(ReorderCase{"WeightsFollowThePlacesAndAllKeepsItsOwn",
                                {{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}, {"C", 0, 3}},
                                3,
                                1,
                                {{"All", -1, false}, {"C", 1, true}, {"A", 2, true}, {"B", 3, true}}},
                    ReorderCase{"ListsOfEqualWeightGetPlacesOfTheirOwn",
                                {{"All", PasteList::allListType, -1}, {"A", 0, 0}, {"B", 0, 0}},
                                2,
                                1,
                                {{"All", -1, false}, {"B", 1, true}, {"A", 2, true}}},
                    ReorderCase{"ATabMovesRightPastSeveral",
                                {{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"Bee", 0, 2}, {"C", 1, 3}},
                                1,
                                3,
                                {{"All", -1, false}, {"Bee", 1, true}, {"C", 2, true}, {"A", 3, true}}},
                    ReorderCase{"AnAllListWithAnotherWeightIsNumberedLikeTheRest",
                                {{"All", PasteList::allListType, 0}, {"A", 0, 1}, {"B", 0, 2}},
                                2,
                                1,
                                {{"All", 0, true}, {"B", 1, true}, {"A", 2, true}}}),
    [](const testing::TestParamInfo<ReorderCase> &info) { return std::string(info.param.name); });

TEST_F(ListsBarDragTest, ThePreviewMovesOnlyTheTabsAndADragWithoutDropPutsThemBack)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}, {"C", 0, 3}});
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);
    // The drag is written out here instead of using dragTab(), because the preview is inspected
    // between the moves and no drop follows.
    std::unique_ptr<QMimeData> mime = bar->tabMimeData(3);
    // Both points belong to the layout before the drag. The preview shifts the tabs beneath them,
    // but the pointer's path stays the same.
    const QPoint from = centreOf(3), to = centreOf(1);
    bar->beginTabDrag(3);
    // The dragged tab keeps its row and is only hidden, leaving a gap in the bar. The mark goes
    // with C, so after the preview it is found on row 1.
    EXPECT_TRUE(bar->listModel()->index(3).data(PasteListModel::HiddenRole).toBool());
    for (int step = 1; step <= 8; ++step)
        EXPECT_EQ(bar->validateDrop(mime.get(), here(), from + (to - from) * step / 8), Qt::MoveAction);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "C", "A", "B"}));
    EXPECT_TRUE(bar->listModel()->index(1).data(PasteListModel::HiddenRole).toBool());

    // Over the All tab and past the last tab the drag cannot drop, and the preview stays where it was.
    EXPECT_EQ(bar->validateDrop(mime.get(), here(), centreOf(0)), Qt::IgnoreAction);
    EXPECT_EQ(bar->validateDrop(mime.get(), here(), QPoint(tabRect(3).right() + 20, centreOf(3).y())),
              Qt::IgnoreAction);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "C", "A", "B"}));

    // Ends the drag without a drop, so the old order returns and C is visible again on row 3. The
    // preview was never written to the store.
    bar->endTabDrag();
    settle();
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "A", "B", "C"}));
    EXPECT_FALSE(bar->listModel()->index(3).data(PasteListModel::HiddenRole).toBool());
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(ListsBarDragTest, TabsOfDifferentWidthsDoNotSwapBackAndForthUnderAStillPointer)
{
    // The widths matter here. Take a long tab of 120 pixels starting at 100 and a narrow one of
    // 40: a pointer at 217 is over the long tab, and after a swap the long tab covers 140 to 259,
    // so the pointer is over it again and would swap them back.
    showBar({{"All", PasteList::allListType, -1}, {"A rather long name", 0, 1}, {"B", 0, 2}});
    std::unique_ptr<QMimeData> mime = bar->tabMimeData(2);
    bar->beginTabDrag(2);
    // The right end of the long tab: once the narrow tab moved there, the pointer would be over the long one.
    const QPoint still(tabRect(1).right() - 2, centreOf(1).y());
    // The number of repeats is odd on purpose of the check: a bar that swapped on each call would
    // end with the tabs exchanged, and the comparison below would fail.
    for (int repeat = 0; repeat < 3; ++repeat)
        bar->validateDrop(mime.get(), here(), still);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "A rather long name", "B"}));
    // Its left part takes it.
    const QPoint left(tabRect(1).left() + 4, centreOf(1).y());
    // Here the first call moves B to the front and the later ones have to leave it there, since
    // the pointer is then over B itself.
    for (int repeat = 0; repeat < 3; ++repeat)
        bar->validateDrop(mime.get(), here(), left);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "B", "A rather long name"}));
    bar->endTabDrag();
}

struct RefusedDrop
{
    const char *name;
    enum Where
    {
        onAll,
        pastTheLast
    } where;
};

class RefusedTabDrop : public ListsBarDragTest, public testing::WithParamInterface<RefusedDrop>
{
};

TEST_P(RefusedTabDrop, ChangesNothing)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}});
    const QList<StoredList> before = stored();
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);
    // Either the middle of the All tab or a point 30 pixels to the right of the last tab, at the
    // height of the tabs.
    const QPoint to =
        GetParam().where == RefusedDrop::onAll ? centreOf(0) : QPoint(tabRect(2).right() + 30, centreOf(2).y());

    // On its way to the right end the pointer crosses B, where a preview may already exchange the
    // tabs. The refused drop has to leave the first order in the bar as well as in the store.
    EXPECT_EQ(dragTab(1, to), Qt::IgnoreAction);
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "A", "B"}));
}

INSTANTIATE_TEST_SUITE_P(Positions, RefusedTabDrop,
                         testing::Values(RefusedDrop{"OnTheAllTab", RefusedDrop::onAll},
                                         RefusedDrop{"PastTheLastTab", RefusedDrop::pastTheLast}),
                         [](const testing::TestParamInfo<RefusedDrop> &info) { return std::string(info.param.name); });

TEST_F(ListsBarDragTest, TheAllTabDoesNotDrag)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}});
    // Qt's item views look at ItemIsDragEnabled before they start a drag, so the flag in the model
    // has to agree with canDragTab().
    EXPECT_FALSE(bar->canDragTab(0));
    EXPECT_FALSE(bar->listModel()->flags(bar->listModel()->index(0)).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(bar->canDragTab(1));
    EXPECT_TRUE(bar->listModel()->flags(bar->listModel()->index(1)).testFlag(Qt::ItemIsDragEnabled));
}

TEST_F(ListsBarDragTest, ATabFromAnotherWindowsBarMovesToTheTabUnderThePointerWithoutPreview)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}, {"C", 0, 3}});
    // A second bar over the same lists, standing for another window. A reorder made through one of
    // them has to appear in both.
    auto otherBar = makeBar();
    otherBar->resize(600, otherBar->height());
    otherBar->show();
    settle();
    std::unique_ptr<QMimeData> mime = otherBar->tabMimeData(3);
    otherBar->beginTabDrag(3);

    // The source is the other bar's view, and beginTabDrag() was called on that bar. This one
    // accepts the move but has no dragged tab of its own to preview, so its tabs stay put until
    // the drop.
    EXPECT_EQ(bar->validateDrop(mime.get(), otherBar->collectionView(), centreOf(1)), Qt::MoveAction);
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "A", "B", "C"}));
    EXPECT_EQ(bar->acceptDrop(mime.get(), otherBar->collectionView(), centreOf(1)), Qt::MoveAction);
    // Goes to the bar that began the drag, not to the one that took the drop.
    otherBar->endTabDrag();
    settle();

    EXPECT_EQ(bar->tabNames(), QStringList({"All", "C", "A", "B"}));
    EXPECT_EQ(otherBar->tabNames(), QStringList({"All", "C", "A", "B"}));
}

TEST_F(ListsBarDragTest, TheSelectedTabStaysWithItsListThroughAReorder)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}, {"C", 0, 3}});
    Q_EMIT viewModel.onSelectPasteList(1, listNamed("A"));
    dragTab(3, centreOf(1));
    // C is dropped in front of A, which pushes A from row 1 to row 2. The selection has to follow
    // the list and not the row.
    EXPECT_EQ(bar->selectedTab(), 2);
    EXPECT_EQ(viewModel.selectedList(), listNamed("A"));
}

// ---- list payloads --------------------------------------------------------------------------------------------

TEST(PasteListDragPayload, ReadsOnlyTheExactFormOfAStoredListID)
{
    // The ID is built from its text form, so this test needs neither a store nor the fixture.
    const ObjectID list = ObjectID::fromURIRepresentation(QUrl(QStringLiteral("tavrelin://pastelist/PasteList/7")));
    ASSERT_FALSE(list.isNull());
    EXPECT_EQ(PasteListDrag::parseListPayload(PasteListDrag::listPayload(list)), list);
    const QByteArray payload = PasteListDrag::listPayload(list);
    // Most of these are near misses: a space or newline around a valid payload, the payload twice,
    // an item in place of a list, a leading zero, a negative number, a part too few or too many.
    // The parser has to match the whole text and not pick out a readable piece. The first garbage
    // string needs its explicit length, because it begins with a zero byte and would otherwise be
    // read as empty.
    for (const QByteArray &garbage : QList<QByteArray>{
             QByteArray(), QByteArray("\x00\xff\xfe garbage", 12), QByteArray(payload + '\n'),
             QByteArray(' ' + payload), QByteArray(payload + payload), QByteArray("tavrelin://pasteitem/PasteItem/7"),
             QByteArray("tavrelin://pastelist/PasteList/07"), QByteArray("tavrelin://pastelist/PasteList/-1"),
             QByteArray("tavrelin://PasteList/7"), QByteArray("tavrelin://pastelist/PasteList/7/8"),
             QByteArray("file:///etc/passwd"), QByteArray(1 << 16, 'x')})
        EXPECT_FALSE(PasteListDrag::parseListPayload(garbage)) << garbage.left(40).toStdString();
}

struct ForeignListDrop
{
    const char *name;
    // Qt reports no source object for a drag from another program, so false becomes a null source
    // in the test.
    bool fromThisProgram;
    QByteArray payload; // "valid": the payload of the list B
};

class ListPayloadDrop : public ListsBarDragTest, public testing::WithParamInterface<ForeignListDrop>
{
};

TEST_P(ListPayloadDrop, IsRefusedAndChangesNothing)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}});
    const QList<StoredList> before = stored();
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);
    QMimeData mime;
    // The word "valid" is replaced here because the ID of B is not known until the lists have been
    // seeded, after the cases were written down.
    const QByteArray payload =
        GetParam().payload == "valid" ? PasteListDrag::listPayload(listNamed("B")->objectID()) : GetParam().payload;
    mime.setData(QStringLiteral("application/x-tavrelin-list"), payload);
    const QObject *source = GetParam().fromThisProgram ? here() : nullptr;

    // Each of the three calls has to refuse by itself. In particular, acceptDrop() must not count
    // on an earlier validateDrop().
    EXPECT_FALSE(bar->canTakeDrag(&mime, source));
    EXPECT_EQ(bar->validateDrop(&mime, source, centreOf(1)), Qt::IgnoreAction);
    EXPECT_EQ(bar->acceptDrop(&mime, source, centreOf(1)), Qt::IgnoreAction);
    settle();
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(stored(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, ListPayloadDrop,
    testing::Values(ForeignListDrop{"AValidListFromAnotherProgram", false, "valid"},
                    ForeignListDrop{"GarbageFromAnotherProgram", false, QByteArray("\x01\x02garbage\n", 10)},
                    ForeignListDrop{"GarbageFromThisProgram", true, QByteArray("PasteList/2; DROP TABLE PasteList")},
                    ForeignListDrop{"AnItemInPlaceOfAList", true, "tavrelin://pasteitem/PasteItem/2"}),
    [](const testing::TestParamInfo<ForeignListDrop> &info) { return std::string(info.param.name); });

TEST_F(ListsBarDragTest, AListThatIsNoLongerStoredMovesNothing)
{
    showBar({{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"B", 0, 2}});
    QMimeData mime;
    // The payload is well formed and comes from this bar, so it passes the parser. The refusal has
    // to come from looking up list 999 and finding none.
    mime.setData(PasteListDrag::listMimeType(), "tavrelin://pastelist/PasteList/999");
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);
    EXPECT_EQ(bar->acceptDrop(&mime, here(), centreOf(1)), Qt::IgnoreAction);
    EXPECT_EQ(saves.count(), 0);
}

// ---- items dropped on a tab -----------------------------------------------------------------------------------

class ItemDropTest : public ListsBarDragTest
{
protected:
    void SetUp() override
    {
        ListsBarDragTest::SetUp();
        // Fixes the rows that the item tests use: All 0, A 1, Smart 2 and B 3. The smart list
        // stands between the two normal ones, so A has a neighbour that takes no items.
        showBar(
            {{"All", PasteList::allListType, -1}, {"A", 0, 1}, {"Smart", PasteList::smartListType, 2}, {"B", 0, 3}});
        runTask([&](ManagedObjectContext *context) {
            for (int i = 0; i < 3; ++i)
                makeItem(context, QStringLiteral("item %1").arg(i), at(i));
            context->save();
        });
        settle();
        // Prepending turns the order of the fetch around. The payload is made from this list, and
        // the IDs sent on a drop are later compared with it, order included.
        for (PasteItem *item : viewContext()->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest()))
            items.prepend(item->objectID());
        mime.setData(PasteItemDrag::itemMimeType(), PasteItemDrag::itemPayload(items));
        mime.setText(QStringLiteral("item 0\nitem 1\nitem 2"));
    }

    // A point in the gap between two neighbouring tabs.
    QPoint between(int left) const { return QPoint(tabRect(left).right(), centreOf(left).y()); }

    // Names the tabs with a border, in bar order. An empty result means that no tab is marked as a
    // target.
    QStringList highlightedTabs() const
    {
        QStringList names;
        for (int row = 0; row < bar->listModel()->rowCount(); ++row)
            if (bar->listModel()->index(row).data(PasteListModel::HighlightedRole).toBool())
                names << bar->tabNames().at(row);
        return names;
    }

    // Reads the list inside a task of its own, so what counts is the stored membership. The name
    // has to belong to a stored list, because the result of fetchList() is used without a check.
    QStringList itemsOf(const QString &listName)
    {
        QStringList texts;
        runTask([&](ManagedObjectContext *context) {
            for (PasteItem *item : PasteList::fetchList(listName, context)->items())
                texts << item->text();
        });
        // Sorted because the order of a list's items is not what these tests are about.
        texts.sort();
        return texts;
    }

    QList<ObjectID> items;
    QMimeData mime;
};

TEST_F(ItemDropTest, OnlyANormalListsTabUnderThePointerIsBorderedAndTakesTheItems)
{
    // One stop of the pointer. The same payload visits the stops one after another, so leaving A
    // for the smart list also checks that the border of A goes away.
    struct Over
    {
        const char *name;
        QPoint point;
        Qt::DropAction action;
        QStringList highlighted;
    };
    for (const Over &over :
         {Over{"the All tab", centreOf(0), Qt::IgnoreAction, {}},
          Over{"normal list A", centreOf(1), Qt::CopyAction, {"A"}},
          Over{"a smart list", centreOf(2), Qt::IgnoreAction, {}},
          Over{"between A and the smart list", between(1), Qt::IgnoreAction, {}},
          Over{"normal list B", centreOf(3), Qt::CopyAction, {"B"}},
          Over{"past the last tab", QPoint(tabRect(3).right() + 30, centreOf(3).y()), Qt::IgnoreAction, {}}}) {
        // Items are copied into a list and so answer CopyAction, while a dragged tab answers
        // MoveAction.
        EXPECT_EQ(bar->validateDrop(&mime, here(), over.point), over.action) << over.name;
        EXPECT_EQ(highlightedTabs(), over.highlighted) << over.name;
    }
    bar->draggingExited();
    EXPECT_TRUE(highlightedTabs().isEmpty());
}

TEST_F(ItemDropTest, ItemsDroppedOnANormalListJoinItInOneSave)
{
    // The item lists of the float panel and the detached window; one of them carries the drop out.
    auto makeItemList = [&] {
        auto list = std::make_unique<PasteItemViewController>();
        list->context = viewContext();
        list->windowViewModel = &viewModel;
        list->loadViewIfNeeded();
        return list;
    };
    // Both item lists share one view model and one view context. If each of them carried out the
    // drop, the spy would count two saves instead of one.
    auto floatPanelList = makeItemList();
    auto windowList = makeItemList();
    settle();
    // The spies start after settle(), so work left over from loading the two item lists is not
    // counted.
    QSignalSpy sent(&viewModel, &WindowViewModel::addItemsToList);
    QSignalSpy saves(viewContext(), &ManagedObjectContext::didSave);

    EXPECT_EQ(bar->validateDrop(&mime, here(), centreOf(1)), Qt::CopyAction);
    EXPECT_EQ(bar->acceptDrop(&mime, here(), centreOf(1)), Qt::CopyAction);
    settle();

    // The bar hands the dropped IDs on through the view model in one signal. The count is asserted
    // first because the next line reads its first entry.
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).value<QList<ObjectID>>(), items);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(itemsOf("A"), QStringList({"item 0", "item 1", "item 2"}));
    // The drop itself has to remove the border, as draggingExited() is not called here.
    EXPECT_TRUE(highlightedTabs().isEmpty());
}

TEST_F(ItemDropTest, DropsThatEndBesideANormalListAddNothing)
{
    struct Drop
    {
        const char *name;
        QPoint point;
        bool fromThisProgram;
    };
    // Watches the signal through which a drop leaves the bar. It has to stay silent for the whole
    // test, so the count is checked once, after the last drop.
    QSignalSpy sent(&viewModel, &WindowViewModel::addItemsToList);
    // The last drop ends in the middle of A, where the test above adds the items. Just the missing
    // source makes the difference, so a payload from another program is refused even over a normal
    // list.
    for (const Drop &drop :
         {Drop{"between A and the smart list", between(1), true}, Drop{"on the smart list", centreOf(2), true},
          Drop{"on the All tab", centreOf(0), true}, Drop{"from another program", centreOf(1), false}}) {
        EXPECT_EQ(bar->acceptDrop(&mime, drop.fromThisProgram ? here() : nullptr, drop.point), Qt::IgnoreAction)
            << drop.name;
        EXPECT_TRUE(highlightedTabs().isEmpty()) << drop.name;
    }
    // A payload whose items are all gone names nothing.
    QMimeData gone;
    // The payload is well formed, but no item 999 is stored, so nothing is left to add.
    gone.setData(PasteItemDrag::itemMimeType(), "tavrelin://pasteitem/PasteItem/999");
    EXPECT_EQ(bar->acceptDrop(&gone, here(), centreOf(1)), Qt::IgnoreAction);
    // An item payload that does not parse names nothing.
    QMimeData garbage;
    // The first line is a well-formed item ID and the second is not. One bad line voids the whole
    // payload, so the readable part must not be added on its own.
    garbage.setData(PasteItemDrag::itemMimeType(), "tavrelin://pasteitem/PasteItem/1\nrm -rf /");
    EXPECT_EQ(bar->validateDrop(&garbage, here(), centreOf(1)), Qt::IgnoreAction);
    EXPECT_EQ(bar->acceptDrop(&garbage, here(), centreOf(1)), Qt::IgnoreAction);
    settle();
    EXPECT_EQ(sent.count(), 0);
    EXPECT_TRUE(itemsOf("A").isEmpty());
    EXPECT_TRUE(itemsOf("Smart").isEmpty());
}

} // namespace
