// The item list's side of the quick preview: Space opens and closes it for the selection, an open preview
// follows the selection 0.1 s after it settles, and it closes when nothing is selected, when the list goes
// away and when its Copy button asks for a copy.
#include "App/Panel/ItemListFixture.h"
#include "App/Panel/NonFirstResponderTextView.h"
#include "App/Panel/PasteItemViewModel.h"
#include "App/Panel/QuickPreviewController.h"

#include <gtest/gtest.h>

namespace {

class QuickPreviewItemListTest : public ItemListFixture
{
protected:
    void SetUp() override
    {
        ItemListFixture::SetUp();
        QObject::connect(&viewModel, &WindowViewModel::pasteOrCopyPasteItems,
                         [this](const CopyPasteAction &action) { requests.append(action); });
        seed({u"oldest"_qs, u"middle"_qs, u"newest"_qs});
        // At the right edge of the 800-point test screen, so the preview has room on the left.
        list = makeItemList(0, QSize(180, 400));
        list->move(620, 0);
        list->show();
        settle();
    }

    void pressSpace()
    {
        list->collectionView()->onSpaceAction();
        settle();
    }

    QString previewText() const
    {
        QuickPreviewPopover *popover = list->quickPreviewPopover();
        if (!popover || !popover->isVisible())
            return QString();
        NonFirstResponderTextView *text = popover->contentViewController()->textView();
        return text ? text->toPlainText() : QString();
    }

    std::unique_ptr<PasteItemViewController> list;
    QList<CopyPasteAction> requests;
};

TEST_F(QuickPreviewItemListTest, SpaceTogglesThePreviewOfTheSelectedItem)
{
    select(*list, {});
    pressSpace();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);

    select(*list, {1});
    settle();
    pressSpace();
    ASSERT_TRUE(list->quickPreviewPopover());
    EXPECT_TRUE(viewModel.isDisplayingQuickPreview);
    EXPECT_EQ(previewText(), u"middle"_qs);
    // Beside the row, never over it.
    const QRect cell = list->collectionView()->visualRect(list->itemModel()->index(1));
    const QRect globalCell(list->collectionView()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    EXPECT_FALSE(list->quickPreviewPopover()->geometry().intersects(globalCell));
    EXPECT_TRUE(list->quickPreviewPopover()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    pressSpace();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);

    // Escape's command closes it too.
    pressSpace();
    ASSERT_TRUE(list->quickPreviewPopover());
    Q_EMIT viewModel.closeQuickPreivew();
    settle();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);
}

TEST_F(QuickPreviewItemListTest, AnOpenPreviewFollowsTheSelectionOnceItSettles)
{
    select(*list, {0});
    settle();
    pressSpace();
    EXPECT_EQ(previewText(), u"newest"_qs);

    // A burst of moves: the preview is rebuilt 0.1 s after the last one, for where the selection ended.
    Q_EMIT viewModel.selectItem(WindowViewModel::SelectionTarget::next);
    drainMainQueue();
    clock.advance(0.05);
    Q_EMIT viewModel.selectItem(WindowViewModel::SelectionTarget::next);
    drainMainQueue();
    clock.advance(0.05);
    drainMainQueue();
    EXPECT_EQ(previewText(), u"newest"_qs);
    clock.advance(0.06);
    drainMainQueue();
    EXPECT_EQ(previewText(), u"oldest"_qs);

    // Nothing selected: it closes.
    list->collectionView()->clearSelection();
    settle();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);
}

TEST_F(QuickPreviewItemListTest, CopyInThePreviewClosesItAndCopiesItsItem)
{
    select(*list, {2});
    settle();
    pressSpace();
    ASSERT_TRUE(list->quickPreviewPopover());
    list->quickPreviewPopover()->contentViewController()->copyItem();
    settle();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().action, CopyPasteAction::Action::copy);
    EXPECT_EQ(requests.first().preferTextType, PreferTextType::userDefaults);
    ASSERT_EQ(requests.first().pasteItems.size(), 1);
    EXPECT_EQ(requests.first().pasteItems.first()->text(), u"oldest"_qs);
}

TEST_F(QuickPreviewItemListTest, ThePreviewClosesWhenTheListDisappears)
{
    pressSpace();
    ASSERT_TRUE(list->quickPreviewPopover());
    list->hide();
    EXPECT_FALSE(list->quickPreviewPopover());
    EXPECT_FALSE(viewModel.isDisplayingQuickPreview);
}

} // namespace
