// Store housekeeping: the All list at launch, deleting every item, emptying the history and erasing the
// store. A failed fetch or save is handed to the completion rather than dropped.
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"

namespace {
// The logger is built on first use and shared by every caller in this source file.
const Logger &log()
{
    static const Logger logger(QStringLiteral("PersistenceController"));
    return logger;
}

// Runs the work and saves; on failure the context's changes are dropped and the error is reported.
void runAndSave(ManagedObjectContext *context, const char *operation, const std::function<void()> &work,
                const PersistenceController::Completion &completion)
{
    // Stays empty when the save succeeds, which is how the completion tells success from failure.
    std::optional<StoreError> failure;
    try {
        work();
        context->save();
    } catch (const StoreError &error) {
        log().error(u"%1 failed: %2", QString::fromLatin1(operation), error.message());
        context->rollback();
        failure = error;
    }
    // The completion is queued on the main queue, so it runs after this function has returned its
    // work, whichever thread the context belongs to. An empty completion is allowed.
    if (completion)
        MainQueue::async([completion, failure] { completion(failure); });
}
} // namespace

// Errors of the lookup or the save are thrown to the caller here, unlike in the methods below,
// which hand them to a completion.
PasteList *PersistenceController::setUpDefaultAllList()
{
    ManagedObjectContext *context = viewContext();
    PasteList *list = PasteList::getOrCreateDefaultAllList(context);
    // A list that existed already leaves nothing to save, so an ordinary launch writes nothing.
    if (context->hasChanges())
        context->save();
    return list;
}

void PersistenceController::deleteAllItems(ManagedObjectContext *context, const Completion &completion)
{
    runAndSave(
        context, "Deleting every item", [&] { deleteAll(PasteItem::entityName(), context); }, completion);
}

// Items that belong to a list are kept and only flagged as gone from the history; the others are
// deleted. With ten items, three of them in lists, three are flagged and seven deleted.
void PersistenceController::removeAllItems(ManagedObjectContext *context, const Completion &completion)
{
    runAndSave(
        context, "Emptying the history",
        [&] {
            FetchRequest request = PasteItem::fetchRequest();
            // Items flagged earlier are left out, so they are not marked as modified a second
            // time.
            request.setPredicate(Predicate::compare(QStringLiteral("removedFromAll"), Predicate::Equal, false));
            for (PasteItem *item : context->fetch<PasteItem>(request)) {
                if (item->list()) {
                    item->setRemovedFromAll(true);
                    item->markModified();
                } else {
                    context->deleteObject(item);
                }
            }
        },
        completion);
}

void PersistenceController::eraseAllData(ManagedObjectContext *context, const Completion &completion)
{
    runAndSave(
        context, "Erasing the store",
        [&] {
            // The deletions and the new All list go into one save, so a failure rolls all of it
            // back together.
            for (const QString &entity :
                 {PasteItem::entityName(), PasteStats::entityName(), PasteItemData::entityName(),
                  PasteList::entityName(), Application::entityName(), ExcludeRule::entityName()})
                deleteAll(entity, context);
            PasteList::getOrCreateDefaultAllList(context);
        },
        completion);
}
