// Editing an item's title in place: the title goes to the item the edit started on, whatever the row shows by
// the time the edit ends; Escape stores nothing.
#include "App/Panel/ItemBaseCell.h"
#include "App/Panel/ItemListFixture.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The list shows the newest item first, so after seeding "one", "two", "three" row 0 is "three",
// row 1 is "two" and row 2 is "one". The row numbers in the tests rely on this order.
class TitleEditingTest : public ItemListFixture
{
protected:
    void SetUp() override
    {
        ItemListFixture::SetUp();
        seed({u"one"_qs, u"two"_qs, u"three"_qs});
        list = makeItemList();
        list->show();
    }

    // Finds an item by its text through the rows currently in the model, so it still works after
    // rows have moved. It gives null when no row matches, and the callers use the result without a
    // check.
    PasteItem *item(const QString &text)
    {
        const PasteItemModel *model = list->itemModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            auto *item = dynamic_cast<PasteItem *>(viewContext()->object(model->objectID(row)));
            if (item && item->text() == text)
                return item;
        }
        return nullptr;
    }

    // Selects the row first, because beginTitleEditing() takes no row. The focus check is an
    // EXPECT since a gtest ASSERT can't be used in a function that returns a value; callers assert
    // the returned editor instead.
    QLineEdit *beginEditing(int row)
    {
        select(*list, {row});
        list->beginTitleEditing();
        EXPECT_TRUE(viewModel.titleTextFieldFocused());
        return list->cell()->titleEditor();
    }

    void type(QLineEdit *editor, const QString &text)
    {
        // Selecting everything makes the first key replace the old title instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }

    std::unique_ptr<PasteItemViewController> list;
};

TEST_F(TitleEditingTest, ReturnStoresTheTitle)
{
    QLineEdit *editor = beginEditing(1);
    ASSERT_TRUE(editor);
    type(editor, u"T"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(item(u"two"_qs)->title(), u"T"_qs);
    // Storing a title also has to leave the item marked as not synced, and the next check shows
    // that the context was saved and not just changed.
    EXPECT_FALSE(item(u"two"_qs)->synced());
    EXPECT_FALSE(viewContext()->hasChanges());
    EXPECT_EQ(item(u"three"_qs)->getTitle(), QString());
    EXPECT_FALSE(viewModel.titleTextFieldFocused());
    EXPECT_FALSE(list->cell()->isEditingTitle());
    EXPECT_EQ(list->itemModel()->fields(1)->title, u"T"_qs);
}

TEST_F(TitleEditingTest, ATitleLandsOnTheEditedItemAfterACopyMovedItsRow)
{
    QLineEdit *editor = beginEditing(0);
    ASSERT_TRUE(editor);
    type(editor, u"T"_qs);
    // A copy captured while the editor is open goes on top and moves the edited row down.
    seed({u"four"_qs});
    // These two checks establish the situation under test: the new row is on top, and the editor
    // survived the move. Without them the title could land correctly with nothing having moved.
    ASSERT_EQ(shownTexts(*list).first(), u"four"_qs);
    ASSERT_TRUE(list->cell()->isEditingTitle());
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(item(u"three"_qs)->title(), u"T"_qs);
    EXPECT_EQ(item(u"four"_qs)->getTitle(), QString());
}

TEST_F(TitleEditingTest, EscapeLeavesTheOldTitle)
{
    item(u"two"_qs)->setTitle(u"Old"_qs);
    viewContext()->save();
    settle();
    QLineEdit *editor = beginEditing(1);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), u"Old"_qs);
    type(editor, u"T"_qs);
    // Escape reaches the list as the key monitor's walk-back out of the title field.
    Q_EMIT viewModel.loseTitleFieldFocus();
    settle();
    // The typed "T" has to be dropped, not stored late, so the title is read after settling.
    EXPECT_EQ(item(u"two"_qs)->title(), u"Old"_qs);
    EXPECT_FALSE(viewModel.titleTextFieldFocused());
    EXPECT_FALSE(list->cell()->isEditingTitle());
}

// A null QString and an empty one mean different things in this table. Null in "typed" means
// Return is pressed without typing, and null in "stored" means the item must stay untouched; an
// empty "stored" is a title that was cleared on purpose.
TEST_F(TitleEditingTest, AnUnchangedOrEmptiedTitle)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString stored; // null: nothing stored
    } cases[] = {
        {"unchanged", QString(), QString()},
        {"emptied", u"\b"_qs, u""_qs},
    };
    item(u"one"_qs)->setTitle(u"Kept"_qs);
    viewContext()->save();
    settle();
    // The order matters: "unchanged" needs the title "Kept", which "emptied" then overwrites.
    for (const Case &c : cases) {
        const QDateTime before = item(u"one"_qs)->updateDate();
        QLineEdit *editor = beginEditing(2);
        ASSERT_TRUE(editor);
        // The value of "typed" is not sent to the editor. Being non-null just selects the path
        // that clears the text with Backspace.
        if (!c.typed.isNull()) {
            editor->selectAll();
            QTest::keyClick(editor, Qt::Key_Backspace);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        if (c.stored.isNull()) {
            EXPECT_EQ(item(u"one"_qs)->title(), u"Kept"_qs) << c.name;
            // An edit that changes nothing must not move the update date either, so comparing
            // titles alone would not be enough.
            EXPECT_EQ(item(u"one"_qs)->updateDate(), before) << c.name;
        } else {
            EXPECT_EQ(item(u"one"_qs)->title(), c.stored) << c.name;
            // QString treats null and empty as equal in a comparison, so a separate check is
            // needed to show that an empty title was stored and not a null one.
            EXPECT_FALSE(item(u"one"_qs)->title().isNull()) << c.name;
        }
    }
}

TEST_F(TitleEditingTest, ADoubleClickPastesOnceATenthOfASecondLater)
{
    QList<CopyPasteAction> requests;
    QObject::connect(&viewModel, &WindowViewModel::pasteOrCopyPasteItems,
                     [&](const CopyPasteAction &action) { requests.append(action); });
    select(*list, {2});
    list->didDoubleClickItem();
    // Draining the queue without moving the clock shows that the paste waits for time to pass and
    // not just for the next turn of the queue.
    drainMainQueue();
    EXPECT_TRUE(requests.isEmpty());
    clock.advance(0.1);
    drainMainQueue();
    ASSERT_EQ(requests.size(), 1);
    ASSERT_EQ(requests.first().pasteItems.size(), 1);
    EXPECT_EQ(requests.first().pasteItems.first()->text(), u"one"_qs);
    EXPECT_EQ(requests.first().action, CopyPasteAction::Action::paste);
}

} // namespace
