/*
 * Checks the state the window view model starts with and the commands it sends to the list. The
 * model doesn't reset the list itself: it emits signals, and which ones depends on the selected
 * list and on search mode. The tests record those signals in order, since the order is part of
 * what is checked. Lists come from a real store in a temporary directory, opened anew for each
 * test.
 */
#include "App/Core/Settings.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records the commands a model sends, in order.
class CommandRecorder
{
public:
    explicit CommandRecorder(WindowViewModel &model)
    {
        // The connections hang on m_context, so they end with the recorder. That lets a test put a
        // second recorder on the same model without the first one still logging.
        QObject::connect(&model, &WindowViewModel::quitSearchMode, &m_context, [this] { m_log << "quitSearchMode"; });
        QObject::connect(&model, &WindowViewModel::resetState, &m_context, [this] { m_log << "resetState"; });
        QObject::connect(&model, &WindowViewModel::selectList, &m_context, [this](WindowViewModel::SelectionTarget t) {
            m_log << (t == WindowViewModel::SelectionTarget::first ? "selectList first" : "selectList other");
        });
        QObject::connect(&model, &WindowViewModel::selectItem, &m_context, [this](WindowViewModel::SelectionTarget t) {
            m_log << (t == WindowViewModel::SelectionTarget::empty ? "selectItem empty" : "selectItem other");
        });
        QObject::connect(&model, &WindowViewModel::scrollList, &m_context, [this](WindowViewModel::ScrollDirection d) {
            m_log << (d == WindowViewModel::ScrollDirection::top ? "scrollList top" : "scrollList bottom");
        });
    }
    QStringList log() const { return m_log; }

private:
    QObject m_context;
    QStringList m_log;
};

class WindowViewModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A model reads these two settings, so values left by an earlier test would change its
        // starting state.
        sharedDefaults().removeObject(SettingsKey::hideStatusBar);
        sharedDefaults().removeObject(SettingsKey::enableNewPinWindowFeature);
        store = std::make_unique<PersistenceController>(directory.filePath(QStringLiteral("Tavrelin.sqlite")));
        store->loadPersistentStoresAndWait();
        ManagedObjectContext *context = store->viewContext();
        allList = PasteList::getOrCreateDefaultAllList(context);
        normalList = new PasteList(context);
        normalList->setName(QStringLiteral("Work"));
        normalList->setListType(PasteList::normalListType);
    }

    // Declared before the store so that it is destroyed after it: the store's file must not lose
    // its directory while the store is still open.
    QTemporaryDir directory;
    std::unique_ptr<PersistenceController> store;
    PasteList *allList = nullptr;
    PasteList *normalList = nullptr;
};

// hideStatusBar() and enableNewPinFeature() are expected to be false because SetUp removed their
// settings, not because the model ignores them.
TEST_F(WindowViewModelTest, StartsInTheDocumentedState)
{
    WindowViewModel model;
    EXPECT_FALSE(model.coreDataIsReady());
    EXPECT_TRUE(model.monitorPasteboard());
    EXPECT_FALSE(model.isStandaloneWindow());
    EXPECT_FALSE(model.hideStatusBar());
    EXPECT_FALSE(model.isPinned());
    EXPECT_FALSE(model.enableNewPinFeature());
    EXPECT_EQ(model.selectedList(), nullptr);
    EXPECT_FALSE(model.hasSelectedItems());
    EXPECT_TRUE(model.queryText().isEmpty());
    EXPECT_FALSE(model.searchTextFieldFocused());
    EXPECT_FALSE(model.inSearchMode());
    EXPECT_FALSE(model.titleTextFieldFocused());
    EXPECT_EQ(model.quickInsertMode(), QuickInsertMode::turnOff);
    EXPECT_TRUE(model.availableKeyCodes.isEmpty());
    EXPECT_FALSE(model.isDisplayingQuickPreview);
}

TEST_F(WindowViewModelTest, ReadsStatusBarOnceButFollowsThePinFeature)
{
    sharedDefaults().setValue(SettingsKey::hideStatusBar, true);
    WindowViewModel model;
    EXPECT_TRUE(model.hideStatusBar());

    sharedDefaults().setValue(SettingsKey::hideStatusBar, false);
    sharedDefaults().setValue(SettingsKey::enableNewPinWindowFeature, true);
    // Events are processed before the checks, so a change that arrives through the queue has had
    // its chance. The status bar value has to stay true even then.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.hideStatusBar());
    EXPECT_TRUE(model.enableNewPinFeature());
}

// One starting state and what each of the two resets sends from it. isInDefaultState is true just
// for the All list outside search mode.
struct ResetCase
{
    const char *name;
    bool inSearchMode;
    enum
    {
        none,
        all,
        normal
    } list;
    QStringList defaultStateCommands;
    QStringList newItemsCommands;
    bool isInDefaultState;
};

TEST_F(WindowViewModelTest, ResetsSendTheirCommandsInOrder)
{
    // These three commands are the same for each starting state; search mode just puts
    // quitSearchMode in front of them. The reset to the default state differs: it sends resetState
    // when the All list is selected and selectList otherwise.
    const QStringList newItems{"scrollList top", "selectList first", "selectItem empty"};
    const ResetCase cases[] = {
        {"no list", false, ResetCase::none, {"selectList first"}, newItems, false},
        {"no list, searching",
         true,
         ResetCase::none,
         {"quitSearchMode", "selectList first"},
         QStringList{"quitSearchMode"} + newItems,
         false},
        {"All list", false, ResetCase::all, {"resetState"}, newItems, true},
        {"All list, searching",
         true,
         ResetCase::all,
         {"quitSearchMode", "resetState"},
         QStringList{"quitSearchMode"} + newItems,
         false},
        {"normal list", false, ResetCase::normal, {"selectList first"}, newItems, false},
    };
    for (const ResetCase &c : cases) {
        WindowViewModel model;
        model.setInSearchMode(c.inSearchMode);
        model.setSelectedList(c.list == ResetCase::all ? allList : c.list == ResetCase::normal ? normalList : nullptr);
        EXPECT_EQ(model.isInDefaultState(), c.isInDefaultState) << c.name;
        {
            // Each reset gets its own recorder in its own scope, so the logs don't mix. Both run
            // on the same model: the second log still begins with quitSearchMode when searching,
            // because the first reset sent the command without leaving search mode itself.
            CommandRecorder recorder(model);
            model.resetToDefaultState();
            EXPECT_EQ(recorder.log(), c.defaultStateCommands) << c.name;
        }
        {
            CommandRecorder recorder(model);
            model.resetForNewItems();
            EXPECT_EQ(recorder.log(), c.newItemsCommands) << c.name;
        }
    }
}

TEST_F(WindowViewModelTest, PublishesOnlyRealChanges)
{
    WindowViewModel model;
    QSignalSpy spy(&model, &WindowViewModel::queryTextChanged);
    model.setQueryText(QStringLiteral("abc"));
    model.setQueryText(QStringLiteral("abc"));
    model.setQueryText(QString());
    // Of the three calls two count: empty to "abc" and "abc" back to empty. Setting "abc" a second
    // time must stay silent.
    EXPECT_EQ(spy.count(), 2);
}

} // namespace
