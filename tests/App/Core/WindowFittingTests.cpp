// Windows larger than the screen's available area: what shrinks, what scrolls, and that the default button shows.
#include "App/Core/WindowFitting.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tests derive their oversized windows from this area, so they hold on a screen of any
// ordinary size.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A dialog of the given size with a body and the default button, OK, at its bottom right. A fixed dialog's body
// needs all its height; a free one's body may shrink.
std::unique_ptr<QWidget> dialogWithButtonAtFoot(QSize size, QPushButton **ok, bool fixed = true)
{
    // The caller owns the window, and the window owns the layout, the body and the button. The
    // pointer handed out through ok is therefore valid only as long as the window lives.
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    auto *layout = new QVBoxLayout(window.get());
    auto *body = new QLabel(QStringLiteral("body"), window.get());
    layout->addWidget(body);
    *ok = new QPushButton(QStringLiteral("OK"), window.get());
    (*ok)->setDefault(true);
    layout->addWidget(*ok, 0, Qt::AlignRight);
    if (fixed) {
        // Leaves 60 pixels for the button, the margins and the spacing. With this minimum the body
        // cannot give up height when the window gets smaller.
        body->setMinimumHeight(size.height() - 60);
        window->setFixedSize(size);
    } else {
        // The small minimum lets fitting shrink the window without having to scroll.
        window->setMinimumSize(100, 100);
        window->resize(size);
    }
    return window;
}

// Whether the whole widget is on screen inside its window and the window inside the available area.
bool wholeOnScreen(QWidget *widget)
{
    // The visible region is clipped by the parents, so a button scrolled out of view, even in
    // part, has a smaller region than its own size and fails. The frame geometry is used for the
    // window so that its title bar and borders count too.
    QWidget *window = widget->window();
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QRect shown = widget->visibleRegion().boundingRect();
    return window->rect().contains(inWindow) && shown.size() == widget->size() &&
           availableArea().contains(window->frameGeometry());
}

// A window size relative to the screen and what fitting must do with it. A wanted size of {80,
// 130} on an area of 1000 by 800 makes a window of 800 by 1040, too tall but not too wide.
struct SizeCase
{
    const char *name;
    QSize wanted; // as a factor of the available area, in per cent
    bool fixed;   // a fixed size, or free to shrink
    bool scrolls; // what fitting must make of it
};

class WindowFittingSizeTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(WindowFittingSizeTest, aWindowEndsInsideTheAreaAndScrollsOnlyWhenItCannotShrink)
{
    const QSize area = availableArea().size();
    const QSize wanted(area.width() * GetParam().wanted.width() / 100,
                       area.height() * GetParam().wanted.height() / 100);
    QPushButton *ok = nullptr;
    std::unique_ptr<QWidget> window = dialogWithButtonAtFoot(wanted, &ok, GetParam().fixed);
    window->show();

    // The return value says whether the contents now scroll, not whether the window was changed: a
    // resizable window is shrunk and still gives false.
    EXPECT_EQ(fitWindowToScreen(window.get()), GetParam().scrolls);
    // Lets pending layout and resize events run, since the geometry checked below may change with
    // them.
    QCoreApplication::processEvents();

    EXPECT_EQ(fittedScrollArea(window.get()) != nullptr, GetParam().scrolls);
    EXPECT_TRUE(availableArea().contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->width() << "x"
        << window->height();
    EXPECT_TRUE(wholeOnScreen(ok)) << "the default button shows";
    // Of the listed cases only smallFixed is within the area both ways, so this check applies to
    // it alone.
    if (wanted.width() <= area.width() && wanted.height() <= area.height()) {
        EXPECT_EQ(window->size(), wanted) << "a window that fits keeps its size";
    }
}

// The same 80 by 130 size appears fixed and resizable: the fixed window has to scroll, while the
// resizable one shrinks to the area without a scroll area.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowFittingSizeTest,
                         ::testing::Values(SizeCase{"smallFixed", {50, 50}, true, false},
                                           SizeCase{"tallFixed", {80, 130}, true, true},
                                           SizeCase{"wideAndTallFixed", {150, 150}, true, true},
                                           SizeCase{"tallResizable", {80, 130}, false, false},
                                           SizeCase{"wideResizable", {140, 50}, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WindowFittingTest, aScrolledWindowKeepsItsContentsAtTheirOwnSizeAndFitsAgainWithoutANewScrollArea)
{
    const QSize area = availableArea().size();
    QPushButton *ok = nullptr;
    // Half the width and twice the height of the area, so the contents are too large in one
    // direction only.
    std::unique_ptr<QWidget> window = dialogWithButtonAtFoot(QSize(area.width() / 2, area.height() * 2), &ok);
    window->show();
    ASSERT_TRUE(fitWindowToScreen(window.get()));
    QCoreApplication::processEvents();
    QScrollArea *scroll = fittedScrollArea(window.get());
    ASSERT_TRUE(scroll);

    // The contents keep their full height inside the scroll area. Only the window around them got
    // smaller.
    EXPECT_EQ(scroll->widget()->height(), area.height() * 2) << "the contents are not squeezed";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum())
        << "scrolled down to the default button";
    // Fitting again still reports a scrolling window, but must reuse the scroll area. A second one
    // would nest the contents twice.
    EXPECT_TRUE(fitWindowToScreen(window.get()));
    EXPECT_EQ(window->findChildren<QScrollArea *>().size(), 1);
    EXPECT_TRUE(wholeOnScreen(ok));
}

TEST(WindowFittingTest, aMainWindowScrollsItsCentralWidgetAndKeepsItsToolbar)
{
    const QSize area = availableArea().size();
    QMainWindow window;
    auto *toolbar = window.addToolBar(QStringLiteral("bar"));
    toolbar->addAction(QStringLiteral("one"));
    auto *central = new QWidget;
    // The central widget alone is as tall as the area, so adding the toolbar is what makes the
    // window too tall.
    central->setFixedSize(area.width() / 2, area.height());
    window.setCentralWidget(central);
    window.show();
    window.setFixedSize(area.width() / 2, area.height() + toolbar->sizeHint().height());

    ASSERT_TRUE(fitWindowToScreen(&window));
    QCoreApplication::processEvents();

    // The scroll area has taken the place of the central widget and holds the former one. The
    // toolbar stays a direct child of the window, outside the scrolled part.
    EXPECT_EQ(fittedScrollArea(&window), window.centralWidget());
    EXPECT_EQ(fittedScrollArea(&window)->widget(), central);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->parentWidget(), &window);
    EXPECT_TRUE(availableArea().contains(window.frameGeometry()));
}

TEST(WindowFittingTest, aWindowPlacedPartlyOffTheAreaIsMovedInside)
{
    QWidget window(nullptr, Qt::Window);
    window.setFixedSize(200, 150);
    const QRect area = availableArea();
    // Leaves about 50 of the 200 pixels of width and 20 of the 150 of height inside the area, so
    // the window hangs over its bottom right corner.
    window.move(area.right() - 50, area.bottom() - 20);
    window.show();

    // Moving the window is enough here, so nothing scrolls, the result is false and the size stays
    // as it was.
    EXPECT_FALSE(fitWindowToScreen(&window));

    EXPECT_TRUE(area.contains(window.frameGeometry()));
    EXPECT_EQ(window.size(), QSize(200, 150));
}

} // namespace
