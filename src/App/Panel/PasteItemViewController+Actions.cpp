// The item commands of the item list: the context menu, the window's item keys, opening and revealing items, and
// moving them between lists.
#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/Settings.h"
#include "App/Panel/MainWindowController.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/ShareMenu.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/StoreError.h"
#include "UtilityKit/AppInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemView"));
    return logger;
}

// A link that may start a program rather than show a page or write a mail.
bool isRiskyLink(const QUrl &url)
{
    // Three schemes are let through and whatever else is asked about, including a URL without a
    // scheme, for which scheme() is empty. "https" opens directly, while "ftp" or "file" brings up
    // the question.
    const QString scheme = url.scheme().toLower();
    return scheme != u"http" && scheme != u"https" && scheme != u"mailto";
}

// A file that runs when it is opened.
bool isRiskyFile(const QString &path)
{
    const QFileInfo info(path);
    // The suffix is tested apart from the execute permission, since a desktop entry can start a
    // program without having it; "Notes.DESKTOP" counts too. isFile() keeps directories out,
    // because their execute permission only means that they can be entered.
    return info.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0 || (info.isFile() && info.isExecutable());
}

// Asks before the address is opened, without blocking the panel; opens it on Open.
void confirmOpening(const QUrl &url, QWidget *parent)
{
    // The box belongs to the whole window rather than to the item list. Without a parent it stands
    // alone, and WA_DeleteOnClose is what frees it.
    auto *alert = new QMessageBox(parent ? parent->window() : nullptr);
    alert->setObjectName(QStringLiteral("confirm-open"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::NonModal);
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    alert->setIcon(QMessageBox::Warning);
    const QString name = url.isLocalFile() ? url.toLocalFile() : url.toString();
    //% "Open “%1”?"
    alert->setText(qtTrId("menu.confirm-open-%@").arg(name));
    if (url.isLocalFile()) {
        //% "This file is a program or a desktop entry: opening it runs it."
        alert->setInformativeText(qtTrId("menu.confirm-open-file"));
    } else {
        //% "This link is no web or e-mail address: opening it may start a program."
        alert->setInformativeText(qtTrId("menu.confirm-open-link"));
    }
    //% "Open"
    QPushButton *open = alert->addButton(qtTrId("common.open"), QMessageBox::AcceptRole);
    //% "Cancel"
    QPushButton *cancel = alert->addButton(qtTrId("common.cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so pressing Return or Escape out of habit
    // opens nothing.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // The address is captured by value because the box does not block: this function has long
    // returned when a button is clicked.
    QObject::connect(alert, &QMessageBox::buttonClicked, alert, [url, open](QAbstractButton *button) {
        if (button == open)
            Platform::shared().workspace().openURL(url);
    });
    alert->show();
    alert->raise();
    alert->activateWindow();
}

// Turns a failed lookup into "no file", so that callers treat an item whose file cannot be
// resolved like an item without one. The reason goes to the debug log only.
std::optional<QUrl> resolvedFile(const PasteItem *item)
{
    try {
        return resolveFileURL(item);
    } catch (const FileBookmarkError &error) {
        log().debug(u"The item's file cannot be resolved: %1", QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// Virtual key codes of the window's item keys, by position.
constexpr int cKeyCode = 8;
constexpr int vKeyCode = 9;
constexpr int eKeyCode = 14;
constexpr int tKeyCode = 17;
constexpr int oKeyCode = 31;

// Works down through the submenus. A row whose command cannot be performed is dropped together
// with its submenu, while a row without a command is kept, although canPerform() answers false for
// none. A parent row stays even if its submenu ends up empty. Each row is taken by value, so
// replacing its submenu leaves the caller's list as it was.
QList<MenuRow> performableRows(const QList<MenuRow> &rows)
{
    QList<MenuRow> kept;
    for (MenuRow row : rows) {
        if (row.command != ItemCommand::none && !PasteItemViewController::canPerform(row.command))
            continue;
        row.submenu = performableRows(row.submenu);
        kept.append(row);
    }
    return kept;
}

// The menu's titles for the debug log: "Copy | Copy As [Plain Text, -, ...] | -"; no item content is in them.
QString describeRows(const QList<MenuRow> &rows)
{
    QStringList parts;
    for (const MenuRow &row : rows) {
        QString part = row.kind == MenuRow::Kind::separator ? u"-"_qs : row.title;
        if (row.checked)
            part += u" (checked)"_qs;
        // One level of submenu is written out; an entry's own submenu would not appear in the log.
        if (!row.submenu.isEmpty()) {
            QStringList entries;
            for (const MenuRow &entry : row.submenu)
                entries.append(entry.kind == MenuRow::Kind::separator
                                   ? u"-"_qs
                                   : entry.title + (entry.checked ? u" (checked)"_qs : QString()));
            part += u" ["_qs + entries.join(u", "_qs) + u"]"_qs;
        }
        parts.append(part);
    }
    return parts.join(u" | "_qs);
}

} // namespace

// Tells whether a command is offered at all, whatever is selected; the selection is judged
// separately by validateMenuItem(). The context menu, the item keys and onEditItem() ask here
// first, so a case that returns false takes a command out of the menu and off the keys at once.
bool PasteItemViewController::canPerform(ItemCommand command)
{
    switch (command) {
    case ItemCommand::none:
        return false;
    default:
        return true;
    }
}

// Creates the controller on first use and keeps m_normalListObjectIDs up to date from then on.
// Without a context it returns null and creates nothing, so a later call can still succeed.
FetchedResultsController *PasteItemViewController::normalListFetchedResultsController()
{
    if (!m_normalListFetchedResultsController && context) {
        m_normalListFetchedResultsController =
            std::make_unique<FetchedResultsController>(PasteList::createNormalListFetchRequest(), context);
        // Only the lists' own record: the item list is not touched by their changes.
        connect(m_normalListFetchedResultsController.get(), &FetchedResultsController::didChangeContent, this,
                [this](const FetchedResultsSnapshot &snapshot) {
                    m_normalListObjectIDs = snapshot.itemIdentifiers.toList();
                });
        try {
            m_normalListFetchedResultsController->performFetch();
        } catch (const StoreError &error) {
            log().error(u"Fetch normal lists error: %1", error.localizedDescription());
        }
        // The first result is copied here directly, so the IDs do not depend on a change signal
        // for the initial fetch. After a failed fetch the controller is kept, and later calls
        // return it without fetching again.
        m_normalListObjectIDs = m_normalListFetchedResultsController->fetchedObjectIDs().toList();
    }
    return m_normalListFetchedResultsController.get();
}

// Looks up the lists in the order of the fetched IDs and leaves out an ID for which the context
// gives no list. The result is empty until normalListFetchedResultsController() has run. Positions
// matter: menuInput() takes the names and the checked position from this order, and onAddToList()
// uses its tag as an index into it, so both have to go through this method.
QList<PasteList *> PasteItemViewController::normalListObjects() const
{
    QList<PasteList *> lists;
    if (!context)
        return lists;
    for (const ObjectID &id : m_normalListObjectIDs) {
        if (auto *list = dynamic_cast<PasteList *>(context->object(id)))
            lists.append(list);
    }
    return lists;
}

// Collects the facts from which contextMenuRows() decides the menu. The count covers the whole
// selection, while the type flags, the plain text and the titles describe the one item at the
// given row. If that item cannot be found, the input is returned early with those fields at their
// defaults.
MenuInput PasteItemViewController::menuInput(int row, Qt::KeyboardModifiers modifiers) const
{
    MenuInput input;
    input.selectedCount = int(m_collectionView->selectedRows().size());
    input.pasteTextOption = int(sharedDefaults().integerForKey(SettingsKey::pasteTextOption));
    input.optionHeld = modifiers & Qt::AltModifier;

    // The detached window is this program in front: a paste would go nowhere else.
    const bool detached =
        qobject_cast<MainWindowController *>(window()) || (windowViewModel && windowViewModel->isStandaloneWindow());
    if (!detached) {
        const std::optional<RunningApplication> front = Platform::shared().workspace().frontmostApplication();
        // Two tests are needed because the front program may report no bundle identifier. An empty
        // one is not compared, and the process ID then still shows whether it is this program.
        const bool isSelf = front && ((!front->bundleIdentifier.isEmpty() &&
                                       front->bundleIdentifier == QLatin1String(AppInfo::bundleIdentifier)) ||
                                      front->processIdentifier == QCoreApplication::applicationPid());
        // The target name is set only if another program is in front and the setting asks for
        // pasting into it; otherwise the field keeps its default.
        if (front && !isSelf && sharedDefaults().boolForKey(SettingsKey::pasteToActiveApp)) {
            //% "Unkown"
            input.pasteTargetName = front->localizedName.isEmpty() ? qtTrId("paste-item.unkown") : front->localizedName;
        }
    }

    const QList<PasteList *> lists = normalListObjects();
    for (PasteList *list : lists)
        input.normalListNames.append(list->name());

    PasteItem *item = pasteItem(m_model->objectID(row));
    if (!item)
        return input;
    input.isURL = item->isBaseTypeConformURL();
    input.isImage = item->isBaseTypeConformToImage();
    input.isText = item->isBaseTypeConformToText();
    const QString plainText = item->getPlainText();
    if (!plainText.isNull())
        input.plainText = plainText;
    // The position counts from 0, so an item in the third list gives 2. An item whose list is not
    // among the normal lists gives -1, and an item without a list leaves the default.
    if (PasteList *own = item->list())
        input.checkedList = int(lists.indexOf(own));
    // At most one of the two open titles is set: the second is asked for only when the first gave
    // nothing.
    input.openWithTitle = openWithMenuTitle(item);
    if (!input.openWithTitle)
        input.openFileWithTitle = openFileWithMenuTitle(item);
    input.editTitleTitle = editTitleMenuTitle(item);
    return input;
}

// Builds the menu for one row and shows it with popup(), which returns at once, so the chosen
// command arrives later through the callback. Null is returned when there is no model or the row
// lies outside it: with 5 rows, -1 and 5 are both refused.
QMenu *PasteItemViewController::showContextMenu(int row, const QPoint &globalPos, Qt::KeyboardModifiers modifiers)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return nullptr;
    // Has to come before menuInput(), which reads the list IDs that this call fetches on first
    // use. Without it the first menu would offer no lists.
    normalListFetchedResultsController();
    const QList<MenuRow> rows = performableRows(contextMenuRows(menuInput(row, modifiers)));
    // The callback runs after this method has returned; if the controller is gone by then, the
    // command is dropped.
    QPointer<PasteItemViewController> self(this);
    // The services are asked once, for the items of this menu; a chosen entry runs on exactly those.
    const QList<SharingItem> items = sharingItems();
    QMenu *menu = makeItemMenu(
        rows, this,
        [self](ItemCommand command, int tag) {
            if (self)
                self->performItemCommand(command, tag);
        },
        [items](QMenu *share) { ShareMenu::fill(share, items); });
    log().debug(u"Show context menu for row %1, %2 selected: %3", row, m_collectionView->selectedRows().size(),
                describeRows(rows));
    menu->popup(globalPos);
    return menu;
}

// Gives at most one entry for each selected item, in the order of the selection. The item's URL is
// preferred, then its file, and its pasteboard data is used only when it has neither.
QList<SharingItem> PasteItemViewController::sharingItems() const
{
    QList<SharingItem> items;
    const QList<PasteItem *> selected = selectedPasteItems();
    for (PasteItem *item : selected) {
        const QUrl url = item->getURL();
        if (!url.isEmpty()) {
            items.append(url);
            continue;
        }
        try {
            if (const std::optional<QUrl> file = resolveFileURL(item)) {
                items.append(*file);
                continue;
            }
        } catch (const FileBookmarkError &) {
            // A file that cannot be found is not offered; the others still are.
            continue;
        }
        // An item that is not merely a file URL is shared as that single pasteboard item; if there
        // is none, everything the item holds is put into one.
        if (const std::optional<PasteboardItem> first = firstNonFileURLPasteboardItem(item))
            items.append(*first);
        else
            items.append(pasteboardItemWithAllData(item));
    }
    return items;
}

// Describes the selection for validateMenuItem(). The two counts have different sources, the
// view's selected rows and the items obtained for them. The type flag and the titles are filled in
// only for exactly one item; with none, or with two or more, they keep their defaults.
SelectionState PasteItemViewController::selectionState() const
{
    SelectionState state;
    state.selectedCount = int(m_collectionView->selectedRows().size());
    const QList<PasteItem *> items = selectedPasteItems();
    state.selectedItemCount = int(items.size());
    if (items.size() == 1) {
        const PasteItem *item = items.first();
        state.isImage = item->isBaseTypeConformToImage();
        state.openFileWithTitle = openFileWithMenuTitle(item);
        if (!state.openFileWithTitle)
            state.openWithTitle = openWithMenuTitle(item);
        state.editTitleTitle = editTitleMenuTitle(item);
    }
    return state;
}

// True means that the key press is used up, which also holds when the command is disabled for the
// current selection and nothing is done. False leaves the press to the caller: the modifiers do
// not fit, the key is not an item key, or the command is not offered.
bool PasteItemViewController::handleItemCommandKey(const QKeyEvent *event)
{
    const FirstResponderCollectionView::KeyPress key = FirstResponderCollectionView::keyPress(event);
    // After masking, the modifiers must equal command exactly. A further modifier inside the mask
    // makes this no item key, while bits outside the mask are ignored.
    if ((key.modifierFlags & ModifierFlags::shortcutMask) != ModifierFlags::command)
        return false;
    ItemCommand command = ItemCommand::none;
    switch (key.keyCode) {
    case cKeyCode:
        command = ItemCommand::copy;
        break;
    case vKeyCode:
        command = ItemCommand::paste;
        break;
    case eKeyCode:
        command = ItemCommand::editItem;
        break;
    case tKeyCode:
        command = ItemCommand::editItemTitle;
        break;
    case oKeyCode:
        command = ItemCommand::openItemWithApp;
        break;
    default:
        return false;
    }
    if (!canPerform(command))
        return false;
    // The selection is read at the moment of the key press, so the check matches what the command
    // is about to work on.
    if (validateMenuItem(command, selectionState()).enabled)
        performItemCommand(command);
    return true;
}

// Menu choices and item keys both end up here. Commands that copyPasteRequest() recognises are
// sent on first and never reach the switch. The tag matters to addToList alone, where it is the
// position of the target list; callers of other commands can leave it out.
void PasteItemViewController::performItemCommand(ItemCommand command, int tag)
{
    if (const auto request = copyPasteRequest(command)) {
        sendCopyPasteAction(request->first, request->second);
        return;
    }
    switch (command) {
    case ItemCommand::openItemWithApp:
        onOpenItemWithApp();
        break;
    case ItemCommand::showInFinder:
        onShowInFinder();
        break;
    case ItemCommand::editText:
        onEditText();
        break;
    case ItemCommand::editItem:
        onEditItem();
        break;
    case ItemCommand::editItemTitle:
        beginTitleEditing();
        break;
    case ItemCommand::previewItem:
        showQuickPreview();
        break;
    case ItemCommand::removeFromList:
        removeFromList();
        break;
    case ItemCommand::addToList:
        onAddToList(tag);
        break;
    case ItemCommand::deleteSelectedItems:
        deleteSelectedItems();
        break;
    case ItemCommand::editImage:
        onEditImage();
        break;
    case ItemCommand::saveImage:
        onSaveImage();
        break;
    case ItemCommand::inspectItem:
        onInspect();
        break;
    // A command that is neither a copy or paste request nor one of the cases above is logged and
    // otherwise ignored.
    default:
        log().debug(u"Item command %1 is not available", int(command));
        break;
    }
}

// Works on the first selected item, however many are selected. An empty selection beeps, but only
// when the command comes here directly, since onEditItem() returns before that. Without a window
// view model nothing happens.
void PasteItemViewController::onEditText()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (windowViewModel)
        Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::editText(items.first()));
}

void PasteItemViewController::onInspect()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty())
        return;
    // The shell of this list's window hands the item to the inspector.
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        // The nearest enclosing shell gets the first selected item. If the walk reaches the top
        // without finding one, the command does nothing.
        if (auto *shell = qobject_cast<PasteViewController *>(widget)) {
            shell->showItemInDebug(items.first());
            return;
        }
    }
}

// Picks the editor by the type of the first selected item: an image goes to the image editor,
// anything else to the text editor.
void PasteItemViewController::onEditItem()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty())
        return;
    if (items.first()->isBaseTypeConformToImage()) {
        if (canPerform(ItemCommand::editImage))
            performItemCommand(ItemCommand::editImage);
        // Returning here in either case keeps an image from falling through to the text editor
        // when editing images is not offered.
        return;
    }
    onEditText();
}

// A file goes before a link: once it resolves, the item's URL is not looked at. If there is no
// file or it cannot be resolved, the URL is tried, and an empty or invalid one ends the method
// quietly. On both paths a risky target is handed to confirmOpening(), which opens it later or not
// at all.
void PasteItemViewController::openItem(PasteItem *item)
{
    Workspace &workspace = Platform::shared().workspace();
    if (const std::optional<QUrl> file = resolvedFile(item)) {
        if (isRiskyFile(file->toLocalFile())) {
            // The log names the item by its object ID, so the path or address stays out of it.
            log().info(u"Ask before opening item %1", item->objectID().toString());
            confirmOpening(*file, this);
        } else if (!workspace.openURL(*file))
            log().error(u"Open item %1: no application could be started", item->objectID().toString());
        return;
    }
    const QUrl url = item->getURL();
    if (url.isEmpty() || !url.isValid())
        return;
    if (isRiskyLink(url)) {
        log().info(u"Ask before opening item %1", item->objectID().toString());
        confirmOpening(url, this);
    } else if (!workspace.openURL(url))
        log().error(u"Open item %1: no application could be started", item->objectID().toString());
}

// Each selected item is handled on its own. Because the question does not block, several risky
// items bring up several boxes side by side while the others open at once.
void PasteItemViewController::onOpenItemWithApp()
{
    const QList<PasteItem *> items = selectedPasteItems();
    for (PasteItem *item : items)
        openItem(item);
}

// Gathers the files of the selection and reveals them in a single call. Items without a file that
// can be resolved are skipped, so the list handed over may be shorter than the selection, or
// empty.
void PasteItemViewController::onShowInFinder()
{
    QList<QUrl> urls;
    const QList<PasteItem *> items = selectedPasteItems();
    for (PasteItem *item : items) {
        if (const std::optional<QUrl> file = resolvedFile(item))
            urls.append(*file);
    }
    Platform::shared().workspace().activateFileViewerSelectingURLs(urls);
}

// Saves a change of lists and tells whether that worked. The context must not be null;
// removeFromList() and addItems() check it beforehand.
bool PasteItemViewController::saveListChange()
{
    try {
        context->save();
        return true;
    } catch (const StoreError &error) {
        log().error(u"Save list change error: %1", error.localizedDescription());
        // Without the rollback the unsaved move would stay pending in the context and could go out
        // with a later save, after the user was told that it had failed.
        context->rollback();
        auto *alert = new QMessageBox;
        alert->setObjectName(QStringLiteral("list-change-failed"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowFlag(Qt::WindowStaysOnTopHint);
        alert->setIcon(QMessageBox::Critical);
        //% "The Items Could Not Be Moved"
        alert->setText(qtTrId("menu.list-change-failed"));
        alert->setInformativeText(error.localizedDescription());
        alert->show();
        return false;
    }
}

void PasteItemViewController::removeFromList()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty() || !context)
        return;
    // The items are all changed before the one save, so a failure takes the whole selection back
    // instead of leaving some items moved.
    for (PasteItem *item : items) {
        item->setList(nullptr);
        item->setRemovedFromAll(false);
        item->markModified();
    }
    saveListChange();
}

// The tag counts from 0 in the order of normalListObjects(). With three lists, 0 to 2 choose one
// and 3 is ignored.
void PasteItemViewController::onAddToList(int tag)
{
    const QList<PasteList *> lists = normalListObjects();
    // The lists may have changed while the menu was open.
    if (tag < 0 || tag >= lists.size())
        return;
    // IDs are passed on instead of pointers because addItems() looks each item up again and leaves
    // out those that are gone.
    QList<ObjectID> ids;
    const QList<PasteItem *> items = selectedPasteItems();
    for (PasteItem *item : items)
        ids.append(item->objectID());
    addItems(ids, lists.at(tag));
}

// Returns true only if at least one item was added and the save succeeded. A null context or list,
// no IDs, a deleted list, or no item left to move gives false without a save.
bool PasteItemViewController::addItems(const QList<ObjectID> &ids, PasteList *list)
{
    if (!context || !list || ids.isEmpty())
        return false;
    try {
        // The list as this list's context holds it, and only items that are still there.
        list = list->managedObjectContext() == context ? list : context->existingObject<PasteList>(list->objectID());
        if (!list || list->isDeleted())
            return false;
        bool changed = false;
        for (const ObjectID &id : ids) {
            // The lookup can give null, and an object that is found can still be marked as
            // deleted. Either one is skipped and the remaining items are moved.
            auto *item = context->existingObject<PasteItem>(id);
            if (!item || item->isDeleted())
                continue;
            item->markModified();
            list->addToItems(item);
            changed = true;
        }
        // If nothing changed, the short circuit skips the save. saveListChange() handles its own
        // store errors and shows them, so the catch below deals with errors from the lookups and
        // changes above, which are only logged.
        return changed && saveListChange();
    } catch (const StoreError &error) {
        log().error(u"Reading the items to move failed: %1", error.localizedDescription());
        return false;
    }
}
