// Switching the item list's layout style from the bottom bar's menu: the cells and layout shown, where the
// choice is stored for the All list and for other lists, and the selection afterwards.
#include "App/Panel/GridCell.h"
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/ListCell.h"
#include "App/Panel/PlainTextCell.h"
#include "TavrelinKit/PasteList.h"

#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test on a choice triggers the menu action with that style's title, then reads back the
// cell, the stored value or the selection. showList must run before the item list is built,
// because the list takes its starting style from the view model's selected list. From there a new
// style goes one of two ways: for the All list into the defaultListStyle setting, for a smart list
// into the list object itself, which is also marked for sync and saved.
class LayoutStyleTest : public ItemListFixture
{
protected:
    void SetUp() override
    {
        ItemListFixture::SetUp();
        seed({u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs});
    }

    // A saved list of this type (-1 the All list, 0 normal, 1 smart) and stored style, shown in the item list.
    PasteList *showList(qint16 listType, qint16 listStyle)
    {
        auto *list = new PasteList(viewContext());
        list->setName(u"List"_qs);
        list->setListType(listType);
        list->setListStyle(listStyle);
        // Synced and dated at(0), then saved: a later style change stands out as a cleared flag, a
        // later date or an unsaved change in the context.
        list->setSynced(true);
        list->setUpdateDate(at(0));
        viewContext()->save();
        viewModel.setSelectedList(list);
        return list;
    }

    static void choose(PasteItemViewController &list, PasteListStyle style)
    {
        const QString title = PasteItemViewController::styleDescription(style);
        // The caller owns the menu, and it has to live until trigger has returned.
        std::unique_ptr<QMenu> menu(list.layoutMenu());
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                return action->trigger();
        }
        // Reached only when no title matched; otherwise the return above has left the function.
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
};

TEST_F(LayoutStyleTest, TheMenuListsTheThreeStylesWithoutACheckMark)
{
    auto list = makeItemList();
    std::unique_ptr<QMenu> menu(list->layoutMenu());
    QStringList titles;
    for (QAction *action : menu->actions()) {
        titles.append(action->text());
        EXPECT_FALSE(action->isChecked());
        EXPECT_FALSE(action->isCheckable());
    }
    EXPECT_EQ(titles, (QStringList{PasteItemViewController::styleDescription(PasteListStyle::plainText),
                                   PasteItemViewController::styleDescription(PasteListStyle::richList),
                                   PasteItemViewController::styleDescription(PasteListStyle::grid)}));
}

TEST_F(LayoutStyleTest, EachStyleShowsItsCellsItsLayoutAndItsSymbol)
{
    showList(-1, 0);
    auto list = makeItemList();
    struct Case
    {
        const char *title;
        PasteListStyle style;
        bool wraps;
        QString icon;
    } cases[] = {
        {"Grid", PasteListStyle::grid, true, u":/icons/SquareGrid2x2.svg"_qs},
        {"Plain Text", PasteListStyle::plainText, false, u":/icons/ListDash.svg"_qs},
        {"Rich List", PasteListStyle::richList, false, u":/icons/TextBadgeStar.svg"_qs},
    };
    for (const Case &c : cases) {
        choose(*list, c.style);
        EXPECT_EQ(list->cellStyle(), c.style) << c.title;
        EXPECT_EQ(list->collectionView()->isWrapping(), c.wraps) << c.title;
        // Both sides are compared as true or false, so the cell has to be a GridCell in the grid
        // style and must not be one in the others. The next two checks do the same for their
        // classes.
        EXPECT_EQ(list->cellStyle() == PasteListStyle::grid, qobject_cast<GridCell *>(list->cell()) != nullptr);
        EXPECT_EQ(list->cellStyle() == PasteListStyle::richList, qobject_cast<ListCell *>(list->cell()) != nullptr);
        EXPECT_EQ(list->cellStyle() == PasteListStyle::plainText,
                  qobject_cast<PlainTextCell *>(list->cell()) != nullptr);
        // QIcon has no comparison of its own, so both icons are drawn at 16 pixels and compared as
        // images.
        EXPECT_EQ(list->layoutButton()->icon().pixmap(16).toImage(), QIcon(c.icon).pixmap(16).toImage()) << c.title;
    }
}

TEST_F(LayoutStyleTest, GridInTheAllListIsTheDefaultStyleAndKeepsTheSelection)
{
    // The list's own style is 1, but the All list goes by the setting, so that is where the 2 for
    // the grid is expected.
    showList(-1, 1);
    auto list = makeItemList();
    select(*list, {2});
    choose(*list, PasteListStyle::grid);
    EXPECT_EQ(sharedDefaults().integerForKey(SettingsKey::defaultListStyle), 2);
    EXPECT_EQ(selectedRows(*list), QList<int>{2});
    EXPECT_EQ(list->collectionView()->verticalScrollBar()->value(), 0);

    // Another item list for the All list (a new panel, or the next start) starts as a grid.
    auto again = makeItemList();
    EXPECT_EQ(again->cellStyle(), PasteListStyle::grid);
}

TEST_F(LayoutStyleTest, WithNothingSelectedTheFirstItemIsSelected)
{
    showList(-1, 1);
    auto list = makeItemList();
    list->collectionView()->clearSelection();
    choose(*list, PasteListStyle::grid);
    EXPECT_EQ(selectedRows(*list), QList<int>{0});
}

TEST_F(LayoutStyleTest, ANewStyleOfASmartListIsStoredAndMarkedForSync)
{
    PasteList *shown = showList(1, 0);
    auto list = makeItemList();
    ASSERT_EQ(list->cellStyle(), PasteListStyle::plainText);
    choose(*list, PasteListStyle::richList);
    EXPECT_EQ(shown->listStyle(), 1);
    EXPECT_FALSE(shown->synced());
    EXPECT_GT(shown->updateDate(), at(0));
    // The new style is already saved, not only set on the object.
    EXPECT_FALSE(viewContext()->hasChanges());
    EXPECT_EQ(sharedDefaults().integerForKey(SettingsKey::defaultListStyle), 1);
}

TEST_F(LayoutStyleTest, AListsCurrentStyleWritesNothing)
{
    PasteList *shown = showList(0, 2);
    auto list = makeItemList();
    // Set to a value other than the grid's 2, so a stray write to the setting would show.
    sharedDefaults().setValue(SettingsKey::defaultListStyle, 0);
    choose(*list, PasteListStyle::grid);
    EXPECT_EQ(list->cellStyle(), PasteListStyle::grid);
    EXPECT_EQ(shown->listStyle(), 2);
    EXPECT_TRUE(shown->synced());
    EXPECT_EQ(shown->updateDate(), at(0));
    EXPECT_EQ(sharedDefaults().integerForKey(SettingsKey::defaultListStyle), 0);
}

TEST_F(LayoutStyleTest, DefaultListStyleReadsAnythingElseAsTheRichList)
{
    // 0, 1 and 2 name the styles; 7 and -1 stand for numbers outside them and both come out as the
    // rich list.
    const std::pair<qint64, PasteListStyle> cases[] = {{0, PasteListStyle::plainText},
                                                       {1, PasteListStyle::richList},
                                                       {2, PasteListStyle::grid},
                                                       {7, PasteListStyle::richList},
                                                       {-1, PasteListStyle::richList}};
    for (const auto &[stored, style] : cases) {
        sharedDefaults().setValue(SettingsKey::defaultListStyle, stored);
        EXPECT_EQ(PasteItemViewController::defaultListStyle(), style) << stored;
    }
}

TEST_F(LayoutStyleTest, GridRowsAreHalfAsHighAsTheyAreWide)
{
    showList(-1, 0);
    sharedDefaults().setValue(SettingsKey::defaultListStyle, 2);
    auto list = makeItemList(0, QSize(400, 600));
    // Shown and settled first, because visualRect needs a finished layout.
    list->show();
    settle();
    const QRect first = list->collectionView()->visualRect(list->itemModel()->index(0));
    const QRect second = list->collectionView()->visualRect(list->itemModel()->index(1));
    const QRect third = list->collectionView()->visualRect(list->itemModel()->index(2));
    // The first two cells share a row; index 2 begins the next, so the difference of the tops is
    // one row with its spacing.
    EXPECT_EQ(first.top(), second.top());
    const int rowPitch = third.top() - first.top();
    // QRect's right() is the last pixel inside, hence the 1. With left 10, right() 389 and spacing
    // 10 the width is 389 + 1 + 10 - 10 + 10 = 400, and the pitch should be within 2 of 200.
    const int rowWidth =
        second.right() + 1 + list->collectionView()->spacing() - first.left() + list->collectionView()->spacing();
    EXPECT_NEAR(rowPitch, rowWidth / 2, 2);
}

} // namespace
