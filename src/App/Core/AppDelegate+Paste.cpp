// Paste and copy requests from the item list: counted, written to the clipboard in the asked form (the change
// count kept so that capture skips the program's own write), moved to the top when wanted, then pasted into
// the application in front with a synthetic Command-V or announced as copied.
#include "App/Core/AccessibilityGuide.h"
#include "App/Core/AppDelegate.h"
#include "App/Core/HUDContentView.h"
#include "App/Core/PasteItem+NSPasteboard.h"
#include "App/Core/Settings.h"
#include "HUDKit/HUD.h"
#include "Platform/AccessibilityTrust.h"
#include "Platform/Clock.h"
#include "Platform/KeyEventPoster.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/SharingService.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"
#include "TavrelinKit/StoreError.h"

#include <QLabel>
#include <QSet>

namespace {

const Logger &logger()
{
    static Logger log(QStringLiteral("CopyPasteAction"));
    return log;
}

// Applications that take a multi-item paste badly get the items one at a time.
const QSet<QString> singleItemPasteApplications = {
    QStringLiteral("com.apple.iWork.Pages"),
    QStringLiteral("com.microsoft.Word"),
    QStringLiteral("abnerworks.Typora"),
    QStringLiteral("com.iconfactory.Tot"),
};

constexpr double singleItemPasteInterval = 0.1;
constexpr int ansiVKeyCode = 9;
constexpr int dvorakVKeyCode = 47;
// Insert, where the Help key sits.
constexpr int insertKeyCode = 114;

// Terminals read Ctrl+V as a literal character; they paste PRIMARY on Shift+Insert, xterm's family and VTE alike.
bool isTerminalEmulator(const std::optional<RunningApplication> &application)
{
    return application && application->categories.contains(QLatin1String("TerminalEmulator"));
}

// The items' own context, which is the view context for items the item list hands over.
ManagedObjectContext *contextOf(const QList<PasteItem *> &items)
{
    return items.isEmpty() ? PersistenceController::shared().viewContext() : items.first()->managedObjectContext();
}

void saveDroppingErrors(ManagedObjectContext *context)
{
    try {
        context->save();
    } catch (const StoreError &error) {
        logger().error("Save after paste failed: %1", error.localizedDescription());
    }
}

} // namespace

void AppDelegate::handlePasteRequest(const CopyPasteAction &action)
{
    if (mainWindowController) {
        updatePasteStats(action.pasteItems, CopyPasteAction::Action::copy);
        copyItems(action);
        return;
    }
    if (sharedDefaults().boolForKey(SettingsKey::pasteToActiveApp)) {
        if (action.action == CopyPasteAction::Action::paste) {
            // Counted there, once the paste is sure to be carried out.
            pasteItemsToFrontmostApp(action);
        } else {
            updatePasteStats(action.pasteItems, CopyPasteAction::Action::copy);
            copyItems(action);
        }
        return;
    }
    updatePasteStats(action.pasteItems, CopyPasteAction::Action::copy);
    copyItems(action);
}

void AppDelegate::updatePasteStats(const QList<PasteItem *> &items, CopyPasteAction::Action action)
{
    ManagedObjectContext *context = contextOf(items);
    try {
        // A cached object that the store lost (erased data) is looked up again.
        if (!pasteStats || pasteStats->isDeleted() || pasteStats->managedObjectContext() != context)
            pasteStats = PasteStats::findPasteStats(context);
    } catch (const StoreError &error) {
        logger().error("Fetch paste stats failed: %1", error.localizedDescription());
        pasteStats = nullptr;
    }
    if (pasteStats) {
        if (action == CopyPasteAction::Action::paste)
            pasteStats->setTotalPasteCount(pasteStats->totalPasteCount() + 1);
        else
            pasteStats->setTotalCopyCount(pasteStats->totalCopyCount() + 1);
        pasteStats->markModified();
    }
    for (PasteItem *item : items) {
        item->setCopyCount(item->copyCount() + 1);
        item->markModified();
    }
    saveDroppingErrors(context);
}

void AppDelegate::installSharingCopyHandler()
{
    // The share menu's Copy writes as every copy of the program does, so capture knows the write for its own.
    QPointer<AppDelegate> self(this);
    Platform::shared().sharingServiceProvider().setCopyHandler([self](const QList<SharingItem> &items) {
        if (!self)
            return;
        QList<PasteboardItem> objects;
        for (const SharingItem &item : items) {
            if (const QUrl *url = std::get_if<QUrl>(&item)) {
                PasteboardItem object;
                object.setString(url->toString(QUrl::FullyEncoded),
                                 url->isLocalFile() ? CommonPasteboardType::fileURL : CommonPasteboardType::url);
                objects.append(object);
            } else {
                objects.append(std::get<PasteboardItem>(item));
            }
        }
        Pasteboard &pasteboard = Platform::shared().generalPasteboard();
        pasteboard.clearContents();
        self->pasteboardCurrentChangeCount = pasteboard.writeObjects(objects);
    });
}

void AppDelegate::copyItems(const CopyPasteAction &action)
{
    pasteboardCurrentChangeCount = writeToPasteboard(Platform::shared().generalPasteboard(), QString(), action.action,
                                                     action.preferTextType, action.pasteItems);
    moveItemsToTopIfNeeded(action.pasteItems);
    if (!windowViewModel->isPinned())
        orderOutFloatPanel();

    auto *content = new HUDContentView;
    //% "%d Items Copied"
    content->titleLabel->setText(
        qtTrId("tavrelin.%d-items-copied").replace(QStringLiteral("%d"), QString::number(action.pasteItems.size())));
    HUD::show(content, HUDConfiguration(10, HUDConfiguration::HUDPosition::center, 0.5, false));
}

void AppDelegate::pasteItemsToFrontmostApp(const CopyPasteAction &action)
{
    Q_ASSERT(MainQueue::isCurrent());
    if (!Platform::shared().accessibilityTrust().isTrusted(true)) {
        logger().debug("Paste item to frontmost app: accessibility permission denied");
        showAccessibilityPermissionAlert();
        return;
    }
    updatePasteStats(action.pasteItems, CopyPasteAction::Action::paste);
    if (!windowViewModel->isPinned())
        orderOutFloatPanel();

    // Read after the panel is gone: the panel never takes the front, so this is where the user was working.
    const std::optional<RunningApplication> front = Platform::shared().workspace().frontmostApplication();
    const QString frontBundleID = front ? front->bundleIdentifier : QString();
    const bool intoTerminal = isTerminalEmulator(front);
    if (frontBundleID.isEmpty()) {
        pasteToFrontmostApp(action, QString(), intoTerminal);
        return;
    }
    if (singleItemPasteApplications.contains(frontBundleID) && action.pasteItems.size() >= 2) {
        const QList<CopyPasteAction> single = splitIntoSingleItemActions(action);
        QPointer<AppDelegate> self(this);
        for (qsizetype i = 0; i < single.size(); ++i) {
            MainQueue::asyncAfter(double(i) * singleItemPasteInterval,
                                  [self, request = single.at(i), frontBundleID, intoTerminal] {
                                      // An item deleted in the meantime (its object lives on in the context) is
                                      // not pasted.
                                      if (self && !request.pasteItems.first()->isDeleted())
                                          self->pasteToFrontmostApp(request, frontBundleID, intoTerminal);
                                  });
        }
        return;
    }
    pasteToFrontmostApp(action, frontBundleID, intoTerminal);
}

void AppDelegate::pasteToFrontmostApp(const CopyPasteAction &action, const QString &frontBundleID, bool intoTerminal)
{
    Pasteboard &pasteboard = Platform::shared().generalPasteboard();
    pasteboardCurrentChangeCount =
        writeToPasteboard(pasteboard, frontBundleID, action.action, action.preferTextType, action.pasteItems);
    moveItemsToTopIfNeeded(action.pasteItems);
    logger().debug("Paste %1 item to frontmost app", action.pasteItems.size());

    int key = sharedDefaults().boolForKey(SettingsKey::useDvorakKeyboardLayout) ? dvorakVKeyCode : ansiVKeyCode;
    quint64 modifiers = ModifierFlags::command;
    if (intoTerminal) {
        if (pasteboard.copyToPrimarySelection()) {
            key = insertKeyCode;
            modifiers = ModifierFlags::shift;
        } else {
            // Shift+Insert would paste an older selection; Ctrl+Shift+V pastes the clipboard in most terminals.
            logger().info("Paste into a terminal: the PRIMARY selection could not be written");
            modifiers = ModifierFlags::command | ModifierFlags::shift;
        }
    }
    willPostPasteToFrontApplication();
    Platform::shared().keyEventPoster().postKeyStroke(key, modifiers);
    didPostPasteToFrontApplication();
}

void AppDelegate::moveItemsToTopIfNeeded(const QList<PasteItem *> &items)
{
    if (!sharedDefaults().boolForKey(SettingsKey::moveItemsToTopAfterPasting) || items.isEmpty())
        return;
    logger().debug("Update PasteItems timestamps");
    // Later items are newer, even when the clock does not move between two of them.
    QDateTime previous;
    for (PasteItem *item : items) {
        QDateTime now = Clock::current().now();
        if (previous.isValid() && now <= previous)
            now = previous.addMSecs(1);
        item->setTimestamp(now);
        // The new order is a change sync carries.
        item->markModified();
        previous = now;
    }
    saveDroppingErrors(contextOf(items));
    if (windowViewModel->isInDefaultState())
        Q_EMIT windowViewModel->pasteItemsDidUpdate();
}
