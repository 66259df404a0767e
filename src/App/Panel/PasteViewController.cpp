/*
 * Builds the widgets of a panel window and ties them to the WindowViewModel. Edits in the search
 * field go to the model as query text, and button clicks go out as signals or calls on the model.
 * The model's signals come back through the connections made in bindViewModel, which reload,
 * replace or focus the item list and lay the header out again. Construction order matters: the
 * header, lists bar and separator must exist before the item list is stacked and the model is
 * bound. The item list can be replaced at run time, so handlers read m_pasteItemViewController
 * when they run instead of keeping a pointer to it.
 */
#include "App/Panel/PasteViewController.h"

#include "App/Panel/MovableVisualEffectView.h"
#include "App/Panel/PanelSlots.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PersistenceController.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

namespace {
// The logger is built on the first call, so it does not depend on the order in which statics of
// other source files are set up.
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteView"));
    return log;
}

QIcon panelIcon(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

// The parent owns the button. layoutHeader reads the fixed width of 28 set here when it places the
// row from right to left.
QToolButton *makeHeaderButton(const char *iconName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Reached by Tab for keyboard use; a click leaves the keyboard where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(panelIcon(iconName));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 28);
    button->setToolTip(toolTip);
    return button;
}

// Equal to the fixed height of the header buttons, so the field and the buttons share one top edge
// in layoutHeader.
constexpr int headerRowHeight = 28;
constexpr int headerMargin = 10;
} // namespace

// The header starts at the floating panel's height; bindViewModel corrects it at once if the model
// already reports a detached window.
PasteViewController::PasteViewController(WindowViewModel *windowViewModel, ManagedObjectContext *context,
                                         QWidget *parent)
    : QWidget(parent), m_windowViewModel(windowViewModel),
      m_context(context ? context : PersistenceController::shared().viewContext()),
      m_headerHeight(floatPanelHeaderHeight)
{
    // The model must exist here: bindViewModel reads its state and connects to its signals before
    // the constructor returns.
    Q_ASSERT(windowViewModel);
    logger().info("PasteViewController view did load");
    buildHeader();

    // The lists bar forms the lower part of the header, drawn over it.
    m_pasteListViewController = makeListsBarView(m_windowViewModel, this);
    // A hairline where the header ends and the list that scrolls under it shows.
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    m_headerSeparator = separator;

    // Needs the header for stacking and the lists bar for the tab order, so it comes after both.
    layoutChildControllers();

    //% "Type to Search..."
    m_searchField->setPlaceholderText(qtTrId("search.type-to-search"));
    // Comes last because applying the header height runs layoutHeader, which moves the header, the
    // lists bar and the separator.
    bindViewModel();
}

// Only logs. The child widgets are freed by QWidget, and connections made with this object as
// context end with it.
PasteViewController::~PasteViewController()
{
    logger().debug("PasteViewController deinit");
}

void PasteViewController::buildHeader()
{
    m_visualEffectView = new MovableVisualEffectView(this);
    m_visualEffectView->setObjectName(QStringLiteral("header"));
    m_searchField = new SearchField(m_visualEffectView);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setDelegate(this);
    m_searchField->setFixedHeight(headerRowHeight);
    m_searchField->addAction(panelIcon("SearchIcon"), QLineEdit::LeadingPosition);
    // The filter sees key presses before the field does, which lets eventFilter turn Return, Tab
    // and the arrows into panel commands.
    m_searchField->installEventFilter(this);
    // textChanged also fires when code alters the text, so clearing the field on leaving search
    // updates the query as typing does.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { onSearchText(); });

    //% "Keep on Top"
    m_pinButton = makeHeaderButton("PinButton", qtTrId("tavrelin.keep-on-top"), m_visualEffectView);
    m_pinButton->setObjectName(QStringLiteral("pinButton"));
    //% "Open in Window"
    m_windowButton = makeHeaderButton("WindowButton", qtTrId("tavrelin.open-in-window"), m_visualEffectView);
    m_windowButton->setObjectName(QStringLiteral("windowButton"));
    //% "Settings"
    m_preferencesButton = makeHeaderButton("PreferencesButton", qtTrId("tavrelin.settings"), m_visualEffectView);
    m_preferencesButton->setObjectName(QStringLiteral("preferencesButton"));
    connect(m_pinButton, &QToolButton::clicked, this, [this] { onPin(); });
    connect(m_windowButton, &QToolButton::clicked, this, [this] { onStandaloneWindow(); });
    connect(m_preferencesButton, &QToolButton::clicked, this, [this] { onPreferencesButtonClicked(); });

    auto *find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    // The shortcut works while the keyboard is anywhere inside this shell, and not from other
    // windows. It takes effect only once the action is added to the widget below.
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, [this] { performFindPanelAction(); });
    addAction(find);
}

// Creates a new item list and overwrites the pointer to the old one, so a list already in place
// must first be removed, as rebuildItemGrid does.
void PasteViewController::layoutChildControllers()
{
    m_pasteItemViewController = makeItemListView(m_context, m_windowViewModel, this);
    // Below the header in drawing order, so the header floats over the list.
    m_pasteItemViewController->setGeometry(rect());
    // A new child starts on top of its siblings, so without this it would cover the header.
    m_pasteItemViewController->stackUnder(m_visualEffectView);
    // A child added to a parent that is already on screen stays hidden until shown, which matters
    // when the list is rebuilt.
    m_pasteItemViewController->show();
    updateTabOrder();
}

// Runs again for each new item list, because the list's focus widget is replaced with it. A list
// without a focus widget, or a bar without an add button, is simply left out of the chain.
void PasteViewController::updateTabOrder()
{
    // Tab leaves the search field for the list (the field's own rule), then walks the header's buttons left to
    // right and comes back to the field; hidden buttons are passed over.
    QList<QWidget *> chain{m_searchField};
    if (QWidget *list = itemListFirstResponder(m_pasteItemViewController))
        chain << list;
    chain << m_pinButton << m_windowButton << m_preferencesButton;
    if (auto *addList = m_pasteListViewController
                            ? m_pasteListViewController->findChild<QToolButton *>(QStringLiteral("addListButton"))
                            : nullptr)
        chain << addList;
    // Links neighbours pair by pair: field, list and three buttons take four calls, and the add
    // button makes a fifth.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Does not move the keyboard itself; the handlers that call it follow with focusItemList, since
// focus inside the old list is lost with it.
void PasteViewController::rebuildItemGrid()
{
    if (QWidget *old = m_pasteItemViewController) {
        old->hide();
        old->setParent(nullptr);
        // Once detached, the old list has no parent to free it. Deferred deletion also lets any of
        // its code still on the call stack finish first.
        old->deleteLater();
    }
    layoutChildControllers();
}

void PasteViewController::layoutHeader()
{
    const int w = width();
    m_visualEffectView->setGeometry(0, 0, w, m_headerHeight);
    m_pasteListViewController->setGeometry(0, m_headerHeight - listsBarHeight, w, listsBarHeight);
    m_pasteListViewController->raise();
    // Takes the last pixel row of the header and is raised after the lists bar, which would
    // otherwise cover it.
    m_headerSeparator->setGeometry(0, m_headerHeight - 1, w, 1);
    m_headerSeparator->raise();

    // The row of controls sits right above the lists bar; the taller header of the detached window leaves the
    // extra room above it.
    const int rowY = m_headerHeight - listsBarHeight - headerRowHeight - 6;
    // Places the buttons from the right edge inwards. At width 400 with three buttons showing,
    // right starts at 390, the buttons land at x 362, 332 and 302, and right ends at 300. The
    // field then runs from 10 with width 284.
    int right = w - headerMargin;
    for (QToolButton *button : {m_preferencesButton, m_windowButton, m_pinButton}) {
        // Tests isHidden and not isVisible, because before the shell is first shown no button is
        // visible, yet those not hidden still need their place.
        if (button->isHidden())
            continue;
        right -= button->width();
        button->move(right, rowY);
        right -= 2;
    }
    // With three buttons the width is that of the shell less 116, so a narrower shell gives 0
    // instead of a negative width.
    m_searchField->setGeometry(headerMargin, rowY, std::max(0, right - 6 - headerMargin), headerRowHeight);
}

void PasteViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_pasteItemViewController)
        m_pasteItemViewController->setGeometry(rect());
    layoutHeader();
}

void PasteViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; the keyboard then stays where it was.
    if (!event->spontaneous())
        focusItemList();
}

void PasteViewController::bindViewModel()
{
    // A second call would connect each handler twice, so that one signal would run it two times.
    if (m_bound)
        return;
    m_bound = true;
    logger().info("PasteViewController bind view model");
    WindowViewModel *model = m_windowViewModel;

    // Header height, pin image and button visibility follow the state as it is now and every later change.
    auto applyHeaderHeight = [this](bool standalone) {
        m_headerHeight = standalone ? standaloneWindowHeaderHeight : floatPanelHeaderHeight;
        layoutHeader();
    };
    auto applyPinImage = [this](bool pinned) {
        m_pinButton->setIcon(panelIcon(pinned ? "PinnedButton" : "PinButton"));
    };
    applyHeaderHeight(model->isStandaloneWindow());
    applyPinImage(model->isPinned());
    updateHeaderButtons();
    connect(model, &WindowViewModel::isStandaloneWindowChanged, this, [this, applyHeaderHeight](bool standalone) {
        MainQueue::async(this, [applyHeaderHeight, standalone] { applyHeaderHeight(standalone); });
    });
    connect(model, &WindowViewModel::isPinnedChanged, this, [this, applyPinImage](bool pinned) {
        MainQueue::async(this, [applyPinImage, pinned] { applyPinImage(pinned); });
    });
    // The three flags read by updateHeaderButtons each have a change signal, and each is connected
    // here. The flags are read when the task runs, so it uses their latest values.
    auto buttonsLater = [this] { MainQueue::async(this, [this] { updateHeaderButtons(); }); };
    connect(model, &WindowViewModel::isStandaloneWindowChanged, this, buttonsLater);
    connect(model, &WindowViewModel::enableNewPinFeatureChanged, this, buttonsLater);
    connect(model, &WindowViewModel::isPinnedChanged, this, buttonsLater);

    // The mode is read when the task runs, and the model is checked again because it may be gone
    // by then.
    MainQueue::async(this, [this] {
        if (m_windowViewModel)
            itemListToggleQuickInsert(m_pasteItemViewController, m_windowViewModel->quickInsertMode(), true);
    });
    connect(model, &WindowViewModel::quickInsertModeChanged, this, [this](QuickInsertMode mode) {
        MainQueue::async(this, [this, mode] { itemListToggleQuickInsert(m_pasteItemViewController, mode, true); });
    });
    // Key actions are passed on within the signal itself, without the queue.
    connect(model, &WindowViewModel::performQuickInsert, this,
            [this](TavrelinKeyCode key) { itemListPerformQuickInsert(m_pasteItemViewController, key); });
    connect(model, &WindowViewModel::performSelectAction, this,
            [this](TavrelinKeyCode key) { itemListPerformSelectAction(m_pasteItemViewController, key); });

    // Only a change of the selected list rebuilds the list; the value at bind time and repeats do not.
    auto shownList = std::make_shared<PasteList *>(model->selectedList());
    // The last shown list is held through a shared pointer because each queued task has its own
    // copy of the captures; a plain captured value would not carry over to the next one. Going
    // from list A to B and back to A rebuilds twice, while a repeated A does nothing.
    connect(model, &WindowViewModel::selectedListChanged, this, [this, shownList](PasteList *list) {
        MainQueue::async(this, [this, shownList, list] {
            if (list == *shownList)
                return;
            *shownList = list;
            logger().debug("PasteViewController selected list changed to %1", list ? list->name() : QString());
            rebuildItemGrid();
            focusItemList();
        });
    });
    // A reset rebuilds even when the selected list stays the same, and does so within the signal,
    // not through the queue.
    connect(model, &WindowViewModel::resetState, this, [this] {
        logger().debug("PasteViewController will be reset");
        rebuildItemGrid();
        focusItemList();
    });
    connect(model, &WindowViewModel::queryTextChanged, this, [this](const QString &query) {
        MainQueue::async(this, [this, query] {
            logger().debug("PasteViewController query changed: %1", Logger::Private(query));
            // A new query reloads the list in place, so the widget and the keyboard focus are
            // kept. The query itself is not passed along.
            itemListReloadForQuery(m_pasteItemViewController);
        });
    });
    connect(model, &WindowViewModel::focusSearchField, this, [this](const QString &initialText) {
        MainQueue::async(this, [this, initialText] { enterSearch(initialText); });
    });
    auto focusListLater = [this] { MainQueue::async(this, [this] { focusItemList(); }); };
    connect(model, &WindowViewModel::loseSearchFieldFocus, this, focusListLater);
    connect(model, &WindowViewModel::loseTitleFieldFocus, this, focusListLater);
    connect(model, &WindowViewModel::quitSearchMode, this, [this] {
        MainQueue::async(this, [this] {
            m_searchField->clear();
            // Clearing a field that is already empty sends no textChanged, so the query is also
            // reset directly.
            if (m_windowViewModel)
                m_windowViewModel->setQueryText(QString());
            focusItemList();
        });
    });

    // Search mode: the field has the keyboard, or a search text is left.
    auto updateSearchMode = [this] {
        // With the focus gone and the query "ab" the panel stays in search mode; it leaves once
        // the query is empty too.
        if (m_windowViewModel)
            m_windowViewModel->setInSearchMode(m_windowViewModel->searchTextFieldFocused() ||
                                               !m_windowViewModel->queryText().isEmpty());
    };
    updateSearchMode();
    connect(model, &WindowViewModel::searchTextFieldFocusedChanged, this, updateSearchMode);
    connect(model, &WindowViewModel::queryTextChanged, this, updateSearchMode);
}

// A floating, unpinned panel shows the window button without the new pin feature and the pin
// button with it. Pinned without the feature it shows both, and a detached window shows only the
// pin button. The layout is redone so that the field takes up the room of hidden buttons.
void PasteViewController::updateHeaderButtons()
{
    if (!m_windowViewModel)
        return;
    const bool standalone = m_windowViewModel->isStandaloneWindow();
    const bool pinFeature = m_windowViewModel->enableNewPinFeature();
    // A pinned panel always shows the button that releases the pin.
    m_pinButton->setHidden(!standalone && !pinFeature && !m_windowViewModel->isPinned());
    m_windowButton->setHidden(standalone || pinFeature);
    layoutHeader();
}

// Does nothing while the window is hidden; showEvent calls it again when the panel appears.
void PasteViewController::focusItemList()
{
    if (!window()->isVisible() || !m_pasteItemViewController)
        return;
    if (QWidget *responder = itemListFirstResponder(m_pasteItemViewController))
        responder->setFocus(Qt::OtherFocusReason);
}

void PasteViewController::enterSearch(const QString &initialText)
{
    if (!m_windowViewModel)
        return;
    // Set before the focus moves, so the field already has the start text when focus arrives.
    m_searchField->initialText = initialText;
    if (window()->isVisible())
        m_searchField->setFocus(Qt::OtherFocusReason);
    // Puts the cursor at the end without selecting, so further typing adds to the text.
    m_searchField->end(false);
    // Reported here as well, because a hidden window skips the setFocus call above.
    m_windowViewModel->setSearchTextFieldFocused(true);
    // The field holds the typed start, or, with an empty start, the text it had; the search follows the field.
    m_windowViewModel->setQueryText(initialText.isEmpty() ? m_searchField->text() : initialText);
}

// Only sends the request. The icon and the buttons change when the model reports isPinnedChanged.
void PasteViewController::onPin()
{
    Q_EMIT m_windowViewModel->toggleAlwaysOnTop();
}

void PasteViewController::onSearchText()
{
    if (m_windowViewModel)
        m_windowViewModel->setQueryText(m_searchField->text());
}

void PasteViewController::onStandaloneWindow()
{
    Q_EMIT m_windowViewModel->showWindow(WindowViewModel::WindowType::standaloneWindow());
}

// The menu is deleted after use, so makeStatusMenu must hand over a new one on each call. It may
// be unset or return null, and then nothing is shown.
void PasteViewController::onPreferencesButtonClicked()
{
    if (!m_windowViewModel->makeStatusMenu) {
        logger().debug("PasteViewController has no status menu to show");
        return;
    }
    QMenu *menu = m_windowViewModel->makeStatusMenu();
    if (!menu)
        return;
    // Opens at the button's lower left corner and blocks in its own event loop until the menu
    // closes, so the deletion below comes after the choice.
    menu->exec(m_preferencesButton->mapToGlobal(QPoint(0, m_preferencesButton->height())));
    menu->deleteLater();
}

// Unlike enterSearch, this sets neither a start text nor the query, so a search in progress
// carries on.
void PasteViewController::performFindPanelAction()
{
    if (window()->isVisible())
        m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_windowViewModel->setSearchTextFieldFocused(true);
}

void PasteViewController::onToggleStatusBar()
{
    m_windowViewModel->setHideStatusBar(!m_windowViewModel->hideStatusBar());
}

void PasteViewController::onResetState()
{
    m_windowViewModel->resetToDefaultState();
}

// This and the list commands below only emit a request; the shell keeps no selection of its own. A
// resulting change of list returns through selectedListChanged, which rebuilds the item list.
void PasteViewController::onSelectFirstList()
{
    Q_EMIT m_windowViewModel->selectList(WindowViewModel::SelectionTarget::first);
}

void PasteViewController::onSelectLastList()
{
    Q_EMIT m_windowViewModel->selectList(WindowViewModel::SelectionTarget::last);
}

void PasteViewController::onSelectPreviousList()
{
    Q_EMIT m_windowViewModel->selectList(WindowViewModel::SelectionTarget::previous);
}

void PasteViewController::onSelectNextList()
{
    Q_EMIT m_windowViewModel->selectList(WindowViewModel::SelectionTarget::next);
}

void PasteViewController::onQuickSelectList()
{
    Q_EMIT m_windowViewModel->quickSelectList();
}

void PasteViewController::onScrollToTop()
{
    Q_EMIT m_windowViewModel->scrollList(WindowViewModel::ScrollDirection::top);
}

void PasteViewController::onScrollToBottom()
{
    Q_EMIT m_windowViewModel->scrollList(WindowViewModel::ScrollDirection::bottom);
}

// Needs a live model, which eventFilter checks before calling. The result goes back to Qt as the
// filter's answer: true swallows the key, false lets the field handle it too.
bool PasteViewController::handleSearchFieldCommand(SearchFieldCommand command)
{
    WindowViewModel *model = m_windowViewModel;
    switch (command) {
    case SearchFieldCommand::insertNewline:
        Q_EMIT model->hitEnterButton();
        return true;
    case SearchFieldCommand::insertTab:
        Q_EMIT model->loseSearchFieldFocus();
        // An existing selection is kept; the first item is chosen only when nothing is selected.
        if (!model->hasSelectedItems())
            Q_EMIT model->selectItem(WindowViewModel::SelectionTarget::first);
        // Returning false lets Qt's own Tab handling move the focus along the order set in
        // updateTabOrder.
        return false;
    case SearchFieldCommand::moveDown:
        // Focus is given up before the selection moves, so the item list is the one to get the
        // keys that follow.
        Q_EMIT model->loseSearchFieldFocus();
        Q_EMIT model->selectItem(WindowViewModel::SelectionTarget::next);
        return true;
    case SearchFieldCommand::moveUp:
        Q_EMIT model->loseSearchFieldFocus();
        Q_EMIT model->selectItem(WindowViewModel::SelectionTarget::previous);
        return true;
    }
    return false;
}

bool PasteViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyPress && m_windowViewModel) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter carries the keypad modifier, as do arrow keys on macOS; masking it lets
        // them count as plain keys. Shift+Return still has a modifier and goes to the field
        // unchanged.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                return handleSearchFieldCommand(SearchFieldCommand::insertNewline);
            case Qt::Key_Tab:
                return handleSearchFieldCommand(SearchFieldCommand::insertTab);
            case Qt::Key_Down:
                return handleSearchFieldCommand(SearchFieldCommand::moveDown);
            case Qt::Key_Up:
                return handleSearchFieldCommand(SearchFieldCommand::moveUp);
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PasteViewController::searchFieldDidGainFocus()
{
    if (m_windowViewModel)
        m_windowViewModel->setSearchTextFieldFocused(true);
}

// Ends search mode only if the query is empty, through updateSearchMode in bindViewModel.
void PasteViewController::searchFieldDidLoseFocus()
{
    if (m_windowViewModel)
        m_windowViewModel->setSearchTextFieldFocused(false);
}
