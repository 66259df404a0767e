// Quick insert in the item list: which rows take the number keys and in which order, the labels they show (and
// that no other row shows one), the key's paste and the right click's selection rule.
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/QuickInsertLabelPainter.h"

#include <QLayout>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Frames = QList<std::pair<int, QRectF>>;

// Each frame is in viewport coordinates, so a row scrolled partly out has a negative top. The
// lower edge decides: -37 + 80 = 43 is too little, -36 + 80 = 44 is enough. No list is built, so
// the limit is tested exactly, apart from any real layout.
TEST(QuickInsertOrder, RowsBelowTheThresholdInLabelOrder)
{
    // Every case stays well above the lower edge at 600, so only the upper limit and the sorting
    // decide the results.
    const QSizeF visible(340, 600);
    struct Case
    {
        const char *name;
        PasteListStyle style;
        // The order of the pairs is part of the input. The grid case is shuffled to show that it
        // gets sorted, while the list case puts row 1 before row 0 at the same height and expects
        // that order back, so a list sort must be stable and must ignore x.
        Frames frames;
        QList<int> expected;
    } cases[] = {
        {"a top row reaching 43 below the visible top takes no key",
         PasteListStyle::plainText,
         {{4, QRectF(0, -37, 340, 80)}, {5, QRectF(0, 53, 340, 80)}, {6, QRectF(0, 143, 340, 80)}},
         {5, 6}},
        {"one reaching 44 below it does",
         PasteListStyle::richList,
         {{4, QRectF(0, -36, 340, 80)}, {5, QRectF(0, 54, 340, 80)}},
         {4, 5}},
        {"the grid goes row by row, left to right",
         PasteListStyle::grid,
         {{3, QRectF(170, 95, 165, 85)},
          {0, QRectF(5, 5, 165, 85)},
          {2, QRectF(5, 95, 165, 85)},
          {1, QRectF(170, 5, 165, 85)}},
         {0, 1, 2, 3}},
        {"the lists go by height alone and keep the given order on a line",
         PasteListStyle::plainText,
         {{1, QRectF(170, 5, 165, 80)}, {0, QRectF(5, 5, 165, 80)}, {2, QRectF(5, 95, 340, 80)}},
         {1, 0, 2}},
        {"nothing on screen", PasteListStyle::plainText, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PasteItemViewController::visibleItemsInOrder(c.frames, visible, c.style), c.expected) << c.name;
}

class QuickInsertTest : public ItemListFixture
{
protected:
    // Every paste or copy request the view model emits during a test, in order. Tests also check
    // its size to show that nothing was requested.
    QList<CopyPasteAction> requests;

    void SetUp() override
    {
        ItemListFixture::SetUp();
        QObject::connect(&viewModel, &WindowViewModel::pasteOrCopyPasteItems,
                         [this](const CopyPasteAction &action) { requests.append(action); });
    }

    // The last text seeded ends up in the first row, so tests that need a row's text read it from
    // the list instead of working it out from the number.
    void seedItems(int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts.append(QStringLiteral("item %1").arg(i));
        seed(texts);
    }

    // An item list on screen, laid out at its size.
    std::unique_ptr<PasteItemViewController> shownList(QSize size = QSize(360, 640))
    {
        // The steps build on each other: the layout gives the view its size, the rows are then
        // placed for that size, and settling runs what is still pending. Keys are handed out by
        // row position, so a toggle before this could work from old frames.
        auto list = makeItemList(0, size);
        list->show();
        list->layout()->activate();
        list->collectionView()->doItemsLayout();
        settle();
        return list;
    }

    // The labels the rows show, by row.
    static QStringList labels(const PasteItemViewController &list)
    {
        // Asks the painter about every row of the model, on screen or not, so a label left behind
        // on a hidden row is found too.
        QStringList shown;
        const QuickInsertLabelPainter *painter = QuickInsertLabelPainter::of(list.collectionView());
        for (int row = 0; row < list.itemModel()->rowCount(); ++row)
            shown.append(painter->label(row));
        return shown;
    }

    // The expected labels when the first `count` of `rows` rows carry a key. The digit is (i + 1)
    // % 10, so row 0 shows 1, row 8 shows 9 and row 9 shows 0. Later rows get an empty string.
    static QStringList ctrlLabels(int count, int rows)
    {
        QStringList expected;
        for (int i = 0; i < rows; ++i)
            expected.append(i < count ? qtTrId("key.ctrl") + u' ' + QString::number((i + 1) % 10) : QString());
        return expected;
    }

    // Takes its list by value, so the caller's order is kept. It lets two key lists be compared
    // where only their members matter.
    static QList<TavrelinKeyCode> sorted(QList<TavrelinKeyCode> keys)
    {
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

class QuickInsertStyleTest : public QuickInsertTest, public ::testing::WithParamInterface<PasteListStyle>
{
};

// The style is changed on a list that is already shown, so the rows must be laid out again before
// the toggle reads their positions.
TEST_P(QuickInsertStyleTest, TheFirstTenRowsTakeTheNumberKeys)
{
    // Four rows more than there are number keys, so the test also sees rows that must stay
    // unlabelled.
    seedItems(14);
    // The height has to hold at least ten rows in either style, because a row off screen takes no
    // key.
    auto list = shownList(QSize(360, 1500));
    list->changeLayout(GetParam());
    list->collectionView()->doItemsLayout();
    settle();

    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);

    EXPECT_EQ(labels(*list), ctrlLabels(10, 14));
    const QList<TavrelinKeyCode> &keys = TavrelinKeyCodes::numberKeyCodes();
    // Position i in the key list belongs to row i, so the last key is the one labelled 0. The
    // fallback of -1 matters: a missing key would otherwise read as 0, which is a real row.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list->keyCodeIndexPath().value(keys.at(i), -1), i) << "key " << i;
    EXPECT_EQ(sorted(viewModel.availableKeyCodes), sorted(keys));
    const FirstResponderCollectionView *view = list->collectionView();
    // Shows that the style change reached the layout: the first two rows share a line in the grid
    // and must not in the plain list. Without it the grid run could pass on a list layout.
    const bool sameLine =
        view->visualRect(list->itemModel()->index(0)).y() == view->visualRect(list->itemModel()->index(1)).y();
    EXPECT_EQ(sameLine, GetParam() == PasteListStyle::grid) << "keys 1 and 2 share the grid's first line";
}

INSTANTIATE_TEST_SUITE_P(Styles, QuickInsertStyleTest,
                         ::testing::Values(PasteListStyle::plainText, PasteListStyle::grid));

TEST_F(QuickInsertTest, AnEmptyListHandsOutNoKeys)
{
    auto list = shownList();
    // Starts with a key left over, so the test fails if the toggle merely leaves the list of keys
    // alone.
    viewModel.availableKeyCodes = {TavrelinKeyCode::key1};
    list->toggleQuickInsert(QuickInsertMode::actionAndInsert, false);
    EXPECT_TRUE(list->keyCodeIndexPath().isEmpty());
    EXPECT_TRUE(viewModel.availableKeyCodes.isEmpty());
}

TEST_F(QuickInsertTest, NoRowKeepsALabelItNoLongerHas)
{
    // Enough rows to overflow the view, so that it can scroll and the top rows can leave the
    // screen entirely.
    seedItems(20);
    auto list = shownList(QSize(360, 500));
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    const QStringList first = labels(*list);
    ASSERT_FALSE(first.at(0).isEmpty());

    // Scrolled by most of a row: the top row is no longer labelled when the labels are shown again.
    list->collectionView()->verticalScrollBar()->setValue(60);
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    const QStringList second = labels(*list);
    EXPECT_TRUE(second.at(0).isEmpty()) << "the row above the line lost its label";
    EXPECT_EQ(second.at(1), first.at(0)) << "the key went to the next row";
    // The key map is rebuilt together with the labels: key 1 stood for row 0 before the second
    // toggle and stands for row 1 after it.
    EXPECT_EQ(list->keyCodeIndexPath().value(TavrelinKeyCode::key1), 1);

    // A row that scrolls out comes back without a label.
    list->collectionView()->verticalScrollBar()->setValue(list->collectionView()->verticalScrollBar()->maximum());
    list->collectionView()->verticalScrollBar()->setValue(60);
    EXPECT_TRUE(labels(*list).at(1).isEmpty());

    // Puts labels back first, so that turning off has something to hide. The joined string is
    // empty only if each row's label is.
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    list->toggleQuickInsert(QuickInsertMode::turnOff, false);
    EXPECT_EQ(labels(*list).join(QString()), QString()) << "hidden everywhere";
    EXPECT_EQ(list->keyCodeIndexPath().value(TavrelinKeyCode::key1), 1) << "hiding keeps the keys";
}

TEST_F(QuickInsertTest, OnlyLabelledRowsPaintABadge)
{
    seedItems(10);
    auto list = shownList(QSize(360, 500));
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    list->collectionView()->verticalScrollBar()->setValue(60);
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    FirstResponderCollectionView *view = list->collectionView();
    const QColor badge = view->palette().color(QPalette::Highlight);
    // Grabs the viewport afresh on each call, so it sees the current state, and samples one pixel
    // 8 in from the cell's left edge at half height.
    auto paintsBadge = [&](int row) {
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(list->itemModel()->index(row));
        return image.pixelColor(cell.left() + 8, cell.center().y()) == badge;
    };
    // Must hold before the later check on this row means anything: it proves that the sampled
    // point lies on the badge.
    ASSERT_TRUE(paintsBadge(1));
    EXPECT_FALSE(paintsBadge(0)) << "the row above the line shows no stale label";
    list->toggleQuickInsert(QuickInsertMode::turnOff, false);
    EXPECT_FALSE(paintsBadge(1));
}

TEST_F(QuickInsertTest, TheLabelNamesTheHeldKey)
{
    seedItems(1);
    auto list = shownList();
    const struct
    {
        // The expected results also fix the precedence: 0x180000 is 0x100000 and 0x80000 together
        // and shows ctrl, not alt.
        qint64 quickPaste;
        const char *key;
    } cases[] = {{0x100000, "key.ctrl"}, {0x80000, "key.alt"},   {0x40000, "key.super"},
                 {0x20000, "key.shift"}, {0x180000, "key.ctrl"}, {-1, "key.ctrl"}};
    for (const auto &c : cases) {
        // The same list serves all cases, so the setting has to be read again at each toggle and
        // not kept from the first.
        sharedDefaults().setValue(SettingsKey::quickPaste, c.quickPaste);
        list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
        EXPECT_EQ(labels(*list).value(0), qtTrId(c.key) + u" 1") << c.quickPaste;
    }
}

TEST_F(QuickInsertTest, AKeyPastesItsItemAloneSelectsItAndHidesTheLabels)
{
    seedItems(5);
    auto list = shownList();
    // Gives the view model a mode other than off, so the check at the end can see that the key
    // press turned it off.
    viewModel.setQuickInsertMode(QuickInsertMode::insertOnly);
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);

    list->performQuickInsert(TavrelinKeyCode::key2);

    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().action, CopyPasteAction::Action::paste);
    EXPECT_EQ(requests.first().preferTextType, PreferTextType::userDefaults);
    ASSERT_EQ(requests.first().pasteItems.size(), 1);
    EXPECT_EQ(requests.first().pasteItems.first()->text(), shownTexts(*list).at(1));
    EXPECT_EQ(selectedRows(*list), QList<int>{1});
    EXPECT_EQ(viewModel.quickInsertMode(), QuickInsertMode::turnOff);

    // Five rows take keys 1 to 5, so key 9 has no row, and the count stays at the one request made
    // above.
    list->performQuickInsert(TavrelinKeyCode::key9);
    EXPECT_EQ(requests.size(), 1) << "a key no row carries does nothing";
}

TEST_F(QuickInsertTest, AKeyWhoseRowScrolledOutDoesNothing)
{
    seedItems(30);
    auto list = shownList(QSize(360, 400));
    list->toggleQuickInsert(QuickInsertMode::insertOnly, false);
    list->collectionView()->verticalScrollBar()->setValue(list->collectionView()->verticalScrollBar()->maximum());
    // No toggle follows the scroll, so key 1 was handed out for a row that is now far above the
    // view. Pasting it would insert something the user can't see.
    list->performQuickInsert(TavrelinKeyCode::key1);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(QuickInsertTest, TheRightClickSelectsTheClickedRowUnlessSeveralAreSelected)
{
    seedItems(5);
    auto list = shownList();
    // With none or one selected, the clicked row becomes the selection. With several, the
    // selection stays, whether the click falls inside it (row 2 in 0 and 2) or outside it (row 2
    // with 0, 1 and 3). Row 7 doesn't exist among five, so that click changes nothing.
    const struct
    {
        QList<int> before;
        int clicked;
        QList<int> after;
    } cases[] = {
        {{}, 2, {2}}, {{1}, 2, {2}}, {{2}, 2, {2}}, {{0, 2}, 2, {0, 2}}, {{0, 1, 3}, 2, {0, 1, 3}}, {{1}, 7, {1}},
    };
    for (const auto &c : cases) {
        select(*list, c.before);
        list->selectItemForContextMenu(c.clicked);
        EXPECT_EQ(selectedRows(*list), c.after) << "clicked " << c.clicked << " with " << c.before.size();
    }

    // A right click on a cell takes this rule rather than the view's own.
    select(*list, {0, 1});
    QWidget *viewport = list->collectionView()->viewport();
    const QPoint onRow3 = list->collectionView()->visualRect(list->itemModel()->index(3)).center();
    // The click goes to the viewport, which is the widget that receives an item view's mouse
    // events and the one whose coordinates visualRect uses.
    QTest::mouseClick(viewport, Qt::RightButton, {}, onRow3);
    EXPECT_EQ(selectedRows(*list), (QList<int>{0, 1}));
    select(*list, {1});
    QTest::mouseClick(viewport, Qt::RightButton, {}, onRow3);
    EXPECT_EQ(selectedRows(*list), QList<int>{3});
}

} // namespace
