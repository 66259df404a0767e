// The text editor over a real store: which mode an item opens in, when Save is enabled, what a save writes
// (text, RTF, pasteboard entries, checksum) and what a failed save leaves.
#include "App/Panel/EditTextFormatBar.h"
#include "App/Panel/EditTextWindowController.h"
#include "App/Panel/WindowViewModel.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"
#include "support/FakeClock.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextEdit>
#include <sqlite3.h>

namespace {

// Describes one item to put in the store before the editor opens it. The text is always stored as
// a plain pasteboard entry; a rich value adds RTF in front of it. The base type is set separately,
// so a test can store RTF under a type that is not rich, as the link case does.
struct Seed
{
    QString text;
    QString baseType = QStringLiteral("public.utf8-plain-text");
    std::optional<AttributedString> rich = std::nullopt;
};

// The first part keeps default attributes and only the appended word is bold, so a test can check
// both sides of the border.
AttributedString boldWord(const QString &before, const QString &word)
{
    AttributedString text(before);
    TextAttributes bold;
    bold.bold = true;
    text.append(word, bold);
    return text;
}

// Runs the editor against a real store. A test seeds an item, opens it in the one window the
// fixture keeps, edits through the real text view and toolbar actions, saves, and reads the result
// back through a separate context. That last step matters: the view context could still hold a
// value that never reached the store.
class EditTextTest : public StoreFixture
{
protected:
    void TearDown() override
    {
        // The editor goes first because it works on an item of the store. Remaining windows are
        // closed and queued main-thread work is run before the base class takes the store down.
        editor.reset();
        for (QWidget *window : QApplication::topLevelWidgets())
            window->close();
        drainMainQueue();
        StoreFixture::TearDown();
    }

    // Saves an item with its text (and RTF) as captured, and answers it in the view context.
    PasteItem *seed(const Seed &seed)
    {
        // Only the identifier leaves the task. The item itself belongs to the task's context, so
        // the caller gets the view context's own object for the same identifier.
        ObjectID id;
        runTask([&](ManagedObjectContext *context) {
            // The counter gives each item seeded in a test its own timestamp.
            PasteItem *item = makeItem(context, seed.text, at(++m_seeded));
            item->setBaseUniformType(seed.baseType);
            auto *data = new PasteItemData(context);
            QList<PasteItemDataStruct> entries{{QStringLiteral("public.utf8-plain-text"), seed.text.toUtf8()}};
            if (seed.rich) {
                item->setRtfData(RtfWriter::write(*seed.rich));
                // RTF is put first, and the order counts: the checksum below is taken from the
                // first entry, so it covers the RTF bytes for a rich item and the UTF-8 text for a
                // plain one.
                entries.prepend({QStringLiteral("public.rtf"), item->rtfData()});
            }
            data->savePasteboardData(entries);
            item->setItemData(data);
            item->setChecksum(Checksum::getSHA1Hash(entries.first().data));
            context->save();
            id = item->objectID();
        });
        return viewContext()->existingObject<PasteItem>(id);
    }

    EditTextWindowController &open(PasteItem *item)
    {
        // Created on the first call only. Later calls hand the next item to the same window, as
        // the reuse test needs.
        if (!editor) {
            editor = std::make_unique<EditTextWindowController>();
            editor->windowViewModel = &viewModel;
        }
        // The item must be set before configure, which prepares the window for it. Showing the
        // window matters as well, since the format bar's visibility is tested.
        editor->setPasteItem(item);
        editor->configure();
        editor->show();
        return *editor;
    }

    static void type(QTextEdit *view, const QString &text)
    {
        QTextCursor cursor = view->textCursor();
        // The caret is moved to the end and set back on the view, because textCursor returns a
        // copy and insertPlainText writes at the view's own cursor.
        cursor.movePosition(QTextCursor::End);
        view->setTextCursor(cursor);
        view->insertPlainText(text);
    }

    static void deleteBackward(QTextEdit *view)
    {
        QTextCursor cursor = view->textCursor();
        // Even a copied cursor edits the shared document, so it need not be set back. After type
        // it stands at the end and removes the last typed character.
        cursor.deletePreviousChar();
    }

    // What the store holds for the item, read on a task context.
    struct Stored
    {
        QString text;
        QString checksum;
        QByteArray rtf;
        QList<PasteItemDataStruct> entries;
        // Starts as true, so an expectation of false can be met only by a value that was read.
        bool synced = true;
    };
    Stored stored(const ObjectID &id)
    {
        Stored result;
        performAndWait(store(), [&](ManagedObjectContext *context) {
            auto *item = context->existingObject<PasteItem>(id);
            // Filled by position, so the values must follow the order of the fields in Stored.
            result = {item->text(), item->checksum(), item->rtfData(), item->itemData()->getPasteItemDataArray(),
                      item->synced()};
        });
        return result;
    }

    static void exec(const QString &path, const char *sql)
    {
        // Opens a connection of its own to the store file, so a test can change the database
        // behind the application's back. It waits up to 5 seconds for a lock held by the store.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    FakeClock clock;
    WindowViewModel viewModel;
    // Declared after viewModel, to which the editor holds a pointer, so it is also destroyed
    // before it.
    std::unique_ptr<EditTextWindowController> editor;

private:
    int m_seeded = 0;
};

struct ModeCase
{
    const char *name;
    Seed seed;
    bool rich;
    bool modeSwitchEnabled;
    // The expected text is the message key. It names the mode the button switches to: a plain item
    // offers rich text and a rich one offers plain text.
    const char *modeLabel;
};

// EditTextTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EditTextModeTest : public EditTextTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(EditTextModeTest, anItemOpensInTheModeOfWhatItHolds)
{
    const ModeCase &c = GetParam();
    EditTextWindowController &window = open(seed(c.seed));

    EXPECT_EQ(window.isRichText(), c.rich);
    // The format bar goes with rich mode and must be hidden in plain mode.
    EXPECT_EQ(window.formatBar()->isVisible(), c.rich);
    EXPECT_EQ(window.textModeToolbarItem()->isEnabled(), c.modeSwitchEnabled);
    EXPECT_EQ(window.textModeToolbarItem()->text(), QString::fromLatin1(c.modeLabel));
    // Opening alone must not count as an edit, even though it fills the text view.
    EXPECT_FALSE(window.saveToolbarItem()->isEnabled());
    EXPECT_EQ(window.textView()->toPlainText(), c.seed.text);
}

// The link case holds RTF as well, yet opens plain with the mode switch disabled, so having RTF is
// not enough to open as rich text.
INSTANTIATE_TEST_SUITE_P(
    Items, EditTextModeTest,
    ::testing::Values(ModeCase{"plain", {QStringLiteral("plain words")}, false, true, "toolbar.use-rich-text"},
                      ModeCase{"rich",
                               {QStringLiteral("some bold"), QStringLiteral("public.rtf"),
                                boldWord(QStringLiteral("some "), QStringLiteral("bold"))},
                               true,
                               true,
                               "toolbar.use-plain-text"},
                      ModeCase{"link",
                               {QStringLiteral("https://example.org/"), QStringLiteral("public.url"),
                                AttributedString(QStringLiteral("https://example.org/"))},
                               false,
                               false,
                               "toolbar.use-rich-text"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditTextTest, aRichItemShowsItsBoldRun)
{
    EditTextWindowController &window = open(seed({QStringLiteral("some bold"), QStringLiteral("public.rtf"),
                                                  boldWord(QStringLiteral("some "), QStringLiteral("bold"))}));
    QTextCursor cursor(window.textView()->document());
    // A cursor reports the format of the character before it. "some " takes indexes 0 to 4, so
    // position 7 reads the "o" of "bold" and position 2 the "o" of "some".
    cursor.setPosition(7);
    EXPECT_TRUE(cursor.charFormat().font().bold());
    cursor.setPosition(2);
    EXPECT_FALSE(cursor.charFormat().font().bold());
}

TEST_F(EditTextTest, saveFollowsEveryEditAndTheModeSwitch)
{
    EditTextWindowController &window = open(seed({QStringLiteral("abc")}));
    QAction *saveItem = window.saveToolbarItem();
    ASSERT_FALSE(saveItem->isEnabled());

    type(window.textView(), QStringLiteral("d"));
    EXPECT_TRUE(saveItem->isEnabled());
    // "abcd" becomes "abc" again. Save must compare with the stored text; a flag set by the first
    // edit would stay on.
    deleteBackward(window.textView());
    EXPECT_FALSE(saveItem->isEnabled()) << "back to the stored text";

    type(window.textView(), QStringLiteral(" typed"));
    window.onToggleTextMode();
    EXPECT_TRUE(window.isRichText());
    EXPECT_TRUE(saveItem->isEnabled()) << "the mode differs from the stored one";
    // Back in the stored mode the text is loaded afresh, so " typed" is gone. The undo history
    // must be empty too, or undo could bring back text from before the switch.
    window.onToggleTextMode();
    EXPECT_FALSE(window.isRichText());
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("abc")) << "typed changes give way to the stored text";
    EXPECT_FALSE(window.textView()->document()->isUndoAvailable());
    EXPECT_FALSE(saveItem->isEnabled());
}

TEST_F(EditTextTest, formattingARichItemEnablesSave)
{
    EditTextWindowController &window = open(seed({QStringLiteral("some bold"), QStringLiteral("public.rtf"),
                                                  boldWord(QStringLiteral("some "), QStringLiteral("bold"))}));
    ASSERT_FALSE(window.saveToolbarItem()->isEnabled());
    QTextCursor cursor(window.textView()->document());
    // Selects the four letters of "some". The selection has to be set on the view, because the
    // format bar works there and not on this local cursor.
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    window.textView()->setTextCursor(cursor);
    window.formatBar()->underlineAction()->trigger();
    // Underlining changes no character, so comparing plain text alone would leave Save disabled.
    EXPECT_TRUE(window.saveToolbarItem()->isEnabled());
}

TEST_F(EditTextTest, savingPlainTextStoresItAndItsChecksumSoTheOldTextIsNewAgain)
{
    PasteItem *item = seed({QStringLiteral("old text")});
    const ObjectID id = item->objectID();
    EditTextWindowController &window = open(item);
    window.textView()->setPlainText(QStringLiteral("new text"));

    ASSERT_TRUE(window.save());
    // Lets work queued on the main thread finish before the store and the window are checked.
    drainMainQueue();

    const Stored after = stored(id);
    EXPECT_EQ(after.text, QStringLiteral("new text"));
    EXPECT_EQ(after.checksum, Checksum::getSHA1Hash("new text"));
    // The old entry is replaced, not joined by a second one.
    EXPECT_EQ(after.entries,
              (QList<PasteItemDataStruct>{{QStringLiteral("public.utf8-plain-text"), QByteArray("new text")}}));
    EXPECT_FALSE(after.synced) << "marked for sync";
    // Nothing is found under the old checksum any more, so "old text" no longer matches this item.
    EXPECT_EQ(PasteItem::fetchPasteItem(Checksum::getSHA1Hash("old text"), viewContext()), nullptr);
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("new text"));
    // The saved text is now the one to compare with, so there is nothing left to save.
    EXPECT_FALSE(window.saveToolbarItem()->isEnabled());
}

TEST_F(EditTextTest, aWordMadeItalicIsStoredAsRtfThatReadsBackItalic)
{
    PasteItem *item = seed({QStringLiteral("some bold"), QStringLiteral("public.rtf"),
                            boldWord(QStringLiteral("some "), QStringLiteral("bold"))});
    const ObjectID id = item->objectID();
    EditTextWindowController &window = open(item);
    QTextCursor cursor(window.textView()->document());
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    window.textView()->setTextCursor(cursor);
    // Makes "some" italic and leaves "bold" alone, so the saved RTF must hold two different runs.
    window.formatBar()->italicAction()->trigger();

    ASSERT_TRUE(window.save());
    drainMainQueue();

    const Stored after = stored(id);
    const std::optional<AttributedString> read = RtfReader::read(after.rtf);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(), QStringLiteral("some bold"));
    // Index 1 lies in "some" and index 6 in "bold". The second must keep its bold and gain no
    // italic.
    EXPECT_TRUE(read->attributesAt(1).italic);
    EXPECT_FALSE(read->attributesAt(6).italic);
    EXPECT_TRUE(read->attributesAt(6).bold);
    // RTF comes first and plain text second, as in the seeded item, and the RTF entry must hold
    // the same bytes as the item's own RTF field.
    ASSERT_EQ(after.entries.size(), 2);
    EXPECT_EQ(after.entries[0], (PasteItemDataStruct{QStringLiteral("public.rtf"), after.rtf}));
    EXPECT_EQ(after.checksum, Checksum::getSHA1Hash(after.rtf)) << "the first public entry by the capture's rule";
    EXPECT_TRUE(window.isRichText());
    EXPECT_FALSE(window.saveToolbarItem()->isEnabled());
}

TEST_F(EditTextTest, aFailedSaveIsShownAndTheWindowKeepsItsText)
{
    PasteItem *item = seed({QStringLiteral("kept")});
    const ObjectID id = item->objectID();
    EditTextWindowController &window = open(item);
    window.textView()->setPlainText(QStringLiteral("edited"));
    // Set up after the item is stored. The trigger aborts updates of PasteItem with a known
    // message, so the save fails inside SQLite and its text can be looked for in the alert.
    exec(storePath(), "CREATE TRIGGER failEdit BEFORE UPDATE ON PasteItem BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    EXPECT_FALSE(window.save());

    // The alert is a child of the window and still there after save has returned.
    auto *alert = window.findChild<QMessageBox *>(QStringLiteral("edit-text-save-failed"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("edited"));
    // The edit is still unsaved, so Save stays enabled and the user can try again.
    EXPECT_TRUE(window.saveToolbarItem()->isEnabled());
    exec(storePath(), "DROP TRIGGER failEdit");
    EXPECT_EQ(stored(id).text, QStringLiteral("kept"));
}

TEST_F(EditTextTest, anItemDeletedMeanwhileIsNotWritten)
{
    PasteItem *item = seed({QStringLiteral("gone soon")});
    const ObjectID id = item->objectID();
    EditTextWindowController &window = open(item);
    // Deleted through another context while the window is open, so the editor has to notice a
    // change it did not make.
    runTask([&](ManagedObjectContext *context) {
        context->deleteObject(context->existingObject(id));
        context->save();
    });
    window.textView()->setPlainText(QStringLiteral("edited"));

    // An edit would normally enable Save, but there is no stored item left to write to.
    EXPECT_FALSE(window.saveToolbarItem()->isEnabled());
    EXPECT_FALSE(window.save());
    // A refused save must leave nothing pending in the view context, or the next save of that
    // context would write it.
    EXPECT_FALSE(viewContext()->hasChanges());
}

TEST_F(EditTextTest, aSecondItemReusesTheWindowAndClosingAsksTheRouterToRelease)
{
    EditTextWindowController &window = open(seed({QStringLiteral("first")}));
    type(window.textView(), QStringLiteral(" unsaved"));
    // Opening the second item drops " unsaved" and starts with Save disabled, measured against the
    // new item.
    open(seed({QStringLiteral("second")}));
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("second"));
    EXPECT_FALSE(window.saveToolbarItem()->isEnabled());

    QList<WindowViewModel::WindowType> requests;
    // Connected after both items are open, so the list holds only what closing sends.
    QObject::connect(&viewModel, &WindowViewModel::showWindow,
                     [&](const WindowViewModel::WindowType &request) { requests.append(request); });
    window.close();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind, WindowViewModel::WindowType::Kind::close);
    // The request carries the window's address, which tells the receiver which window to release.
    // Closing does not destroy it here: the fixture still owns it.
    EXPECT_EQ(requests.first().window, &window);
}

TEST_F(EditTextTest, textAndCaretAreWhiteOnTheDarkPalette)
{
    EditTextWindowController &window = open(seed({QStringLiteral("plain")}));
    const QPalette palette = window.textView()->palette();
    EXPECT_EQ(palette.color(QPalette::Text), QColor(Qt::white));
    // Lightness runs from 0 to 255, so below 60 is clearly dark without fixing an exact shade.
    EXPECT_LT(palette.color(QPalette::Base).lightness(), 60);
    // Checked apart from the palette because a character format can carry a colour of its own, and
    // newly typed text takes this one.
    EXPECT_EQ(window.textView()->currentCharFormat().foreground().color(), QColor(Qt::white));
}

} // namespace
