/*
 * Drives the bar of list tabs through the shared view model and the store, and checks which tab
 * and which list end up selected. Signals go in on viewModel, the bars made by the fixture answer
 * them, and the outcome is read from selectedTab and selectedList. Changes to stored lists are
 * made in separate tasks or by a second controller, and are checked after settle has run. The
 * remaining tests call the size, colour and scroll calculations directly and send one wheel event
 * to a visible bar.
 */
#include "ListsBarFixture.h"

#include "App/Lists/NonFirstResponderCollectionView.h"
#include "App/Lists/PasteListCellDelegate.h"
#include "App/Lists/PasteListModel.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

using Target = WindowViewModel::SelectionTarget;

namespace {

QStringList actionTitles(const QMenu *menu)
{
    QStringList titles;
    for (const QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

QAction *actionAt(const QMenu *menu, int position)
{
    // value() gives a null pointer for a position outside the menu, where at() would assert.
    return menu->actions().value(position);
}

} // namespace

// ---- keyboard movement ----------------------------------------------------------------------------------------

struct MoveCase
{
    const char *name;
    int selectedBefore; // -1: no tab selected
    Target target;
    int selectedAfter;
};

// Takes only the parameter interface, because TestWithParam would bring in testing::Test a second
// time beside the fixture's own base.
class ListsBarMove : public ListsBarFixture, public testing::WithParamInterface<MoveCase>
{
};

TEST_P(ListsBarMove, SelectsTheTabAndItsList)
{
    const MoveCase &move = GetParam();
    seedThreeLists();
    auto bar = makeBar();
    PasteList *before = nullptr;
    // With -1 nothing is sent, so before stays null and no list is selected at the start.
    if (move.selectedBefore >= 0) {
        before = bar->pasteList(move.selectedBefore);
        Q_EMIT viewModel.onSelectPasteList(move.selectedBefore, before);
    }
    // Confirms the starting tab, so that a case expecting no movement cannot pass from a wrong
    // start.
    ASSERT_EQ(bar->selectedTab(), move.selectedBefore);

    Q_EMIT viewModel.selectList(move.target);

    EXPECT_EQ(bar->selectedTab(), move.selectedAfter);
    // Where no tab is expected, the selected list must be the one from before the move, which is
    // null in these cases.
    PasteList *expected = move.selectedAfter >= 0 ? bar->pasteList(move.selectedAfter) : before;
    EXPECT_EQ(viewModel.selectedList(), expected);
}

// Three lists give the tabs 0, 1 and 2, so next from 2 wraps to 0 and previous from 0 wraps to 2.
// Next and previous need a selected tab to start from, while first works without one.
INSTANTIATE_TEST_SUITE_P(Moves, ListsBarMove,
                         testing::Values(MoveCase{"NextFromTheLastWrapsToAll", 2, Target::next, 0},
                                         MoveCase{"PreviousFromAllWrapsToTheLast", 0, Target::previous, 2},
                                         MoveCase{"NextMovesOn", 0, Target::next, 1},
                                         MoveCase{"PreviousMovesBack", 2, Target::previous, 1},
                                         MoveCase{"NextWithoutSelectionDoesNothing", -1, Target::next, -1},
                                         MoveCase{"PreviousWithoutSelectionDoesNothing", -1, Target::previous, -1},
                                         MoveCase{"FirstWithoutSelectionSelectsAll", -1, Target::first, 0},
                                         MoveCase{"LastSelectsTheLastTab", 0, Target::last, 2},
                                         MoveCase{"EmptyKeepsTheSelection", 1, Target::empty, 1}),
                         [](const testing::TestParamInfo<MoveCase> &info) { return std::string(info.param.name); });

TEST_F(ListsBarFixture, LastWithoutListsSelectsNothing)
{
    // Nothing is seeded, so there is no last tab to go to: the tab stays -1 and the list null.
    auto bar = makeBar();
    Q_EMIT viewModel.selectList(Target::last);
    EXPECT_EQ(bar->selectedTab(), -1);
    EXPECT_EQ(viewModel.selectedList(), nullptr);
}

// ---- selection across bars ------------------------------------------------------------------------------------

TEST_F(ListsBarFixture, ListSentOnTheSharedStateIsSelectedInEveryBar)
{
    seedThreeLists();
    auto floatPanelBar = makeBar();
    auto windowBar = makeBar();
    PasteList *c = listNamed(QStringLiteral("C"));

    // Sent once on the view model that both bars share, so each bar has to follow without being
    // addressed itself.
    Q_EMIT viewModel.onSelectPasteList(2, c);
    EXPECT_EQ(floatPanelBar->selectedTab(), 2);
    EXPECT_EQ(windowBar->selectedTab(), 2);
    EXPECT_EQ(viewModel.selectedList(), c);

    // A position beyond the tabs selects the list but no tab.
    PasteList *b = listNamed(QStringLiteral("B"));
    Q_EMIT viewModel.onSelectPasteList(7, b);
    EXPECT_EQ(floatPanelBar->selectedTab(), -1);
    EXPECT_EQ(viewModel.selectedList(), b);
}

TEST_F(ListsBarFixture, QuickSelectMenuListsEveryListAndItsThirdEntrySelectsTheThirdTabEverywhere)
{
    seedThreeLists();
    auto floatPanelBar = makeBar();
    auto windowBar = makeBar();

    // The caller owns the returned menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(floatPanelBar->makeQuickSelectMenu());
    EXPECT_EQ(actionTitles(menu.get()), QStringList({"All", "B", "C"}));
    // Positions count from zero, so 2 is the entry "C" and matches tab 2.
    actionAt(menu.get(), 2)->trigger();
    settle();

    EXPECT_EQ(floatPanelBar->selectedTab(), 2);
    EXPECT_EQ(windowBar->selectedTab(), 2);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("C")));
}

TEST_F(ListsBarFixture, SelectedListGetsItsTabWhenTheBarLoads)
{
    seedThreeLists();
    // Selected before any bar exists, so the new bar cannot learn of it from a later signal. It
    // has to find the tab of the selected list while loading.
    viewModel.setSelectedList(listNamed(QStringLiteral("B")));
    auto bar = makeBar();
    EXPECT_EQ(bar->selectedTab(), 1);
}

// ---- following the store --------------------------------------------------------------------------------------

TEST_F(ListsBarFixture, FollowsListsSavedElsewhereAndKeepsTheSelectedTab)
{
    seedThreeLists();
    auto bar = makeBar();
    // Checks the model's consistency at each change while the test runs. In Warning mode a broken
    // rule is logged and does not abort the program.
    QAbstractItemModelTester tester(bar->listModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
    Q_EMIT viewModel.onSelectPasteList(2, listNamed(QStringLiteral("C")));

    // Another process inserts a list before C and renames B.
    auto other = openSecondController();
    runTask(*other, [](ManagedObjectContext *context) {
        auto *list = new PasteList(context);
        list->setName(QStringLiteral("A"));
        list->setListType(PasteList::normalListType);
        // This weight sorts A after All and before B, which pushes C from tab 2 to tab 3.
        list->setSortWeight(-1);
        list->markModified();
        PasteList::fetchList(QStringLiteral("B"), context)->setName(QStringLiteral("Bee"));
        context->save();
    });
    // The save came from another controller, so this store is told to look for it. settle then
    // lets the bar take in the result.
    store().checkForRemoteChanges();
    settle();

    EXPECT_EQ(bar->tabNames(), QStringList({"All", "A", "Bee", "C"}));
    // The tab number changes from 2 to 3 because the selection belongs to the list C, not to its
    // old position.
    EXPECT_EQ(bar->selectedTab(), 3);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("C")));
}

TEST_F(ListsBarFixture, SelectedTabMovedByAChangeStaysSelected)
{
    seedThreeLists();
    auto bar = makeBar();
    Q_EMIT viewModel.onSelectPasteList(1, listNamed(QStringLiteral("B")));

    runTask([](ManagedObjectContext *context) {
        // The weight 5 moves B behind C, so its tab goes from 1 to 2 and the selection has to move
        // along.
        PasteList::fetchList(QStringLiteral("B"), context)->setSortWeight(5);
        context->save();
    });
    settle();

    EXPECT_EQ(bar->tabNames(), QStringList({"All", "C", "B"}));
    EXPECT_EQ(bar->selectedTab(), 2);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("B")));
}

TEST_F(ListsBarFixture, SelectedListDeletedElsewhereGivesWayToAll)
{
    seedThreeLists();
    auto floatPanelBar = makeBar();
    auto windowBar = makeBar();
    Q_EMIT viewModel.onSelectPasteList(2, listNamed(QStringLiteral("C")));

    runTask([](ManagedObjectContext *context) {
        // Tab 2 disappears together with its list, so both bars and the view model must fall back
        // to All at tab 0.
        context->deleteObject(PasteList::fetchList(QStringLiteral("C"), context));
        context->save();
    });
    settle();

    EXPECT_EQ(floatPanelBar->tabNames(), QStringList({"All", "B"}));
    EXPECT_EQ(floatPanelBar->selectedTab(), 0);
    EXPECT_EQ(windowBar->selectedTab(), 0);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("All")));
}

// ---- the look of a tab ----------------------------------------------------------------------------------------

TEST(PasteListCellDelegate, TabSizeComesFromTheNameAlone)
{
    QFont font;
    const QSize empty = PasteListCellDelegate::sizeForName(QString(), font);
    // An empty name leaves just the padding on both sides. Subtracting this width in the next
    // check therefore leaves the advance of the text alone.
    EXPECT_EQ(empty, QSize(2 * PasteListCellDelegate::horizontalPadding, PasteListCellDelegate::tabHeight));
    EXPECT_EQ(PasteListCellDelegate::sizeForName(QStringLiteral("Today"), font).width() - empty.width(),
              QFontMetrics(font).horizontalAdvance(QStringLiteral("Today")));
}

TEST(PasteListCellDelegate, NameColourFollowsSelectionOnlyOnALightPalette)
{
    // This constructor derives the other colours from the one given. Roles whose exact value is
    // compared are then set by hand.
    QPalette light(QColor(236, 236, 236));
    light.setColor(QPalette::Highlight, QColor(0, 122, 255));
    EXPECT_EQ(PasteListCellDelegate::textColor(light, true), QColor(0, 122, 255));
    EXPECT_EQ(PasteListCellDelegate::textColor(light, false), QColor(85, 85, 85));

    QPalette dark(QColor(40, 40, 40));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // On the dark palette the text colour is used whether or not the tab is selected, so Highlight
    // plays no part.
    EXPECT_EQ(PasteListCellDelegate::textColor(dark, true), QColor(230, 230, 230));
    EXPECT_EQ(PasteListCellDelegate::textColor(dark, false), QColor(230, 230, 230));
}

// ---- the mouse wheel ------------------------------------------------------------------------------------------

struct WheelCase
{
    const char *name;
    int x;
    // Positive values turn the wheel up and lower x; negative ones raise it.
    double notches;
    int expected;
};

class WheelScroll : public testing::TestWithParam<WheelCase>
{
};

TEST_P(WheelScroll, MovesTenPixelsPerNotchWithinTheContent)
{
    const WheelCase &wheel = GetParam();
    // The target is x minus ten times the notches, held within 0 and 200. So 50 with -2 notches
    // gives 70, 5 with one notch gives -5 and is held at 0, and 195 with -1 gives 205 and is held
    // at 200.
    EXPECT_EQ(NonFirstResponderCollectionView::wheelScrollTarget(wheel.x, wheel.notches, 0, 200), wheel.expected);
}

INSTANTIATE_TEST_SUITE_P(Wheel, WheelScroll,
                         testing::Values(WheelCase{"UpMovesTowardTheStart", 50, 1.0, 40},
                                         WheelCase{"DownMovesTowardTheEnd", 50, -2.0, 70},
                                         WheelCase{"NeverBeforeTheStart", 5, 1.0, 0},
                                         WheelCase{"NeverPastTheEnd", 195, -1.0, 200}),
                         [](const testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

TEST_F(ListsBarFixture, MouseWheelScrollsTheBarSideways)
{
    QList<ListSeed> lists{{QStringLiteral("All"), PasteList::allListType, -1}};
    // Twenty long names make the row of tabs wider than the bar, so that there is something to
    // scroll.
    for (int i = 0; i < 20; ++i)
        lists << ListSeed{QStringLiteral("A rather long list name %1").arg(i)};
    seedLists(lists);
    auto bar = makeBar();
    bar->show();
    settle();
    QScrollBar *horizontal = bar->collectionView()->horizontalScrollBar();
    // A smaller range would clamp the value 30 set next, and the final 20 would then prove
    // nothing.
    ASSERT_GT(horizontal->maximum(), 30);
    horizontal->setValue(30);

    QWidget *viewport = bar->collectionView()->viewport();
    // An angle delta of 120 is one notch of an ordinary wheel. It is vertical, yet it must move
    // the horizontal bar from 30 to 20.
    QWheelEvent notchUp(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, because that is the widget that receives wheel events in a scroll
    // area.
    QApplication::sendEvent(viewport, &notchUp);
    EXPECT_EQ(horizontal->value(), 20);
}
