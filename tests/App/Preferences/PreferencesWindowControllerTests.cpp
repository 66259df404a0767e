/*
 * Drives the settings window through its toolbar, its show methods and the keyboard, and checks
 * which pane it holds, its title, its geometry and what it tells the model. The base fixture
 * builds a fresh window on a model of its own; the keyboard fixture adds showing and activating
 * it, because key presses follow the focus. Parameterised suites run one test body over the panes,
 * the pane-switching keys and the closing keys. Closing is observed through the model's showWindow
 * signal, whose request carries a kind and the window.
 */
#include "App/Panel/WindowViewModel.h"
#include "App/Preferences/PreferencesPane.h"
#include "App/Preferences/PreferencesWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Controller = PreferencesWindowController;

// Owns the model and the window on it. The window is built with the fixture, so it exists before
// SetUp and before the test body runs.
class PreferencesWindowControllerTest : public ::testing::Test
{
protected:
    // Qt carries out deleteLater() when a DeferredDelete event is delivered, and no event loop
    // runs after a test. Sending those events here finishes such deletions while the model, a
    // member, is still alive.
    void TearDown() override
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The window's top edge and its size under the toolbar.
    int top() const { return controller->frameGeometry().top(); }
    // Subtracts the toolbar's height and keeps the full width: a window 600 by 500 with a toolbar
    // 60 high gives 600 by 440. This is the area a pane is expected to fill.
    QSize contentSize() const
    {
        return QSize(controller->width(), controller->height() - controller->toolbar()->height());
    }

    WindowViewModel model;
    // Declared after the model because it is initialised with its address and, as the later
    // member, is destroyed first.
    std::unique_ptr<Controller> controller = std::make_unique<Controller>(&model);
};

TEST_F(PreferencesWindowControllerTest, aNewWindowShowsTheGeneralPaneUnderTheSettingsTitle)
{
    EXPECT_EQ(controller->windowTitle(), "settings.title");
    EXPECT_EQ(controller->selectedItemIdentifier(), "general");
    EXPECT_EQ(controller->contentPane(), controller->generalViewController());
    EXPECT_EQ(controller->objectName(), "Settings");
    // Joining object name and text, as in "general=settings.general", lets one list comparison
    // check the identifiers, the labels, their order and that there are no further items.
    QStringList labels;
    for (QAction *item : controller->toolbar()->actions())
        labels << item->objectName() + QLatin1Char('=') + item->text();
    EXPECT_EQ(labels, QStringList({"general=settings.general", "shortcuts=settings.shortcuts",
                                   "excludeRules=settings.exclusion-rules", "sync=settings.sync",
                                   "advanced=settings.advanced", "labs=settings.labs", "about=settings.about"}));
}

TEST_F(PreferencesWindowControllerTest, everyToolbarItemShowsAnImageAboveItsLabelWithoutAnIconTheme)
{
    QIcon::setThemeName(QString());
    // The fixture's window was already built under the earlier theme name, so a second one is made
    // after the name is emptied. It gets no model, which the constructor has to accept.
    PreferencesWindowController withoutTheme(nullptr);
    EXPECT_EQ(withoutTheme.toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    for (QAction *item : withoutTheme.toolbar()->actions()) {
        const QImage image = item->icon().pixmap(24, 24).toImage();
        // Counts the pixels that are not fully transparent. An icon that yields no pixmap gives an
        // image of height 0, so the count stays 0 and the check fails; the margin of 20 also rules
        // out a few stray dots.
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(drawn, 20) << item->objectName().toStdString();
    }
}

// One pane as seen from outside. The name goes into the test's name, where GoogleTest takes
// letters, digits and underscores, while the identifier is the toolbar item's object name; the two
// differ for "exclusionRules" and "excludeRules".
struct PaneCase
{
    const char *name;
    const char *identifier;
    // A pointer to the accessor rather than to a pane, since the cases are listed before a window
    // exists; the test applies it to its own controller.
    PreferencesPane *(Controller::*pane)();
    const char *title;
};

class PreferencesPaneTest : public PreferencesWindowControllerTest, public ::testing::WithParamInterface<PaneCase>
{
};

TEST_P(PreferencesPaneTest, itsToolbarItemPutsThePaneInTheWindowAtThePaneSizeKeepingTheTopEdge)
{
    controller->move(100, 120);
    // Lets the move take effect before the top edge is read, so that the later comparison measures
    // the pane switch alone.
    QCoreApplication::processEvents();
    const int topBefore = top();
    QAction *item = controller->toolbar()->findChild<QAction *>(QString::fromLatin1(GetParam().identifier));
    // Stops the test here if no item has this identifier, since the next step calls through the
    // pointer.
    ASSERT_TRUE(item);

    item->trigger();

    PreferencesPane *pane = (controller.get()->*GetParam().pane)();
    EXPECT_EQ(controller->contentPane(), pane);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->pos(), QPoint(0, 0));
    EXPECT_EQ(controller->selectedItemIdentifier(), GetParam().identifier);
    EXPECT_EQ(controller->windowTitle(), GetParam().title);
    EXPECT_EQ(contentSize(), pane->size());
    EXPECT_EQ(top(), topBefore);
    // The test never calls show() itself, so triggering the item has to bring up the window as
    // well. That holds for General too, whose pane is already in place.
    EXPECT_TRUE(controller->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Panes, PreferencesPaneTest,
    ::testing::Values(PaneCase{"general", "general", &Controller::generalViewController, "settings.general"},
                      PaneCase{"shortcuts", "shortcuts", &Controller::shortcutsViewController, "settings.shortcuts"},
                      PaneCase{"exclusionRules", "excludeRules", &Controller::exclusionRulesViewController,
                               "settings.exclusion-rules"},
                      PaneCase{"sync", "sync", &Controller::syncViewController, "settings.sync"},
                      PaneCase{"advanced", "advanced", &Controller::advancedViewController, "settings.advanced"},
                      PaneCase{"labs", "labs", &Controller::labsViewController, "settings.labs"},
                      PaneCase{"about", "about", &Controller::aboutViewController, "settings.about"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PreferencesWindowControllerTest, switchingToAShorterPaneMovesOnlyTheBottomEdge)
{
    controller->showAdvancedPane();
    controller->move(100, 120);
    QCoreApplication::processEvents();
    const QRect tall = controller->frameGeometry();

    controller->showLabsPane();

    const QRect shorter = controller->frameGeometry();
    EXPECT_EQ(shorter.topLeft(), tall.topLeft());
    // Title bar and toolbar are the same in both frames and cancel out. With panes 500 and 300
    // high the frame must shrink by exactly 200, and since the top left corner stayed put, all of
    // it comes off the bottom.
    EXPECT_EQ(tall.height() - shorter.height(),
              controller->advancedViewController()->height() - controller->labsViewController()->height());
}

TEST_F(PreferencesWindowControllerTest, panesAreMadeOnceAndComeBackAsTheyWere)
{
    PreferencesPane *general = controller->generalViewController();
    controller->showShortcutsPane();
    EXPECT_FALSE(general->isVisible()) << "the pane left the window";
    controller->showGeneralPane();
    EXPECT_EQ(controller->contentPane(), general);
    EXPECT_TRUE(general->isVisible());
    // Asking for the pane that is already in place must leave the same object there, neither
    // removed nor built again.
    controller->showGeneralPane();
    EXPECT_EQ(controller->contentPane(), general);
}

TEST_F(PreferencesWindowControllerTest, theAboutPaneGetsTheCurrentModelEachTimeItIsShown)
{
    controller->showAboutPane();
    EXPECT_EQ(controller->aboutViewController()->windowViewModel, &model);
    WindowViewModel other;
    // Changing the window's model while About is in place is not checked by itself; the new model
    // is expected in the pane after leaving it and showing it again.
    controller->windowViewModel = &other;
    controller->showGeneralPane();
    controller->showAboutPane();
    EXPECT_EQ(controller->aboutViewController()->windowViewModel, &other);
}

TEST_F(PreferencesWindowControllerTest, closingTheWindowAsksTheRouterToForgetIt)
{
    QList<QWidget *> closed;
    QObject::connect(&model, &WindowViewModel::showWindow, &model, [&](const WindowViewModel::WindowType &request) {
        if (request.kind == WindowViewModel::WindowType::Kind::close)
            closed.append(request.window);
    });
    controller->show();
    controller->close();
    // The list has to hold this window exactly once: a missing request, a second one or another
    // window as payload would all fail the comparison.
    EXPECT_EQ(closed, QList<QWidget *>({controller.get()}));
}

// The window shown and active, as the keyboard finds it.
class PreferencesKeyboardTest : public PreferencesWindowControllerTest
{
protected:
    // QApplication::focusWidget() is null while no window of the application is active. Making the
    // window active here gives the key presses a focus to land on, and the events are processed
    // before the first press.
    void SetUp() override
    {
        controller->show();
        controller->activateWindow();
        QApplication::setActiveWindow(controller.get());
        QCoreApplication::processEvents();
    }
    // Sends the key where a real keyboard would, to the focused widget, or to the window itself if
    // nothing has the focus. Events are processed afterwards so that callers can check the outcome
    // at once.
    void pressKey(const QKeyCombination &key)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : controller.get();
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }
};

struct PaneKeyCase
{
    const char *name;
    QKeyCombination key;
    // The panes shown after each press, from General.
    QStringList panes;
};

class PreferencesPaneKeyTest : public PreferencesKeyboardTest, public ::testing::WithParamInterface<PaneKeyCase>
{
};

// The length of the expected list sets the number of presses. Both lists have seven entries for
// seven panes, so the last press has to wrap round to General, where the window started.
TEST_P(PreferencesPaneKeyTest, eachPressShowsTheNeighbouringPaneGoingRound)
{
    QStringList shown;
    for (qsizetype i = 0; i < GetParam().panes.size(); ++i) {
        pressKey(GetParam().key);
        shown << controller->selectedItemIdentifier();
        EXPECT_EQ(controller->contentPane()->isVisible(), true);
    }
    EXPECT_EQ(shown, GetParam().panes);
}

// General is already in place before the first press, so it comes last in both lists. Backward is
// therefore not forward reversed: the first six entries are reversed and General stays at the end.
const QStringList forward{"shortcuts", "excludeRules", "sync", "advanced", "labs", "about", "general"};
const QStringList backward{"about", "labs", "advanced", "sync", "excludeRules", "shortcuts", "general"};

// Qt reports Tab with Shift held as Key_Backtab, so the backward chord is written with that key
// and not with Key_Tab.
INSTANTIATE_TEST_SUITE_P(Keys, PreferencesPaneKeyTest,
                         ::testing::Values(PaneKeyCase{"ctrlTab", Qt::CTRL | Qt::Key_Tab, forward},
                                           PaneKeyCase{"ctrlPageDown", Qt::CTRL | Qt::Key_PageDown, forward},
                                           PaneKeyCase{"ctrlShiftTab", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab,
                                                       backward},
                                           PaneKeyCase{"ctrlPageUp", Qt::CTRL | Qt::Key_PageUp, backward}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CloseKeyCase
{
    const char *name;
    QKeyCombination key;
};

class PreferencesCloseKeyTest : public PreferencesKeyboardTest, public ::testing::WithParamInterface<CloseKeyCase>
{
};

TEST_P(PreferencesCloseKeyTest, theKeyClosesTheWindowAndTheRouterHearsOfIt)
{
    // Listening starts before the pane is shown, so the later count of one also proves that
    // showing a pane sends no request of its own.
    QSignalSpy requests(&model, &WindowViewModel::showWindow);
    controller->showExclusionRulesPane();
    // Also from a text field of a pane.
    if (auto *field = controller->contentPane()->findChild<QLineEdit *>())
        field->setFocus();
    QCoreApplication::processEvents();

    pressKey(GetParam().key);

    EXPECT_FALSE(controller->isVisible());
    // Has to be an assertion that ends the test, because first() must not be called on an empty
    // list.
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().value<WindowViewModel::WindowType>().kind,
              WindowViewModel::WindowType::Kind::close);
}

INSTANTIATE_TEST_SUITE_P(Keys, PreferencesCloseKeyTest,
                         ::testing::Values(CloseKeyCase{"escape", QKeyCombination(Qt::Key_Escape)},
                                           CloseKeyCase{"ctrlW", Qt::CTRL | Qt::Key_W}),
                         [](const auto &info) { return std::string(info.param.name); });

// Steps through the visible toolbar buttons with Tab, then checks that Space on the last of them
// switches the pane.
TEST_F(PreferencesKeyboardTest, tabWalksThroughTheToolbarItemsAndSpaceShowsItsPane)
{
    // The items the toolbar has room for here; with the test platform's fonts the last may sit in its overflow.
    QToolBar *toolbar = controller->toolbar();
    QStringList shown;
    for (QAction *item : toolbar->actions())
        if (toolbar->widgetForAction(item)->isVisible())
            shown << item->objectName();
    // With fewer than three buttons the walk would prove little. It also makes the last button a
    // different one from General, so the Space press at the end has to change the selection.
    ASSERT_GE(shown.size(), 3);
    toolbar->widgetForAction(controller->generalToolbarItem)->setFocus(Qt::TabFocusReason);
    // From the first item Tab visits each following one in toolbar order, then goes into the pane.
    QStringList reached;
    // Starts at 1 because the first item already has the focus: four visible items need three
    // presses.
    for (qsizetype i = 1; i < shown.size(); ++i) {
        pressKey(QKeyCombination(Qt::Key_Tab));
        auto *button = qobject_cast<QToolButton *>(QApplication::focusWidget());
        // If the focus lands on something other than a toolbar button, an empty string is
        // recorded, so the list comparison shows at which press the walk went astray.
        reached << (button && button->defaultAction() ? button->defaultAction()->objectName() : QString());
    }
    EXPECT_EQ(reached, shown.mid(1));

    QWidget *last = toolbar->widgetForAction(toolbar->findChild<QAction *>(shown.last()));
    last->setFocus(Qt::TabFocusReason);
    pressKey(QKeyCombination(Qt::Key_Space));
    EXPECT_EQ(controller->selectedItemIdentifier(), shown.last());
}

} // namespace
