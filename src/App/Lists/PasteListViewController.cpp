/*
 * Data flows in two directions here: fetched lists come from the results controller through
 * controllerDidChangeContent into the tab model, and a chosen tab goes out through
 * collectionViewDidSelectItem into the view model's selected list. Commands from the menus check
 * their input, change the context and save; the tabs then follow the results controller and are
 * not edited directly. Menu commands and selection repairs are queued on the main queue, so code
 * that runs later looks rows up again or repeats its checks. The view, the model and the results
 * controller must exist before the view model's signals are bound.
 */
#include "App/Lists/PasteListViewController.h"

#include "App/Lists/ListAlert.h"
#include "App/Lists/PasteListCell.h"
#include "App/Lists/PasteListCellDelegate.h"
#include "App/Lists/PasteListModel.h"
#include "App/Panel/PanelSlots.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteListStyle.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include "Platform/Platform.h"
#include "Platform/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteListView"));
    return log;
}

// Texts with the list's name in them; the name goes in as it is, whatever characters it holds.
QString withName(QString format, const QString &name)
{
    // The format is taken by value, so replace changes only a copy. The inserted name is not
    // searched again: a list called "%@" appears as "%@" and is not expanded a second time.
    return format.replace(QStringLiteral("%@"), name);
}

using ScrollPosition = NonFirstResponderCollectionView::ScrollPosition;
} // namespace

// The view model must not be null, since bindWindowViewModel connects to it directly. The shared
// persistence controller is touched only when no context is given, so a caller with its own
// context does not bring it in.
PasteListViewController::PasteListViewController(WindowViewModel *windowViewModel, ManagedObjectContext *context,
                                                 QWidget *parent)
    : QWidget(parent), m_windowViewModel(windowViewModel),
      m_context(context ? context : PersistenceController::shared().viewContext())
{
    Q_ASSERT(windowViewModel);
    setObjectName(QStringLiteral("listsBar"));
    setFixedHeight(listsBarHeight);
    logger().info("PasteListViewController view did load");

    m_model = new PasteListModel(m_context, this);
    m_collectionView = new NonFirstResponderCollectionView(this);
    m_collectionView->setObjectName(QStringLiteral("PasteListCollectionView"));
    m_collectionView->setAccessibleName(QStringLiteral("PasteListCollectionView"));
    m_collectionView->setItemDelegate(new PasteListCellDelegate(m_collectionView));
    m_collectionView->setSpacing(0);
    m_collectionView->setModel(m_model);
    m_collectionView->setFixedHeight(PasteListCellDelegate::tabHeight + 2);
    connect(m_collectionView, &NonFirstResponderCollectionView::didSelectItem, this,
            &PasteListViewController::collectionViewDidSelectItem);
    connect(m_collectionView, &NonFirstResponderCollectionView::contextMenuRequestedForRow, this,
            &PasteListViewController::showTabMenu);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addListButton"));
    m_addButton->setAutoRaise(true);
    m_addButton->setFocusPolicy(Qt::TabFocus);
    m_addButton->setIcon(QIcon(QStringLiteral(":/icons/AddListButton.svg")));
    m_addButton->setIconSize(QSize(16, 16));
    m_addButton->setFixedSize(28, 28);
    connect(m_addButton, &QToolButton::clicked, this, &PasteListViewController::onAddNewList);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(6);
    layout->addWidget(m_collectionView, 1, Qt::AlignVCenter);
    layout->addWidget(m_addButton, 0, Qt::AlignVCenter);

    // The model and the view have to exist by now, because controllerDidChangeContent uses both as
    // soon as a fetch reports its lists.
    fetchedResultsController();
    setUpDragAndDrop();
    // Queued, so it runs after the constructor has finished. selectSelectedList leaves a tab alone
    // that was selected in the meantime.
    MainQueue::async(this, [this] { selectSelectedList(); });
    bindWindowViewModel();
}

PasteListViewController::~PasteListViewController()
{
    logger().debug("PasteListViewController deinit");
}

// The result is never null. A failed first fetch is logged and the controller is kept without
// lists, which lets the handler for the ready signal in bindWindowViewModel try again on the same
// object.
FetchedResultsController *PasteListViewController::fetchedResultsController()
{
    if (!m_fetchedResultsController) {
        m_fetchedResultsController =
            std::make_unique<FetchedResultsController>(PasteList::listFetchRequest(), m_context);
        // Connected before the first fetch, so that a change reported by that very fetch already
        // reaches the tabs.
        connect(m_fetchedResultsController.get(), &FetchedResultsController::didChangeContent, this,
                &PasteListViewController::controllerDidChangeContent);
        try {
            m_fetchedResultsController->performFetch();
        } catch (const StoreError &error) {
            logger().error("Fetching the lists failed: %1", error.message());
        }
    }
    return m_fetchedResultsController.get();
}

PasteList *PasteListViewController::pasteList(int row) const
{
    return m_model->pasteList(row);
}

QStringList PasteListViewController::tabNames() const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->data(m_model->index(row), Qt::DisplayRole).toString();
    return names;
}

void PasteListViewController::bindWindowViewModel()
{
    logger().info("PasteListViewController bind view model");
    WindowViewModel *model = m_windowViewModel;
    // Each target maps to one selection method; the empty target leaves the selection as it is.
    connect(model, &WindowViewModel::selectList, this, [this](WindowViewModel::SelectionTarget target) {
        switch (target) {
        case WindowViewModel::SelectionTarget::first:
            selectFirstList();
            return;
        case WindowViewModel::SelectionTarget::last:
            selectLastList();
            return;
        case WindowViewModel::SelectionTarget::previous:
            selectPreviousList();
            return;
        case WindowViewModel::SelectionTarget::next:
            selectNextList();
            return;
        case WindowViewModel::SelectionTarget::empty:
            return;
        }
    });
    connect(model, &WindowViewModel::quickSelectList, this, &PasteListViewController::showQuickSelectMenu);
    connect(model, &WindowViewModel::onSelectPasteList, this, &PasteListViewController::selectPasteList);
    // The lists cannot be read before the store has loaded; the bar reads them once it has.
    connect(model, &WindowViewModel::coreDataIsReadyChanged, this, [this](bool ready) {
        // A new fetch is made only when the store is ready and the earlier one brought nothing.
        // Lists that are already fetched are left alone, so a repeated ready signal does not
        // rebuild the tabs.
        if (!ready || !m_fetchedResultsController || m_fetchedResultsController->count() > 0)
            return;
        try {
            m_fetchedResultsController->performFetch();
        } catch (const StoreError &error) {
            logger().error("Fetching the lists failed: %1", error.message());
        }
    });
}

// Works in two steps: first the tabs take the new snapshot with selection reports held back, then
// the selected tab is brought back in line with the view model's selected list. The second step is
// queued, so that the selection does not change while the results controller is still reporting.
void PasteListViewController::controllerDidChangeContent(const FetchedResultsSnapshot &snapshot)
{
    logger().debug("Paste list controller did change content");
    PasteList *selected = m_windowViewModel ? m_windowViewModel->selectedList() : nullptr;
    // Without this block, the selection moves that the view makes while rows come and go would
    // reach collectionViewDidSelectItem and change the panel's list without the user choosing
    // anything.
    m_collectionView->withoutSelectionReports([&] {
        m_model->setObjectIDs(snapshot.itemIdentifiers.toList(), snapshot.reloadedItemIdentifiers.toList());
        // A reloaded list keeps its id but may have a new name, so its tab can need another width;
        // the layout is done at once.
        if (!snapshot.reloadedItemIdentifiers.isEmpty())
            m_collectionView->doItemsLayout();
        // When the selected tab went away the view moves the selection to a neighbour; that tab was not chosen.
        const int tab = selectedTab();
        // Compares ids, not positions. If the tabs are A, B, C with C selected and C is deleted,
        // the view may move to B; B's id differs from that of C, so the selection is cleared. A
        // list that only moved to another position keeps its selection.
        if (tab >= 0 && (!selected || m_model->objectIDs().value(tab) != selected->objectID()))
            m_collectionView->deselectAll();
    });
    if (!selected)
        return;
    const ObjectID id = selected->objectID();
    // Both tests are needed: a list can be marked deleted while its tab is still in the snapshot,
    // or be missing from the snapshot without the mark.
    if (selected->isDeleted() || m_model->row(id) < 0) {
        // The selected list is gone (deleted here, elsewhere or by sync): the panel goes back to the All list
        // rather than querying a list that no longer exists.
        if (m_model->rowCount() == 0)
            return;
        MainQueue::async(this, [this] {
            m_collectionView->deselectAll();
            m_collectionView->selectItemManually(0, ScrollPosition::centeredHorizontally, true);
        });
        return;
    }
    // A tab that is still selected here belongs to the selected list, since the block above
    // cleared any other.
    if (selectedTab() >= 0)
        return;
    // Captures the id and looks the row up when the block runs, because the tabs may have changed
    // again by then. The check of selectedTab keeps a tab chosen in between.
    MainQueue::async(this, [this, id] {
        const int row = m_model->row(id);
        if (row >= 0 && selectedTab() < 0)
            m_collectionView->selectItemManually(row, ScrollPosition::none, true);
    });
}

// A row without a list leaves the view model's selection untouched.
void PasteListViewController::collectionViewDidSelectItem(int row)
{
    PasteList *list = pasteList(row);
    if (list && m_windowViewModel)
        m_windowViewModel->setSelectedList(list);
}

// Brings the bar in line with a list the view model had already selected, as when a new bar opens.
// It does nothing when a tab is selected, so it cannot override a choice, and nothing when the
// list has no tab yet.
void PasteListViewController::selectSelectedList()
{
    PasteList *selected = m_windowViewModel ? m_windowViewModel->selectedList() : nullptr;
    if (!selected || selectedTab() >= 0)
        return;
    logger().info("PasteListViewController select the selected list");
    const int row = m_model->row(selected->objectID());
    if (row >= 0)
        m_collectionView->selectItemManually(row, ScrollPosition::none, false);
}

void PasteListViewController::selectFirstList()
{
    m_collectionView->deselectAll();
    m_collectionView->selectItemManually(0, ScrollPosition::centeredHorizontally, true);
}

void PasteListViewController::selectLastList()
{
    m_collectionView->deselectAll();
    // Rows count from 0, so with five tabs the last one is row 4.
    m_collectionView->selectItemManually(m_model->rowCount() - 1, ScrollPosition::centeredHorizontally, true);
}

// Steps one tab to the left and wraps round at the start: with 4 tabs, row 2 goes to 1 and row 0
// goes to 3. With no tab selected there is no starting point and nothing happens.
void PasteListViewController::selectPreviousList()
{
    // Has to be read before deselectAll, as selectedTab asks the view for its present selection.
    const int current = selectedTab();
    if (current < 0)
        return;
    const int count = m_model->rowCount();
    m_collectionView->deselectAll();
    m_collectionView->selectItemManually(current > 0 ? current - 1 : count - 1, ScrollPosition::centeredHorizontally,
                                         true);
}

// The mirror of selectPreviousList, wrapping at the end: with 4 tabs, row 1 goes to 2 and row 3
// goes to 0.
void PasteListViewController::selectNextList()
{
    const int current = selectedTab();
    if (current < 0)
        return;
    const int count = m_model->rowCount();
    m_collectionView->deselectAll();
    m_collectionView->selectItemManually(current == count - 1 ? 0 : current + 1, ScrollPosition::centeredHorizontally,
                                         true);
}

// Runs in each bar bound to the view model when onSelectPasteList is emitted. The list is set
// directly and not derived from the tab, so the view model gets it even when this bar has no tab
// at the index.
void PasteListViewController::selectPasteList(int index, PasteList *list)
{
    if (m_windowViewModel)
        m_windowViewModel->setSelectedList(list);
    m_collectionView->deselectAll();
    m_collectionView->selectItemManually(index, ScrollPosition::centeredHorizontally, true);
}

// Each entry carries the tab position it was built for, and onSelectList turns that position back
// into a list when the entry is chosen. The menu is therefore a snapshot and has to be built anew
// each time it is shown.
QMenu *PasteListViewController::makeQuickSelectMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("quickSelectMenu"));
    for (int tag = 0; tag < m_model->rowCount(); ++tag) {
        PasteList *list = pasteList(tag);
        QAction *entry = menu->addAction(list ? list->name() : QString());
        entry->setData(tag);
        // Queued, so that the selection changes after the menu has closed and its own event
        // handling has returned.
        connect(entry, &QAction::triggered, this,
                [this, tag] { MainQueue::async(this, [this, tag] { onSelectList(tag); }); });
    }
    return menu;
}

void PasteListViewController::showQuickSelectMenu()
{
    // A bar that is not on screen has nowhere to show the menu; the visible bars show it.
    if (!isVisible())
        return;
    logger().debug("PasteListViewController show the quick-select menu");
    QMenu *menu = makeQuickSelectMenu();
    // popup returns at once, so the menu has to dispose of itself. deleteLater waits for the event
    // loop, which leaves the menu alive long enough for the chosen entry to send its triggered
    // signal.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(mapToGlobal(QPoint(m_collectionView->x(), height() / 2)));
}

void PasteListViewController::onSelectList(int tag)
{
    PasteList *list = pasteList(tag);
    if (!list || !m_windowViewModel)
        return;
    // Nothing is selected here directly. The signal comes back to this bar through
    // selectPasteList, as it does to the other bars, so they all take the same path.
    Q_EMIT m_windowViewModel->onSelectPasteList(tag, list);
}

// Uses a PasteListCell as the carrier of the menu's commands: the cell is filled with the list and
// with callbacks into this bar, then asked for its menu. Returns null for a position without a
// list, which showTabMenu checks.
QMenu *PasteListViewController::makeTabMenu(int row, bool optionHeld)
{
    PasteList *list = pasteList(row);
    if (!list)
        return nullptr;
    auto *cell = new PasteListCell(this);
    cell->pasteList = list;
    cell->windowViewModel = m_windowViewModel;
    cell->context = m_context;
    // The callbacks hold the bar weakly, so a command that arrives after the bar is destroyed does
    // nothing.
    QPointer<PasteListViewController> self(this);
    cell->onEditListSelected = [self, list] {
        if (self)
            self->editList(list);
    };
    cell->onDeleteListSelected = [self, list] {
        if (self)
            self->confirmDeleteList(list);
    };
    cell->onImportContentSelected = [self, list] {
        if (self)
            self->importContent(list);
    };
    cell->onDatabaseViewSelected = [self, list] {
        if (self)
            self->openDatabaseView(list);
    };
    const ObjectID id = list->objectID();
    // Takes the id and finds the row on each call, because the tab may have moved between setting
    // the highlight and clearing it.
    cell->setHighlighted = [self, id](bool highlighted) {
        if (self)
            self->m_model->setHighlighted(self->m_model->row(id), highlighted);
    };
    QMenu *menu = cell->makeContextMenu(optionHeld, this);
    // The cell lives as long as the menu that calls it.
    cell->setParent(menu);
    return menu;
}

void PasteListViewController::showTabMenu(int row, const QPoint &globalPosition)
{
    // Asks for the keys held at this moment, not those stored with the last event Qt handled, so
    // Alt counts even if it was pressed while another window had the focus.
    const bool optionHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    QMenu *menu = makeTabMenu(row, optionHeld);
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPosition);
}

QMenu *PasteListViewController::makeAddMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addListMenu"));
    //% "Create Normal List"
    QAction *normal = menu->addAction(qtTrId("create-list.create-normal-list"));
    normal->setObjectName(QStringLiteral("createNormalList"));
    // The dialogs run once the menu has closed and unwound, as the tab menus' commands do.
    connect(normal, &QAction::triggered, this, [this] { MainQueue::async(this, [this] { createNormalList(); }); });
    //% "Create Smart List"
    QAction *smart = menu->addAction(qtTrId("create-list.create-smart-list"));
    smart->setObjectName(QStringLiteral("createSmartList"));
    connect(smart, &QAction::triggered, this, [this] { MainQueue::async(this, [this] { createSmartList(); }); });
    return menu;
}

void PasteListViewController::onAddNewList()
{
    QMenu *menu = makeAddMenu();
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(m_addButton->mapToGlobal(QPoint(0, m_addButton->height())));
}

// Checks in order: the dialog was confirmed, the name is not empty, the name is not taken. Only
// then is the context touched, so each early return leaves the store unchanged.
void PasteListViewController::createNormalList()
{
    //% "Please enter the name of new list"
    const ListAlert::NameResponse response =
        ListAlert::runNameDialog(QStringLiteral("create-list-dialog"), qtTrId("create-list.title"), QString());
    logger().debug("Create new list response code: %1", response.code);
    if (response.code != ListAlert::firstButtonReturn)
        return;
    const QString name = response.text;
    if (name.isEmpty()) {
        showEmptyNameAlert();
        return;
    }
    if (!nameIsFree(name))
        return;
    // If the context runs the block after the bar is gone, the pointer is null and no list is
    // inserted.
    QPointer<PasteListViewController> self(this);
    m_context->perform([self, name] {
        if (self)
            self->insertNormalList(name);
    });
}

// The null list asks for a new smart list; editList passes an existing one to the same window.
void PasteListViewController::createSmartList()
{
    if (m_windowViewModel)
        Q_EMIT m_windowViewModel->showWindow(WindowViewModel::WindowType::editSmartList(nullptr));
}

// Adds no tab itself: the new list reaches the bar through the results controller. All fields are
// set before the save, so the list is stored complete in one go.
void PasteListViewController::insertNormalList(const QString &name)
{
    auto *list = new PasteList(m_context);
    list->setListType(PasteList::normalListType);
    list->setListStyle(qint16(PasteListStyle::richList));
    list->setName(name);
    list->setSortWeight(0);
    list->markModified();
    saveContext();
}

// A failed lookup answers false, like a taken name, so a name that could not be checked is not
// used. Callers just stop on false, since the message or the log entry has already been made here.
bool PasteListViewController::nameIsFree(const QString &name)
{
    try {
        if (!PasteList::fetchList(name, m_context))
            return true;
        showDuplicatedNameAlert(name);
    } catch (const StoreError &error) {
        logger().error("Looking up the list name failed: %1", error.message());
    }
    return false;
}

void PasteListViewController::showEmptyNameAlert()
{
    //% "List name cannot be empty."
    ListAlert::runCriticalAlert(QStringLiteral("empty-name-alert"), qtTrId("create-list.list-name-cannot-be-empty"));
}

void PasteListViewController::showDuplicatedNameAlert(const QString &name)
{
    //% "The list of \"%@\" already exists"
    ListAlert::runCriticalAlert(QStringLiteral("duplicated-name-alert"),
                                withName(qtTrId("create-list.duplicated-name-%@"), name));
}

// Only normal lists are renamed in the dialog. Every other type, the All list included, goes to
// the smart list window.
void PasteListViewController::editList(PasteList *list)
{
    if (!list || list->isDeleted())
        return;
    if (list->listType() != PasteList::normalListType) {
        if (m_windowViewModel)
            Q_EMIT m_windowViewModel->showWindow(WindowViewModel::WindowType::editSmartList(list));
        return;
    }
    const QString current = list->name();
    //% "Please enter the new name"
    const ListAlert::NameResponse response =
        ListAlert::runNameDialog(QStringLiteral("rename-list-dialog"), qtTrId("create-list.new-name"), current);
    logger().debug("Edit list response code: %1", response.code);
    if (response.code != ListAlert::firstButtonReturn)
        return;
    const QString name = response.text;
    // Keeping the name is no change, and the list does not count as its own duplicate.
    if (name == current)
        return;
    if (!nameIsFree(name))
        return;
    QPointer<PasteListViewController> self(this);
    // The dialog may have been open for a while, so renameList checks again that the list is not
    // deleted before it writes.
    m_context->perform([self, list, name] {
        if (self)
            self->renameList(list, name);
    });
}

void PasteListViewController::renameList(PasteList *list, const QString &name)
{
    if (!list || list->isDeleted())
        return;
    list->setName(name);
    list->markModified();
    saveContext();
}

void PasteListViewController::confirmDeleteList(PasteList *list)
{
    if (!list || list->isDeleted())
        return;
    //% "Would you like to delete the list of \"%@\"?"
    const QString message = withName(qtTrId("create-list.delete-list-confirm-%@"), list->name());
    //% "The list can not be recovered if you continue to delete."
    const QString warning = qtTrId("create-list.delete-list-warning-description");
    // Any answer but the first button keeps the list. deleteList repeats the deleted check,
    // because the list may have gone while the question was on screen.
    if (ListAlert::runDeleteConfirmation(message, warning) != ListAlert::firstButtonReturn)
        return;
    deleteList(list);
}

// An All list is deleted only if canDeleteAllList agrees; otherwise the call is logged and changes
// nothing. When the deleted list was the selected one, controllerDidChangeContent moves the panel
// to the first tab.
void PasteListViewController::deleteList(PasteList *list)
{
    if (!list || list->isDeleted())
        return;
    if (list->listType() == PasteList::allListType && !PasteListCell::canDeleteAllList(m_context)) {
        logger().info("The only All list is kept");
        return;
    }
    m_context->deleteObject(list);
    saveContext();
}

void PasteListViewController::openDatabaseView(PasteList *list)
{
    if (m_windowViewModel)
        Q_EMIT m_windowViewModel->onOpenDatabaseView(list);
}

void PasteListViewController::importContent(PasteList *list)
{
    if (!list || list->isDeleted())
        return;
    // One import panel per bar: opening a second closes the first. The member is a QPointer, so it
    // becomes null by itself once a closed panel is deleted.
    if (m_importPanel)
        m_importPanel->close();
    // Its own window: the panel is ordered out while the user looks for the file.
    auto *panel = new QFileDialog;
    panel->setObjectName(QStringLiteral("import-panel"));
    // The panel has no parent to delete it, so closing it must.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setDirectory(QDir::homePath());
    //% "Import into \"%@\""
    panel->setWindowTitle(withName(qtTrId("import.panel-title-%@"), list->name()));
    m_importPanel = panel;
    // The id is kept instead of the pointer, since the list can be deleted while the panel is
    // open; the import then has listGone to report.
    const ObjectID listID = list->objectID();
    connect(panel, &QFileDialog::fileSelected, this, [this, listID](const QString &path) {
        if (!path.isEmpty())
            importTextFile(path, listID);
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void PasteListViewController::importTextFile(const QString &path, const ObjectID &listID)
{
    // Read when the file is chosen, before the import begins, so a later switch to another program
    // does not change it. The id is empty when no program is in front.
    const std::optional<RunningApplication> front = Platform::shared().workspace().frontmostApplication();
    const QString bundleID = front ? front->bundleIdentifier : QString();
    const QString fileName = QFileInfo(path).fileName();
    // The callback speaks up only on failure.
    TextFileImport::importFile(*m_context->persistenceController(), path, listID, bundleID, this,
                               [this, fileName](const TextFileImport::Result &result) {
                                   if (result.failure)
                                       showImportFailure(fileName, result);
                               });
}

// The result must hold a failure, as it is dereferenced without a check. The four reasons about
// the file name it; the two about the list and the save do not. A detail, if there is one, follows
// the reason after a space.
void PasteListViewController::showImportFailure(const QString &fileName, const TextFileImport::Result &result)
{
    using Failure = TextFileImport::Failure;
    QString reason;
    switch (*result.failure) {
    case Failure::unreadable:
        //% "\"%@\" could not be read."
        reason = withName(qtTrId("import.unreadable-%@"), fileName);
        break;
    case Failure::tooLarge:
        //% "\"%@\" is larger than 16 MiB."
        reason = withName(qtTrId("import.too-large-%@"), fileName);
        break;
    case Failure::notUTF8:
        //% "\"%@\" is not a UTF-8 text file."
        reason = withName(qtTrId("import.not-utf8-%@"), fileName);
        break;
    case Failure::noLines:
        //% "\"%@\" holds no lines of text."
        reason = withName(qtTrId("import.no-lines-%@"), fileName);
        break;
    case Failure::listGone:
        //% "The list was deleted before the import."
        reason = qtTrId("import.list-gone");
        break;
    case Failure::saveFailed:
        //% "The items could not be saved."
        reason = qtTrId("import.save-failed");
        break;
    }
    if (!result.detail.isEmpty())
        reason += QLatin1Char(' ') + result.detail;
    // Not modal: the import ends while the user may be doing something else.
    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("import-failed"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    alert->setIcon(QMessageBox::Critical);
    alert->setWindowTitle(QApplication::applicationDisplayName());
    //% "Nothing Was Imported"
    alert->setText(qtTrId("import.failed"));
    alert->setInformativeText(reason);
    alert->show();
}

// Errors from the store end here and do not reach the callers, which have nothing left to do after
// saving.
void PasteListViewController::saveContext()
{
    try {
        m_context->save();
    } catch (const StoreError &error) {
        saveFailed(error.message(), false);
    }
}

void PasteListViewController::saveFailed(const QString &message, bool alertLater)
{
    logger().error("Saving the lists failed: %1", message);
    // The change stays in the context and goes with its next save; the tabs show it meanwhile.
    try {
        // Fetched before the alert, so the tabs are already up to date while the message is on
        // screen. A second error is dropped, because the failed save is the one the user has to
        // hear about.
        fetchedResultsController()->performFetch();
    } catch (const StoreError &) {
    }
    // Holds its own copy of the message: when the alert is queued, the caller's string may be gone
    // by the time it runs.
    auto alert = [message] {
        //% "The lists could not be saved: %@"
        ListAlert::runCriticalAlert(QStringLiteral("list-save-error"),
                                    withName(qtTrId("create-list.save-failed-%@"), message));
    };
    if (alertLater)
        MainQueue::async(this, alert);
    else
        alert();
}
