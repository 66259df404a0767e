#include "App/Core/WindowFitting.h"

#include <QDialogButtonBox>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {
constexpr const char *scrollAreaName = "fittedScrollArea";
constexpr const char *contentsName = "fittedContents";

// The window manager's frame around the window. Until the window has been framed, a title bar is allowed for, so
// that a window sized to the whole area does not lose its top under the frame.
QMargins frameMargins(const QWidget *window)
{
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    if (const QWindow *handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0);
}

// The size the window asks for: the size it was given, or its layout's wish when it was never sized.
QSize wantedSize(const QWidget *window)
{
    QSize size = window->testAttribute(Qt::WA_Resized) || window->isVisible() ? window->size() : window->sizeHint();
    size = size.expandedTo(window->minimumSize());
    if (const QScrollArea *scroll = fittedScrollArea(const_cast<QWidget *>(window));
        scroll && !qobject_cast<const QMainWindow *>(window))
        size = size.expandedTo(scroll->widget()->minimumSize());
    return size;
}

QPushButton *defaultButton(QWidget *contents)
{
    const QList<QPushButton *> buttons = contents->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        if (button->isDefault() && button->isVisibleTo(contents))
            return button;
    for (QDialogButtonBox *box : contents->findChildren<QDialogButtonBox *>())
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole ||
                box->buttonRole(button) == QDialogButtonBox::YesRole)
                return qobject_cast<QPushButton *>(button);
    return nullptr;
}

void revealDefaultButton(QScrollArea *scroll)
{
    QWidget *contents = scroll->widget();
    if (!contents)
        return;
    if (contents->layout())
        contents->layout()->activate();
    if (QPushButton *button = defaultButton(contents))
        scroll->ensureWidgetVisible(button, 0, 0);
}

// Moves the window's contents into a scroll area that becomes its only content; a main window keeps its bars and
// scrolls its central widget.
QScrollArea *wrapInScrollArea(QWidget *window, QSize contentsSize)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QLatin1String(scrollAreaName));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        QWidget *central = mainWindow->takeCentralWidget();
        if (!central)
            central = new QWidget;
        scroll->setWidget(central);
        mainWindow->setCentralWidget(scroll);
        return scroll;
    }
    const QList<QWidget *> children = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    auto *contents = new QWidget;
    contents->setObjectName(QLatin1String(contentsName));
    // Taking the layout takes the widgets it manages along; widgets placed by hand follow at their places.
    if (QLayout *layout = window->layout())
        contents->setLayout(layout);
    for (QWidget *child : children) {
        if (child->isWindow() || child->parentWidget() != window)
            continue;
        const QRect geometry = child->geometry();
        const bool hidden = child->isHidden();
        child->setParent(contents);
        child->setGeometry(geometry);
        child->setHidden(hidden);
    }
    contents->setMinimumSize(contentsSize);
    scroll->setWidget(contents);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scroll;
}
} // namespace

QScrollArea *fittedScrollArea(QWidget *window)
{
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        auto *scroll = qobject_cast<QScrollArea *>(mainWindow->centralWidget());
        return scroll && scroll->objectName() == QLatin1String(scrollAreaName) ? scroll : nullptr;
    }
    return window->findChild<QScrollArea *>(QLatin1String(scrollAreaName), Qt::FindDirectChildrenOnly);
}

bool fitWindowToScreen(QWidget *window)
{
    if (!window)
        return false;
    const QScreen *screen = window->screen();
    if (!screen)
        return fittedScrollArea(window) != nullptr;
    const QRect available = screen->availableGeometry();
    const QMargins margins = frameMargins(window);
    const QSize room = available.size().shrunkBy(margins).expandedTo(QSize(1, 1));
    const QSize wanted = wantedSize(window);
    QScrollArea *scroll = fittedScrollArea(window);

    QSize target = wanted.boundedTo(room);
    if (target != wanted) {
        const QSize smallest = window->minimumSize().expandedTo(scroll ? QSize() : window->minimumSizeHint());
        if (!scroll && (smallest.width() > target.width() || smallest.height() > target.height())) {
            QSize contentsSize = wanted;
            if (auto *mainWindow = qobject_cast<QMainWindow *>(window); mainWindow && mainWindow->centralWidget())
                contentsSize =
                    mainWindow->centralWidget()->size().expandedTo(mainWindow->centralWidget()->minimumSize());
            scroll = wrapInScrollArea(window, contentsSize);
        }
        if (scroll) {
            // A direction that scrolls takes a scroll bar's room from the other one.
            const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
            if (wanted.height() > target.height())
                target.setWidth(std::min(room.width(), wanted.width() + bar));
            if (wanted.width() > target.width())
                target.setHeight(std::min(room.height(), wanted.height() + bar));
        }
    }
    if (target != window->size() && (target != wanted || scroll)) {
        if (window->minimumSize() == window->maximumSize()) {
            window->setFixedSize(target);
        } else {
            window->setMinimumSize(window->minimumSize().boundedTo(target));
            window->resize(target);
        }
    }

    // A window placed before (shown, or moved on purpose) is kept whole inside the area.
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        const QSize frameSize = window->size().grownBy(margins);
        QPoint topLeft = window->pos();
        topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                std::max(available.left(), available.right() + 1 - frameSize.width())));
        topLeft.setY(std::clamp(topLeft.y(), available.top(),
                                std::max(available.top(), available.bottom() + 1 - frameSize.height())));
        if (topLeft != window->pos())
            window->move(topLeft);
    }

    if (!scroll)
        return false;
    revealDefaultButton(scroll);
    // The scroll area learns its final size once the window's layout has run.
    QTimer::singleShot(0, scroll, [scroll] { revealDefaultButton(scroll); });
    return true;
}
