/*
 * Calls the application delegate's command handlers directly and checks what comes of them: the
 * windows asked for, the folder revealed, the single database window, and the rows left in the
 * store after a reset. A common fixture collects the model's window requests in a list, and the
 * fixtures for the database window and the reset add a store to it, the first one in a temporary
 * folder, the second the shared one. Some effects arrive through queued work, so tests call
 * settle() or processUntil() before they look. An alert blocks the command that shows it, so its
 * answer has to be arranged before the command is called.
 */
#include "App/Desktop/DatabaseWindow.h"
#include "Platform/Dispatch.h"
#include "TavrelinKit/AppGroupPersistentContainer.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"
#include "support/StoreFixture.h"

#include "StatusFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <sqlite3.h>

namespace {

using WindowType = WindowViewModel::WindowType;

// Lets queued work, other threads' completions included, reach the main thread until the condition holds;
// the bound only keeps a broken build from hanging.
bool processUntil(const std::function<bool()> &condition)
{
    // The condition is tested before each round, so nothing is processed when it already holds.
    for (int round = 0; round < 20000 && !condition(); ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Outside a running event loop processEvents leaves objects given to deleteLater() alive,
        // so their deletion is sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gives the threads that do the store's work a chance to finish between rounds.
        QThread::yieldCurrentThread();
    }
    // Asked once more, because the last round may have met it. The result is false when the bound
    // was reached, so callers should check it.
    return condition();
}

// Hidden boxes are passed over, so a box that was closed but not yet deleted does not count as
// shown. The result is null when there is none.
QMessageBox *topLevelMessageBox(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->objectName() == objectName && box->isVisible())
            return box;
    return nullptr;
}

class MenuCommandTest : public StatusFixture
{
protected:
    void SetUp() override
    {
        // The delegate and the model come from the base fixture, so they have to exist before the
        // connection is made.
        StatusFixture::SetUp();
        QObject::connect(model(), &WindowViewModel::showWindow, delegate.get(),
                         [this](const WindowType &request) { requests.append(request); });
    }

    QList<WindowType> requests;
};

// ---- the tavrelin: address ----------------------------------------------------------------------------------

struct AddressCase
{
    const char *name;
    const char *address;
    bool handled;
};

class GetURLEventTest : public MenuCommandTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(GetURLEventTest, onlyTheExactSyncStatusAddressIsActedOn)
{
    QSignalSpy shown(delegate.get(), &AppDelegate::showSyncStatusRequested);
    delegate->handleForwardedArguments({QString::fromUtf8(GetParam().address)});
    // Exactly one signal for the exact address, none for the others.
    EXPECT_EQ(shown.count(), GetParam().handled ? 1 : 0);
    // Even the address that is acted on opens no window by way of the model.
    EXPECT_TRUE(requests.isEmpty());
}

// All but the first row are near misses. Together they show that the whole text is compared: a
// longer text, a trailing slash, a query or other capitals are refused, and so is an address that
// merely contains the words.
INSTANTIATE_TEST_SUITE_P(Addresses, GetURLEventTest,
                         ::testing::Values(AddressCase{"exact", "tavrelin://show-sync-status", true},
                                           AddressCase{"withSuffix", "tavrelin://show-sync-status-x", false},
                                           AddressCase{"withTrailingSlash", "tavrelin://show-sync-status/", false},
                                           AddressCase{"withQuery", "tavrelin://show-sync-status?x=1", false},
                                           AddressCase{"otherCase", "tavrelin://Show-Sync-Status", false},
                                           AddressCase{"containedInAnother", "tavrelin://open?next=show-sync-status",
                                                       false},
                                           AddressCase{"otherAddress", "tavrelin://preferences", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- reopening ----------------------------------------------------------------------------------------------

TEST_F(MenuCommandTest, reopeningWithNothingOnScreenOpensTheGeneralSettingsAndOtherwiseOnlyAnswers)
{
    // The argument says whether a window is visible. The answer is true either way; only the
    // request for a window differs.
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_TRUE(requests.isEmpty());

    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind, WindowType::Kind::preferences);
    EXPECT_EQ(requests.first().preferenceTab, WindowViewModel::PreferenceTab::general);
}

TEST_F(MenuCommandTest, revealingTheDatabaseShowsTheStoreFolderInTheFileManager)
{
    delegate->onRevealDatabase();
    // One call with a list of one folder, not one call for each file in it.
    ASSERT_EQ(workspace->revealedURLs().size(), 1);
    EXPECT_EQ(workspace->revealedURLs().first(), QList<QUrl>({AppGroupPersistentContainer::defaultDirectoryURL()}));
}

// ---- the database window ------------------------------------------------------------------------------------

class DatabaseWindowTest : public MenuCommandTest
{
protected:
    void SetUp() override
    {
        MenuCommandTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // This store lives in the test's own folder, apart from the shared one that the reset
        // tests use.
        store = std::make_unique<PersistenceController>(folder.path() + QStringLiteral("/Tavrelin.sqlite"));
        store->loadPersistentStoresAndWait();
        // Goes through the addresses of the two members, so one body fills both, and the address
        // tells which name to give. The lists are created in the view context and not saved here.
        for (PasteList **list : {&first, &second}) {
            *list = new PasteList(store->viewContext());
            (*list)->setName(list == &first ? QStringLiteral("First") : QStringLiteral("Second"));
        }
    }
    void TearDown() override
    {
        // The base fixture is taken down first, because a window still open may show a list that
        // belongs to this store's context.
        MenuCommandTest::TearDown();
        store.reset();
    }

    QTemporaryDir folder;
    std::unique_ptr<PersistenceController> store;
    PasteList *first = nullptr;
    PasteList *second = nullptr;
};

TEST_F(DatabaseWindowTest, anOpenWindowComesBackWithItsFirstListUntilItIsClosed)
{
    Q_EMIT model()->onOpenDatabaseView(first);
    delegate->showDatabaseWindow(first);
    // A QPointer turns null when its window is deleted, which lets the check after closing tell a
    // deleted window from a hidden one.
    QPointer<DatabaseWindow> window = DatabaseWindow::find();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pasteList(), first);
    // The default size, or as much of it as the screen has room for beside the frame.
    const QRect available = window->screen()->availableGeometry();
    // The frame's share is the outer size less the inner one. With 1000 by 800 available and a
    // frame that adds 10 by 30, the room is 990 by 770, and either side of the default size that
    // is larger is cut to that.
    const QSize room = available.size() - (window->frameGeometry().size() - window->size());
    EXPECT_EQ(window->size(), DatabaseWindow::defaultContentSize.boundedTo(room));
    EXPECT_TRUE(available.contains(window->frameGeometry()));

    // While a window is open, a request for another list brings back the same window and leaves
    // its list alone.
    delegate->showDatabaseWindow(second);
    EXPECT_EQ(DatabaseWindow::find(), window.data()) << "one window at a time";
    EXPECT_EQ(window->pasteList(), first);

    window->close();
    // The window has to be really gone, not just closed, before the next request can make one for
    // the second list.
    settle();
    EXPECT_TRUE(window.isNull());
    delegate->showDatabaseWindow(second);
    ASSERT_TRUE(DatabaseWindow::find());
    EXPECT_EQ(DatabaseWindow::find()->pasteList(), second);
}

TEST_F(DatabaseWindowTest, theMenuOpensTheWindowForNoListAtTheFrameItClosedWith)
{
    delegate->onOpenDatabase();
    DatabaseWindow *window = DatabaseWindow::find();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pasteList(), nullptr);
    // Size and position are changed from whatever the first opening gave, so that the second
    // window can only match if the frame was kept.
    window->resize(700, 500);
    window->move(40, 50);
    window->close();
    settle();

    delegate->onOpenDatabase();
    ASSERT_TRUE(DatabaseWindow::find());
    EXPECT_EQ(DatabaseWindow::find()->size(), QSize(700, 500));
    // move() places the outer frame, so the frame's corner is compared; the corner of the content
    // lies further in wherever the frame has a title bar.
    EXPECT_EQ(DatabaseWindow::find()->frameGeometry().topLeft(), QPoint(40, 50));
}

// ---- resetting the database ---------------------------------------------------------------------------------

class ResetDatabaseTest : public MenuCommandTest
{
protected:
    static PersistenceController &store() { return PersistenceController::shared(); }

    void SetUp() override
    {
        MenuCommandTest::SetUp();
        // The shared store lasts as long as the process, so only the first test to need it has to
        // load it.
        if (!store().isLoaded())
            store().loadPersistentStoresAndWait();
        // Items left by an earlier test would upset the counts, which expect exactly the two made
        // below.
        emptyStore();
        StoreFixture::performAndWait(store(), [](ManagedObjectContext *context) {
            auto *list = new PasteList(context);
            list->setName(QStringLiteral("Kept"));
            // One item stands alone and the other belongs to the list, so the reset is tested on
            // both kinds and the list must survive the loss of its item.
            StoreFixture::makeItem(context, QStringLiteral("alpha"), StoreFixture::at(1));
            list->addToItems(StoreFixture::makeItem(context, QStringLiteral("beta"), StoreFixture::at(2)));
            context->save();
        });
    }
    void TearDown() override
    {
        // The trigger has to go before the store is emptied, or it would stop those deletions too.
        // Most tests never create it, hence IF EXISTS.
        execSql("DROP TRIGGER IF EXISTS failDeletion");
        // The shared store outlives the test; other tests find it as they would on a first start.
        emptyStore();
        MenuCommandTest::TearDown();
    }

    static void emptyStore()
    {
        StoreFixture::performAndWait(store(), [](ManagedObjectContext *context) {
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest()))
                context->deleteObject(item);
            for (PasteList *list : context->fetch<PasteList>(PasteList::fetchRequest()))
                context->deleteObject(list);
            context->save();
        });
        // Work that the save left on the main queue is run off here, so that it does not turn up
        // in the middle of the next test.
        processUntil([] { return MainQueue::pendingCount() == 0; });
    }

    static void execSql(const char *sql)
    {
        // Opens a second connection to the same file, beside the store's own, so the trigger can
        // be set without the store knowing.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store().storePath().toUtf8().constData(), &db), SQLITE_OK);
        // The store may hold a lock at this moment; SQLite then keeps trying for up to five
        // seconds before it gives up.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    static int count(const FetchRequest &request)
    {
        // No count can be -1, so the value cannot pass for an empty store if it is never replaced.
        int result = -1;
        StoreFixture::performAndWait(store(), [&](ManagedObjectContext *context) { result = context->count(request); });
        return result;
    }

    // Answers the alert with the button of this role once it is up, and notes what it said.
    void answerAlert(QMessageBox::ButtonRole role)
    {
        // The timer fires once an event loop runs, which here is the one the alert runs while it
        // blocks the command. Calling this after the command would be too late.
        QTimer::singleShot(0, [this, role] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(alert);
            // The texts are copied before the click, since the alert may be gone once it is
            // answered.
            alertTexts = {alert->text(), alert->informativeText()};
            for (QAbstractButton *button : alert->buttons())
                alertButtons << button->text();
            // Besides the button itself, cancelling needs the Escape key to work.
            if (role == QMessageBox::RejectRole && !alert->escapeButton())
                ADD_FAILURE() << "the alert has no escape button";
            for (QAbstractButton *button : alert->buttons())
                if (alert->buttonRole(button) == role) {
                    // The click ends the alert, so the loop stops there and touches no further
                    // button.
                    button->click();
                    return;
                }
        });
    }

    QStringList alertTexts;
    QStringList alertButtons;
};

TEST_F(ResetDatabaseTest, aConfirmedResetOpensTheSyncPaneAndDeletesEveryItemButKeepsTheLists)
{
    ASSERT_EQ(count(PasteItem::fetchRequest()), 2);
    // Counted before the reset, to compare with the number afterwards.
    const int lists = count(PasteList::fetchRequest());
    answerAlert(QMessageBox::AcceptRole);

    delegate->onResetDatabase();

    EXPECT_EQ(alertTexts,
              QStringList({"tavrelin.reset-database-warning-title", "tavrelin.reset-database-warning-description"}));
    EXPECT_EQ(alertButtons, QStringList({"common.ok-for-sure", "common.cancel"}));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind, WindowType::Kind::preferences);
    EXPECT_EQ(requests.first().preferenceTab, WindowViewModel::PreferenceTab::sync);
    // The command returns before the deletion is done, so the test waits for the count to fall to
    // 0.
    EXPECT_TRUE(processUntil([] { return count(PasteItem::fetchRequest()) == 0; }));
    EXPECT_EQ(count(PasteList::fetchRequest()), lists);
    EXPECT_FALSE(topLevelMessageBox(QStringLiteral("reset-database-failed")));
}

TEST_F(ResetDatabaseTest, cancellingChangesNothingAndOpensNoWindow)
{
    answerAlert(QMessageBox::RejectRole);
    delegate->onResetDatabase();
    EXPECT_TRUE(requests.isEmpty());
    // Gives a deletion started by mistake the time to happen before the items are counted.
    settle();
    EXPECT_EQ(count(PasteItem::fetchRequest()), 2);
}

TEST_F(ResetDatabaseTest, aFailedDeletionIsReportedToTheUserAndKeepsTheItems)
{
    // RAISE(ABORT) makes SQLite fail the delete statement and undo it. The message is only text
    // and no disk is full. The trigger sits on the item table alone, so creating and reading items
    // still work.
    execSql("CREATE TRIGGER failDeletion BEFORE DELETE ON PasteItem BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    answerAlert(QMessageBox::AcceptRole);

    delegate->onResetDatabase();

    // The report does not block the command, so it is looked for by its object name until it
    // shows.
    EXPECT_TRUE(processUntil([] { return topLevelMessageBox(QStringLiteral("reset-database-failed")) != nullptr; }));
    QMessageBox *failure = topLevelMessageBox(QStringLiteral("reset-database-failed"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text(), "tavrelin.reset-database-failed");
    EXPECT_FALSE(failure->informativeText().isEmpty());
    // Left open, it would still be a visible top-level box and could be found by a later test.
    failure->close();
    // Both items are still there: a failed reset must not leave the store half emptied.
    EXPECT_EQ(count(PasteItem::fetchRequest()), 2);
}

} // namespace
