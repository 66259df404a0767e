/*
 * Emits showWindow on the window model and checks which auxiliary window the delegate then holds:
 * the preferences, the welcome window, the smart list editor or the text editor. A second request
 * while a window is open must reuse it. For the preferences and both editors, closing must also
 * clear the delegate's pointer. The tests read the windows through those pointers, cast to the
 * concrete class where they need more than a widget.
 */
#include "App/Lists/EditSmartListWindowController.h"
#include "App/Panel/EditTextWindowController.h"
#include "App/Preferences/PreferencesWindowController.h"

#include "StatusFixture.h"

#include <QSignalSpy>

namespace {

using WindowType = WindowViewModel::WindowType;
using Tab = WindowViewModel::PreferenceTab;

class RouterAuxiliaryWindowTest : public StatusFixture
{
protected:
    // Null if there is no window as well as if the pointer holds another class, so one ASSERT_TRUE
    // covers both.
    PreferencesWindowController *preferences()
    {
        return qobject_cast<PreferencesWindowController *>(delegate->preferencesWindowController.data());
    }
};

struct TabCase
{
    const char *name;
    Tab tab;
    const char *identifier;
    const char *title;
};

class RouterPreferencesTabTest : public RouterAuxiliaryWindowTest, public ::testing::WithParamInterface<TabCase>
{
};

TEST_P(RouterPreferencesTabTest, aRequestOpensThePreferencesAtItsPaneInFront)
{
    // The checks follow without running the event loop, so the window has to be made and shown
    // while the signal is being emitted.
    Q_EMIT model()->showWindow(WindowType::preferences(GetParam().tab));
    ASSERT_TRUE(preferences());
    EXPECT_TRUE(preferences()->isVisible());
    EXPECT_EQ(preferences()->selectedItemIdentifier(), GetParam().identifier);
    EXPECT_EQ(preferences()->windowTitle(), GetParam().title);
    EXPECT_EQ(preferences()->windowViewModel, model());
}

// The last argument uses the name field as the suffix of each test name; it must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tabs, RouterPreferencesTabTest,
                         ::testing::Values(TabCase{"general", Tab::general, "general", "settings.general"},
                                           TabCase{"shortcuts", Tab::shortcuts, "shortcuts", "settings.shortcuts"},
                                           TabCase{"sync", Tab::sync, "sync", "settings.sync"},
                                           TabCase{"about", Tab::about, "about", "settings.about"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RouterAuxiliaryWindowTest, thePreferencesAreMadeOnceAndForgottenWhenTheirWindowCloses)
{
    Q_EMIT model()->showWindow(WindowType::preferences(Tab::general));
    // A QPointer turns null when its object is destroyed, which lets the test check the deletion
    // without touching freed memory.
    QPointer<PreferencesWindowController> first = preferences();
    Q_EMIT model()->showWindow(WindowType::preferences(Tab::sync));
    EXPECT_EQ(preferences(), first.data()) << "an open window is reused";
    // Made after both requests, so the single signal counted below belongs to the closing and not
    // to the opening.
    QSignalSpy accessory(model(), &WindowViewModel::accessoryModePublisher);

    first->close();
    settle();

    EXPECT_EQ(accessory.count(), 1);
    EXPECT_FALSE(delegate->preferencesWindowController);
    EXPECT_TRUE(first.isNull()) << "the controller goes with its window";
    Q_EMIT model()->showWindow(WindowType::preferences(Tab::general));
    ASSERT_TRUE(preferences());
}

TEST_F(RouterAuxiliaryWindowTest, theWelcomeRequestShowsTheWelcomeWindowOnce)
{
    Q_EMIT model()->showWindow(WindowType::welcome());
    QPointer<QWidget> welcome = delegate->welcomeWindowController;
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isVisible());
    Q_EMIT model()->showWindow(WindowType::welcome());
    EXPECT_EQ(delegate->welcomeWindowController, welcome);
}

TEST_F(RouterAuxiliaryWindowTest, oneSmartListEditorServesEveryRequestUntilItCloses)
{
    Q_EMIT model()->showWindow(WindowType::editSmartList(nullptr));
    auto *editor = qobject_cast<EditSmartListWindowController *>(delegate->editSmartListWindowController.data());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowViewModel(), model());
    // The second request keeps the editor but must replace its model. This pointer turning null
    // shows that the old model was destroyed and not just dropped.
    QPointer<SmartListModel> first = editor->smartListModel();

    Q_EMIT model()->showWindow(WindowType::editSmartList(nullptr));
    EXPECT_EQ(delegate->editSmartListWindowController, editor);
    // Set up again: edits of the earlier request are gone.
    EXPECT_FALSE(first);
    EXPECT_TRUE(editor->smartListModel());

    // No settle() here, unlike for the preferences and the text editor: the delegate's pointer has
    // to be clear as soon as close() returns.
    editor->close();
    EXPECT_FALSE(delegate->editSmartListWindowController);
}

TEST_F(RouterAuxiliaryWindowTest, oneTextEditorServesEveryRequestAndGoesWithItsWindow)
{
    Q_EMIT model()->showWindow(WindowType::editText(nullptr));
    // Guarded because the controller is destroyed after its window closes; a plain pointer would
    // dangle at the last check.
    QPointer<EditTextWindowController> editor =
        qobject_cast<EditTextWindowController *>(delegate->editTextWindowController.data());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowViewModel, model());
    Q_EMIT model()->showWindow(WindowType::editText(nullptr));
    EXPECT_EQ(delegate->editTextWindowController, editor.data());

    editor->close();
    settle();
    EXPECT_FALSE(delegate->editTextWindowController);
    EXPECT_TRUE(editor.isNull());
}

} // namespace
