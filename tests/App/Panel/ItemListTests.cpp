// The item list over a real store: what it shows, how it follows the store and the search, how the selection
// moves, and which copy and paste requests it sends.
#include "App/Panel/ItemListFixture.h"

#include "TavrelinKit/PasteList.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Target = WindowViewModel::SelectionTarget;

// The lists send their copy and paste commands as one signal of the shared view model. The fixture
// listens there and keeps the actions in order, so a test can tell which items were asked for and
// how often.
class ItemListTest : public ItemListFixture
{
protected:
    QList<CopyPasteAction> requests;

    void SetUp() override
    {
        ItemListFixture::SetUp();
        QObject::connect(&viewModel, &WindowViewModel::pasteOrCopyPasteItems,
                         [this](const CopyPasteAction &action) { requests.append(action); });
    }

    static QStringList texts(const QList<PasteItem *> &items)
    {
        QStringList result;
        for (PasteItem *item : items)
            result.append(item->text());
        return result;
    }

    // A second controller writes the item, so the save is not the list's own;
    // checkForRemoteChanges then has to bring it in, and settle lets the list apply it. The date
    // given by second must be later than the seeded ones for the item to come out on top.
    void saveFromAnotherProcess(const QString &text, int second)
    {
        auto other = openSecondController();
        runTask(*other, [&](ManagedObjectContext *context) {
            makeItem(context, text, at(second));
            context->save();
        });
        store().checkForRemoteChanges();
        settle();
    }
};

TEST_F(ItemListTest, ShowsTheItemsNewestFirstAndSelectsTheFirst)
{
    seed({u"alpha"_qs, u"Beta"_qs, u"gamma"_qs});
    auto list = makeItemList();
    EXPECT_EQ(shownTexts(*list), (QStringList{u"gamma"_qs, u"Beta"_qs, u"alpha"_qs}));
    EXPECT_EQ(list->itemModel()->rowCount(), 3);
    EXPECT_EQ(selectedRows(*list), QList<int>{0});
    EXPECT_TRUE(viewModel.hasSelectedItems());
}

TEST_F(ItemListTest, AnotherProcessesItemGoesOnTopWhileTheSelectedRowsStaySelected)
{
    sharedDefaults().setValue(SettingsKey::keepState, 2);
    seed({u"alpha"_qs, u"Beta"_qs, u"gamma"_qs});
    auto list = makeItemList();
    select(*list, {0, 2});

    saveFromAnotherProcess(u"delta"_qs, 10);

    EXPECT_EQ(shownTexts(*list), (QStringList{u"delta"_qs, u"gamma"_qs, u"Beta"_qs, u"alpha"_qs}));
    // Rows 0 and 2 held gamma and alpha. With delta above them they are rows 1 and 3: the
    // selection follows the items, not the row numbers.
    EXPECT_EQ(selectedRows(*list), (QList<int>{1, 3}));
}

TEST_F(ItemListTest, ANewItemWithNothingSelectedBecomesTheOnlySelection)
{
    seed({u"alpha"_qs, u"Beta"_qs});
    auto list = makeItemList();
    list->collectionView()->clearSelection();
    seed({u"gamma"_qs});
    EXPECT_EQ(shownTexts(*list).first(), u"gamma");
    EXPECT_EQ(selectedRows(*list), QList<int>{0});
}

TEST_F(ItemListTest, ACaptureResetsTheSelectionUnlessTheStateIsKept)
{
    // Values 1 and 2 keep the selection, so the item at row 1 is found at row 2 under the new one.
    // Value 0 resets to the top row, and so does a number outside these, such as 7.
    struct Case
    {
        qint64 keepState;
        QList<int> selectedAfter;
    } cases[] = {{0, {0}}, {7, {0}}, {1, {2}}, {2, {2}}};
    seed({u"alpha"_qs, u"Beta"_qs});
    auto list = makeItemList();
    int second = 100;
    for (const Case &c : cases) {
        sharedDefaults().setValue(SettingsKey::keepState, c.keepState);
        select(*list, {1});
        // The capture saves the items, then announces them from the main queue.
        seed({QString::number(++second)});
        Q_EMIT viewModel.pasteItemsWillInsertNewOrUpdateExists({});
        settle();
        EXPECT_EQ(selectedRows(*list), c.selectedAfter) << "keepState " << c.keepState;
    }
}

struct SearchCase
{
    const char *name;
    QString query;
    QStringList shown;
};

class ItemListSearchTest : public ItemListTest, public testing::WithParamInterface<SearchCase>
{
};

TEST_P(ItemListSearchTest, ShowsWhatTheSearchFindsWithItsFirstItemSelected)
{
    const SearchCase &c = GetParam();
    auto *all = PasteList::getOrCreateDefaultAllList(viewContext());
    viewContext()->save();
    viewModel.setSelectedList(all);
    seed({u"alpha"_qs, u"Beta"_qs, u"gamma"_qs, u"été"_qs});
    auto list = makeItemList();
    select(*list, {1, 2});

    viewModel.setQueryText(c.query);
    list->reloadForQuery();
    settle();

    EXPECT_EQ(shownTexts(*list), c.shown);
    // Only the first result is selected, whatever was selected before.
    EXPECT_EQ(selectedRows(*list), c.shown.isEmpty() ? QList<int>() : QList<int>{0});
}

// The query be has to find Beta, and e has to find both été and Beta, newest first, while gamma
// and alpha have no e in any form. The empty query gives back all four items and zzz none.
INSTANTIATE_TEST_SUITE_P(Queries, ItemListSearchTest,
                         testing::Values(SearchCase{"FoldsCase", u"be"_qs, {u"Beta"_qs}},
                                         SearchCase{"FoldsDiacritics", u"e"_qs, {u"été"_qs, u"Beta"_qs}},
                                         SearchCase{
                                             "Cleared", u""_qs, {u"été"_qs, u"gamma"_qs, u"Beta"_qs, u"alpha"_qs}},
                                         SearchCase{"NothingFound", u"zzz"_qs, {}}),
                         [](const testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(ItemListTest, AnOlderQueryResultNeverReplacesANewerOne)
{
    seed({u"alpha"_qs, u"Beta"_qs, u"gamma"_qs});
    auto *all = PasteList::getOrCreateDefaultAllList(viewContext());
    viewContext()->save();
    viewModel.setSelectedList(all);
    auto list = makeItemList();
    QSignalSpy applied(list.get(), &PasteItemViewController::snapshotApplied);

    // Two keystrokes before the list gets to apply the first result.
    viewModel.setQueryText(u"be"_qs);
    list->reloadForQuery();
    viewModel.setQueryText(u"gam"_qs);
    list->reloadForQuery();
    settle();

    // One snapshot, not two: the result for be is dropped, not shown and then replaced.
    EXPECT_EQ(applied.size(), 1);
    EXPECT_EQ(shownTexts(*list), QStringList{u"gamma"_qs});
}

struct MoveCase
{
    const char *name;
    int count;
    QList<int> selected; // the last one is the current item
    Target target;
    QList<int> expected;
};

class ItemListMoveTest : public ItemListTest, public testing::WithParamInterface<MoveCase>
{
};

TEST_P(ItemListMoveTest, MovesTheSelection)
{
    const MoveCase &c = GetParam();
    QStringList texts;
    for (int i = 0; i < c.count; ++i)
        texts.append(QString::number(i));
    if (!texts.isEmpty())
        seed(texts);
    auto list = makeItemList();
    select(*list, c.selected);
    Q_EMIT viewModel.selectItem(c.target);
    EXPECT_EQ(selectedRows(*list), c.expected);
}

// The current item is the one that moves. From {2, 5} with 5 current, last goes to 9 and leaves 2
// selected, while first drops both. At either end next and previous stay where they are, and with
// nothing selected both go to row 0.
INSTANTIATE_TEST_SUITE_P(Moves, ItemListMoveTest,
                         testing::Values(MoveCase{"EmptyListNext", 0, {}, Target::next, {}},
                                         MoveCase{"EmptyListLast", 0, {}, Target::last, {}},
                                         MoveCase{"NextWithoutSelection", 10, {}, Target::next, {0}},
                                         MoveCase{"PreviousWithoutSelection", 10, {}, Target::previous, {0}},
                                         MoveCase{"NextOnLastStays", 10, {9}, Target::next, {9}},
                                         MoveCase{"PreviousOnFirstStays", 10, {0}, Target::previous, {0}},
                                         MoveCase{"Next", 10, {4}, Target::next, {5}},
                                         MoveCase{"Previous", 10, {4}, Target::previous, {3}},
                                         MoveCase{"FirstClearsTheRest", 10, {2, 5}, Target::first, {0}},
                                         MoveCase{"LastKeepsTheOthers", 10, {2, 5}, Target::last, {2, 9}},
                                         MoveCase{"Empty", 10, {2, 5}, Target::empty, {}}),
                         [](const testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.name); });

TEST_F(ItemListTest, SelectsTheSurvivorNextToDeletedItems)
{
    // The row below the deleted block is chosen, or the one above when the block reaches the end:
    // {4, 5, 6} gives 7, and {9, 8} gives 7 from the other side. From {0, 1, 3, 4} of five only 2
    // is left. With all rows deleted, or none, nothing is selected.
    struct Case
    {
        int count;
        QList<int> deleted;
        // Counted before the removal, since the model still holds the deleted rows when
        // selectAfterDeletion runs.
        QList<int> selectedAfter;
    } cases[] = {
        {1, {0}, {}},           {10, {3}, {4}},     {10, {9}, {8}},
        {10, {4, 5, 6}, {7}},   {10, {9, 8}, {7}},  {10, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}},
        {5, {0, 1, 3, 4}, {2}}, {3, {0, 1, 2}, {}}, {10, {}, {}},
    };
    seed({u"0"_qs, u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs, u"8"_qs, u"9"_qs});
    auto ten = makeItemList();
    const ObjectIDList seeded = ten->itemModel()->objectIDs();
    for (const Case &c : cases) {
        // The rule looks only at the number of items, so the first `count` of the seeded ones stand in.
        ten->itemModel()->setObjectIDs(seeded.mid(0, c.count));
        ten->collectionView()->clearSelection();
        ten->selectAfterDeletion(c.deleted);
        EXPECT_EQ(selectedRows(*ten), c.selectedAfter) << c.count << " items";
    }
}

TEST_F(ItemListTest, RequestsNameTheSelectedItemsTopDown)
{
    seed({u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs});
    auto list = makeItemList();
    // Given out of order on purpose: d is row 0 and a is row 3, so the items of {3, 0, 2} come
    // back as d, b, a. The order follows the rows, not the order of selecting.
    select(*list, {3, 0, 2});
    EXPECT_EQ(texts(list->selectedPasteItems()), (QStringList{u"d"_qs, u"b"_qs, u"a"_qs}));

    Q_EMIT viewModel.hitEnterButton();
    list->copy(PreferTextType::plainText);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].action, CopyPasteAction::Action::paste);
    EXPECT_EQ(requests[0].preferTextType, PreferTextType::userDefaults);
    EXPECT_EQ(texts(requests[0].pasteItems), (QStringList{u"d"_qs, u"b"_qs, u"a"_qs}));
    EXPECT_EQ(requests[1].action, CopyPasteAction::Action::copy);
    EXPECT_EQ(requests[1].preferTextType, PreferTextType::plainText);
}

TEST_F(ItemListTest, NothingSelectedSendsNoRequest)
{
    seed({u"a"_qs});
    auto list = makeItemList();
    list->collectionView()->clearSelection();
    Q_EMIT viewModel.hitEnterButton();
    list->copy(PreferTextType::userDefaults);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(ItemListTest, PasteAsPlainTextTakesTheNewestShownItem)
{
    seed({u"a"_qs, u"b"_qs, u"c"_qs});
    auto list = makeItemList();
    select(*list, {2});
    Q_EMIT viewModel.pasteAsPlainText();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].preferTextType, PreferTextType::plainText);
    // Row 2 with a is selected, yet the request names c from row 0: this command goes by position
    // and ignores the selection.
    EXPECT_EQ(texts(requests[0].pasteItems), QStringList{u"c"_qs});
}

// Both lists listen to the same view model, so a signal reaches both and they have to agree on who
// acts. Exactly one request per Return shows that only one of them did.
TEST_F(ItemListTest, ReturnActsOnlyOnTheItemListOfTheWindowInUse)
{
    seed({u"a"_qs, u"b"_qs, u"c"_qs});
    auto panel = makeItemList();
    auto detached = makeItemList();
    select(*panel, {0});
    select(*detached, {2});

    // The panel is hidden, the detached window is open.
    detached->show();
    Q_EMIT viewModel.hitEnterButton();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(texts(requests[0].pasteItems), QStringList{u"a"_qs});

    // Both open, the panel in use.
    requests.clear();
    panel->show();
    panel->activateWindow();
    // activateWindow only asks the window system, which may refuse or answer later; this sets the
    // active window at once.
    QApplication::setActiveWindow(panel.get());
    Q_EMIT viewModel.hitEnterButton();
    Q_EMIT viewModel.selectItem(Target::next);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(texts(requests[0].pasteItems), QStringList{u"c"_qs});
    EXPECT_EQ(selectedRows(*panel), QList<int>{1});
    EXPECT_EQ(selectedRows(*detached), QList<int>{2});
}

TEST(ItemListLayout, ContentInsetFollowsTheWindowTheBarAndTheScroller)
{
    struct Case
    {
        bool standalone;
        bool hideStatusBar;
        double scrollerWidth;
        // The third number is the bottom. Hiding the bar takes it from 40 to 10, and a scroller 12
        // wide takes the last number from 15 to 0; the standalone case has 120 in first place
        // instead of 100.
        EdgeInsets expected;
    } cases[] = {
        {false, false, 0, {100, 15, 40, 15}},
        {true, true, 0, {120, 15, 10, 15}},
        {false, false, 12, {100, 15, 40, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasteItemViewController::makeContentInset(c.standalone, c.hideStatusBar, c.scrollerWidth),
                  c.expected);
}

TEST_F(ItemListTest, StartsInTheShownListsStyle)
{
    // No list and type -1 read the default style from the settings; the other types read their
    // own. An unknown number ends differently in the two: 7 as the default gives the rich list, 7
    // as a list's own style gives plain text.
    struct Case
    {
        qint16 listType; // -2: no list
        qint64 defaultListStyle;
        qint16 listStyle;
        PasteListStyle expected;
    } cases[] = {
        {-2, 0, 0, PasteListStyle::plainText}, {-1, 2, 0, PasteListStyle::grid}, {-1, 7, 0, PasteListStyle::richList},
        {0, 0, 1, PasteListStyle::richList},   {1, 0, 2, PasteListStyle::grid},  {0, 1, 7, PasteListStyle::plainText},
    };
    for (const Case &c : cases) {
        sharedDefaults().setValue(SettingsKey::defaultListStyle, c.defaultListStyle);
        PasteList *list = nullptr;
        if (c.listType != -2) {
            // Only made in the view context and never saved; the rollback at the end drops these
            // lists again.
            list = new PasteList(viewContext());
            list->setListType(c.listType);
            list->setListStyle(c.listStyle);
        }
        EXPECT_EQ(PasteItemViewController::initialCellStyle(list), c.expected) << c.listType << " " << c.listStyle;
    }
    viewContext()->rollback();
}

TEST_F(ItemListTest, HidingTheBottomBarStoresTheSettingAndMovesTheBar)
{
    auto list = makeItemList();
    // Hidden first and then shown, so the way back is checked too. Hiding moves the bar by 30, and
    // the bottom inset shrinks by the same 30, from 40 to 10.
    for (bool hide : {true, false}) {
        viewModel.setHideStatusBar(hide);
        settle();
        EXPECT_EQ(sharedDefaults().boolForKey(SettingsKey::hideStatusBar), hide);
        EXPECT_EQ(list->bottomBarBottomConstant(), hide ? -30.0 : 0.0);
        EXPECT_EQ(list->contentInset().bottom, hide ? 10.0 : 40.0);
    }
}

// The count as the string table words it (tests have no table of their own).
class CountStrings : public QTranslator
{
public:
    // A QTranslator that has loaded no file reports itself as empty; this one has its text in
    // code, so it says otherwise.
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *source, const char *, int) const override
    {
        // A null string means no translation here, which lets Qt go on to other translators and in
        // the end to the source text.
        return qstrcmp(source, "label.%d-items") == 0 ? u"%1 items"_qs : QString();
    }
};

// A result longer than the list's first page: its first ids are shown at once and the rest follows.
class ItemListPageTest : public ItemListTest
{
protected:
    struct Shown
    {
        QStringList texts;
        QList<int> selected;
        QString count;
    };

    void SetUp() override
    {
        ItemListTest::SetUp();
        QCoreApplication::installTranslator(&strings);
        auto *all = PasteList::getOrCreateDefaultAllList(viewContext());
        viewContext()->save();
        viewModel.setSelectedList(all);
        QStringList texts;
        for (int i = 0; i < 12; ++i)
            texts.append(u"item %1"_qs.arg(i));
        seed(texts);
        // item 0 is the oldest and item 11 the newest, so everything is built from 11 down. Twelve
        // items are three times the first page of four.
        for (int i = 11; i >= 0; --i)
            everything.append(u"item %1"_qs.arg(i));
    }

    void TearDown() override
    {
        QCoreApplication::removeTranslator(&strings);
        ItemListTest::TearDown();
    }

    // A shown list with a first page of four items, starting at a search.
    std::unique_ptr<PasteItemViewController> makeSearchingList(QSize size, const QString &query = u"item 1"_qs)
    {
        auto list = makeItemList(4, size);
        // Shown before the search, because the height on screen decides whether a first page is
        // applied on its own.
        list->show();
        search(*list, query);
        // EXPECT and not ASSERT, which would return without a value and so cannot stand in a
        // function that returns the list.
        EXPECT_TRUE(settleUntilWhole(*list));
        return list;
    }

    // Returns without settling, so a test can start another search before the result is applied.
    void search(PasteItemViewController &list, const QString &text)
    {
        viewModel.setQueryText(text);
        list.reloadForQuery();
    }

    // Connect it after the list has settled, so that shown holds only later snapshots. then runs
    // after the entry is stored and gets the number of entries so far; what it changes in the list
    // shows up in the next entry at the earliest. The list is the context object, so the
    // connection ends with it.
    void record(PasteItemViewController &list, std::function<void(int)> then = {})
    {
        QObject::connect(&list, &PasteItemViewController::snapshotApplied, &list, [this, &list, then] {
            shown.append({shownTexts(list), selectedRows(list), list.itemCountText()});
            if (then)
                then(int(shown.size()));
        });
    }

    CountStrings strings;
    QStringList everything; // newest first
    // What the query item 1 finds: 10 and 11 contain it as well. Three results are fewer than a
    // first page.
    const QStringList oneResults{u"item 11"_qs, u"item 10"_qs, u"item 1"_qs};
    QList<Shown> shown;
};

TEST_F(ItemListPageTest, TheFirstPageThenTheWholeResultKeepTheOrderAndTheSelection)
{
    // Two rows on screen, so the first page fills the list.
    auto list = makeSearchingList(QSize(360, 320));
    ASSERT_EQ(shownTexts(*list), oneResults);
    // The user moves down while the rest is being read.
    record(*list, [&](int applied) {
        // Row 2 is chosen after the first entry was recorded, so that entry still says row 0 and
        // only the second one shows the user's choice, kept through the whole result.
        if (applied == 1)
            select(*list, {2});
    });

    search(*list, QString());
    ASSERT_TRUE(settleUntilWhole(*list));

    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).texts, everything.mid(0, 4));
    EXPECT_EQ(shown.at(0).selected, QList<int>{0});
    EXPECT_EQ(shown.at(0).count, u"3 items") << "the count waits for the whole result";
    EXPECT_EQ(shown.at(1).texts, everything);
    EXPECT_EQ(shown.at(1).selected, QList<int>{2});
    EXPECT_EQ(shown.at(1).count, u"12 items");
}

TEST_F(ItemListPageTest, TheWholeResultOfAnOlderSearchNeverReplacesANewerOne)
{
    auto list = makeSearchingList(QSize(360, 320));
    ASSERT_EQ(shownTexts(*list), oneResults);
    record(*list);

    // The next key comes before the rest of the long result is read.
    search(*list, QString());
    search(*list, u"item 1"_qs);
    ASSERT_TRUE(settleUntilWhole(*list));

    // How many snapshots come is left open; what counts is that not one of them, not even a first
    // page, shows the older result.
    ASSERT_FALSE(shown.isEmpty());
    for (const Shown &applied : std::as_const(shown))
        EXPECT_EQ(applied.texts, oneResults);
    EXPECT_EQ(shown.last().count, u"3 items");
    EXPECT_EQ(shown.last().selected, QList<int>{0});
}

TEST_F(ItemListPageTest, AFirstPageThatDoesNotFillTheListWaitsForTheWholeResult)
{
    // About six rows on screen: a first page of four could leave out rows that belong on it. The search
    // before shows an old item, which the new result starts far from.
    auto list = makeSearchingList(QSize(360, 640), u"item 0"_qs);
    ASSERT_EQ(shownTexts(*list), QStringList{u"item 0"_qs});
    record(*list);

    search(*list, QString());
    ASSERT_TRUE(settleUntilWhole(*list));

    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).texts, everything);
    EXPECT_EQ(shown.at(0).selected, QList<int>{0});
    EXPECT_EQ(shown.at(0).count, u"12 items");
}

} // namespace
