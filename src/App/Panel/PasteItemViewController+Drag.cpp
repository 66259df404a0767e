// The item list as a drag source and a drop destination.
#include "App/Core/AppDelegate.h"
#include "App/Core/Settings.h"
#include "App/Core/UniversalPasteboard.h"
#include "App/Lists/PasteListDrag.h"
#include "App/Panel/ItemBaseCell.h"
#include "App/Panel/PasteItemDrag.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "Platform/Clock.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>

namespace {

const Logger &dragLog()
{
    static const Logger logger(QStringLiteral("PasteItemViewController"));
    return logger;
}

// True if the modifiers of the setting are all held, whether or not others are held too. With mask
// 6 (binary 110), flags 7 match, but flags 2 do not because one bit is absent. A mask of 0 matches
// whatever is held.
bool plainTextModifiersHeld()
{
    const quint64 mask = quint64(sharedDefaults().integerForKey(SettingsKey::plainTextMode));
    const quint64 flags = KeyTable::modifierFlags(QGuiApplication::keyboardModifiers());
    return (flags & mask) == mask;
}

} // namespace

// Hands the view's drag and drop over to this controller through three callbacks. They capture
// this, so the view must not call them once the controller is gone.
void PasteItemViewController::setUpDragAndDrop()
{
    FirstResponderCollectionView *view = m_collectionView;
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->viewport()->setAcceptDrops(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::CopyAction);
    view->onStartDrag = [this](Qt::DropActions actions) { startItemDrag(actions); };
    view->onValidateDrop = [this](QDropEvent *event) { return validateDrop(event); };
    // acceptDrop() gets a const event and only gives an answer, so the event itself has to be
    // accepted or ignored here.
    view->onAcceptDrop = [this](QDropEvent *event) {
        if (acceptDrop(event))
            event->acceptProposedAction();
        else
            event->ignore();
    };
}

std::unique_ptr<QMimeData> PasteItemViewController::makeDragMimeData(const QList<PasteItem *> &items) const
{
    // The modifiers are read once, when the drag begins. Pressing or releasing a key later in the
    // drag does not change this choice.
    return std::make_unique<PasteItemDrag::ItemMimeData>(
        items, plainTextModifiersHeld(), Clock::current().now(),
        QDir(Platform::privateTemporaryDirectory()).filePath(QStringLiteral("Drags")));
}

void PasteItemViewController::startItemDrag(Qt::DropActions)
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty())
        return;
    // The drag takes ownership of the MIME data, hence the release() below. The drag object itself
    // is not deleted here, because Qt frees it after the drag.
    auto *drag = new QDrag(m_collectionView);
    drag->setMimeData(makeDragMimeData(items).release());
    drag->setPixmap(ItemBaseCell::draggingImage(items.first()->getBaseUTType()));
    dragLog().debug("Drag %1 items", items.size());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool PasteItemViewController::validateDrop(const QDropEvent *event) const
{
    // Own items and own tabs are no new content.
    return event && !PasteItemDrag::draggedItemIDs(event) &&
           !PasteListDrag::draggedListID(event->mimeData(), event->source());
}

// True means that the drop was taken, not that something was stored: without a front application,
// a context or usable content it returns true and stores nothing.
bool PasteItemViewController::acceptDrop(const QDropEvent *event)
{
    if (!validateDrop(event))
        return false;
    const std::optional<RunningApplication> application = Platform::shared().workspace().frontmostApplication();
    if (!application || !context)
        return true;

    // The event's data is valid only while the drop is being handled, so it is copied into a
    // snapshot before the background task starts.
    InProcessPasteboard dropped(QStringLiteral("drop"));
    dropped.writeObjects(PasteItemDrag::pasteboardItems(event->mimeData()));
    UniversalPasteboard snapshot(dropped);
    if (snapshot.count() == 0)
        return true;
    dragLog().debug("Store %1 dropped items from %2", snapshot.count(), application->bundleIdentifier);
    QPointer<AppDelegate> delegate(AppDelegate::shared());
    // The task captures neither this controller nor its context, and it holds the delegate through
    // a guarded pointer. The snapshot is moved into it, which is why its count is logged
    // beforehand.
    context->persistenceController()->performBackgroundTask(
        [application, snapshot = std::move(snapshot), delegate](ManagedObjectContext *taskContext) {
            AppDelegate::createPasteItemsInBackground(taskContext, false, application, snapshot, delegate, false);
        });
    return true;
}
