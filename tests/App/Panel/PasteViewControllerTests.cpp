/*
 * Drives the panel's shell from both sides: some tests set values or emit signals on viewModel and
 * read back the widgets, others send commands, keys or clicks to the widgets and count the signals
 * that viewModel sends. The fixture builds a container around viewModel and takes the shell from
 * it; the parameter tables pair an input with the expected result. Tests that check keyboard focus
 * call showAndActivate() first. settle() stands between a change and the check of what follows
 * from it, except where the effect is required within the same call. A reset replaces the item
 * list, so it has to be looked up again afterwards.
 */
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/PanelSlots.h"
#include "App/Panel/PasteViewController.h"

#include "PanelWindowFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using SelectionTarget = WindowViewModel::SelectionTarget;

// The shell inside a shown top-level container, as in a panel window.
class PasteViewControllerTest : public PanelWindowFixture
{
protected:
    void SetUp() override
    {
        // The base part runs first, because the container is built from the fixture's viewModel
        // and viewContext().
        PanelWindowFixture::SetUp();
        container = std::make_unique<MainContainerViewController>(&viewModel, viewContext());
        container->resize(360, 640);
        shell = container->pasteViewController();
    }

    void showAndActivate()
    {
        container->show();
        container->activateWindow();
        // A widget has the keyboard only while its window is the active one. Naming the active
        // window directly keeps the focus checks from depending on whether the window system
        // grants activateWindow().
        QApplication::setActiveWindow(container.get());
        settle();
    }

    // Declared in the derived class, so it is destroyed before the base fixture's members, among
    // them the viewModel whose address it was given.
    std::unique_ptr<MainContainerViewController> container;
    // Borrowed from the container, so it is valid only as long as the container lives and is not
    // deleted here.
    PasteViewController *shell = nullptr;
};

// The three flags after the name are set on viewModel; the height and the two hidden flags are
// what the header must then show.
struct HeaderCase
{
    const char *name;
    bool standalone;
    bool pinFeature;
    bool pinned;
    int headerHeight;
    bool pinHidden;
    bool windowHidden;
};

// Adds the parameter through WithParamInterface, because the fixture already brings in
// testing::Test; TestWithParam would add a second copy of that base.
class PasteViewControllerHeaderTest : public PasteViewControllerTest, public ::testing::WithParamInterface<HeaderCase>
{
};

TEST_P(PasteViewControllerHeaderTest, headerFollowsTheWindowKindAndThePinFeature)
{
    const HeaderCase &c = GetParam();
    showAndActivate();
    viewModel.setIsStandaloneWindow(c.standalone);
    viewModel.setEnableNewPinFeature(c.pinFeature);
    viewModel.setIsPinned(c.pinned);
    settle();
    EXPECT_EQ(shell->headerHeight(), c.headerHeight);
    // isHidden() tells whether the button itself was hidden, whatever its parents do. isVisible()
    // would be false for both buttons in the second container below, which is never shown.
    EXPECT_EQ(shell->pinButton()->isHidden(), c.pinHidden);
    EXPECT_EQ(shell->windowButton()->isHidden(), c.windowHidden);
    EXPECT_EQ(shell->pasteListViewController()->geometry(), QRect(0, c.headerHeight - listsBarHeight, 360, 49))
        << "the lists bar forms the lower 49 pixels of the header";
    EXPECT_EQ(shell->pasteItemViewController()->geometry(), shell->rect()) << "the item list fills the shell";

    // A shell made while the state already holds reads it at once.
    MainContainerViewController other(&viewModel, viewContext());
    EXPECT_EQ(other.pasteViewController()->headerHeight(), c.headerHeight);
    EXPECT_EQ(other.pasteViewController()->pinButton()->isHidden(), c.pinHidden);
}

// The pin button is hidden only in the plain float panel. The window button gives way as soon as
// the window is standalone or the pin feature is on, while a pin without the feature leaves both
// buttons shown. Of the three flags, only the standalone one changes the header height.
INSTANTIATE_TEST_SUITE_P(
    States, PasteViewControllerHeaderTest,
    ::testing::Values(HeaderCase{"floatPanel", false, false, false, floatPanelHeaderHeight, true, false},
                      HeaderCase{"floatPanelWithPinFeature", false, true, false, floatPanelHeaderHeight, false, true},
                      // However it got its pin, a pinned panel has the button that releases it.
                      HeaderCase{"pinnedFloatPanel", false, false, true, floatPanelHeaderHeight, false, false},
                      HeaderCase{"detachedWindow", true, false, false, standaloneWindowHeaderHeight, false, true},
                      HeaderCase{"detachedWindowWithPinFeature", true, true, false, standaloneWindowHeaderHeight, false,
                                 true}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });

TEST_F(PasteViewControllerTest, pinnedStateChangesThePinImage)
{
    // Icons that share their content have the same cache key, so a different key later shows that
    // another image was set. Removing the icon would change the key as well, hence the extra check
    // that it is not null.
    const qint64 unpinned = shell->pinButton()->icon().cacheKey();
    viewModel.setIsPinned(true);
    settle();
    EXPECT_NE(shell->pinButton()->icon().cacheKey(), unpinned);
    EXPECT_FALSE(shell->pinButton()->icon().isNull());
}

using Command = PasteViewController::SearchFieldCommand;

// An empty selects means that no selectItem may be sent at all, and handled is the value that
// handleSearchFieldCommand() must return.
struct SearchCommandCase
{
    const char *name;
    Command command;
    bool hasSelectedItems;
    bool hitsEnter;
    bool losesFocus;
    std::optional<SelectionTarget> selects;
    bool handled;
};

class PasteViewControllerSearchCommandTest : public PasteViewControllerTest,
                                             public ::testing::WithParamInterface<SearchCommandCase>
{
};

TEST_P(PasteViewControllerSearchCommandTest, searchFieldCommandsBecomePanelCommands)
{
    const SearchCommandCase &c = GetParam();
    viewModel.setHasSelectedItems(c.hasSelectedItems);
    QSignalSpy hitEnter(&viewModel, &WindowViewModel::hitEnterButton);
    QSignalSpy loseFocus(&viewModel, &WindowViewModel::loseSearchFieldFocus);
    QList<SelectionTarget> selections;
    // Sender and receiver live in the same thread, so the targets are collected while the signal
    // is being sent. The checks below therefore need no settle() and require that the command has
    // done its work when it returns.
    QObject::connect(&viewModel, &WindowViewModel::selectItem, shell,
                     [&](SelectionTarget target) { selections.append(target); });

    EXPECT_EQ(shell->handleSearchFieldCommand(c.command), c.handled);

    EXPECT_EQ(hitEnter.count(), c.hitsEnter ? 1 : 0);
    EXPECT_EQ(loseFocus.count(), c.losesFocus ? 1 : 0);
    EXPECT_EQ(selections, c.selects ? QList<SelectionTarget>{*c.selects} : QList<SelectionTarget>{});
}

// Return is passed on even without a selection. Tab is the one command reported as not handled,
// although it has already asked the field to give up the focus and, when nothing was selected, has
// chosen the first item. Up and Down do the same with their own targets but are reported as
// handled.
INSTANTIATE_TEST_SUITE_P(
    Commands, PasteViewControllerSearchCommandTest,
    ::testing::Values(
        SearchCommandCase{"returnActsOnTheSelection", Command::insertNewline, false, true, false, {}, true},
        SearchCommandCase{"tabWithoutSelectionSelectsTheFirstItem", Command::insertTab, false, false, true,
                          SelectionTarget::first, false},
        SearchCommandCase{"tabWithASelectionOnlyLeaves", Command::insertTab, true, false, true, {}, false},
        SearchCommandCase{"downSelectsTheNextItem", Command::moveDown, true, false, true, SelectionTarget::next, true},
        SearchCommandCase{"upSelectsThePreviousItem", Command::moveUp, true, false, true, SelectionTarget::previous,
                          true}),
    [](const ::testing::TestParamInfo<SearchCommandCase> &info) { return std::string(info.param.name); });

struct SearchKeyCase
{
    const char *name;
    int key;
    bool hitsEnter;
    bool losesFocus;
};

class PasteViewControllerSearchKeyTest : public PasteViewControllerTest,
                                         public ::testing::WithParamInterface<SearchKeyCase>
{
};

TEST_P(PasteViewControllerSearchKeyTest, keysInTheFieldReachTheirCommands)
{
    showAndActivate();
    QSignalSpy hitEnter(&viewModel, &WindowViewModel::hitEnterButton);
    QSignalSpy loseFocus(&viewModel, &WindowViewModel::loseSearchFieldFocus);
    QSignalSpy returnPressed(shell->searchField(), &QLineEdit::returnPressed);
    // Sent as a real key event straight to the field, so the translation from key to command is
    // tested too, which the direct calls above leave out.
    QKeyEvent press(QEvent::KeyPress, GetParam().key, Qt::NoModifier);
    QCoreApplication::sendEvent(shell->searchField(), &press);
    EXPECT_EQ(hitEnter.count(), GetParam().hitsEnter ? 1 : 0);
    EXPECT_EQ(loseFocus.count(), GetParam().losesFocus ? 1 : 0);
    EXPECT_EQ(returnPressed.count(), 0) << "a handled Return does not also reach the field";
}

// Both Return keys have to act alike. The letter is the counterexample: an ordinary key must send
// neither signal.
INSTANTIATE_TEST_SUITE_P(Keys, PasteViewControllerSearchKeyTest,
                         ::testing::Values(SearchKeyCase{"returnKey", Qt::Key_Return, true, false},
                                           SearchKeyCase{"keypadEnter", Qt::Key_Enter, true, false},
                                           SearchKeyCase{"down", Qt::Key_Down, false, true},
                                           SearchKeyCase{"up", Qt::Key_Up, false, true},
                                           SearchKeyCase{"letter", Qt::Key_A, false, false}),
                         [](const ::testing::TestParamInfo<SearchKeyCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PasteViewControllerTest, aTypedLetterStartsTheSearchWithTheCaretAfterIt)
{
    showAndActivate();
    QWidget *list = itemListFirstResponder(shell->pasteItemViewController());
    ASSERT_TRUE(list->hasFocus()) << "the item list has the keyboard when the panel appears";

    // The letter travels in the signal because it was typed while the list had the keyboard, so
    // the field never received that key press itself.
    Q_EMIT viewModel.focusSearchField(QStringLiteral("k"));
    settle();

    SearchField *field = shell->searchField();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "k");
    EXPECT_EQ(field->cursorPosition(), 1);
    EXPECT_TRUE(viewModel.searchTextFieldFocused());
    EXPECT_EQ(viewModel.queryText(), "k");
    EXPECT_TRUE(viewModel.inSearchMode());

    // The letter has to go in as an edit that can be undone. QLineEdit::setText() clears the undo
    // history, so with it this undo would leave "k" in the field.
    field->undo();
    EXPECT_EQ(field->text(), "") << "one undo empties the field";
}

TEST_F(PasteViewControllerTest, focusingWithoutATypedStartKeepsTheTextAndSearchesForIt)
{
    showAndActivate();
    shell->searchField()->setText(QStringLiteral("abc"));
    Q_EMIT viewModel.loseSearchFieldFocus();
    settle();

    // An empty start means that nothing was typed: the text "abc" must survive, the caret goes to
    // its end at 3, and the query is the whole text again.
    Q_EMIT viewModel.focusSearchField(QString());
    settle();
    EXPECT_EQ(shell->searchField()->text(), "abc");
    EXPECT_EQ(shell->searchField()->cursorPosition(), 3);
    EXPECT_EQ(viewModel.queryText(), "abc");
}

TEST_F(PasteViewControllerTest, endingTheEditClearsTheTypedStart)
{
    showAndActivate();
    Q_EMIT viewModel.focusSearchField(QStringLiteral("k"));
    settle();
    Q_EMIT viewModel.loseSearchFieldFocus();
    settle();
    EXPECT_FALSE(viewModel.searchTextFieldFocused());
    // The start has to be used up when the edit ends. If it stayed set, the next focus could
    // insert it once more and the field would read "kk" instead of "k".
    EXPECT_FALSE(shell->searchField()->initialText.has_value());

    // A later click into the field inserts nothing.
    shell->searchField()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(shell->searchField()->text(), "k");
    EXPECT_TRUE(viewModel.searchTextFieldFocused());
}

TEST_F(PasteViewControllerTest, quittingSearchEmptiesFieldAndQueryAndFocusesTheList)
{
    showAndActivate();
    Q_EMIT viewModel.focusSearchField(QStringLiteral("abc"));
    settle();
    // One signal has to undo all parts of the search together: with either the query or the focus
    // left over, inSearchMode() would still be true.
    Q_EMIT viewModel.quitSearchMode();
    settle();
    EXPECT_EQ(shell->searchField()->text(), "");
    EXPECT_EQ(viewModel.queryText(), "");
    EXPECT_TRUE(itemListFirstResponder(shell->pasteItemViewController())->hasFocus());
    EXPECT_FALSE(viewModel.inSearchMode());
}

struct SearchModeCase
{
    const char *name;
    bool focused;
    const char *query;
    bool inSearchMode;
};

class PasteViewControllerSearchModeTest : public PasteViewControllerTest,
                                          public ::testing::WithParamInterface<SearchModeCase>
{
};

TEST_P(PasteViewControllerSearchModeTest, searchModeIsAFocusedFieldOrALeftOverQuery)
{
    // Set directly on viewModel, without the field and without settle(), because the mode must
    // already be right when the setter returns. Either condition is enough; only an unfocused
    // field with an empty query is outside search mode.
    viewModel.setSearchTextFieldFocused(GetParam().focused);
    viewModel.setQueryText(QString::fromUtf8(GetParam().query));
    EXPECT_EQ(viewModel.inSearchMode(), GetParam().inSearchMode) << "set within the same call";
}

INSTANTIATE_TEST_SUITE_P(States, PasteViewControllerSearchModeTest,
                         ::testing::Values(SearchModeCase{"idle", false, "", false},
                                           SearchModeCase{"focusedEmpty", true, "", true},
                                           SearchModeCase{"leftOverQuery", false, "abc", true},
                                           SearchModeCase{"focusedWithQuery", true, "abc", true}),
                         [](const ::testing::TestParamInfo<SearchModeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(PasteViewControllerTest, resetRebuildsTheItemListAtOnce)
{
    // A QPointer becomes null when its widget is destroyed. A plain pointer would dangle, and
    // could even equal the new list if that were created at the same address.
    QPointer<QWidget> before = shell->pasteItemViewController();
    Q_EMIT viewModel.resetState();
    EXPECT_NE(shell->pasteItemViewController(), before.data()) << "rebuilt inside the send";
    EXPECT_EQ(shell->pasteItemViewController()->geometry(), shell->rect());
}

TEST_F(PasteViewControllerTest, bindingRebuildsNothingForTheValuesOfTheMoment)
{
    QPointer<QWidget> before = shell->pasteItemViewController();
    // Sets the value that is already there, which must not count as a change. settle() gives a
    // delayed rebuild the time to happen, and if the old list had been destroyed, the QPointer
    // would be null and the comparison would fail.
    viewModel.setQueryText(viewModel.queryText());
    settle();
    EXPECT_EQ(shell->pasteItemViewController(), before.data());
}

TEST_F(PasteViewControllerTest, headerButtonsSendTheirCommands)
{
    QSignalSpy pin(&viewModel, &WindowViewModel::toggleAlwaysOnTop);
    QList<WindowViewModel::WindowType::Kind> requests;
    QObject::connect(&viewModel, &WindowViewModel::showWindow, shell,
                     [&](const WindowViewModel::WindowType &request) { requests.append(request.kind); });
    // click() works on a button that is not on screen, so this test neither shows the container
    // nor sets up a state in which both buttons appear.
    shell->pinButton()->click();
    shell->windowButton()->click();
    EXPECT_EQ(pin.count(), 1);
    EXPECT_EQ(requests, QList<WindowViewModel::WindowType::Kind>{WindowViewModel::WindowType::Kind::standaloneWindow});
}

// Where each press of Tab takes the keyboard from the search field, by object name ("list" for the item list).
QStringList tabWalk(PasteViewController *shell, int presses, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QStringList names;
    // Looked up in each call rather than passed in, since a reset between two walks replaces the
    // list.
    QWidget *list = itemListFirstResponder(shell->pasteItemViewController());
    for (int press = 0; press < presses; ++press) {
        // The key goes to whichever widget has the keyboard now, so each press continues from
        // where the last one led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        // Queued work can post events and events can queue more work, so one pass might read the
        // focus too early; three rounds let such chains run out.
        for (int round = 0; round < 3; ++round) {
            FakeClock::drainMainQueue();
            QCoreApplication::processEvents();
        }
        QWidget *focus = QApplication::focusWidget();
        // When no widget has the focus, an empty name is recorded, which makes the comparison fail
        // and shows at which press the keyboard was lost.
        names << (focus == list ? QStringLiteral("list") : focus ? focus->objectName() : QString());
    }
    return names;
}

// The length of walk is also the number of presses. Both walks end at "searchField", so the five
// presses prove that the order closes into a circle.
struct TabCase
{
    const char *name;
    bool standalone;
    QStringList walk;
};

class PasteViewControllerTabTest : public PasteViewControllerTest, public ::testing::WithParamInterface<TabCase>
{
};

TEST_P(PasteViewControllerTabTest, tabGoesFromTheFieldToTheListThenThroughEveryShownHeaderButton)
{
    viewModel.setIsStandaloneWindow(GetParam().standalone);
    showAndActivate();
    shell->searchField()->setFocus();
    settle();
    EXPECT_EQ(tabWalk(shell, GetParam().walk.size()), GetParam().walk);
    // After a rebuild of the list the walk is the same.
    Q_EMIT viewModel.resetState();
    // The walk is counted from the field, so the keyboard is put back there after the reset,
    // wherever the rebuild left it.
    shell->searchField()->setFocus();
    settle();
    EXPECT_EQ(tabWalk(shell, GetParam().walk.size()), GetParam().walk);
}

// The two walks differ in one place: the float panel shows the window button and the standalone
// window the pin button, and the hidden one is skipped.
INSTANTIATE_TEST_SUITE_P(
    Windows, PasteViewControllerTabTest,
    ::testing::Values(
        TabCase{"floatPanel", false, {"list", "windowButton", "preferencesButton", "addListButton", "searchField"}},
        TabCase{"standaloneWindow", true, {"list", "pinButton", "preferencesButton", "addListButton", "searchField"}}),
    [](const ::testing::TestParamInfo<TabCase> &info) { return std::string(info.param.name); });

TEST_F(PasteViewControllerTest, shiftTabWalksBackAndSpacePressesTheFocusedButton)
{
    showAndActivate();
    shell->searchField()->setFocus();
    settle();
    // The float panel's circle backwards: from the field, the last button comes first, then the
    // one before it.
    EXPECT_EQ(tabWalk(shell, 2, Qt::ShiftModifier), (QStringList{"addListButton", "preferencesButton"}));
    QSignalSpy requests(&viewModel, &WindowViewModel::showWindow);
    shell->windowButton()->setFocus();
    // Sends press and release; a button reports its click on the release, so a press alone would
    // not be enough.
    QTest::keyClick(shell->windowButton(), Qt::Key_Space);
    EXPECT_EQ(requests.count(), 1) << "Space clicks the button with the keyboard";
}

TEST_F(PasteViewControllerTest, togglingTheStatusBarTwiceRestoresItAndLeavesTheHeader)
{
    // The starting value is remembered rather than assumed, so the test holds whichever way the
    // status bar is set at first. The first toggle is checked without settle(), which requires the
    // value to change within the call.
    const bool hidden = viewModel.hideStatusBar();
    shell->onToggleStatusBar();
    EXPECT_NE(viewModel.hideStatusBar(), hidden);
    shell->onToggleStatusBar();
    settle();
    EXPECT_EQ(viewModel.hideStatusBar(), hidden);
    EXPECT_EQ(shell->headerHeight(), floatPanelHeaderHeight);
}

} // namespace
