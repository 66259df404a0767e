// Importing a text file into a list: how a file splits into lines, which files are refused and why, and the road
// from Import Content through the file panel to items stored in the list, with a message for each failure and
// nothing stored then.
#include "ListsBarFixture.h"

#include "App/Lists/TextFileImport.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/PasteItem.h"
#include "support/EnglishStrings.h"
#include "support/FakeWorkspace.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

struct SplitCase
{
    const char *name;
    QString text;
    QStringList lines;
};

class LineSplit : public testing::TestWithParam<SplitCase>
{
};

// Carriage returns and line feeds both end a line, and empty lines are dropped. A "\r\n" pair
// therefore gives the same result whether it counts as one end or two.
TEST_P(LineSplit, EndsLinesAtEveryLineEndAndKeepsTheirText)
{
    EXPECT_EQ(TextFileImport::splitLines(GetParam().text), GetParam().lines);
}

// "a\r\n\r\nb\n\rc\r" has four kinds of breaks in a row but yields just a, b and c. A line of two
// spaces is not empty, so it stays, and nothing is trimmed from the other lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSplit,
    testing::Values(SplitCase{"LineFeedsWithAnEmptyLine", "a\n\nb", {"a", "b"}},
                    SplitCase{"CarriageReturnsAndLineFeeds", "x\r\ny\r\n", {"x", "y"}},
                    SplitCase{"CarriageReturnsAlone", "one\rtwo\r\rthree", {"one", "two", "three"}},
                    SplitCase{"MixedLineEnds", "a\r\n\r\nb\n\rc\r", {"a", "b", "c"}},
                    SplitCase{"SpacesAndTabsStay", "  \n\tindented \n", {"  ", "\tindented "}},
                    SplitCase{"NoLineEndAtAll", "single", {"single"}}, SplitCase{"OnlyLineEnds", "\r\n\n\r", {}}),
    [](const testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

class ImportFileTest : public ListsBarFixture
{
protected:
    // The file is closed when it goes out of scope, so the bytes are on disk before the caller
    // uses the path. A second call with the same name replaces the first file.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("lines.txt"))
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Removes itself and the files in it when the fixture is destroyed.
    QTemporaryDir folder;
};

struct ReadCase
{
    const char *name;
    QByteArray bytes;
    // Empty when the file is expected to be read.
    std::optional<TextFileImport::Failure> failure;
    QStringList lines;
};

class ReadLines : public ImportFileTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(ReadLines, DecodesStrictUTF8)
{
    const TextFileImport::Lines read = TextFileImport::readLines(write(GetParam().bytes));
    EXPECT_EQ(read.failure, GetParam().failure);
    // Checked for refused files too: "ok" stands on a valid first line, yet a sequence cut off
    // later must leave no lines at all.
    EXPECT_EQ(read.lines, GetParam().lines);
}

using Failure = TextFileImport::Failure;
// The refused bytes break UTF-8 in different ways: e9 is é in Latin-1, e2 82 lacks its third byte,
// c0 af spells "/" in two bytes where one is required, and ed a0 80 stands for the surrogate
// U+D800. The byte order mark is a literal of its own because a hex escape takes in all hex digits
// that follow, and the f of "first" is one.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadLines,
    testing::Values(ReadCase{"UTF8Text", "gr\xc3\xbc\xc3\x9f dich\n\xf0\x9f\x93\x8c pin", {}, {"grüß dich", "📌 pin"}},
                    ReadCase{"AByteOrderMarkIsNoText",
                             "\xef\xbb\xbf"
                             "first\nsecond",
                             {},
                             {"first", "second"}},
                    ReadCase{"Latin1", "caf\xe9\n", Failure::notUTF8, {}},
                    ReadCase{"ASequenceCutOffAtTheEnd", "ok\n\xe2\x82", Failure::notUTF8, {}},
                    ReadCase{"AnOverlongForm", "\xc0\xaf", Failure::notUTF8, {}},
                    ReadCase{"AnEncodedSurrogate", "\xed\xa0\x80", Failure::notUTF8, {}},
                    ReadCase{"EmptyFile", "", Failure::noLines, {}},
                    ReadCase{"OnlyLineEnds", "\r\n\r\n", Failure::noLines, {}}),
    [](const testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST_F(ImportFileTest, FilesThatCannotBeReadAsTextAreRefused)
{
    // One byte over the limit. Chopping one byte below leaves a file of exactly the permitted
    // size.
    QByteArray big(TextFileImport::maximumFileSize + 1, 'a');
    EXPECT_EQ(TextFileImport::readLines(write(big, "big.txt")).failure, Failure::tooLarge);
    big.chop(1);
    // Splits the content into 100 letters and the rest, so a successful read shows as two lines
    // and a refusal as none.
    big[100] = '\n';
    EXPECT_EQ(TextFileImport::readLines(write(big, "limit.txt")).lines.size(), 2) << "16 MiB exactly is read";
    EXPECT_EQ(TextFileImport::readLines(folder.filePath("missing.txt")).failure, Failure::unreadable);
    // A directory exists but cannot be read as a file, so it fails the same way as a missing path.
    EXPECT_EQ(TextFileImport::readLines(folder.path()).failure, Failure::unreadable);
    const QString locked = write("secret\n", "locked.txt");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Some users, such as root, can open the file despite its permissions. The refusal is
    // therefore checked only where opening really fails.
    if (!QFile(locked).open(QIODevice::ReadOnly)) {
        const TextFileImport::Lines read = TextFileImport::readLines(locked);
        EXPECT_EQ(read.failure, Failure::unreadable);
        EXPECT_FALSE(read.detail.isEmpty());
    }
}

// ---- the whole import ------------------------------------------------------------------------------------------

class ImportIntoList : public ImportFileTest
{
protected:
    void SetUp() override
    {
        ImportFileTest::SetUp();
        // The tests compare titles and messages with English text, so the strings must be in place
        // before the bar is made.
        QCoreApplication::installTranslator(&strings);
        auto fake = std::make_unique<FakeWorkspace>();
        // Kept as a plain pointer because the platform takes ownership below. Tests use it to
        // choose the application in front.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
        seedLists({{"All", PasteList::allListType, -1}, {"A"}, {"B"}});
        bar = makeBar();
    }

    // Chooses Import Content for the list, picks the file in the panel and waits until the import has ended.
    void importInto(const QString &listName, const QString &path)
    {
        bar->importContent(listNamed(listName));
        QFileDialog *panel = bar->importPanel();
        // A failed ASSERT leaves just this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
        panel->selectFile(path);
        // accept is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        // The first settle lets the accepted panel start the import, the wait lets the background
        // work finish, and the second settle brings its outcome back to the bar.
        settle();
        store().waitForBackgroundTasks();
        settle();
    }

    struct Stored
    {
        QString text;
        QString list;
        qint64 copyCount;
        QString app;
        friend bool operator==(const Stored &, const Stored &) = default;
        // GoogleTest finds this by argument-dependent lookup and prints a readable line when a
        // comparison fails.
        friend void PrintTo(const Stored &s, std::ostream *out)
        {
            *out << s.text.toStdString() << " in " << s.list.toStdString() << " x" << s.copyCount << " from "
                 << s.app.toStdString();
        }
    };
    // Every stored item, in the order the records were made.
    QList<Stored> storedItems()
    {
        // The row ID goes along as the sort key, since the fetch asks for no order. Texts, names
        // and counts are copied out inside the task, so no managed object is used after it.
        QList<std::pair<qint64, Stored>> items;
        runTask([&](ManagedObjectContext *context) {
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest()))
                items.append({item->objectID().rowID(),
                              {item->text(), item->list() ? item->list()->name() : QString(), item->copyCount(),
                               item->app() ? item->app()->bundleID() : QString()}});
        });
        std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<Stored> stored;
        for (const auto &item : items)
            stored.append(item.second);
        return stored;
    }

    QMessageBox *failureMessage()
    {
        // The import returns no handle to its message, so the box is found by its object name
        // among the visible top-level widgets.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->isVisible() && box->objectName() == QLatin1String("import-failed"))
                return box;
        return nullptr;
    }

    void TearDown() override
    {
        // Removes boxes a failed test left behind, which would otherwise be found by the next one.
        // topLevelWidgets returns a list of its own, so deleting widgets does not disturb the
        // loop.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("import-failed"))
                delete widget;
        QCoreApplication::removeTranslator(&strings);
        ImportFileTest::TearDown();
    }

    EnglishStrings strings;
    FakeWorkspace *workspace = nullptr;
    std::unique_ptr<PasteListViewController> bar;
};

TEST_F(ImportIntoList, EveryLineBecomesAnItemOfTheListAndStoredContentIsRefreshedWhereItIs)
{
    // Prepares the two things the import has to meet: a stored application with the bundle ID of
    // the one in front, and an item "b" that already belongs to another list.
    runTask([](ManagedObjectContext *context) {
        auto *app = new Application(context);
        app->setBundleID("org.example.Editor");
        app->setName("Editor");
        // "b" was copied before and put into list B.
        PasteItem *copied = TextFileImport::snapshot({"b"}).createPasteItems(nullptr, context).newItems.value(0);
        copied->setList(PasteList::fetchList("B", context));
        context->save();
    });
    workspace->setFrontmostApplication(RunningApplication{"org.example.Editor", "Editor", {}, {}, 7, {}});

    // The file splits into a, b, c and c: the empty line is dropped, and the line ends are of
    // three kinds.
    importInto("A", write("a\n\nb\r\nc\rc\n"));

    EXPECT_FALSE(failureMessage());
    // "b" stays in list B, its count goes from 1 to 2, and it takes on the application in front.
    // The two lines "c" become one item with count 2. "b" comes first because its record is the
    // oldest.
    EXPECT_EQ(storedItems(), (QList<Stored>{{"b", "B", 2, "org.example.Editor"},
                                            {"a", "A", 1, "org.example.Editor"},
                                            {"c", "A", 2, "org.example.Editor"}}));
    EXPECT_FALSE(bar->importPanel());
}

TEST_F(ImportIntoList, ItemsComeFromNoApplicationWhenTheOneInFrontIsNotStored)
{
    workspace->setFrontmostApplication(RunningApplication{"org.example.Unknown", "Unknown", {}, {}, 9, {}});
    importInto("A", write("x\r\ny\r\n"));
    EXPECT_EQ(storedItems(), (QList<Stored>{{"x", "A", 1, ""}, {"y", "A", 1, ""}}));
    // Starts at -1 so that a count that never ran cannot pass for zero. Zero means that the import
    // made no record for the unknown application.
    qint64 applications = -1;
    runTask([&](ManagedObjectContext *context) { applications = context->count(Application::fetchRequest()); });
    EXPECT_EQ(applications, 0);
}

TEST_F(ImportIntoList, EachFailureIsShownAndStoresNothing)
{
    struct FailureCase
    {
        const char *name;
        // A function, so that each file is written only when its turn comes.
        std::function<QString()> file;
        std::function<void()> before;
        QString shown;
    };
    // A connection of the test's own to the same database file, used to make a save fail from
    // outside the store.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock held by the store, where SQLite would otherwise report
    // busy at once.
    sqlite3_busy_timeout(db, 5000);
    // The failing save has to come last, because its trigger stays in the database and would stop
    // the inserts of any later case. The large file holds nothing but line ends, so its message
    // also shows that the size is judged before the lines.
    const QList<FailureCase> cases = {
        {"a Latin-1 file",
         [&] { return write("caf\xe9\n", "latin1.txt"); },
         {},
         "\"latin1.txt\" is not a UTF-8 text file."},
        {"a file over 16 MiB",
         [&] { return write(QByteArray(TextFileImport::maximumFileSize + 2, '\n'), "big.txt"); },
         {},
         "\"big.txt\" is larger than 16 MiB."},
        {"a file that is gone", [&] { return folder.filePath("gone.txt"); }, {}, "\"gone.txt\" could not be read."},
        {"a file without lines",
         [&] { return write("\n\n", "empty.txt"); },
         {},
         "\"empty.txt\" holds no lines of text."},
        {"a failing save", [&] { return write("fine\n", "fine.txt"); },
         [&] {
             // Aborts each insert into PasteItem. The file itself is read without trouble, so the
             // failure arises at the save.
             sqlite3_exec(
                 db, "CREATE TRIGGER noItems BEFORE INSERT ON PasteItem BEGIN SELECT RAISE(ABORT, 'disk full'); END",
                 nullptr, nullptr, nullptr);
         },
         "The items could not be saved."},
    };
    for (const FailureCase &failure : cases) {
        if (failure.before)
            failure.before();
        // Straight to the import: the panel itself takes only files that are there.
        bar->importTextFile(failure.file(), listNamed("A")->objectID());
        store().waitForBackgroundTasks();
        settle();
        QMessageBox *message = failureMessage();
        ASSERT_TRUE(message) << failure.name;
        EXPECT_EQ(message->text(), "Nothing Was Imported");
        // Compares the beginning only, as further detail may follow the expected sentence.
        EXPECT_TRUE(message->informativeText().startsWith(failure.shown)) << message->informativeText().toStdString();
        // Deleted here so that the next round finds its own message and not this one.
        delete message;
        EXPECT_TRUE(storedItems().isEmpty()) << failure.name;
    }
    EXPECT_TRUE(failureMessage() == nullptr);
    sqlite3_close(db);
}

TEST_F(ImportIntoList, ACancelledPanelImportsNothing)
{
    bar->importContent(listNamed("A"));
    ASSERT_TRUE(bar->importPanel());
    bar->importPanel()->reject();
    // Waits just as a real import does, so that one started by mistake would have time to store
    // its items or show a message.
    settle();
    store().waitForBackgroundTasks();
    settle();
    EXPECT_TRUE(storedItems().isEmpty());
    EXPECT_FALSE(failureMessage());
}

TEST_F(ImportIntoList, TheAltMenuEntryOpensThePanelForItsList)
{
    // Tab 1 is list A, since All takes tab 0.
    std::unique_ptr<QMenu> menu(bar->makeTabMenu(1, true));
    QAction *import = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QLatin1String("Import Content"))
            import = action;
    ASSERT_TRUE(import);
    import->trigger();
    settle();
    ASSERT_TRUE(bar->importPanel());
    // The title names A although no tab was selected, so the list comes from the tab whose menu
    // was opened.
    EXPECT_EQ(bar->importPanel()->windowTitle(), "Import into \"A\"");
    bar->importPanel()->close();
}

} // namespace
