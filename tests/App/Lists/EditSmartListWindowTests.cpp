// The smart-list editor window over a real store: what Save stores for a new and an edited list, how it refreshes
// the panel's selection, that closing without Save stores nothing, that a failed save keeps the window open, and
// which applications a condition can name.
#include "App/Lists/EditSmartListWindowController.h"
#include "App/Lists/ListStoreFixture.h"
#include "App/Lists/PasteList+Extension.h"
#include "App/Panel/WindowViewModel.h"
#include "SmartListKit/EditSmartListView.h"
#include "SmartListKit/PredicateView.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ManagedObjectContext.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

namespace {

// Puts the editor's controller over the fixture's store and a panel view model. The tests drive it
// through its widgets, found by type or object name, and then read the lists back from the same
// context. The spies on the view model show whether a save touched the panel's selection.
class EditSmartListWindowTest : public ListStoreFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: it opens the store and sets the context that the controller is
        // given below.
        ListStoreFixture::SetUp();
        controller = std::make_unique<EditSmartListWindowController>();
        controller->setWindowViewModel(&viewModel);
        controller->setContext(context);
    }

    void TearDown() override
    {
        // The controller works on the store's context, so it is destroyed while the store is still
        // open.
        controller.reset();
        ListStoreFixture::TearDown();
    }

    EditSmartListView *view() { return controller->findChild<EditSmartListView *>(); }
    QPushButton *button(const char *name) { return controller->findChild<QPushButton *>(QString::fromLatin1(name)); }
    void typeName(const QString &text)
    {
        // The keys are typed at the cursor and do not replace the text, so typing "2" into "Other"
        // gives "Other2".
        QTest::keyClicks(controller->findChild<QLineEdit *>(QStringLiteral("nameField")), text);
    }

    // Fetches every list and keeps the smart ones. The request is given no sort order here, so
    // callers should not rely on which list comes first.
    QList<PasteList *> smartLists()
    {
        FetchRequest request = PasteList::fetchRequest();
        QList<PasteList *> lists;
        for (PasteList *list : context->fetch<PasteList>(request)) {
            if (list->listType() == PasteList::smartListType)
                lists.append(list);
        }
        return lists;
    }

    PasteList *storedSmartList(const QString &name, const PredicateType &condition)
    {
        PasteList *list = makeList(PasteList::smartListType);
        // This replaces both the rule and the placeholder name "List" set by makeList(). An empty
        // optional means no error.
        EXPECT_FALSE(updateFilterRule(list, {name, ComposeType::all, {condition}}).has_value());
        context->save();
        return list;
    }

    // Runs SQL over a connection of its own, so a test can change the database behind the
    // context's back, for instance with a trigger that makes saves fail.
    void execSql(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        // The store has the same file open, so a lock is waited out for up to 5 seconds instead of
        // failing at once.
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    WindowViewModel viewModel;
    std::unique_ptr<EditSmartListWindowController> controller;
};

TEST_F(EditSmartListWindowTest, SaveCreatesASmartListAndLeavesTheSelectionAlone)
{
    PasteList *selected = storedSmartList(QStringLiteral("Other"), PredicateType::defaultUniformType());
    viewModel.setSelectedList(selected);
    // Created after the selection is set, so the spy counts only what the save causes.
    QSignalSpy selections(&viewModel, &WindowViewModel::selectedListChanged);

    controller->configure(nullptr);
    controller->show();
    // A new list starts without a name, and Save stays disabled until one is typed.
    EXPECT_FALSE(button("saveButton")->isEnabled());
    typeName(QStringLiteral("X"));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);

    EXPECT_FALSE(controller->isVisible());
    const QList<PasteList *> lists = smartLists();
    ASSERT_EQ(lists.size(), 2);
    // With two lists in no fixed order, the new one is whichever is not the selected one.
    PasteList *created = lists.first() == selected ? lists.last() : lists.first();
    EXPECT_EQ(created->name(), QStringLiteral("X"));
    EXPECT_EQ(created->listStyle(), 1);
    EXPECT_FALSE(created->synced());
    // The comparison is byte for byte, so it pins the stored format too: the keys in alphabetical
    // order, no spaces, and a creation date of today as the condition a new list starts with.
    EXPECT_EQ(
        created->filterRuleData(),
        QByteArray(R"({"composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}],"ruleName":"X"})"));
    EXPECT_TRUE(selections.isEmpty());
    EXPECT_EQ(viewModel.selectedList(), selected);
}

TEST_F(EditSmartListWindowTest, SavingTheSelectedListMakesThePanelTakeItUpAgain)
{
    PasteList *list = storedSmartList(QStringLiteral("Mine"), PredicateType::containText(QStringLiteral("abc")));
    viewModel.setSelectedList(list);
    QSignalSpy selections(&viewModel, &WindowViewModel::selectedListChanged);

    controller->configure(list);
    auto *field = view()->predicateViews().first()->findChild<QLineEdit *>(QStringLiteral("keywordField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    // Backspace takes the "c" off "abc" and the next key adds "d", so the rule must end up holding
    // "abd".
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("d"));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);

    // The selection goes to null and then back to the same list. The order matters: it makes the
    // panel let go of the list before taking it up with its new rule.
    ASSERT_EQ(selections.size(), 2);
    EXPECT_EQ(selections[0][0].value<PasteList *>(), nullptr);
    EXPECT_EQ(selections[1][0].value<PasteList *>(), list);
    EXPECT_EQ(filterRule(list)->predicateTypes.first(), PredicateType::containText(QStringLiteral("abd")));
}

TEST_F(EditSmartListWindowTest, EditingAnotherListLeavesTheSelectionAlone)
{
    PasteList *selected = storedSmartList(QStringLiteral("Selected"), PredicateType::defaultUniformType());
    PasteList *other = storedSmartList(QStringLiteral("Other"), PredicateType::defaultCreationDate());
    viewModel.setSelectedList(selected);
    QSignalSpy selections(&viewModel, &WindowViewModel::selectedListChanged);

    controller->configure(other);
    typeName(QStringLiteral("2"));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);

    EXPECT_EQ(other->name(), QStringLiteral("Other2"));
    // The rename is stored all the same, but with another list selected the panel has nothing to
    // take up again.
    EXPECT_TRUE(selections.isEmpty());
}

TEST_F(EditSmartListWindowTest, CancelAndCloseStoreNothingAndAFixedDateWaitsForSave)
{
    PasteList *list = storedSmartList(QStringLiteral("Dated"), PredicateType::defaultCreationDate());
    const QByteArray stored = list->filterRuleData();

    controller->configure(list);
    controller->show();
    PredicateView *row = view()->predicateViews().first();
    auto *dateMenu = row->findChild<QToolButton *>(QStringLiteral("valueButton"));
    // The last entry of the menu is the one for a fixed date; triggering it brings up the date
    // picker used below.
    dateMenu->menu()->actions().constLast()->trigger();
    // Widgets given to deleteLater() go only when their deferred deletion is processed, and no
    // event loop runs here. Flushing it makes the next findChild() see the row as it now is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    row->findChild<QDateEdit *>(QStringLiteral("datePicker"))->setDate(QDate(2024, 12, 24));
    // By now the row shows 24 December 2024, yet the stored bytes must be unchanged: edits stay in
    // the view until Save.
    QTest::mouseClick(button("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(list->filterRuleData(), stored);

    controller->configure(list);
    controller->show();
    typeName(QStringLiteral("!"));
    // Closing the window is a separate way out from Cancel and must drop the typed name as well.
    controller->close();
    EXPECT_EQ(list->filterRuleData(), stored);
    EXPECT_EQ(list->name(), QStringLiteral("Dated"));

    // Reopened, the stored rule shows again; the date picked now is stored on Save.
    controller->configure(list);
    // The row is looked up again because configure() has been called since the old pointer was
    // taken.
    row = view()->predicateViews().first();
    row->findChild<QToolButton *>(QStringLiteral("valueButton"))->menu()->actions().constLast()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    row->findChild<QDateEdit *>(QStringLiteral("datePicker"))->setDate(QDate(2024, 12, 24));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    const PredicateType saved = filterRule(list)->predicateTypes.first();
    // A dynamic date such as "today" has no fixed value to read, so the kind is asserted before
    // the date below is taken.
    ASSERT_FALSE(saved.creationDateValue().isDynamicDate());
    // The stored value is a moment, so it is compared as a local day: midnight on 24 December in
    // Berlin is still 23:00 on the 23rd in UTC.
    EXPECT_EQ(saved.creationDateValue().staticDateValue().toLocalTime().date(), QDate(2024, 12, 24));
}

TEST_F(EditSmartListWindowTest, AFailedSaveKeepsTheWindowAndTheEditAndSaysWhy)
{
    // The trigger aborts every insert into the list table, and its message becomes SQLite's error
    // text, which the alert has to pass on.
    execSql("CREATE TRIGGER failList BEFORE INSERT ON PasteList BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    controller->configure(nullptr);
    controller->show();
    typeName(QStringLiteral("X"));
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);

    EXPECT_TRUE(controller->isVisible());
    auto *alert = controller->findChild<QMessageBox *>(QStringLiteral("smartListSaveFailedAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), qtTrId("edit-smart-list.save-failed"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("disk full")))
        << alert->informativeText().toStdString();
    EXPECT_EQ(controller->findChild<QLineEdit *>(QStringLiteral("nameField"))->text(), QStringLiteral("X"));
    // The list that could not be inserted must not linger in the context either, or the retry
    // below would leave two.
    EXPECT_TRUE(smartLists().isEmpty());

    // Once saving works again, the same Save stores one list.
    alert->close();
    execSql("DROP TRIGGER failList");
    // Nothing is typed again: the window still holds the name "X", so pressing Save is enough.
    QTest::mouseClick(button("saveButton"), Qt::LeftButton);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(smartLists().size(), 1);
}

TEST_F(EditSmartListWindowTest, OnlyNamedInstalledApplicationsAreOffered)
{
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    // Three applications get a desktop file; org.example.Removed, stored below, gets none and so
    // does not count as installed. Every file says Name=App, yet Nameless is not offered, so it is
    // the stored name that decides and not the file's.
    for (const char *id : {"org.example.Editor", "org.example.Viewer", "org.example.Nameless"}) {
        QFile file(applications + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=App\nExec=true\n");
    }
    struct Stored
    {
        const char *bundleID;
        const char *name;
    };
    for (const Stored &stored : {Stored{"org.example.Viewer", "Viewer"}, Stored{"org.example.Removed", "Removed"},
                                 Stored{"org.example.Nameless", ""}, Stored{"org.example.Editor", "Editor"},
                                 Stored{"org.example.Editor", "Editor"}}) {
        auto *application = new Application(context);
        application->setBundleID(QString::fromLatin1(stored.bundleID));
        application->setName(QString::fromLatin1(stored.name));
    }
    context->save();

    QStringList offered;
    for (const AppBundle &bundle : SmartListModel::getAllApplications(context))
        offered.append(bundle.bundleID);
    // Viewer was stored first but comes last, so the result is sorted. Editor was stored twice and
    // appears twice, so equal records are not merged.
    EXPECT_EQ(offered, (QStringList{"org.example.Editor", "org.example.Editor", "org.example.Viewer"}));
    QFile::remove(applications + QStringLiteral("/org.example.Viewer.desktop"));
    // Without its desktop file Viewer drops out and the two Editor records remain, so installation
    // is looked up on each call and not remembered from the first.
    EXPECT_EQ(SmartListModel::getAllApplications(context).size(), 2);
}

} // namespace
