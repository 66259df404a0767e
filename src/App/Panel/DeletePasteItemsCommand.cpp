/*
 * Deletes paste items, or hides them from the All list, and can take that back and repeat it.
 * deleteItems() does the first deletion itself and returns a step only if the save went through;
 * undo() and redo() then run restoreEntries() or apply() through perform(), which saves or rolls
 * back. The entries are the shared state: apply() refreshes their snapshots and restoreEntries()
 * their ids, so each direction leaves behind what the other needs.
 */
#include "App/Panel/DeletePasteItemsCommand.h"

#include "Platform/Logger.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/StoreError.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QSet>

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemView"));
    return logger;
}

// Brings each entry's item back: a hidden item returns to the All list, a deleted one is stored anew (as is a
// hidden one that has gone from the store meanwhile).
void restoreEntries(ManagedObjectContext *context, QList<DeletePasteItemsCommand::Entry> &entries)
{
    for (DeletePasteItemsCommand::Entry &entry : entries) {
        // Only the flag is put back, to its value in the snapshot, so an item that was already out
        // of the All list before stays out.
        if (entry.removal == DeletePasteItemsCommand::Removal::hiddenFromAll) {
            if (auto *item = context->existingObject<PasteItem>(entry.objectID)) {
                item->setRemovedFromAll(entry.snapshot.removedFromAll);
                item->markModified();
                continue;
            }
        }
        // The stored item is a new object with a new id. Without writing that id back, the next
        // redo would look for the old one and find nothing.
        entry.objectID = entry.snapshot.restore(context)->objectID();
    }
}

} // namespace

DeletePasteItemsCommand::DeletePasteItemsCommand(ManagedObjectContext *context, QList<Entry> entries)
    : m_context(context), m_entries(std::move(entries))
{
    //% "Delete"
    setText(qtTrId("menu.delete"));
}

// Works in two passes: it first decides for each item whether to hide or delete it, then changes
// all of them and saves once, so a failure undoes the whole deletion.
std::unique_ptr<DeletePasteItemsCommand> DeletePasteItemsCommand::deleteItems(ManagedObjectContext *context,
                                                                              const QList<PasteItem *> &items,
                                                                              bool keepListedItems)
{
    QList<Entry> entries;
    QSet<ObjectID> seen;
    for (PasteItem *item : items) {
        // Null items, items already deleted and repeats are skipped: A, A, null, B gives two
        // entries.
        if (!item || item->isDeleted() || seen.contains(item->objectID()))
            continue;
        seen.insert(item->objectID());
        Entry entry;
        entry.objectID = item->objectID();
        // With keepListedItems on, an item in a list is hidden and one without a list is deleted,
        // so one step can hold both kinds. With it off, all are deleted.
        entry.removal = keepListedItems && item->list() ? Removal::hiddenFromAll : Removal::deleted;
        entries.append(entry);
    }
    if (entries.isEmpty())
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    try {
        apply(context, entries);
        // Seconds spent on the changes alone; the log line takes it off the total to get the save
        // time. 0.5 s in total with 0.2 s here means 0.3 s of saving.
        const double changed = double(timer.nsecsElapsed()) / 1e9;
        if (context->hasChanges())
            context->save();
        log().debug(u"Changed %1 items in %2 s, saved in %3 s", entries.size(), changed,
                    double(timer.nsecsElapsed()) / 1e9 - changed);
    } catch (const StoreError &) {
        // The context must drop the half-made changes before the error goes on, or a later save
        // would write them.
        context->rollback();
        throw;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<DeletePasteItemsCommand>(new DeletePasteItemsCommand(context, std::move(entries)));
}

void DeletePasteItemsCommand::apply(ManagedObjectContext *context, QList<Entry> &entries)
{
    for (Entry &entry : entries) {
        // An item that has gone meanwhile is passed over, and its entry keeps the snapshot it had.
        auto *item = context->existingObject<PasteItem>(entry.objectID);
        if (!item)
            continue;
        // Must come before the change: it records the flag before it is set, and the content while
        // the item still exists. On redo it also picks up edits made since the undo.
        entry.snapshot = PasteItemStruct(item);
        if (entry.removal == Removal::hiddenFromAll) {
            item->setRemovedFromAll(true);
            item->markModified();
        } else {
            context->deleteObject(item);
        }
    }
}

void DeletePasteItemsCommand::undo()
{
    log().debug(u"Undo deleting %1 items", m_entries.size());
    perform(&restoreEntries);
}

void DeletePasteItemsCommand::redo()
{
    // Swallows the call that push() makes; from the second redo() on the deletion is really run.
    if (m_applied) {
        m_applied = false;
        return;
    }
    log().debug(u"Redo deleting %1 items", m_entries.size());
    perform(&apply);
}

void DeletePasteItemsCommand::perform(void (*change)(ManagedObjectContext *, QList<Entry> &))
{
    // The QPointer turns null when the context is destroyed. An obsolete step is removed by
    // QUndoStack once undo() or redo() returns.
    if (!m_context) {
        setObsolete(true);
        return;
    }
    // The change writes new ids and snapshots into the entries. After a rollback those no longer
    // match the store, so the old ones are put back from this copy.
    const QList<Entry> before = m_entries;
    QElapsedTimer timer;
    timer.start();
    try {
        change(m_context, m_entries);
        const double changed = double(timer.nsecsElapsed()) / 1e9;
        if (m_context->hasChanges())
            m_context->save();
        log().debug(u"Changed %1 items in %2 s, saved in %3 s", m_entries.size(), changed,
                    double(timer.nsecsElapsed()) / 1e9 - changed);
    } catch (const StoreError &error) {
        log().error(u"Saving the deleted items failed: %1", error.localizedDescription());
        m_context->rollback();
        m_entries = before;
        setObsolete(true);
        showFailedAlert(error);
    }
}

void DeletePasteItemsCommand::showFailedAlert(const StoreError &error)
{
    // Has no parent, as this function knows no window; the box frees itself when closed.
    auto *alert = new QMessageBox;
    alert->setObjectName(QStringLiteral("delete-items-failed"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Above the floating panel, which stays on top of ordinary windows.
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    alert->setIcon(QMessageBox::Critical);
    //% "The Change to the Items Could Not Be Saved"
    alert->setText(qtTrId("menu.delete-failed"));
    alert->setInformativeText(error.localizedDescription());
    alert->show();
}
