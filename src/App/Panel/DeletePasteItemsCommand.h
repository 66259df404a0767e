#pragma once
// One deletion in the item list as a step of an undo stack. It keeps the store context, the ids of the items and
// their snapshots, and for each item whether the deletion only hid it from the All list or removed it from the
// store, so that undo brings back exactly those items and redo repeats exactly that deletion, also after the
// item list that made it is gone.
#include "App/Panel/PasteItemStruct.h"

#include <QList>
#include <QPointer>
#include <QUndoCommand>
#include <memory>

class ManagedObjectContext;
class PasteItem;
class StoreError;

class DeletePasteItemsCommand : public QUndoCommand
{
public:
    enum class Removal
    {
        hiddenFromAll, // still stored and in its list, only left out of the All list
        deleted,       // removed from the store; undo stores it anew from its snapshot
    };
    struct Entry
    {
        ObjectID objectID; // the stored item as it is now (a restored item has a new id)
        Removal removal = Removal::deleted;
        PasteItemStruct snapshot;
    };

    // Deletes the items and saves; keepListedItems hides the items that belong to a list from the All list
    // instead. Returns the step that undoes it, to be pushed onto an undo stack (pushing does not delete again),
    // or none when there was nothing to delete. A failed save is rolled back and thrown.
    static std::unique_ptr<DeletePasteItemsCommand> deleteItems(ManagedObjectContext *context,
                                                                const QList<PasteItem *> &items, bool keepListedItems);

    const QList<Entry> &entries() const { return m_entries; }

    // A failed save is rolled back and told to the user, and the step leaves its stack.
    void undo() override;
    void redo() override;

    // Tells the user that deleting, restoring or deleting again failed; the store holds what it held before.
    static void showFailedAlert(const StoreError &error);

private:
    DeletePasteItemsCommand(ManagedObjectContext *context, QList<Entry> entries);
    // Hides or deletes each entry's item as the first deletion did, taking its snapshot anew.
    static void apply(ManagedObjectContext *context, QList<Entry> &entries);
    // Runs the change and saves; on failure rolls back, keeps the entries as they were and leaves the stack.
    void perform(void (*change)(ManagedObjectContext *, QList<Entry> &));

    QPointer<ManagedObjectContext> m_context;
    QList<Entry> m_entries;
    // push() calls redo() once; the deletion has already happened then.
    bool m_applied = true;
};
