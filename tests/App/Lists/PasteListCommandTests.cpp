/*
 * Checks the commands of the lists bar: what the menu of a tab offers, and how lists are created,
 * renamed and deleted through their dialogs. A test seeds lists, builds a bar over them, queues
 * the answers to the dialogs, runs the command and calls settle() before it looks at the outcome.
 * The answers have to be queued before the command that opens the dialogs. Outcomes are read from
 * the tabs, the view model and the names of the dialogs seen, and, where storage matters, through
 * a second controller with its own context.
 */
#include "ListsBarFixture.h"

#include "App/Lists/ListAlert.h"
#include "App/Lists/PasteListCell.h"

#include <QMenu>
#include <QSignalSpy>

namespace {

// A menu as names: each command by its action name, each jump entry by its title, "-" for a separator.
QStringList entries(const QMenu *menu)
{
    QStringList names;
    // Separators are actions too, so the result also fixes where the groups of the menu begin and
    // end.
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            names << QStringLiteral("-");
        else if (action->objectName() == QLatin1String("selectList"))
            names << QStringLiteral("jump:") + action->text();
        else
            names << action->objectName();
    }
    return names;
}

} // namespace

// ---- the tab menus --------------------------------------------------------------------------------------------

struct MenuCase
{
    const char *name;
    const char *list;
    // Handed straight to makeTabMenu(), so the test does not depend on the state of the keyboard.
    bool optionHeld;
    // Adds another list of the All type, which turns the tab named "All" into one of two.
    bool secondAllList;
    QStringList expected;
};

class TabMenu : public ListsBarFixture, public testing::WithParamInterface<MenuCase>
{
};

TEST_P(TabMenu, OffersTheCommandsOfItsList)
{
    const MenuCase &menuCase = GetParam();
    QList<ListSeed> lists{{QStringLiteral("All"), PasteList::allListType, -1},
                          {QStringLiteral("Pins")},
                          {QStringLiteral("Texts"), PasteList::smartListType, 1}};
    if (menuCase.secondAllList)
        lists << ListSeed{QStringLiteral("All again"), PasteList::allListType, -1};
    seedLists(lists);
    auto bar = makeBar();
    const int row = bar->tabNames().indexOf(QString::fromUtf8(menuCase.list));
    // indexOf() gives -1 for a name without a tab, and the assertion keeps that from reaching
    // makeTabMenu() as a row.
    ASSERT_GE(row, 0);

    // The caller owns the menu it gets, so it is held in a unique_ptr here and in the tests below.
    std::unique_ptr<QMenu> menu(bar->makeTabMenu(row, menuCase.optionHeld));
    EXPECT_EQ(entries(menu.get()), menuCase.expected);
}

const QStringList listMenu{"editList", "deleteList", "-", "databaseView"};
// With Alt the import command comes in a group of its own, between the list commands and the
// database view.
const QStringList listMenuWithOption{"editList", "deleteList", "-", "importContent", "-", "databaseView"};
// Jump entries lead to lists of other types only. With "All again" seeded as well, the menu still
// ends with Pins and Texts.
const QStringList allMenu{"emptyItems", "-", "databaseView", "-", "jump:Pins", "jump:Texts"};
// On the All tab deleteList needs two things at once, Alt held and a second All list. Each of them
// alone gives the plain allMenu.
INSTANTIATE_TEST_SUITE_P(Menus, TabMenu,
                         testing::Values(MenuCase{"NormalList", "Pins", false, false, listMenu},
                                         MenuCase{"NormalListWithAlt", "Pins", true, false, listMenuWithOption},
                                         MenuCase{"SmartList", "Texts", false, false, listMenu},
                                         MenuCase{"SmartListWithAlt", "Texts", true, false, listMenuWithOption},
                                         MenuCase{"AllList", "All", false, false, allMenu},
                                         // The only All list is not offered for deletion, Alt or not.
                                         MenuCase{"OnlyAllListWithAlt", "All", true, false, allMenu},
                                         MenuCase{"DuplicateAllListWithAlt",
                                                  "All",
                                                  true,
                                                  true,
                                                  {"emptyItems", "deleteList", "-", "databaseView", "-", "jump:Pins",
                                                   "jump:Texts"}},
                                         MenuCase{"DuplicateAllListWithoutAlt", "All", false, true, allMenu}),
                         [](const testing::TestParamInfo<MenuCase> &info) { return std::string(info.param.name); });

// The separator before the jump entries does not depend on there being any, so with a single list
// the menu ends in "-".
TEST_F(ListsBarFixture, AllMenuWithoutOtherListsEndsWithItsSeparator)
{
    seedLists({{QStringLiteral("All"), PasteList::allListType, -1}});
    auto bar = makeBar();
    std::unique_ptr<QMenu> menu(bar->makeTabMenu(0, false));
    EXPECT_EQ(entries(menu.get()), QStringList({"emptyItems", "-", "databaseView", "-"}));
}

TEST_F(ListsBarFixture, FirstJumpEntrySelectsTheSecondTab)
{
    seedThreeLists();
    auto bar = makeBar();
    std::unique_ptr<QMenu> menu(bar->makeTabMenu(0, false));
    // The jump actions share one object name, so the text is checked to make sure that the action
    // found is the one for B.
    QAction *firstJump = menu->findChild<QAction *>(QStringLiteral("selectList"));
    ASSERT_TRUE(firstJump);
    EXPECT_EQ(firstJump->text(), QStringLiteral("B"));
    firstJump->trigger();
    settle();
    // The bar knows its selection as a row and the view model as a list, and both have to name B
    // after the jump.
    EXPECT_EQ(bar->selectedTab(), 1);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("B")));
}

TEST_F(ListsBarFixture, DatabaseViewAndSmartListEditingGoToTheirWindows)
{
    seedLists(
        {{QStringLiteral("All"), PasteList::allListType, -1}, {QStringLiteral("Texts"), PasteList::smartListType, 1}});
    auto bar = makeBar();
    QSignalSpy database(&viewModel, &WindowViewModel::onOpenDatabaseView);
    QList<WindowViewModel::WindowType> requests;
    QObject::connect(&viewModel, &WindowViewModel::showWindow,
                     [&](const WindowViewModel::WindowType &request) { requests << request; });

    std::unique_ptr<QMenu> menu(bar->makeTabMenu(1, false));
    menu->findChild<QAction *>(QStringLiteral("databaseView"))->trigger();
    menu->findChild<QAction *>(QStringLiteral("editList"))->trigger();
    settle();
    bar->createSmartList();

    PasteList *texts = listNamed(QStringLiteral("Texts"));
    // The counts are asserted before the entries are read, because reading at(0) or at(1) from a
    // shorter list is out of range.
    ASSERT_EQ(database.count(), 1);
    EXPECT_EQ(database.at(0).at(0).value<PasteList *>(), texts);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).kind, WindowViewModel::WindowType::Kind::editSmartList);
    EXPECT_EQ(requests.at(0).list, texts);
    EXPECT_EQ(requests.at(1).kind, WindowViewModel::WindowType::Kind::editSmartList);
    // Creating and editing a smart list ask for the same kind of window. A null list tells the
    // window that there is no list yet.
    EXPECT_EQ(requests.at(1).list, nullptr);
}

// The menu's signals are emitted by hand, so the border is tested without opening a popup.
// Highlighting belongs to the one row the menu was made for, and row 0 has to stay plain.
TEST_F(ListsBarFixture, MenuBordersItsTabWhileOpen)
{
    seedThreeLists();
    auto bar = makeBar();
    std::unique_ptr<QMenu> menu(bar->makeTabMenu(1, false));
    // The index can be kept through the test because no row moves; each data() call reads the
    // current state from the model.
    const QModelIndex tab = bar->listModel()->index(1);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(tab.data(PasteListModel::HighlightedRole).toBool());
    EXPECT_FALSE(bar->listModel()->index(0).data(PasteListModel::HighlightedRole).toBool());
    Q_EMIT menu->aboutToHide();
    EXPECT_FALSE(tab.data(PasteListModel::HighlightedRole).toBool());
}

// ---- creating a normal list -----------------------------------------------------------------------------------

struct CreateCase
{
    const char *name;
    const char *typed;
    const char *button;
    // The dialogs in the order they open. A refused name adds an alert after the name dialog.
    QStringList dialogs;
    bool stored;
};

class CreateNormalList : public ListsBarFixture, public testing::WithParamInterface<CreateCase>
{
};

// Creates a list through the dialog and checks both outcomes with the same code: a stored list
// with its initial type, style and weight, or an unchanged number of lists.
TEST_P(CreateNormalList, StoresANewNameExactlyAsTyped)
{
    const CreateCase &create = GetParam();
    seedThreeLists();
    auto bar = makeBar();
    // B is selected rather than All, so a fall back to the first tab would show up in the last two
    // checks.
    Q_EMIT viewModel.onSelectPasteList(1, listNamed(QStringLiteral("B")));
    const qsizetype before = storedLists().size();
    const QString typed = QString::fromUtf8(create.typed);

    // The second answer names no dialog because the alert differs from case to case. It goes
    // unused when no alert opens.
    answerDialogs({{QStringLiteral("create-list-dialog"), typed, QString::fromUtf8(create.button)},
                   {QString(), std::nullopt, QStringLiteral("ok")}});
    bar->createNormalList();
    settle();

    EXPECT_EQ(seenDialogs(), create.dialogs);
    EXPECT_EQ(storedLists().size(), before + (create.stored ? 1 : 0));
    if (create.stored) {
        // Another controller reads through its own context, so the list is found there only if it
        // was really saved. It is kept in a variable because the list is read through its context
        // below.
        auto other = openSecondController();
        // Looks the list up by the exact text typed, so a name that was trimmed on the way, such
        // as " x" stored as "x", would not be found.
        PasteList *list = PasteList::fetchList(typed, other->viewContext());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->listType(), PasteList::normalListType);
        EXPECT_EQ(list->listStyle(), 1);
        EXPECT_EQ(list->sortWeight(), 0);
        EXPECT_TRUE(bar->tabNames().contains(typed));
    }
    // A new list is not selected.
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("B")));
    // The row of B is looked up again, since the new list may have taken a place in front of it.
    EXPECT_EQ(bar->selectedTab(), bar->tabNames().indexOf(QStringLiteral("B")));
}

// Three spaces are stored while an empty name is refused, so the check for emptiness has to look
// at the untrimmed text. "C" is refused because seedThreeLists() already made a list of that name.
// The cancelled name is a free one, so the button alone keeps it from being stored.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateNormalList,
    testing::Values(CreateCase{"LeadingSpaceKept", " x", "save", {"create-list-dialog"}, true},
                    CreateCase{"OnlySpacesIsAName", "   ", "save", {"create-list-dialog"}, true},
                    CreateCase{"EmptyNameRefused", "", "save", {"create-list-dialog", "empty-name-alert"}, false},
                    CreateCase{
                        "ExistingNameRefused", "C", "save", {"create-list-dialog", "duplicated-name-alert"}, false},
                    CreateCase{"CancelChangesNothing", "new", "cancel", {"create-list-dialog"}, false}),
    [](const testing::TestParamInfo<CreateCase> &info) { return std::string(info.param.name); });

// ---- renaming -------------------------------------------------------------------------------------------------

struct RenameCase
{
    const char *name;
    const char *typed;
    QStringList dialogs;
    // The name read back at the end. "B" means that the rename changed nothing, and the test then
    // also requires that nothing was saved.
    const char *storedName;
};

class RenameList : public ListsBarFixture, public testing::WithParamInterface<RenameCase>
{
};

TEST_P(RenameList, StoresAFreeNameOnly)
{
    const RenameCase &rename = GetParam();
    seedThreeLists();
    auto bar = makeBar();
    PasteList *b = listNamed(QStringLiteral("B"));
    // The ID is taken before the rename because it outlasts the name and can be used in the
    // context of the second controller, where the pointer b does not belong.
    const ObjectID id = b->objectID();
    // Typing "B" for B would leave the same name with or without a save. Comparing the history
    // token before and after tells the two apart.
    const auto tokenBefore = viewContext()->currentHistoryToken();

    answerDialogs({{QStringLiteral("rename-list-dialog"), QString::fromUtf8(rename.typed), QStringLiteral("save")},
                   {QString(), std::nullopt, QStringLiteral("ok")}});
    bar->editList(b);
    settle();

    EXPECT_EQ(seenDialogs(), rename.dialogs);
    auto other = openSecondController();
    auto *stored = other->viewContext()->existingObject<PasteList>(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), QString::fromUtf8(rename.storedName));
    if (QString::fromUtf8(rename.storedName) == QLatin1String("B")) {
        EXPECT_EQ(viewContext()->currentHistoryToken(), tokenBefore) << "nothing is saved";
    }
}

// A list's own name does not count as a duplicate and ends without an alert. Unlike creation,
// renaming accepts an empty name and stores it.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameList,
    testing::Values(RenameCase{"NewName", "Bee", {"rename-list-dialog"}, "Bee"},
                    RenameCase{"OwnNameShowsNothing", "B", {"rename-list-dialog"}, "B"},
                    RenameCase{"OtherListsName", "C", {"rename-list-dialog", "duplicated-name-alert"}, "B"},
                    RenameCase{"EmptyNameAllowed", "", {"rename-list-dialog"}, ""}),
    [](const testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

// ---- deleting -------------------------------------------------------------------------------------------------

TEST_F(ListsBarFixture, DeletingTheSelectedListAfterConfirmationSelectsAll)
{
    seedThreeLists();
    auto bar = makeBar();
    PasteList *c = listNamed(QStringLiteral("C"));
    Q_EMIT viewModel.onSelectPasteList(2, c);

    // The first round answers with cancel, and all three tabs have to remain. The same command is
    // then repeated with the other answer.
    answerDialogs({{QStringLiteral("delete-list-confirm"), std::nullopt, QStringLiteral("cancel")}});
    bar->confirmDeleteList(c);
    settle();
    EXPECT_EQ(seenDialogs(), QStringList({"delete-list-confirm"}));
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "B", "C"}));

    answerDialogs({{QStringLiteral("delete-list-confirm"), std::nullopt, QStringLiteral("delete")}});
    bar->confirmDeleteList(c);
    settle();
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "B"}));
    EXPECT_EQ(bar->selectedTab(), 0);
    EXPECT_EQ(viewModel.selectedList(), listNamed(QStringLiteral("All")));
    // Counts the lists through another controller, which shows that C is gone from the store and
    // not just from the bar.
    EXPECT_EQ(openSecondController()->viewContext()->fetch<PasteList>(PasteList::listFetchRequest()).size(), 2);
}

TEST_F(ListsBarFixture, OnlyADuplicateAllListCanBeDeleted)
{
    seedThreeLists();
    auto bar = makeBar();
    PasteList *all = listNamed(QStringLiteral("All"));
    // Calls deleteList() directly, past the menu and the confirmation, so the rule that the last
    // All list stays has to hold in the command itself.
    bar->deleteList(all);
    settle();
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "B", "C"}));

    // seedLists() adds to the lists already stored. There are two All lists now, so one of them
    // may go.
    seedLists({{QStringLiteral("All from sync"), PasteList::allListType, -1}});
    bar->deleteList(listNamed(QStringLiteral("All from sync")));
    settle();
    EXPECT_EQ(bar->tabNames(), QStringList({"All", "B", "C"}));
}

TEST_F(ListsBarFixture, FailedSaveIsShownAndTheNewListStays)
{
    seedThreeLists();
    auto bar = makeBar();
    // Comes after seeding, because from here on the store turns new lists away, and the test needs
    // its three to be saved.
    ASSERT_TRUE(refuseNewLists());

    answerDialogs({{QStringLiteral("create-list-dialog"), QStringLiteral("D"), QStringLiteral("save")},
                   {QString(), std::nullopt, QStringLiteral("ok")}});
    bar->createNormalList();
    settle();

    EXPECT_EQ(seenDialogs(), QStringList({"create-list-dialog", "list-save-error"}));
    // The list is not rolled back: D keeps its tab and remains in the view context as a change
    // that has not been saved.
    EXPECT_TRUE(bar->tabNames().contains(QStringLiteral("D")));
    EXPECT_TRUE(viewContext()->hasChanges());
}
