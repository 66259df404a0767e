// The item list's commands: the context menu it builds for what is clicked and in front, opening and revealing
// items (with the question before a risky open), moving items between lists, the window's item keys, and the
// live list of normal lists.
#include "App/Core/FileBookmark.h"
#include "App/Core/PasteItem+Accessors.h"
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/PasteFloatPanel.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "UtilityKit/AppInfo.h"
#include "support/EnglishStrings.h"
#include "support/FakeSharingServiceProvider.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The desktop file address is built from the id, so "org.example.Viewer" gets
// /usr/share/applications/org.example.Viewer.desktop. The default process id is arbitrary; a test
// about this very process passes the real one.
RunningApplication application(const QString &id, const QString &name, qint64 pid = 4242)
{
    RunningApplication app;
    app.bundleIdentifier = id;
    app.localizedName = name;
    app.bundleURL = QUrl::fromLocalFile(u"/usr/share/applications/"_qs + id + u".desktop"_qs);
    app.processIdentifier = pid;
    return app;
}

// A separator becomes "-", so a comparison covers where the groups are divided as well as the
// order of the entries.
QStringList titles(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        result.append(action->isSeparator() ? u"-"_qs : action->text());
    return result;
}

// Looks at the menu's own entries only. The result is null both when no entry has the title and
// when the entry opens no submenu.
QMenu *submenu(const QMenu *menu, const QString &title)
{
    for (const QAction *action : menu->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Does not descend into submenus: to reach a nested entry, pass the result of submenu().
QAction *action(const QMenu *menu, const QString &title)
{
    for (QAction *entry : menu->actions()) {
        if (entry->text() == title)
            return entry;
    }
    return nullptr;
}

// Alerts are found by object name among the top-level widgets, since the commands that show them
// return without handing them out. The visibility check passes over an alert that was already
// answered but not yet deleted, so a second question of the same name is found correctly.
QMessageBox *visibleAlert(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return qobject_cast<QMessageBox *>(widget);
    }
    return nullptr;
}

// Builds on the item list fixture with a fake workspace, three lists and helpers that make items,
// show them and click them. Items are added first, then showItems() saves them and builds the
// controller. The tests then act through menus, keys or direct calls, and read the outcome from
// the fake workspace, from signals or, with listOf(), from the store.
class ItemActionsTest : public ItemListFixture
{
protected:
    // Not owned: the platform holds the fake, and this pointer is for preparing it and reading
    // what it recorded.
    FakeWorkspace *workspace = nullptr;
    PasteList *allList = nullptr;
    PasteList *listA = nullptr;
    PasteList *listB = nullptr;
    // Real files for addFile(), removed with the directory when the fixture is destroyed.
    QTemporaryDir files;
    // Menus go with their item list; the rest go at the end.
    QList<QPointer<QMenu>> menus;
    EnglishStrings strings;

    // The base comes first because the platform and the view context used below are its work. The
    // translator is installed before any menu or alert is built, as the tests compare their titles
    // word for word.
    void SetUp() override
    {
        ItemListFixture::SetUp();
        QCoreApplication::installTranslator(&strings);
        auto fake = std::make_unique<FakeWorkspace>();
        // Taken before the move, after which the unique_ptr is empty.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
        // Another program is in front by default, so that menus offer pasting unless a test
        // changes this.
        workspace->setFrontmostApplication(application(u"org.example.Receiver"_qs, u"Receiver"_qs));

        ManagedObjectContext *context = viewContext();
        allList = PasteList::getOrCreateDefaultAllList(context);
        listA = makeList(u"A"_qs, 1);
        listB = makeList(u"B"_qs, 2);
        context->save();
        viewModel.setSelectedList(allList);
    }

    // Undoes SetUp in reverse, with the base last.
    void TearDown() override
    {
        // A menu that already went with its item list has left a null QPointer, and deleting null
        // does nothing.
        for (const QPointer<QMenu> &menu : std::as_const(menus))
            delete menu.data();
        // An alert left over here would be found by visibleAlert() in the next test. The loop runs
        // over a returned list, so deleting widgets does not alter what it walks through.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget))
                delete widget;
        }
        QCoreApplication::removeTranslator(&strings);
        ItemListFixture::TearDown();
    }

    // Leaves the saving to the caller. The weight sets the place among the normal lists, lowest
    // first.
    PasteList *makeList(const QString &name, int weight)
    {
        auto *list = new PasteList(viewContext());
        list->setName(name);
        list->setListType(PasteList::normalListType);
        list->setSortWeight(weight);
        return list;
    }

    // Items in the view context, the last one newest.
    PasteItem *addText(const QString &text, int second)
    {
        PasteItem *item = makeItem(viewContext(), text, at(second));
        item->setBaseUniformType(u"public.utf8-plain-text"_qs);
        return item;
    }

    // Takes the text item and overrides its type, so the link's address is also its text and
    // serves to find its row.
    PasteItem *addLink(const QString &link, int second)
    {
        PasteItem *item = addText(link, second);
        item->setBaseUniformType(u"public.url"_qs);
        item->saveURL(QUrl(link));
        return item;
    }

    // The file has to exist because a bookmark is made from its path and the result is used
    // unchecked. The item's text is the bare file name, not the path, so rows are looked up as
    // "notes.txt".
    PasteItem *addFile(const QString &name, int second, bool executable = false)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // Adds the owner's execute bit to the permissions the file already has; the file name
        // stays free of any hint.
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        PasteItem *item = addText(name, second);
        item->setBaseUniformType(u"public.file-url"_qs);
        item->setFileUrlData(FileBookmark::create(QUrl::fromLocalFile(path))->data());
        return item;
    }

    // Saves before the controller is made, then settles again so that its rows are there when the
    // caller looks them up. Items added after this call need a save of their own.
    std::unique_ptr<PasteItemViewController> showItems()
    {
        viewContext()->save();
        settle();
        auto list = makeItemList();
        settle();
        return list;
    }

    // Gives -1 when the text is not shown, and the first row when two items share it, so tests use
    // distinct texts.
    int rowOf(const PasteItemViewController &list, const QString &text) { return int(shownTexts(list).indexOf(text)); }

    // Selects the row first and then asks for its menu, because the menu's commands act on the
    // selection. The returned menu is already hidden, but its entries can still be read and
    // triggered. Null is passed on when the controller builds no menu.
    QMenu *rightClick(PasteItemViewController &list, const QString &text,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const int row = rowOf(list, text);
        list.selectItemForContextMenu(row);
        QMenu *menu = list.showContextMenu(row, QPoint(10, 10), modifiers);
        if (menu) {
            // Without this, closing the menu would delete it and the test would hold a dangling
            // pointer. In exchange the menu is recorded below for TearDown to delete.
            menu->setAttribute(Qt::WA_DeleteOnClose, false);
            menu->hide();
            menus.append(menu);
        }
        return menu;
    }

    // Replaces the selection. Every text must be shown, since a missing one would put row -1 into
    // the list.
    void selectTexts(PasteItemViewController &list, const QStringList &texts)
    {
        QList<int> rows;
        for (const QString &text : texts)
            rows.append(rowOf(list, text));
        select(list, rows);
    }

    // Asks the store instead of the controller, so it tells what was really saved. An item in list
    // B that is removed from All gives "B hidden", one without a list "(none)", and an unknown
    // text an empty string. Strings are copied out because the items belong to the task's context,
    // and the captured locals require runTask to finish before it returns.
    QString listOf(const QString &text)
    {
        QString name;
        bool hidden = false;
        runTask([&](ManagedObjectContext *context) {
            FetchRequest request = PasteItem::fetchRequest();
            request.setPredicate(Predicate::compare(u"text"_qs, Predicate::Equal, text));
            const QList<PasteItem *> items = context->fetch<PasteItem>(request);
            if (!items.isEmpty()) {
                name = items.first()->list() ? items.first()->list()->name() : u"(none)"_qs;
                hidden = items.first()->removedFromAll();
            }
        });
        return hidden ? name + u" hidden"_qs : name;
    }
};

// The first entry tells the cases apart: it is the paste entry naming the front application, or
// "Copy" when there is nothing to paste into. Alt swaps Preview for Inspect in the same menu.
TEST_F(ItemActionsTest, TheMenuPastesToTheApplicationInFrontUnlessItIsThisProgramOrPastingIsOff)
{
    addText(u"a\nb\nc"_qs, 1);
    auto list = showItems();
    QMenu *menu = rightClick(*list, u"a\nb\nc"_qs);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(menu).first(), u"Paste to \"Receiver\""_qs);
    EXPECT_TRUE(titles(menu).contains(u"Edit Text"_qs));
    EXPECT_TRUE(titles(menu).contains(u"Add To List"_qs));
    EXPECT_TRUE(titles(menu).contains(u"Preview"_qs));
    QMenu *withAlt = rightClick(*list, u"a\nb\nc"_qs, Qt::AltModifier);
    ASSERT_TRUE(withAlt);
    EXPECT_TRUE(titles(withAlt).contains(u"Inspect"_qs));
    EXPECT_FALSE(titles(withAlt).contains(u"Preview"_qs));

    // The changes run in order on the same list and are not undone, so each one has to set up
    // everything its case depends on.
    const QList<std::pair<const char *, std::function<void()>>> withoutPaste = {
        {"this program in front",
         [&] {
             // Recognised by the bundle identifier alone, as the process id is the helper's
             // default.
             workspace->setFrontmostApplication(application(QLatin1String(AppInfo::bundleIdentifier), u"Tavrelin"_qs));
         }},
        {"our own process in front",
         [&] {
             // The reverse: an identifier that differs from the bundle identifier, with this
             // process's real id, so only the id can give it away.
             workspace->setFrontmostApplication(
                 application(u"tavrelin"_qs, u"Tavrelin"_qs, QCoreApplication::applicationPid()));
         }},
        {"nothing in front", [&] { workspace->setFrontmostApplication(std::nullopt); }},
        {"pasting off",
         [&] {
             // Puts the other program back in front after the case with none, so that the setting
             // alone can be what removes the paste entry.
             workspace->setFrontmostApplication(application(u"org.example.Receiver"_qs, u"Receiver"_qs));
             sharedDefaults().setValue(SettingsKey::pasteToActiveApp, false);
         }},
    };
    for (const auto &[name, change] : withoutPaste) {
        change();
        QMenu *other = rightClick(*list, u"a\nb\nc"_qs);
        ASSERT_TRUE(other) << name;
        EXPECT_EQ(titles(other).first(), u"Copy"_qs) << name;
    }
}

// The menu entry only asks for a form. The request carries the numbered-bullet preference next to
// the item, whose text is still "a\nb\nc" without any numbers.
TEST_F(ItemActionsTest, PasteAsNumberBulletSendsThatFormForTheSelection)
{
    addText(u"a\nb\nc"_qs, 1);
    auto list = showItems();
    // Watches from before the click, since a spy records only what is emitted after it was made.
    QSignalSpy requests(&viewModel, &WindowViewModel::pasteOrCopyPasteItems);
    QMenu *menu = rightClick(*list, u"a\nb\nc"_qs);
    ASSERT_TRUE(menu);
    QMenu *pasteAs = submenu(menu, u"Paste As"_qs);
    ASSERT_TRUE(pasteAs);
    QAction *numbered = action(pasteAs, u"Plain Text with Number Bullet"_qs);
    ASSERT_TRUE(numbered);
    numbered->trigger();
    ASSERT_EQ(requests.size(), 1);
    const auto request = requests.at(0).at(0).value<CopyPasteAction>();
    EXPECT_EQ(request.action, CopyPasteAction::Action::paste);
    EXPECT_EQ(request.preferTextType, PreferTextType::plainTextWithNumberedBullet);
    ASSERT_EQ(request.pasteItems.size(), 1);
    EXPECT_EQ(request.pasteItems.first()->text(), u"a\nb\nc"_qs);
}

// Two controllers share one view model: the first is made while B is selected, the second after
// the switch to A. The test counts on the first one still showing B's item when it is clicked
// later.
TEST_F(ItemActionsTest, AddToListMovesTheItemAndNoneBringsAHiddenItemBackIntoAll)
{
    addText(u"moving"_qs, 1)->setList(listA);
    PasteItem *hidden = addText(u"hidden"_qs, 2);
    hidden->setList(listB);
    // Takes the item out of All while it stays in B, the state that choosing "None" has to undo.
    hidden->setRemovedFromAll(true);
    viewContext()->save();
    settle();
    // The hidden item shows in its own list.
    viewModel.setSelectedList(listB);
    auto list = makeItemList();

    viewModel.setSelectedList(listA);
    auto inA = makeItemList();
    settle();
    QMenu *menu = rightClick(*inA, u"moving"_qs);
    ASSERT_TRUE(menu);
    QMenu *lists = submenu(menu, u"Add To List"_qs);
    ASSERT_TRUE(lists);
    // "None" and a separator come before the normal lists, which follow by weight. The All list is
    // not offered, since it isn't a normal list.
    EXPECT_EQ(titles(lists), (QStringList{u"None"_qs, u"-"_qs, u"A"_qs, u"B"_qs}));
    EXPECT_TRUE(action(lists, u"A"_qs)->isChecked());
    action(lists, u"B"_qs)->trigger();
    settle();
    EXPECT_EQ(listOf(u"moving"_qs), u"B"_qs);
    // The row has to leave the controller of list A by itself, without the list being selected
    // again.
    EXPECT_TRUE(shownTexts(*inA).isEmpty());

    QMenu *again = rightClick(*list, u"hidden"_qs);
    ASSERT_TRUE(again);
    action(submenu(again, u"Add To List"_qs), u"None"_qs)->trigger();
    settle();
    // Checks two things at once: the list is gone, and so is the removed flag, or the answer would
    // be "(none) hidden".
    EXPECT_EQ(listOf(u"hidden"_qs), u"(none)"_qs);
    viewModel.setSelectedList(allList);
    auto all = makeItemList();
    settle();
    EXPECT_TRUE(shownTexts(*all).contains(u"hidden"_qs));
}

// The ids are taken before the items are first saved, and addItems must still find all three by
// them afterwards.
TEST_F(ItemActionsTest, AddItemsMovesEveryGivenItemAndATagWithoutAListChangesNothing)
{
    const QList<ObjectID> ids = {addText(u"one"_qs, 1)->objectID(), addText(u"two"_qs, 2)->objectID(),
                                 addText(u"three"_qs, 3)->objectID()};
    auto list = showItems();
    EXPECT_TRUE(list->addItems(ids, listB));
    settle();
    for (const QString &text : {u"one"_qs, u"two"_qs, u"three"_qs})
        EXPECT_EQ(listOf(text), u"B"_qs) << text.toStdString();

    selectTexts(*list, {u"one"_qs});
    // Works on the selection made just above. There are two normal lists, so tag 5 belongs to none
    // and the item has to stay in B.
    list->onAddToList(5);
    settle();
    EXPECT_EQ(listOf(u"one"_qs), u"B"_qs);
}

// The failure is made in the database itself: a trigger on PasteItem aborts every update, so the
// move gets as far as saving and fails there. The items must be saved before the trigger is added.
TEST_F(ItemActionsTest, AFailedMoveIsShownAndRolledBack)
{
    addText(u"stays"_qs, 1);
    auto list = showItems();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    // This is a second connection to a store the program has open. It waits up to 5000
    // milliseconds for a lock instead of failing at once with a busy error.
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(
                  db, "CREATE TRIGGER failItems BEFORE UPDATE ON PasteItem BEGIN SELECT RAISE(ABORT, 'no room'); END",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    selectTexts(*list, {u"stays"_qs});
    list->onAddToList(0);
    settle();
    // Removed before the checks so that nothing after this point, including the teardown, runs
    // into the trigger.
    sqlite3_exec(db, "DROP TRIGGER failItems", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    QMessageBox *alert = visibleAlert(u"list-change-failed"_qs);
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().contains(u"no room"_qs)) << alert->informativeText().toStdString();
    // The move must not remain pending in the context, where the next save of something else would
    // try it again.
    EXPECT_FALSE(viewContext()->hasChanges());
    EXPECT_EQ(listOf(u"stays"_qs), u"(none)"_qs);
}

// Each case makes one item, and they are opened one after another. Those that ask are run twice,
// first answered with Cancel and then with Open, so that both answers are seen to matter.
TEST_F(ItemActionsTest, OpenOpensTheFileElseTheLinkAndAsksBeforeRiskyOnes)
{
    struct Case
    {
        const char *name;
        // Gets the second that dates the item, which gives every case a time of its own.
        std::function<PasteItem *(int)> make;
        bool asks;
    };
    const QString page = u"https://example.com/page"_qs;
    const QList<Case> cases = {
        {"file", [&](int s) { return addFile(u"notes.txt"_qs, s); }, false},
        {"link", [&](int s) { return addLink(page, s); }, false},
        {"mail", [&](int s) { return addLink(u"mailto:someone@example.com"_qs, s); }, false},
        {"script link", [&](int s) { return addLink(u"javascript:alert(1)"_qs, s); }, true},
        {"desktop file", [&](int s) { return addFile(u"run.desktop"_qs, s); }, true},
        {"executable", [&](int s) { return addFile(u"tool"_qs, s, true); }, true},
    };
    QList<QUrl> expected;
    for (int i = 0; i < cases.size(); ++i) {
        PasteItem *item = cases.at(i).make(i + 1);
        // A file takes precedence over a link, as in the command under test. The address is
        // resolved from the bookmark instead of rebuilt from the path, so that both sides use the
        // same form of it.
        expected.append(item->fileUrlData().isEmpty() ? item->getURL() : *resolveFileURL(item));
    }
    addText(u"plain"_qs, 20);
    auto list = showItems();
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        const QUrl url = expected.at(i);
        // Rebuilds the item's text to find its row: the bare name for a file, such as
        // "run.desktop", and the whole address for a link.
        const QString text = url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.toString();
        selectTexts(*list, {text});
        // The fake keeps adding to its record across the cases, so each case compares with the
        // count from before its own command.
        const qsizetype before = workspace->openedURLs().size();
        list->onOpenItemWithApp();
        QMessageBox *alert = visibleAlert(u"confirm-open"_qs);
        EXPECT_EQ(bool(alert), c.asks) << c.name;
        if (alert) {
            // The question must show the full path or address, not just the name in the row.
            EXPECT_TRUE(alert->text().contains(url.isLocalFile() ? url.toLocalFile() : url.toString())) << c.name;
            EXPECT_EQ(workspace->openedURLs().size(), before) << c.name << ": opened before the answer";
            // Cancel being the default button means that pressing Return by reflex opens nothing.
            alert->defaultButton()->click(); // Cancel
            EXPECT_EQ(workspace->openedURLs().size(), before) << c.name << ": opened after Cancel";
            // An earlier Cancel is not remembered: the same command has to ask again.
            list->onOpenItemWithApp();
            alert = visibleAlert(u"confirm-open"_qs);
            ASSERT_TRUE(alert);
            for (QAbstractButton *button : alert->buttons()) {
                if (button->text() == u"Open")
                    button->click();
            }
        }
        // Exactly one more opening per case: from the first call where nothing is asked, and from
        // the confirmed second call otherwise. It is an assertion because last() needs an entry.
        ASSERT_EQ(workspace->openedURLs().size(), before + 1) << c.name;
        EXPECT_EQ(workspace->openedURLs().last(), url) << c.name;
    }
    selectTexts(*list, {u"plain"_qs});
    const qsizetype before = workspace->openedURLs().size();
    list->onOpenItemWithApp();
    EXPECT_EQ(workspace->openedURLs().size(), before);
}

// Covers what is handed to a sharing service: the link of a link item, stored data for plain text,
// and a disabled entry when no service is offered.
TEST_F(ItemActionsTest, ShareRunsTheChosenServiceOnTheItemsItsMenuWasBuiltFor)
{
    auto provider = std::make_unique<FakeSharingServiceProvider>();
    FakeSharingServiceProvider *sharing = provider.get();
    platform.setSharingServiceProvider(std::move(provider));
    addLink(u"https://example.com/shared"_qs, 1);
    PasteItem *text = addText(u"plain"_qs, 2);
    auto *data = new PasteItemData(viewContext());
    // Two stored forms of the same text, of which only the first may be shared below.
    data->savePasteboardData({{u"public.utf8-plain-text"_qs, "plain"}, {u"public.html"_qs, "<b>plain</b>"}});
    text->setItemData(data);
    auto list = showItems();

    QMenu *menu = rightClick(*list, u"https://example.com/shared"_qs);
    ASSERT_TRUE(menu);
    QMenu *share = submenu(menu, u"Share"_qs);
    ASSERT_TRUE(share);
    EXPECT_EQ(titles(share), (QStringList{u"Copy"_qs, u"Send by E-mail"_qs}));
    // The selection moves on before the entry is chosen: the service still gets the link.
    selectTexts(*list, {u"plain"_qs});
    action(share, u"Send by E-mail"_qs)->trigger();
    settle();
    ASSERT_EQ(sharing->performances.size(), 1);
    EXPECT_EQ(sharing->performances.first().service, u"Send by E-mail"_qs);
    ASSERT_EQ(sharing->performances.first().items.size(), 1);
    // std::get throws if the variant holds anything else, so this also proves that the link went
    // out as an address and not as stored data.
    EXPECT_EQ(std::get<QUrl>(sharing->performances.first().items.first()), QUrl(u"https://example.com/shared"_qs));

    // Without a file or link the first stored entry that is not a file address is shared.
    QMenu *second = rightClick(*list, u"plain"_qs);
    action(submenu(second, u"Share"_qs), u"Copy"_qs)->trigger();
    settle();
    ASSERT_EQ(sharing->performances.size(), 2);
    const auto &shared = std::get<PasteboardItem>(sharing->performances.last().items.first());
    // One type only: the HTML stored after the plain text must not come along.
    EXPECT_EQ(shared.types(), QStringList{u"public.utf8-plain-text"_qs});

    // With no service left the submenu stays in the menu, but holds a single entry that explains
    // why and can't be chosen.
    sharing->serviceTitles.clear();
    QMenu *none = rightClick(*list, u"plain"_qs);
    QMenu *unsupported = submenu(none, u"Share"_qs);
    ASSERT_EQ(titles(unsupported), QStringList{u"Share is not supported for this type"_qs});
    EXPECT_FALSE(unsupported->actions().first()->isEnabled());
}

// Every call to reveal files is recorded as one list. A single record with two addresses shows
// that the files went out together and that the text item between them was left out.
TEST_F(ItemActionsTest, ShowInFinderRevealsTheFilesOfTheSelectionAtOnce)
{
    addFile(u"one.txt"_qs, 1);
    addText(u"text"_qs, 2);
    addFile(u"two.txt"_qs, 3);
    auto list = showItems();
    selectTexts(*list, {u"one.txt"_qs, u"text"_qs, u"two.txt"_qs});
    list->onShowInFinder();
    ASSERT_EQ(workspace->revealedURLs().size(), 1);
    QList<QUrl> revealed = workspace->revealedURLs().first();
    // Sorted because the order within the call is not part of what is promised here.
    std::sort(revealed.begin(), revealed.end());
    EXPECT_EQ(revealed, (QList<QUrl>{QUrl::fromLocalFile(files.filePath(u"one.txt"_qs)),
                                     QUrl::fromLocalFile(files.filePath(u"two.txt"_qs))}));
}

// The titles are asked for directly on the items, so no controller is built and nothing needs
// saving.
TEST_F(ItemActionsTest, TheOpenTitlesNameTheApplicationThatOpensTheItem)
{
    RunningApplication viewer = application(u"org.example.Viewer"_qs, u"Viewer"_qs);
    RunningApplication web = application(u"org.example.Web"_qs, u"Web"_qs);
    // An application that is found but has no name, to reach the fallback titles.
    RunningApplication unreadable = application(u"broken"_qs, QString());
    // Applications are registered by file extension for files and by scheme for links: "txt"
    // serves notes.txt, "https" the web link.
    workspace->setApplicationToOpen(u"txt"_qs, viewer);
    workspace->setApplicationToOpen(u"https"_qs, web);
    workspace->setApplicationToOpen(u"bin"_qs, unreadable);
    workspace->setApplicationToOpen(u"ftp"_qs, unreadable);
    // A link to the application's own desktop file.
    workspace->setApplicationToOpen(u"desktop"_qs, viewer);

    struct Case
    {
        PasteItem *item;
        std::optional<QString> openWith;
        std::optional<QString> openFileWith;
    };
    // Links and files fall back differently. A link gets "Browser" both when no application is
    // known (gopher) and when it has no name (ftp). A file gets a substitute name only when an
    // application exists (data.bin), and no title at all when there is none (unknown.xyz).
    const QList<Case> cases = {
        {addLink(u"https://example.com"_qs, 1), u"Open with Web"_qs, std::nullopt},
        {addLink(u"gopher://example.com"_qs, 2), u"Open with Browser"_qs, std::nullopt},
        {addLink(u"ftp://example.com"_qs, 3), u"Open with Browser"_qs, std::nullopt},
        {addFile(u"notes.txt"_qs, 4), std::nullopt, u"Open File with Viewer"_qs},
        {addFile(u"data.bin"_qs, 5), std::nullopt, u"Open File with Unkown App"_qs},
        {addFile(u"unknown.xyz"_qs, 6), std::nullopt, std::nullopt},
        {addText(u"plain"_qs, 7), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(openWithMenuTitle(c.item), c.openWith) << c.item->text().toStdString();
        EXPECT_EQ(openFileWithMenuTitle(c.item), c.openFileWith) << c.item->text().toStdString();
    }
    // The address ends in .desktop, so the viewer is also what opens it. An application opening
    // itself is not named twice, which leaves plain "Open".
    PasteItem *self = addLink(viewer.bundleURL.toString(), 8);
    EXPECT_EQ(openWithMenuTitle(self), u"Open"_qs);
    // A file whose bookmark no longer leads anywhere has no title.
    PasteItem *gone = addFile(u"gone.txt"_qs, 9);
    QFile::remove(files.filePath(u"gone.txt"_qs));
    EXPECT_EQ(openFileWithMenuTitle(gone), std::nullopt);
}

// The spies and the fake workspace are never cleared, so the expected counts are running totals:
// one request after copying two items, two after pasting one, and still two at the end. Of the
// keys tried with two items selected, only copy acts.
TEST_F(ItemActionsTest, TheWindowKeysActOnlyWhenTheirCommandIsEnabled)
{
    addText(u"first"_qs, 1);
    addLink(u"https://example.com"_qs, 2);
    auto list = showItems();
    QSignalSpy requests(&viewModel, &WindowViewModel::pasteOrCopyPasteItems);
    QSignalSpy windows(&viewModel, &WindowViewModel::showWindow);
    FirstResponderCollectionView *view = list->collectionView();

    selectTexts(*list, {u"first"_qs, u"https://example.com"_qs});
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(requests.size(), 0) << "paste with two items";
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).at(0).value<CopyPasteAction>().pasteItems.size(), 2);
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(workspace->openedURLs().isEmpty()) << "open with two items";
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
    // Also sets the starting point for the later check that the same key does move the focus with
    // one item selected.
    EXPECT_FALSE(viewModel.titleTextFieldFocused()) << "title with two items";

    selectTexts(*list, {u"https://example.com"_qs});
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).at(0).value<CopyPasteAction>().action, CopyPasteAction::Action::paste);
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(workspace->openedURLs(), QList<QUrl>{QUrl(u"https://example.com"_qs)});
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(viewModel.titleTextFieldFocused());
    QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.at(0).at(0).value<WindowViewModel::WindowType>().kind,
              WindowViewModel::WindowType::Kind::editText);

    // A text without link or file has nothing to open.
    selectTexts(*list, {u"first"_qs});
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    // Still the one opening from the link before, so this key press added none.
    EXPECT_EQ(workspace->openedURLs().size(), 1);

    list->collectionView()->clearSelection();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(requests.size(), 2) << "copy without selection";
}

// A new list and a renamed one must show up in the controller's normal lists without its rows
// being applied again, which could cost the user the selection.
TEST_F(ItemActionsTest, AChangeOfTheNormalListsReachesTheMenuAndLeavesTheItemListAlone)
{
    addText(u"item"_qs, 1);
    auto list = showItems();
    const QList<int> selected = selectedRows(*list);
    // Made after showItems() has settled, so the first filling of the list is not counted.
    QSignalSpy applied(list.get(), &PasteItemViewController::snapshotApplied);
    makeList(u"C"_qs, 3);
    listA->setName(u"Renamed"_qs);
    viewContext()->save();
    settle();
    QStringList names;
    for (PasteList *normal : list->normalListObjects())
        names.append(normal->name());
    // The order follows the weights 1, 2 and 3; by name, "Renamed" would come last.
    EXPECT_EQ(names, (QStringList{u"Renamed"_qs, u"B"_qs, u"C"_qs}));
    EXPECT_EQ(applied.size(), 0);
    EXPECT_EQ(selectedRows(*list), selected);
}

} // namespace
