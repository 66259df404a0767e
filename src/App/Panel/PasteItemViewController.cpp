/*
 * Shows the items of the selected list in a scrolling view and turns keys, clicks and window-model
 * signals into selecting, copying, pasting, deleting and previewing. Item ids run from the
 * fetched-results controller through controllerDidChangeContent and a queued applySnapshot into
 * the model, and a cell delegate draws them. Setup waits for the first show: the views and the
 * model are built, then the first fetch fills them, then the window model is bound. Several lists
 * can share one window model, so a list ordered by last use picks the one that answers a command.
 * A generation number drops outdated snapshots, and a flag marks a reload for a new query.
 */
#include "App/Panel/PasteItemViewController.h"

#include "App/Core/Settings.h"
#include "App/Lists/PasteItem+Predicate.h"
#include "App/Panel/DeletePasteItemsCommand.h"
#include "App/Panel/GridCell.h"
#include "App/Panel/ListCell.h"
#include "App/Panel/MainWindowController.h"
#include "App/Panel/PasteFloatPanel.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewModel.h"
#include "App/Panel/PlainTextCell.h"
#include "App/Panel/QuickInsertLabelPainter.h"
#include "App/Panel/QuickPreviewController.h"
#include "App/Panel/QuickPreviewPopover.h"
#include "App/Sync/SyncService.h"
#include "Platform/Dispatch.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemView"));
    return logger;
}

const Logger &collectionLog()
{
    static const Logger logger(QStringLiteral("NSCollectionView"));
    return logger;
}

constexpr int kBottomBarHeight = 30;
// Cut to a whole number: a line space of 11 would give 5 here, and so 10 between two items.
constexpr int kItemSpacing = int(PasteItemViewController::kCellLineSpace / 2);
// Thumbnails are read at most this large; the cells scale them down further.
constexpr QSize kThumbnailSize(360, 240);
// The ids read at once for a new search text or a change, several screens of the tallest list; the rest of a
// long result is read in the background and shown when it is there.
constexpr int kFirstPageSize = 200;

// Every item list that exists, the one used last first.
QList<QPointer<PasteItemViewController>> &itemLists()
{
    // Weak pointers, since the widgets belong to their parents: a destroyed one turns into a null
    // entry instead of a dangling one and stays in the list until pruneItemLists runs.
    static QList<QPointer<PasteItemViewController>> lists;
    return lists;
}

// Has to run before a loop that follows the entries without a null test, as those in
// isCommandTarget do.
void pruneItemLists()
{
    itemLists().removeIf([](const QPointer<PasteItemViewController> &list) { return list.isNull(); });
}

// Only for log lines: two ids give "[a, b]", an empty list gives "[]".
QString idsText(const QList<ObjectID> &ids)
{
    QStringList parts;
    for (const ObjectID &id : ids)
        parts.append(id.toString());
    return u'[' + parts.join(u", ") + u']';
}

} // namespace

// Makes only what must exist before the first show. The rest waits for loadViewIfNeeded, because
// it reads context and windowViewModel, which the constructor is not given.
PasteItemViewController::PasteItemViewController(QWidget *parent) : QWidget(parent)
{
    m_cellStyle = initialCellStyle(nullptr);
    m_collectionView = new FirstResponderCollectionView(this);
    m_collectionView->setObjectName(QStringLiteral("PasteItemCollectionView"));
    m_pasteItemViewModel = new PasteItemViewModel(this);
    // The preview is closed first, even when no item comes with the signal. The request then
    // carries just this item, whatever is selected in the list.
    connect(m_pasteItemViewModel, &PasteItemViewModel::copyPasteItemFromQuickPreview, this, [this](PasteItem *item) {
        closeQuickPreview();
        if (!windowViewModel || !item)
            return;
        CopyPasteAction request;
        request.action = CopyPasteAction::Action::copy;
        request.preferTextType = PreferTextType::userDefaults;
        request.pasteItems = {item};
        Q_EMIT windowViewModel->pasteOrCopyPasteItems(request);
    });
    pruneItemLists();
    itemLists().prepend(this);
}

PasteItemViewController::~PasteItemViewController()
{
    log().debug(u"PasteItemViewController deinit");
    // A delayed update still waiting has nothing left to update once the list goes.
    m_quickPreviewUpdate.cancel();
    if (m_popover) {
        delete m_popover;
        // The window model can outlive this list and would otherwise go on reporting an open
        // preview.
        if (windowViewModel)
            windowViewModel->isDisplayingQuickPreview = false;
    }
    // The weak pointer to this object turns null only in the base class destructor, so pruning
    // alone would still leave the entry at this point.
    itemLists().removeAll(this);
    pruneItemLists();
}

// Created on the first call with the context set at that moment; a context set later is not taken
// over. performFetch and configureDataSource therefore test context before they call this.
FetchedResultsController *PasteItemViewController::fetchedResultsController()
{
    if (!m_fetchedResultsController) {
        m_fetchedResultsController =
            std::make_unique<FetchedResultsController>(PasteItem::createAllItemsFetchRequest(), context);
        m_fetchedResultsController->setFirstPageSize(kFirstPageSize);
    }
    return m_fetchedResultsController.get();
}

// An attached window with its status bar and with overlay scroll bars gets 100, 15, 40 and 15 for
// top, left, bottom and right. A scroll bar with a width of its own brings the right margin to 0,
// since the bar already keeps the items off the edge.
EdgeInsets PasteItemViewController::makeContentInset(bool isStandaloneWindow, bool hideStatusBar, double scrollerWidth)
{
    EdgeInsets insets;
    insets.top = isStandaloneWindow ? 120 : 100;
    insets.left = 15;
    insets.bottom = hideStatusBar ? 10 : 40;
    insets.right = scrollerWidth > 0 ? 0 : 15;
    return insets;
}

// The list of all items keeps its style in the settings, other lists in their own record. A stored
// number other than 1 or 2 falls back to plain text here, whereas defaultListStyle falls back to
// the rich list.
PasteListStyle PasteItemViewController::initialCellStyle(const PasteList *list)
{
    if (!list || list->getPasteListType() == PasteListType::all)
        return defaultListStyle();
    switch (list->listStyle()) {
    case 1:
        return PasteListStyle::richList;
    case 2:
        return PasteListStyle::grid;
    default:
        return PasteListStyle::plainText;
    }
}

void PasteItemViewController::showEvent(QShowEvent *event)
{
    // The views have to exist before the base class handles the show, and updateSyncIndicator
    // below needs the bar's widgets.
    loadViewIfNeeded();
    QWidget::showEvent(event);
    // The widget can be moved into another window between two shows. The filter moves along, or
    // activating the old window would still mark this list as the one used last.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    updateSyncIndicator();
    becomeMostRecent();
}

// Without a notification the status comes from the shared service; with one it comes from the
// engine that sent it.
void PasteItemViewController::updateSyncIndicator(const Notification *notification)
{
    if (!m_syncProgressIndicator || !m_syncErrorButton)
        return;
    // The cast gives null when the sender is of another type, and the shared service is asked
    // instead.
    auto *engine = notification ? qobject_cast<CloudSyncManager *>(notification->object.data()) : nullptr;
    // Without a server the missing account is the usual state, not a failure to point at.
    const bool shown =
        sharedDefaults().boolForKey(SettingsKey::enableSync) && (engine || SyncService::shared().hasServer());
    // Both are hidden here, so a warning from before sync was switched off does not stay in the
    // bar.
    if (!shown) {
        m_syncProgressIndicator->hide();
        m_syncErrorButton->hide();
        return;
    }
    const CloudSyncManager::SyncStatus status = engine ? engine->syncStatus() : SyncService::shared().syncStatus();
    m_syncProgressIndicator->setVisible(status.kind() == CloudSyncManager::SyncStatus::Kind::syncing);
    // A stop without an error shows neither widget, so a finished sync leaves the bar empty.
    m_syncErrorButton->setVisible(status.kind() == CloudSyncManager::SyncStatus::Kind::stop && status.error());
}

void PasteItemViewController::onClickSyncError()
{
    if (windowViewModel)
        Q_EMIT windowViewModel->showWindow(
            WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
}

void PasteItemViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The test matters beyond the null pointer: closeQuickPreview clears the shared preview flag,
    // and hiding a list without a preview must not clear it for another list that has one open.
    if (m_popover)
        closeQuickPreview();
}

// Serves three watched objects: the window, the collection view and its viewport. Returning true
// keeps the event from the watched object; the first two branches only take note of it and let it
// pass on.
bool PasteItemViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show))
        becomeMostRecent();
    // The item size follows from the viewport's width, so each resize works it out again.
    if (m_collectionView && watched == m_collectionView->viewport() && event->type() == QEvent::Resize)
        updateItemSize();
    // The view sees a key only when both handlers turn it down. The deletion handler is asked
    // first, so a key it takes never reaches the item commands.
    if (m_collectionView && watched == m_collectionView && event->type() == QEvent::KeyPress &&
        (handleDeletionKey(static_cast<QKeyEvent *>(event)) || handleItemCommandKey(static_cast<QKeyEvent *>(event))))
        return true;
    if (m_collectionView && watched == m_collectionView->viewport() && event->type() == QEvent::ContextMenu) {
        const auto *request = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_collectionView->indexAt(request->pos());
        if (index.isValid())
            showContextMenu(index.row(), request->globalPos(), request->modifiers());
        // Swallowed over empty space too, so neither the view nor a parent widget answers there
        // with a menu of its own.
        return true;
    }
    if (m_collectionView && watched == m_collectionView->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::RightButton) {
            // The right click's own selection rule; the context menu follows with the context-menu event.
            const QModelIndex index = m_collectionView->indexAt(press->position().toPoint());
            if (index.isValid())
                selectItemForContextMenu(index.row());
            // The view must not see the right press: its own handling would reduce a selection of
            // several items to the one under the pointer before the menu opens.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes the old entry out before putting the new one in front, so a list appears only once.
void PasteItemViewController::becomeMostRecent()
{
    pruneItemLists();
    itemLists().removeAll(this);
    itemLists().prepend(this);
}

// Says whether this list is the one of its window model that answers a command. Three passes, each
// in order of last use, look for a visible list in the active window, then for a visible one, then
// for one that merely shares the model. With B used last but hidden and A visible in the active
// window, the first pass skips B and stops at A: A gets true and B false, so a command is carried
// out once.
bool PasteItemViewController::isCommandTarget() const
{
    pruneItemLists();
    const QList<QPointer<PasteItemViewController>> &lists = itemLists();
    for (const auto &list : lists) {
        if (list->windowViewModel == windowViewModel && list->isVisible() && list->window()->isActiveWindow())
            return list == this;
    }
    for (const auto &list : lists) {
        if (list->windowViewModel == windowViewModel && list->isVisible())
            return list == this;
    }
    for (const auto &list : lists) {
        if (list->windowViewModel == windowViewModel)
            return list == this;
    }
    return false;
}

void PasteItemViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    // Set before the work starts, so a show event arriving during setup does not build everything
    // a second time.
    m_viewLoaded = true;
    log().info(u"PasteItemViewController view did load");
    // The constructor had no window model and took the default style; now the selected list can
    // decide.
    m_cellStyle = initialCellStyle(windowViewModel ? windowViewModel->selectedList() : nullptr);
    setUpViews();
    normalListFetchedResultsController();
    // Once the first items are on screen, the first one is selected unless something already is.
    QPointer<PasteItemViewController> self(this);
    // The list may be destroyed before the delay is over, hence the weak pointer.
    MainQueue::asyncAfter(0.01, [self] {
        if (self)
            self->selectFirstItemIfNoSelection();
    });
}

// Runs once, and the order counts. The count label must exist before configureDataSource writes to
// it, the bar before hideStatusBar shows or hides it, and the model before the first fetch fills
// it. The window model is bound last, so no command reaches a half-built list.
void PasteItemViewController::setUpViews()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FirstResponderCollectionView *view = m_collectionView;
    view->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one item and use that size for the others, which keeps long lists
    // quick to lay out. It holds because a cell delegate has a single item size for all its rows.
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view itself opens no editor; beginTitleEditing asks the cell for one.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view puts its spacing on every side of each item: half the line space makes the full space between.
    view->setSpacing(kItemSpacing);
    view->setFocusPolicy(Qt::StrongFocus);
    view->viewport()->setAutoFillBackground(false);
    view->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Resizes, right presses and context-menu events arrive at the viewport, key presses at the
    // view. The filter for the view is installed in setUpQuickInsert.
    view->viewport()->installEventFilter(this);
    setUpDragAndDrop();
    layout->addWidget(view, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("PasteItemBottomBar"));
    m_bottomBar->setFixedHeight(kBottomBarHeight);
    auto *barLayout = new QHBoxLayout(m_bottomBar);
    barLayout->setContentsMargins(15, 0, 15, 0);
    m_itemCountLabel = new QLabel(m_bottomBar);
    m_itemCountLabel->setObjectName(QStringLiteral("itemCountLabel"));
    barLayout->addWidget(m_itemCountLabel);
    barLayout->addStretch(1);
    // The size slider is there to be seen; it changes nothing.
    m_sizeSlider = new QSlider(Qt::Horizontal, m_bottomBar);
    m_sizeSlider->setObjectName(QStringLiteral("sizeSlider"));
    m_sizeSlider->setRange(0, 100);
    m_sizeSlider->setValue(50);
    m_sizeSlider->setFixedWidth(80);
    m_sizeSlider->setFocusPolicy(Qt::NoFocus);
    m_sizeSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: #9a9a9a; }"
        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: #9a9a9a; }"
        "QSlider::handle:horizontal { width: 12px; margin: -4px 0; border-radius: 6px; background: #d8d8d8;"
        " border: 1px solid #8a8a8a; }"));
    barLayout->addWidget(m_sizeSlider);
    m_layoutButton = new QToolButton(m_bottomBar);
    m_layoutButton->setObjectName(QStringLiteral("layoutButton"));
    m_layoutButton->setAutoRaise(true);
    m_layoutButton->setFocusPolicy(Qt::NoFocus);
    m_layoutButton->setIconSize(QSize(16, 16));
    //% "Layout"
    m_layoutButton->setToolTip(qtTrId("label.layout"));
    connect(m_layoutButton, &QToolButton::clicked, this, &PasteItemViewController::showLayoutMenu);
    barLayout->addWidget(m_layoutButton);
    m_syncProgressIndicator = new QProgressBar(m_bottomBar);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_syncProgressIndicator->setRange(0, 0);
    m_syncProgressIndicator->setFixedSize(16, 16);
    m_syncProgressIndicator->setTextVisible(false);
    m_syncProgressIndicator->hide();
    barLayout->addWidget(m_syncProgressIndicator);
    m_syncErrorButton = new QToolButton(m_bottomBar);
    m_syncErrorButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_syncErrorButton->setAutoRaise(true);
    m_syncErrorButton->hide();
    m_syncErrorButton->setObjectName(QStringLiteral("syncErrorButton"));
    //% "Sync Failed"
    m_syncErrorButton->setToolTip(qtTrId("sync.sync-failed-title"));
    m_syncErrorButton->setAccessibleName(m_syncErrorButton->toolTip());
    connect(m_syncErrorButton, &QToolButton::clicked, this, &PasteItemViewController::onClickSyncError);
    barLayout->addWidget(m_syncErrorButton);
    // Delivery goes through the main queue, so a notification can arrive when the list is already
    // gone.
    QPointer<PasteItemViewController> indicatorOwner(this);
    Platform::shared().notificationCenter().addObserver(
        QString::fromLatin1(CloudSyncManager::syncStatusDidChangeNotification), this,
        [indicatorOwner](const Notification &notification) {
            if (indicatorOwner)
                indicatorOwner->updateSyncIndicator(&notification);
        },
        NotificationCenter::Delivery::MainQueue);
    // The observer hears only of changes from now on, so the present state is read once by hand.
    updateSyncIndicator();
    layout->addWidget(m_bottomBar);

    // Scroll bars that stay on screen take room from the right margin.
    m_scrollerWidth = view->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, view)
                          ? 0.0
                          : double(view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view));
    m_pasteItemViewModel->setScrollerWidth(m_scrollerWidth);
    m_contentInset = makeContentInset(windowViewModel && windowViewModel->isStandaloneWindow(),
                                      windowViewModel && windowViewModel->hideStatusBar(), m_scrollerWidth);
    applyContentInset();
    if (windowViewModel) {
        // Both properties feed makeContentInset, so a change of either works out the margins
        // again.
        auto updateInset = [this] {
            m_contentInset = makeContentInset(windowViewModel->isStandaloneWindow(), windowViewModel->hideStatusBar(),
                                              m_scrollerWidth);
            applyContentInset();
        };
        connect(windowViewModel, &WindowViewModel::isStandaloneWindowChanged, this, updateInset, Qt::QueuedConnection);
        connect(windowViewModel, &WindowViewModel::hideStatusBarChanged, this, updateInset, Qt::QueuedConnection);
    }
    // Without a window model the bar is shown.
    hideStatusBar(windowViewModel && windowViewModel->hideStatusBar(), false);

    m_model = new PasteItemModel(PasteItemModel::contextLoader(context, kThumbnailSize), this);
    m_model->setThumbnailSize(kThumbnailSize);
    view->setModel(m_model);
    // Creates the first cell delegate. Until then m_cell is null and updateItemSize, already
    // called by applyContentInset above, returns without doing anything.
    changeLayout(m_cellStyle);
    configureDataSource();

    // Connected after the first fill, so loading the list is not taken for a selection made by the
    // user.
    connect(view, &FirstResponderCollectionView::didSelectItems, this, [this](int count) {
        log().debug(u"Paste Item View: did select item count: %1", count);
        reportSelection();
    });
    connect(view, &FirstResponderCollectionView::didDeselectItems, this, [this](int count) {
        log().debug(u"Paste Item View: did deselect item count: %1", count);
        reportSelection();
    });

    // The callbacks below are stored functions, not connections that Qt would cut when this object
    // is destroyed, so each one tests a weak pointer first.
    QPointer<PasteItemViewController> self(this);
    view->onDeleteAction = [self] {
        if (self)
            self->deleteSelectedItems();
    };
    // Space sends a signal instead of acting here: the request to open is answered by one list,
    // the request to close by each list of the window.
    view->onSpaceAction = [self] {
        if (!self || !self->windowViewModel)
            return;
        if (self->windowViewModel->isDisplayingQuickPreview)
            Q_EMIT self->windowViewModel->closeQuickPreivew();
        else
            Q_EMIT self->windowViewModel->quickPreviewSelectedItems();
    };
    // Comes back through bindWindowViewModel, where the command target pastes its selection. The
    // other lists of the window hear the signal and ignore it.
    view->onReturnAction = [self] {
        if (self && self->windowViewModel)
            Q_EMIT self->windowViewModel->hitEnterButton();
    };
    // The copy request for the selection: the stored data goes back through the pasteboard writer.
    view->onCopyAction = [self] {
        if (self)
            self->copy(PreferTextType::userDefaults);
    };
    view->onSelectItemAction = [self](WindowViewModel::SelectionTarget target) {
        if (self && self->windowViewModel)
            Q_EMIT self->windowViewModel->selectItem(target);
    };
    view->onSelectListAction = [self](WindowViewModel::SelectionTarget target) {
        if (self && self->windowViewModel)
            Q_EMIT self->windowViewModel->selectList(target);
    };
    // No text at all reaches the search field as an empty string.
    view->onEnterSearchAction = [self](const std::optional<QString> &text) {
        if (self && self->windowViewModel)
            Q_EMIT self->windowViewModel->focusSearchField(text.value_or(QString()));
    };

    setUpQuickInsert();
    bindWindowViewModel();
}

// With a line space of 10 and so a spacing of 5, a top inset of 100 becomes 95 and a left inset of
// 15 becomes 10. A right inset of 0 would give -5 and is held at 0.
void PasteItemViewController::applyContentInset()
{
    // The section's own 10 points at the top come from the header's side; the items' spacing gives the first
    // points of the side margins. The bottom bar has a row of its own.
    const int top = std::max(0, int(m_contentInset.top - kCellLineSpace) + kItemSpacing);
    const int left = std::max(0, int(m_contentInset.left) - kItemSpacing);
    const int right = std::max(0, int(m_contentInset.right) - kItemSpacing);
    m_collectionView->setContentMargins(QMargins(left, top, right, 0));
    updateItemSize();
}

// Swaps the cell delegate, sets the flow that goes with it and stores the style. It runs at setup
// as well as on a choice from the menu, so it neither scrolls nor touches the selection;
// onChangeLayout adds that part.
void PasteItemViewController::changeLayout(PasteListStyle style)
{
    log().debug(u"Change to cell layout: %1", int(style));
    m_cellStyle = style;
    if (m_layoutButton)
        m_layoutButton->setIcon(QIcon(styleIconPath(style)));
    // Kept until the view has its new delegate: the view does not own its delegate and would
    // otherwise hold a pointer to a deleted one.
    ItemBaseCell *previous = m_cell;
    switch (style) {
    case PasteListStyle::plainText:
        m_cell = new PlainTextCell(this);
        break;
    case PasteListStyle::richList:
        m_cell = new ListCell(this);
        break;
    case PasteListStyle::grid:
        m_cell = new GridCell(this);
        break;
    }
    connect(m_cell, &ItemBaseCell::didDoubleClickItem, this, [this] { didDoubleClickItem(); });
    connect(m_cell, &ItemBaseCell::didEndTitleEditing, this, &PasteItemViewController::didEndTitleEditing);
    connect(m_cell, &ItemBaseCell::titleEdited, this, &PasteItemViewController::saveEditedTitle);
    FirstResponderCollectionView *view = m_collectionView;
    // The grid fills each row from the left and wraps; the other two styles are a single column.
    if (style == PasteListStyle::grid) {
        view->setFlow(QListView::LeftToRight);
        view->setWrapping(true);
    } else {
        view->setFlow(QListView::TopToBottom);
        view->setWrapping(false);
    }
    view->setResizeMode(QListView::Adjust);
    view->setItemDelegate(m_cell);
    // An open title editor belongs to the old cell. It is closed without storing while that cell
    // still exists.
    if (previous && previous->isEditingTitle())
        previous->abandonTitleEditing();
    delete previous;
    // The new cell does not know the size its style needs yet.
    updateItemSize();
    saveLayoutStyle();
}

// The style for the list of all items and for the time before a list is known. A stored number
// other than 0 or 2 means the rich list.
PasteListStyle PasteItemViewController::defaultListStyle()
{
    switch (sharedDefaults().integerForKey(SettingsKey::defaultListStyle)) {
    case 0:
        return PasteListStyle::plainText;
    case 2:
        return PasteListStyle::grid;
    default:
        return PasteListStyle::richList;
    }
}

QString PasteItemViewController::styleDescription(PasteListStyle style)
{
    switch (style) {
    case PasteListStyle::plainText:
        //% "Plain Text"
        return qtTrId("paste-list-style.plain-text");
    case PasteListStyle::richList:
        //% "Rich List"
        return qtTrId("paste-list-style.rich-list");
    case PasteListStyle::grid:
        //% "Grid"
        return qtTrId("paste-list-style.grid");
    }
    return QString();
}

QString PasteItemViewController::styleIconPath(PasteListStyle style)
{
    switch (style) {
    case PasteListStyle::plainText:
        return QStringLiteral(":/icons/ListDash.svg");
    case PasteListStyle::richList:
        return QStringLiteral(":/icons/TextBadgeStar.svg");
    case PasteListStyle::grid:
        return QStringLiteral(":/icons/SquareGrid2x2.svg");
    }
    return QString();
}

// Builds a new menu on each call. It is a child of this widget, so a caller that does not delete
// it keeps it for the widget's whole life.
QMenu *PasteItemViewController::layoutMenu()
{
    log().debug(u"Change cell layout from %1", int(m_cellStyle));
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("layoutMenu"));
    for (PasteListStyle style : {PasteListStyle::plainText, PasteListStyle::richList, PasteListStyle::grid}) {
        QAction *action = menu->addAction(styleDescription(style));
        connect(action, &QAction::triggered, this, [this, style] { onChangeLayout(style); });
    }
    return menu;
}

void PasteItemViewController::showLayoutMenu()
{
    if (!m_layoutButton)
        return;
    QMenu *menu = layoutMenu();
    // Without this a closed menu would stay behind as a child of this widget after each click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The button sits at the bottom, so the menu opens upwards. With the button's top edge at 700
    // and a menu 90 high, the menu starts at 610.
    menu->popup(m_layoutButton->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
}

// The user's choice from the menu: on top of the change itself, the list goes back to its top and
// gets a selection if it has none.
void PasteItemViewController::onChangeLayout(PasteListStyle style)
{
    changeLayout(style);
    // Every row is painted again by the new cells; the selection stays as it is.
    m_collectionView->doItemsLayout();
    m_collectionView->viewport()->update();
    log().debug(u"Reload all cells for layout changes completed");
    m_collectionView->scrollToTop();
    selectFirstItemIfNoSelection();
}

// The list of all items writes the style to the settings, where defaultListStyle reads it; another
// list stores it in its record, where initialCellStyle reads it. Without a selected list nothing
// is kept.
void PasteItemViewController::saveLayoutStyle()
{
    PasteList *list = windowViewModel ? windowViewModel->selectedList() : nullptr;
    if (!list)
        return;
    const qint16 style = qint16(m_cellStyle);
    if (list->getPasteListType() == PasteListType::all) {
        log().debug(u"Save new default cell layout %1 for list All", style);
        sharedDefaults().setValue(SettingsKey::defaultListStyle, int(style));
        return;
    }
    // changeLayout also runs at setup with the style just read; stopping here keeps opening a list
    // from marking it modified and saving it.
    if (list->listStyle() == style)
        return;
    log().debug(u"Save new cell layout %1 for list: %2", style, list->name());
    list->setListStyle(style);
    list->markModified();
    try {
        if (ManagedObjectContext *listContext = list->managedObjectContext())
            listContext->save();
    } catch (const StoreError &error) {
        // The style stays in the context and is saved with its next change.
        log().error(u"Save cell layout error: %1", error.localizedDescription());
    }
}

// Works out the item size from the viewport's width and the style, and lays the items out again
// only when the size is a new one.
void PasteItemViewController::updateItemSize()
{
    if (!m_cell)
        return;
    // A scroll bar that takes room counts as there, shown or not: otherwise showing it would narrow the items, which
    // can hide it again, and the grid would flip between one and two columns.
    int width = m_collectionView->viewport()->width();
    // A viewport 400 wide with a hidden bar of 14 counts as 386, the same width it has once the
    // bar is shown. isVisibleTo looks at the bar's own state, so the answer is also right before
    // the window is on screen.
    if (m_scrollerWidth > 0 && !m_collectionView->verticalScrollBar()->isVisibleTo(m_collectionView))
        width -= int(m_scrollerWidth);
    QSize size;
    if (m_cellStyle == PasteListStyle::grid) {
        // Two items a row, the row (with the spacing around its items) half as high as it is wide: square tiles.
        // The view leaves one more spacing at the end of a row than it puts between items.
        const int itemWidth = std::max(40, (width - 6 * kItemSpacing) / 2);
        // With a spacing of 5 and a width of 430 this is (430 - 30) / 2 = 200, a tile of 200 by
        // 200. The lower limit of 40 keeps the size positive in a very narrow window.
        size = QSize(itemWidth, itemWidth);
    } else {
        size = QSize(std::max(40, width - 2 * kItemSpacing), int(kCellHeight));
    }
    // Laying out can resize the viewport, which leads back here through eventFilter. Stopping at
    // an equal size ends that round.
    if (size == m_cell->itemSize())
        return;
    m_cell->setItemSize(size);
    m_collectionView->doItemsLayout();
}

// An estimate that rounds up, used to judge whether a first page fills the list. A viewport 600
// high with items of 90 and a spacing of 5 gives 600 / 100 + 1 = 7 rows, and 14 items in the grid.
// Before a size is known it answers 1.
int PasteItemViewController::itemsOnScreen() const
{
    const QSize item = m_cell ? m_cell->itemSize() : QSize();
    if (item.isEmpty())
        return 1;
    const int rows = m_collectionView->viewport()->height() / (item.height() + 2 * kItemSpacing) + 1;
    return m_cellStyle == PasteListStyle::grid ? 2 * rows : rows;
}

// Reads the selected list and the search text anew each time, so a caller changes those and then
// calls this. Without a list the fetch runs with a default predicate.
void PasteItemViewController::performFetch()
{
    if (!context)
        return;
    PasteList *list = windowViewModel ? windowViewModel->selectedList() : nullptr;
    FetchedResultsController *controller = fetchedResultsController();
    // A list can only have come from the window model, so the model needs no test of its own here.
    if (list)
        controller->setPredicate(createPredicate(list, windowViewModel->queryText()));
    else
        controller->setPredicate(Predicate());
    QElapsedTimer timer;
    timer.start();
    try {
        controller->performFetch();
        log().debug(u"Fetch paste items time: %1", double(timer.nsecsElapsed()) / 1e9);
    } catch (const StoreError &error) {
        log().error(u"Fetch paste items error: %1", error.localizedDescription());
        // The reload is over without a result. With the flag cleared, the check queued by
        // reloadForQuery does nothing, and the shown rows and their selection stay.
        m_reloadingForQuery = false;
    }
}

// Does the first fill by hand: the connection is made only after the fetch, and the ids at hand
// are taken straight from the controller. Later changes, and the rest of a long result, come
// through controllerDidChangeContent.
void PasteItemViewController::configureDataSource()
{
    if (!context)
        return;
    performFetch();
    connect(fetchedResultsController(), &FetchedResultsController::didChangeContent, this,
            &PasteItemViewController::controllerDidChangeContent);
    const ObjectIDList ids = fetchedResultsController()->fetchedObjectIDs();
    // Only a whole result has a count; the first page of a long one leaves the bar as it is until then.
    if (fetchedResultsController()->isComplete())
        setItemCount(ids.size());
    // Filling the model disturbs the selection; kept quiet, that does not reach the window model
    // as an act of the user.
    m_collectionView->withoutSelectionReports([&] { m_model->setObjectIDs(ids); });
    logShownItems();
    Q_EMIT snapshotApplied();
}

void PasteItemViewController::setItemCount(qsizetype count)
{
    //% "%1 items"
    m_itemCountLabel->setText(qtTrId("label.%d-items").arg(count));
}

// Empty until the views have been built.
QString PasteItemViewController::itemCountText() const
{
    return m_itemCountLabel ? m_itemCountLabel->text() : QString();
}

void PasteItemViewController::controllerDidChangeContent(const FetchedResultsSnapshot &snapshot)
{
    log().debug(u"Paste item controller did change content, snapshot item count: %1", snapshot.itemIdentifiers.size());
    // If 7 items fit on screen and the first page of a search holds 3, it is passed over; a
    // complete result of 3 is shown. Without a new query, a short first page is shown too.
    if (m_reloadingForQuery && !snapshot.isComplete && snapshot.itemIdentifiers.size() < itemsOnScreen()) {
        // The first page of a new search that does not fill the list may lack rows that belong on it (a text
        // that few of the newest items hold): the shown rows stay until the whole result is there. Queued
        // older results are dropped.
        ++m_reportGeneration;
        // The new number also stops the check queued by reloadForQuery, so the reload flag stays
        // set until the whole result arrives and selects its first item.
        return;
    }
    // Remembered as ids and before the model changes: after it, the same row numbers can stand for
    // other items.
    QList<ObjectID> selected;
    for (int row : m_collectionView->selectedRows())
        selected.append(m_model->objectID(row));
    // The total of an unfinished result is not known yet, so the old text stays.
    if (snapshot.isComplete)
        setItemCount(snapshot.itemIdentifiers.size());
    // The snapshot is applied after the report returns; a later report drops the queued older one.
    const quint64 generation = ++m_reportGeneration;
    // Everything needed is copied into the block, since the snapshot is only borrowed for the
    // length of the call. The reload flag is read when the block runs, not now.
    MainQueue::async(this, [this, generation, snapshot, selected] {
        if (generation != m_reportGeneration)
            return;
        applySnapshot(snapshot, selected, m_reloadingForQuery);
    });
}

// Puts the new ids into the model, then settles the selection, then the quick-insert labels. The
// labels come last because they depend on the rows that are now on screen.
void PasteItemViewController::applySnapshot(const FetchedResultsSnapshot &snapshot,
                                            const QList<ObjectID> &selectedObjectIDs, bool selectFirst)
{
    m_collectionView->withoutSelectionReports(
        [&] { m_model->setObjectIDs(snapshot.itemIdentifiers, snapshot.reloadedItemIdentifiers); });
    // Cleared before the selection is settled, so the next report counts as a plain change and
    // keeps what is selected.
    m_reloadingForQuery = false;
    // A new query starts at its first result, alone; a change keeps what was selected.
    if (selectFirst)
        selectFirstItem();
    else
        restoreSelection(selectedObjectIDs);
    // A label belongs to a row, and after the change that row can hold another item, so the labels
    // are dealt out again in the present mode.
    if (windowViewModel)
        toggleQuickInsert(windowViewModel->quickInsertMode(), false);
    m_animatingDifferences = true;
    logShownItems();
    Q_EMIT snapshotApplied();
}

void PasteItemViewController::logShownItems() const
{
    QList<ObjectID> selected;
    for (int row : m_collectionView->selectedRows())
        selected.append(m_model->objectID(row));
    log().debug(u"Paste item view shows %1 items, top %2, selected %3", m_model->rowCount(),
                idsText(m_model->objectIDs().mid(0, 5).toList()), idsText(selected));
}

// Finds the remembered items at their new rows. If B and D were selected and only B is left, now
// at row 3, row 3 alone is selected. An empty list of ids selects the first item, but when all
// remembered ids are gone nothing is selected.
void PasteItemViewController::restoreSelection(const QList<ObjectID> &selectedObjectIDs)
{
    if (selectedObjectIDs.isEmpty()) {
        log().debug(u"Select items because there's no selection yet");
        selectFirstItem();
        return;
    }
    QItemSelection selection;
    int firstRow = -1;
    for (const ObjectID &id : selectedObjectIDs) {
        const int row = m_model->row(id);
        // The item was deleted or no longer belongs to the list.
        if (row < 0)
            continue;
        const QModelIndex index = m_model->index(row);
        selection.select(index, index);
        if (firstRow < 0 || row < firstRow)
            firstRow = row;
    }
    QItemSelectionModel *selectionModel = m_collectionView->selectionModel();
    m_collectionView->withoutSelectionReports([&] {
        selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
        // The topmost kept row becomes the current one, from which the next move starts. NoUpdate
        // leaves the selection just made as it is.
        if (firstRow >= 0)
            selectionModel->setCurrentIndex(m_model->index(firstRow), QItemSelectionModel::NoUpdate);
    });
    // The selected rows that went away are not a selection the user made; the shared state still learns
    // whether anything is left.
    if (windowViewModel)
        windowViewModel->setHasSelectedItems(selectionModel->hasSelection());
}

// Runs after loading, after a change of layout and after a reset for new items. A selection the
// user already has is left alone.
void PasteItemViewController::selectFirstItemIfNoSelection()
{
    const bool noSelection = m_collectionView->selectedRows().isEmpty();
    collectionLog().debug(u"Select first item if no selection: %1", noSelection);
    if (noSelection)
        m_collectionView->selectItemManually(0, FirstResponderCollectionView::ScrollPosition::none, true);
    if (windowViewModel)
        toggleQuickInsert(windowViewModel->quickInsertMode(), false);
}

// Fetches again for a changed list or search text and makes sure the first item ends up selected,
// whether or not the fetch reports a change.
void PasteItemViewController::reloadForQuery()
{
    if (!windowViewModel)
        return;
    log().debug(u"Update fetched result for query: %1, previous selected? %2",
                Logger::Private(windowViewModel->queryText()), windowViewModel->hasSelectedItems());
    m_animatingDifferences = false;
    m_reloadingForQuery = true;
    // Taken before the fetch, which may report while it runs. A report raises the number, and the
    // check below then leaves the selection to applySnapshot.
    const quint64 generation = m_reportGeneration;
    performFetch();
    // Without a change report (an unchanged result) the first item is still the one selected.
    MainQueue::async(this, [this, generation] {
        if (m_reloadingForQuery && generation == m_reportGeneration) {
            m_reloadingForQuery = false;
            selectFirstItem();
        }
    });
}

void PasteItemViewController::reportSelection()
{
    if (!windowViewModel)
        return;
    // The shared state is updated before the signal goes out, so a receiver that asks whether
    // anything is selected gets the new answer.
    windowViewModel->setHasSelectedItems(m_collectionView->selectionModel()->hasSelection());
    Q_EMIT windowViewModel->didSelectOrDeselectItem();
    logShownItems();
}

void PasteItemViewController::handleSelectItem(WindowViewModel::SelectionTarget target)
{
    using Target = WindowViewModel::SelectionTarget;
    switch (target) {
    case Target::first:
        return selectFirstItem();
    case Target::last:
        return selectLastItem();
    case Target::previous:
        return selectPreviousItem();
    case Target::next:
        return selectNextItem();
    case Target::empty:
        m_collectionView->clearSelection();
        return;
    }
}

namespace {

// The item a move starts from: the current row when it is selected, else the first selected row.
int currentSelectedRow(const FirstResponderCollectionView *view)
{
    const QList<int> rows = view->selectedRows();
    if (rows.isEmpty())
        return -1;
    // In an extended selection the current index can rest on a row the user has just deselected,
    // so it counts only when its row is among the selected ones.
    const QModelIndex current = view->selectionModel()->currentIndex();
    if (current.isValid() && rows.contains(current.row()))
        return current.row();
    return rows.first();
}

} // namespace

// Drops the whole selection, not just the current row. The clearing is quiet, so no receiver sees
// an empty selection in between.
void PasteItemViewController::selectFirstItem()
{
    using Scroll = FirstResponderCollectionView::ScrollPosition;
    m_collectionView->withoutSelectionReports([&] { m_collectionView->selectionModel()->clearSelection(); });
    m_collectionView->selectItemManually(0, Scroll::centeredVertically, true);
}

// With 10 rows and row 4 current, row 4 is deselected and row 9 selected. If the last row is
// already the current one, it is not deselected first.
void PasteItemViewController::selectLastItem()
{
    using Scroll = FirstResponderCollectionView::ScrollPosition;
    const int count = m_model->rowCount();
    const int current = currentSelectedRow(m_collectionView);
    if (current >= 0 && current < count - 1) {
        m_collectionView->selectQuietly(QItemSelection(m_model->index(current), m_model->index(current)),
                                        QItemSelectionModel::Deselect);
    }
    m_collectionView->selectItemManually(count - 1, Scroll::centeredVertically, true);
}

// Stops at the top instead of wrapping round. With nothing selected, the first move up lands on
// row 0 and does not scroll.
void PasteItemViewController::selectPreviousItem()
{
    using Scroll = FirstResponderCollectionView::ScrollPosition;
    const int current = currentSelectedRow(m_collectionView);
    if (current < 0)
        return m_collectionView->selectItemManually(0, Scroll::none, true);
    if (current == 0)
        return;
    m_collectionView->selectQuietly(QItemSelection(m_model->index(current), m_model->index(current)),
                                    QItemSelectionModel::Deselect);
    m_collectionView->selectItemManually(current - 1, Scroll::centeredVertically, true);
}

// The counterpart of selectPreviousItem: it stops at the last row, and with nothing selected it
// also starts at row 0.
void PasteItemViewController::selectNextItem()
{
    using Scroll = FirstResponderCollectionView::ScrollPosition;
    const int count = m_model->rowCount();
    const int current = currentSelectedRow(m_collectionView);
    if (current < 0)
        return m_collectionView->selectItemManually(0, Scroll::none, true);
    if (current >= count - 1)
        return;
    m_collectionView->selectQuietly(QItemSelection(m_model->index(current), m_model->index(current)),
                                    QItemSelectionModel::Deselect);
    m_collectionView->selectItemManually(current + 1, Scroll::centeredVertically, true);
}

// Picks the row to stand on once the given rows are gone. It must run before the deletion, as rows
// and count are those of the full list; the coming snapshot then finds a selected id that still
// exists. Among 5 rows, deleting row 2 picks 3 and deleting row 4 picks 3.
void PasteItemViewController::selectAfterDeletion(const QList<int> &rows)
{
    const int count = m_model->rowCount();
    std::optional<int> target;
    if (rows.size() == 1) {
        const int row = rows.first();
        // The row below, or the one above when the last row goes. A list with a single row has no
        // neighbour, so nothing is picked.
        if (count - 1 > 0)
            target = row == count - 1 ? row - 1 : row + 1;
    } else if (rows.size() > 1) {
        QList<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        const int first = sorted.first();
        const int last = sorted.last();
        // Several rows prefer the one just below the lowest, then the one just above the highest:
        // of 5 rows, deleting 1 to 3 picks 4 and deleting 3 and 4 picks 2.
        if (last + 1 < count) {
            target = last + 1;
        } else if (first - 1 >= 0) {
            target = first - 1;
        } else {
            // Both ends of the list go, so only a gap can be left: deleting 0, 2 and 4 of 5 rows
            // picks 1. If all rows go there is no gap and no pick.
            for (int row = first; row <= last; ++row) {
                if (!sorted.contains(row)) {
                    target = row;
                    break;
                }
            }
        }
    }
    if (target)
        m_collectionView->selectItemManually(*target, FirstResponderCollectionView::ScrollPosition::none, true);
}

// Null when there is no context, when the id is null and when the object found is not a PasteItem,
// so callers test the result and not the row.
PasteItem *PasteItemViewController::pasteItem(const ObjectID &id) const
{
    if (!context || id.isNull())
        return nullptr;
    return dynamic_cast<PasteItem *>(context->object(id));
}

// Keeps the order of the selected rows. Items the context does not give are left out, so the
// result can be shorter than the selection.
QList<PasteItem *> PasteItemViewController::selectedPasteItems() const
{
    QList<PasteItem *> items;
    for (int row : m_collectionView->selectedRows()) {
        if (PasteItem *item = pasteItem(m_model->objectID(row)))
            items.append(item);
    }
    return items;
}

void PasteItemViewController::scroll(WindowViewModel::ScrollDirection direction)
{
    if (direction == WindowViewModel::ScrollDirection::top)
        m_collectionView->scrollToTop();
    else
        m_collectionView->scrollToBottom();
}

// Stores the setting each time, also during setup, and then shows or hides the bar. Callers may
// come before the bar exists.
void PasteItemViewController::hideStatusBar(bool hide, bool animated)
{
    Q_UNUSED(animated)
    sharedDefaults().setValue(SettingsKey::hideStatusBar, hide);
    m_bottomBarBottom = hide ? kBottomBarHidden : kBottomBarShown;
    if (m_bottomBar)
        m_bottomBar->setVisible(!hide);
}

void PasteItemViewController::paste(PreferTextType preferTextType)
{
    sendCopyPasteAction(CopyPasteAction::Action::paste, preferTextType);
}

void PasteItemViewController::copy(PreferTextType preferTextType)
{
    sendCopyPasteAction(CopyPasteAction::Action::copy, preferTextType);
}

// Common path of copy and paste. It only gathers the items and sends the request; the clipboard
// work is done by whoever receives the signal.
void PasteItemViewController::sendCopyPasteAction(CopyPasteAction::Action action, PreferTextType preferTextType)
{
    if (!windowViewModel)
        return;
    CopyPasteAction request;
    request.action = action;
    request.preferTextType = preferTextType;
    request.pasteItems = selectedPasteItems();
    // An empty request would empty the clipboard and paste nothing.
    if (request.pasteItems.isEmpty()) {
        log().debug(u"No selected items to copy or paste");
        return;
    }
    QList<ObjectID> ids;
    for (PasteItem *item : std::as_const(request.pasteItems))
        ids.append(item->objectID());
    log().debug(u"Send copy paste action %1, text form %2, items %3", action, preferTextType, idsText(ids));
    Q_EMIT windowViewModel->pasteOrCopyPasteItems(request);
}

// Each list of a window connects to the same model. Commands that must happen once, such as
// pasting, first ask isCommandTarget, or each list would carry them out; the status bar and the
// closing of the preview concern all lists and do not ask.
void PasteItemViewController::bindWindowViewModel()
{
    if (!windowViewModel)
        return;
    log().info(u"PasteItemViewController bind view model");
    WindowViewModel *model = windowViewModel;
    connect(model, &WindowViewModel::selectItem, this, [this](WindowViewModel::SelectionTarget target) {
        if (isCommandTarget())
            handleSelectItem(target);
    });
    connect(model, &WindowViewModel::hitEnterButton, this, [this] {
        if (isCommandTarget())
            paste(PreferTextType::userDefaults);
    });
    connect(
        model, &WindowViewModel::hideStatusBarChanged, this, [this](bool hide) { hideStatusBar(hide, true); },
        Qt::QueuedConnection);
    connect(
        model, &WindowViewModel::scrollList, this,
        [this](WindowViewModel::ScrollDirection direction) {
            if (isCommandTarget())
                scroll(direction);
        },
        Qt::QueuedConnection);
    // The preview opens beside the list in use; every list closes its own.
    connect(
        model, &WindowViewModel::quickPreviewSelectedItems, this,
        [this] {
            if (isCommandTarget())
                showQuickPreview();
        },
        Qt::QueuedConnection);
    connect(model, &WindowViewModel::closeQuickPreivew, this, &PasteItemViewController::closeQuickPreview,
            Qt::QueuedConnection);
    // A burst of selection changes (a deselection, then a selection) rebuilds an open preview once.
    connect(model, &WindowViewModel::didSelectOrDeselectItem, this, [this] {
        // Each change starts the wait anew: with changes at 0 and 40 ms, one update runs at 140
        // ms.
        m_quickPreviewUpdate.cancel();
        QPointer<PasteItemViewController> self(this);
        m_quickPreviewUpdate = MainQueue::asyncAfter(0.1, [self] {
            if (self)
                self->updateQuickPreview();
        });
    });
    connect(model, &WindowViewModel::pasteItemsWillInsertNewOrUpdateExists, this,
            &PasteItemViewController::onPasteItemsWillInsertNewOrUpdateExists, Qt::QueuedConnection);
    // Escape walks back out of the title editor, storing nothing.
    connect(model, &WindowViewModel::loseTitleFieldFocus, this, [this] {
        if (m_cell && m_cell->isEditingTitle())
            m_cell->abandonTitleEditing();
    });
    connect(model, &WindowViewModel::pasteAsPlainText, this, [this] {
        if (isCommandTarget())
            onPasteAsPlainText();
    });
    // One list answers, at once, so the items move in one save while the drop is being taken.
    connect(model, &WindowViewModel::addItemsToList, this, [this](const QList<ObjectID> &ids, PasteList *list) {
        if (isCommandTarget())
            addItems(ids, list);
    });
}

// Brings the window back to a fresh state when the keepState setting asks for it, then scrolls the
// first of the given items into view if it is listed.
void PasteItemViewController::onPasteItemsWillInsertNewOrUpdateExists(const QList<ObjectID> &objectIDs)
{
    log().debug(u"Paste items will update: %1 on main thread: %2", idsText(objectIDs), MainQueue::isCurrent());
    // The values 1 and 2 leave search and selection as they are; another value lets the reset run.
    const qint64 keepState = sharedDefaults().integerForKey(SettingsKey::keepState);
    // Only one item list resets the shared state, and only that of the window in use.
    if (keepState != 1 && keepState != 2 && isCommandTarget()) {
        windowViewModel->resetForNewItems();
        // The reset empties the selection; the new items may already be on screen, so the first of them is
        // selected once what is queued before (a pending snapshot) has run.
        QPointer<PasteItemViewController> self(this);
        MainQueue::async(this, [self] {
            if (self)
                self->selectFirstItemIfNoSelection();
        });
    }
    if (objectIDs.isEmpty())
        return;
    const int row = m_model->row(objectIDs.first());
    // The item is not among the rows now shown, either because the list or the search leaves it
    // out or because its snapshot is still to come.
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    // A row that is even partly visible does not move the list.
    if (!m_collectionView->viewport()->rect().intersects(m_collectionView->visualRect(index)))
        m_collectionView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Pastes the first row of the list, whatever is selected. An empty list has no such item and
// nothing is sent.
void PasteItemViewController::onPasteAsPlainText()
{
    PasteItem *first = pasteItem(m_model->objectID(0));
    if (!first)
        return;
    CopyPasteAction request;
    request.action = CopyPasteAction::Action::paste;
    request.preferTextType = PreferTextType::plainText;
    request.pasteItems = {first};
    Q_EMIT windowViewModel->pasteOrCopyPasteItems(request);
}

// Edits the first selected row. It is scrolled into view before the editor opens, so the editor
// gets the row's final place. didEndTitleEditing takes back the focus flag set here.
void PasteItemViewController::beginTitleEditing()
{
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty() || !m_cell)
        return;
    const QModelIndex index = m_model->index(rows.first());
    m_collectionView->scrollTo(index);
    if (windowViewModel)
        windowViewModel->setTitleTextFieldFocused(true);
    m_cell->beginTitleEditing(m_collectionView, index);
}

void PasteItemViewController::didDoubleClickItem()
{
    // The double click acts through the same signal as Return, so it pastes the selection as it is
    // when the delay ends. The list may be gone by then.
    QPointer<PasteItemViewController> self(this);
    MainQueue::asyncAfter(0.1, [self] {
        if (self && self->windowViewModel)
            Q_EMIT self->windowViewModel->hitEnterButton();
    });
}

// Lowers the flag raised by beginTitleEditing and gives the keyboard back to the list, so that
// arrow keys move the selection again.
void PasteItemViewController::didEndTitleEditing()
{
    if (windowViewModel)
        windowViewModel->setTitleTextFieldFocused(false);
    if (window())
        m_collectionView->setFocus(Qt::OtherFocusReason);
}

// The first selected row with its frame in screen coordinates, which the preview needs as an
// anchor. A cell at (5, 100) in a viewport whose corner is at (300, 200) gives (305, 300).
std::optional<std::pair<int, QRect>> PasteItemViewController::selectedCell() const
{
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.first();
    const QRect cell = m_collectionView->visualRect(m_model->index(row));
    QWidget *viewport = m_collectionView->viewport();
    // A row scrolled out of sight, or a hidden list, offers no place to point at and counts as
    // nothing selected.
    if (!cell.isValid() || !viewport->isVisible() || !viewport->rect().intersects(cell))
        return std::nullopt;
    return std::make_pair(row, QRect(viewport->mapToGlobal(cell.topLeft()), cell.size()));
}

// Needs an open popover. If the window has no screen, the popover gets an empty rectangle as its
// limits.
void PasteItemViewController::placeQuickPreview(const QRect &cell)
{
    QScreen *screen = window()->screen();
    const QRect visibleFrame = screen ? screen->availableGeometry() : QRect();
    m_popover->showRelativeTo(cell, visibleFrame);
}

// Opens the preview beside the first selected row. If one is already open, it is only moved to the
// row; its content changes in updateQuickPreview.
void PasteItemViewController::showQuickPreview()
{
    const auto selected = selectedCell();
    if (!selected)
        return;
    PasteItem *item = pasteItem(m_model->objectID(selected->first));
    if (!item)
        return;
    if (!m_popover) {
        m_popover = new QuickPreviewPopover(this);
        QuickPreviewController *controller = m_popover->contentViewController();
        QScreen *screen = window()->screen();
        // The metrics are set before showPreview, whose result becomes the size of the popover.
        if (screen)
            controller->setScreenMetrics(screen->availableGeometry(), screen->devicePixelRatio());
        const QSizeF size = controller->showPreview(item);
        controller->pasteItemViewModel = m_pasteItemViewModel;
        m_popover->setContentSize(size.toSize());
    }
    placeQuickPreview(selected->second);
    if (windowViewModel)
        windowViewModel->isDisplayingQuickPreview = true;
    log().info(u"Show Quick Preview");
}

// Follows the selection while a preview is open and never opens one itself. When the selected row
// is gone or out of sight, the preview closes.
void PasteItemViewController::updateQuickPreview()
{
    if (!m_popover)
        return;
    const auto selected = selectedCell();
    PasteItem *item = selected ? pasteItem(m_model->objectID(selected->first)) : nullptr;
    if (!item) {
        log().info(u"Update Quick Preview, no items, close it");
        closeQuickPreview();
        return;
    }
    QuickPreviewController *controller = m_popover->contentViewController();
    if (QScreen *screen = window()->screen())
        controller->setScreenMetrics(screen->availableGeometry(), screen->devicePixelRatio());
    m_popover->setContentSize(controller->showPreview(item).toSize());
    placeQuickPreview(selected->second);
    log().info(u"Update Quick Preview for new selected item at %1", selected->first);
}

// Also runs for lists without a preview, as each list hears the close signal. It cancels a waiting
// update, and forgetting the popover makes the next show build a new one.
void PasteItemViewController::closeQuickPreview()
{
    log().info(u"Close Quick Preview");
    m_quickPreviewUpdate.cancel();
    if (m_popover)
        m_popover->close();
    m_popover = nullptr;
    if (windowViewModel)
        windowViewModel->isDisplayingQuickPreview = false;
}

void PasteItemViewController::saveEditedTitle(const ObjectID &id, const QString &title)
{
    PasteItem *item = pasteItem(id);
    // The item can be deleted while its title is being edited; the typed text is then dropped.
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return;
    log().debug(u"Save edited title of %1", id.toString());
    item->setTitle(title);
    item->markModified();
    try {
        item->managedObjectContext()->save();
    } catch (const StoreError &error) {
        // The item keeps its new title in memory, marked for the next save.
        log().error(u"Save title error: %1", error.localizedDescription());
    }
    // Done after a failed save as well, since the item already carries the new title in memory and
    // its row should show it.
    m_model->invalidate({id});
}

void PasteItemViewController::setUpQuickInsert()
{
    m_quickInsertLabels = new QuickInsertLabelPainter(m_collectionView);
    // Key presses reach eventFilter through this line, so Delete, undo and the item commands
    // depend on it as well.
    m_collectionView->installEventFilter(this);
    // A row that scrolls out is reused for another item by the time it comes back: it shows no label then.
    connect(m_collectionView->verticalScrollBar(), &QScrollBar::valueChanged, m_quickInsertLabels,
            &QuickInsertLabelPainter::dropLabelsOutsideView);
}

// Works on frames alone, without the view. Only items that reach below quickInsertThreshold are
// kept: with a threshold of 20, a frame from -80 to 10 is left out and one from -60 to 30 stays.
QList<int> PasteItemViewController::visibleItemsInOrder(const QList<std::pair<int, QRectF>> &frames,
                                                        const QSizeF &visibleSize, PasteListStyle style)
{
    const QRectF test(0, quickInsertThreshold, visibleSize.width(), visibleSize.height());
    QList<std::pair<int, QRectF>> kept;
    for (const auto &frame : frames) {
        if (frame.second.intersects(test))
            kept.append(frame);
    }
    const bool grid = style == PasteListStyle::grid;
    // Grid items at (200, 0), (0, 0) and (0, 200) come out as (0, 0), (200, 0), (0, 200). In the
    // other styles only the height counts, and the stable sort keeps items of equal height in row
    // order.
    std::stable_sort(kept.begin(), kept.end(), [grid](const auto &a, const auto &b) {
        if (a.second.y() != b.second.y())
            return a.second.y() < b.second.y();
        return grid && a.second.x() < b.second.x();
    });
    QList<int> rows;
    rows.reserve(kept.size());
    for (const auto &frame : std::as_const(kept))
        rows.append(frame.first);
    return rows;
}

// Gathers the frames of the rows on screen and hands them to the function above. Starting at the
// first visible row and stopping at the first one below the viewport, it does not go through the
// whole list.
QList<int> PasteItemViewController::visibleItemsInOrder() const
{
    const int count = m_model ? m_model->rowCount() : 0;
    const QRect visible = m_collectionView->viewport()->rect();
    auto frame = [this](int row) { return m_collectionView->visualRect(m_model->index(row)); };
    // Frames go down the view with the row, so the first row on screen is found by halving.
    int first = 0;
    int last = count;
    // Ends at the first row whose lower edge is not above the viewport; about ten frames are
    // looked at for 1000 rows. In the grid two neighbours share a height, which does not disturb
    // the order.
    while (first < last) {
        const int middle = first + (last - first) / 2;
        if (frame(middle).bottom() < visible.top())
            first = middle + 1;
        else
            last = middle;
    }
    QList<std::pair<int, QRectF>> frames;
    for (int row = first; row < count; ++row) {
        const QRect rect = frame(row);
        if (rect.top() > visible.bottom())
            break;
        log().debug(u"Calculte item if visibie: row %1 at %2,%3 %4x%5", row, rect.x(), rect.y(), rect.width(),
                    rect.height());
        frames.append({row, QRectF(rect)});
    }
    log().debug(u"Current visible rect: %1x%2 below %3, content offset: %4", visible.width(), visible.height(),
                quickInsertThreshold, m_collectionView->verticalScrollBar()->value());
    return visibleItemsInOrder(frames, visible.size(), m_cellStyle);
}

// Called on a change of mode, and again after snapshots and a first selection, so that labels and
// keys match the rows now on screen.
void PasteItemViewController::toggleQuickInsert(QuickInsertMode mode, bool animated)
{
    log().debug(u"Toggle quick insert mode to %1", int(mode));
    if (!m_quickInsertLabels)
        return;
    if (mode == QuickInsertMode::turnOff) {
        m_quickInsertLabels->hideLabels(animated);
        return;
    }
    const qint64 stored = sharedDefaults().integerForKey(SettingsKey::quickPaste);
    const std::optional<HoldModifier> modifier = HoldModifiers::fromModifierFlags(stored);
    const QString symbol = HoldModifiers::labelText(modifier);

    // Built anew each time, so a key from the last round cannot lead to a row it no longer labels.
    m_keyCodeIndexPath.clear();
    const QList<int> rows = visibleItemsInOrder();
    const QList<TavrelinKeyCode> &keys = TavrelinKeyCodes::numberKeyCodes();
    QHash<int, QString> labels;
    // The topmost visible row gets the first key, and so on until rows or keys run out: 14 rows
    // and 9 keys would label the first 9 rows.
    for (qsizetype i = 0; i < std::min(rows.size(), keys.size()); ++i) {
        const QString key = TavrelinKeyCodes::label(keys.at(i));
        labels.insert(rows.at(i), symbol + u' ' + key);
        m_keyCodeIndexPath.insert(keys.at(i), rows.at(i));
        log().debug(u"Assign key code %1 to item: %2, label %3", key, rows.at(i), labels.value(rows.at(i)));
    }
    // Every other row shows no label, so no row carries a key that now belongs to another.
    m_quickInsertLabels->showLabels(labels, animated);
    // Only the list that answers commands publishes its keys; another list of the same window
    // would otherwise overwrite them with its own.
    if (windowViewModel && isCommandTarget())
        windowViewModel->availableKeyCodes = m_keyCodeIndexPath.keys();
}

// Checks again when the key is pressed, because since the labels were dealt out the list may have
// become shorter or the row may have scrolled away.
std::optional<int> PasteItemViewController::displayedRowForKey(TavrelinKeyCode keyCode) const
{
    const auto found = m_keyCodeIndexPath.constFind(keyCode);
    if (found == m_keyCodeIndexPath.cend() || *found >= m_model->rowCount())
        return std::nullopt;
    const QRect frame = m_collectionView->visualRect(m_model->index(*found));
    if (!frame.intersects(m_collectionView->viewport()->rect()))
        return std::nullopt;
    return *found;
}

// Pastes the labelled item and then switches quick insert off. The item is looked up first, so a
// key that leads to none changes neither the selection nor the mode.
void PasteItemViewController::performQuickInsert(TavrelinKeyCode keyCode)
{
    if (!windowViewModel || !m_model || !isCommandTarget())
        return;
    const std::optional<int> row = displayedRowForKey(keyCode);
    if (!row)
        return;
    PasteItem *item = pasteItem(m_model->objectID(*row));
    if (!item)
        return;
    // A selection of several rows is left standing by this call; the request below still holds
    // only the item of the key.
    selectItemForContextMenu(*row);
    CopyPasteAction request;
    request.action = CopyPasteAction::Action::paste;
    request.preferTextType = PreferTextType::userDefaults;
    request.pasteItems = {item};
    log().debug(u"Send copy paste action %1, text form %2, items %3", request.action, request.preferTextType,
                idsText({item->objectID()}));
    Q_EMIT windowViewModel->pasteOrCopyPasteItems(request);
    windowViewModel->setQuickInsertMode(QuickInsertMode::turnOff);
}

// Uses the same keys as performQuickInsert but opens the item's menu instead of pasting, and
// leaves the mode on.
void PasteItemViewController::performSelectAction(TavrelinKeyCode keyCode)
{
    if (!windowViewModel || !m_model || !isCommandTarget())
        return;
    const std::optional<int> row = displayedRowForKey(keyCode);
    if (row && pasteItem(m_model->objectID(*row)))
        openItemActions(*row);
}

// Sends the viewport the event the menu key would cause, so the menu opens through eventFilter by
// the same path as a right click. The row must be on screen, as eventFilter finds it again by its
// centre.
void PasteItemViewController::openItemActions(int row)
{
    selectItemForContextMenu(row);
    QWidget *viewport = m_collectionView->viewport();
    const QPoint centre = m_collectionView->visualRect(m_model->index(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, centre, viewport->mapToGlobal(centre));
    // Delivered before the call returns, which is why the event can live on the stack.
    QCoreApplication::sendEvent(viewport, &event);
}

// With nothing selected the row is selected; a single other row gives way to it. A selection of
// several rows stays as it is, even if this row is not part of it.
void PasteItemViewController::selectItemForContextMenu(int row)
{
    using Scroll = FirstResponderCollectionView::ScrollPosition;
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QList<int> selected = m_collectionView->selectedRows();
    if (selected.isEmpty()) {
        m_collectionView->selectItemManually(row, Scroll::none, true);
    } else if (selected.size() == 1 && selected.first() != row) {
        const QModelIndex previous = m_model->index(selected.first());
        m_collectionView->selectQuietly(QItemSelection(previous, previous), QItemSelectionModel::Deselect);
        m_collectionView->selectItemManually(row, Scroll::none, true);
    }
}

// The stack belongs to the window the list is in at the moment, so it is looked up for each use.
// In another kind of window there is none, and deletions there cannot be undone.
QUndoStack *PasteItemViewController::undoManager() const
{
    QWidget *shownIn = window();
    if (auto *panel = qobject_cast<PasteFloatPanel *>(shownIn))
        return panel->undoManager;
    if (auto *detached = qobject_cast<MainWindowController *>(shownIn))
        return detached->undoManager();
    return nullptr;
}

// True only in the list of all items without a search text. deleteItems passes the answer on to
// the deletion command.
bool PasteItemViewController::mayKeepListedItems() const
{
    PasteList *list = windowViewModel ? windowViewModel->selectedList() : nullptr;
    return list && list->getPasteListType() == PasteListType::all && windowViewModel->queryText().isEmpty();
}

// The items are looked up first, then the selection moves on, then the deletion runs:
// selectAfterDeletion needs the rows from before it.
void PasteItemViewController::deleteSelectedItems()
{
    const QList<int> rows = m_collectionView->selectedRows();
    if (rows.isEmpty())
        return;
    QList<PasteItem *> items;
    for (int row : rows) {
        if (PasteItem *item = pasteItem(m_model->objectID(row)))
            items.append(item);
    }
    selectAfterDeletion(rows);
    if (!deleteItems(items)) {
        // Nothing went: the selection is the one the user made.
        QItemSelection selection;
        for (int row : rows)
            selection.select(m_model->index(row), m_model->index(row));
        // The row numbers still fit, because without a deletion the model has not changed.
        m_collectionView->selectQuietly(selection, QItemSelectionModel::ClearAndSelect);
    }
}

// False means nothing was deleted: there was no context, the store failed, which also shows an
// alert, or no command came back. deleteSelectedItems then restores the selection.
bool PasteItemViewController::deleteItems(const QList<PasteItem *> &items)
{
    if (!context)
        return false;
    std::unique_ptr<DeletePasteItemsCommand> command;
    QElapsedTimer timer;
    timer.start();
    try {
        command = DeletePasteItemsCommand::deleteItems(context, items, mayKeepListedItems());
    } catch (const StoreError &error) {
        log().error(u"Delete items error: %1", error.localizedDescription());
        DeletePasteItemsCommand::showFailedAlert(error);
        return false;
    }
    if (!command)
        return false;
    QList<ObjectID> ids;
    for (const DeletePasteItemsCommand::Entry &entry : command->entries())
        ids.append(entry.objectID);
    log().debug(u"Deleted items %1 in %2 s", idsText(ids.mid(0, 20)), double(timer.nsecsElapsed()) / 1e9);
    // The stack takes over the command, and push calls its redo at once although the items are
    // already deleted. Without a stack the command is freed when this function returns.
    if (QUndoStack *stack = undoManager())
        stack->push(command.release());
    return true;
}

// True means the key is used up and the view does not get it. Besides Delete, this takes undo and
// redo.
bool PasteItemViewController::handleDeletionKey(const QKeyEvent *event)
{
    // The Delete key beside Backspace, which the view takes itself.
    if (event->key() == Qt::Key_Delete && !(event->modifiers() & ~Qt::KeypadModifier)) {
        deleteSelectedItems();
        return true;
    }
    constexpr int zKeyCode = 6;
    const FirstResponderCollectionView::KeyPress key = FirstResponderCollectionView::keyPress(event);
    if (key.keyCode != zKeyCode)
        return false;
    const quint64 modifiers = key.modifierFlags & ModifierFlags::shortcutMask;
    const bool redo = modifiers == (ModifierFlags::command | ModifierFlags::shift);
    // The modifiers must match exactly: Command is undo and Command with Shift is redo. A further
    // modifier from the mask leaves the key to others.
    if (modifiers != ModifierFlags::command && !redo)
        return false;
    if (QUndoStack *stack = undoManager()) {
        log().debug(u"%1 %2", redo ? u"Redo"_qs : u"Undo"_qs, redo ? stack->redoText() : stack->undoText());
        redo ? stack->redo() : stack->undo();
    }
    // Used up even without a stack or with nothing to undo, so the view does not take the key for
    // something else.
    return true;
}
