// Capture: a tick as soon as the general pasteboard announces a copy, the timer that polls it as a fallback while
// monitoring is on, the filters each copy passes, the snapshot taken on the main thread, and the save cycle on a
// task context with its feedback.
#include "App/Core/AppDelegate.h"

#include "App/Core/Application+Extension.h"
#include "App/Core/FetchMetadataOperation.h"
#include "App/Core/SaveFailureNotifier.h"
#include "App/Core/Settings.h"
#include "App/Core/UniversalPasteboard.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "Platform/SoundPlayer.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PersistenceController.h"

#include <algorithm>
#include <cmath>

namespace {
const Logger &logger()
{
    static const Logger log(QStringLiteral("AppDelegate"));
    return log;
}

// While a size limit applies, no single type is read much past it, so that rejecting a huge copy costs about
// the limit and not the copy's size. The bound is lifted again when the tick ends.
class ReadBound
{
public:
    ReadBound(Pasteboard &pasteboard, float limitMegabytes)
        : m_pasteboard(pasteboard), m_previous(pasteboard.maximumReadSize())
    {
        if (limitMegabytes <= 0)
            return;
        const double bytes = std::floor(double(limitMegabytes) * 1024 * 1024) + 1;
        const qint64 bound = bytes < double(std::numeric_limits<qint64>::max()) ? qint64(bytes) : 0;
        if (bound > 0 && (m_previous <= 0 || bound < m_previous))
            pasteboard.setMaximumReadSize(bound);
    }
    ~ReadBound() { m_pasteboard.setMaximumReadSize(m_previous); }
    ReadBound(const ReadBound &) = delete;
    ReadBound &operator=(const ReadBound &) = delete;

private:
    Pasteboard &m_pasteboard;
    qint64 m_previous;
};

const QString excelBundleID = QStringLiteral("com.microsoft.Excel");
constexpr qsizetype excelHtmlLimit = 100000;

// A polling interval outside these bounds either keeps a core busy or turns capture off in effect.
constexpr double shortestInterval = 0.05;
constexpr double longestInterval = 5.0;
// Copies announced in a burst (an owner taking the clipboard twice, our read finishing) make one tick.
constexpr double announcedCopyDelay = 0.003;
} // namespace

void AppDelegate::updateMonitoring(bool enabled)
{
    // A copy made while monitoring was off is never captured.
    pasteboardCurrentChangeCount = Platform::shared().generalPasteboard().changeCount();
    applicationAtCopy.clear();
    if (enabled) {
        logger().debug("Start check pasteboard timer");
        startCheckPasteboardTimer();
        startEventMonitors();
    } else {
        logger().debug("Stop check pasteboard timer");
        checkPasteboardTimer.reset();
        stopEventMonitors();
    }
    observeCaptureSources(enabled);
}

void AppDelegate::observeCaptureSources(bool enabled)
{
    for (const QMetaObject::Connection &connection : std::as_const(captureSourceConnections))
        disconnect(connection);
    captureSourceConnections.clear();
    if (!enabled)
        return;
    Pasteboard *pasteboard = &Platform::shared().generalPasteboard();
    Workspace *workspace = &Platform::shared().workspace();
    // A copy is still its application's copy when that application leaves the front right after.
    captureSourceConnections.append(
        connect(workspace, &Workspace::frontmostApplicationWillChange, this, [this] { checkPasteboard(); }));
    captureSourceConnections.append(connect(pasteboard, &Pasteboard::changed, this, [this] { scheduleCaptureTick(); }));
    // The copy's contents arrive a moment later; the application it was made in is the one in front now.
    captureSourceConnections.append(
        connect(pasteboard, &Pasteboard::changeNoticed, this, [this, workspace](qint64 changeCount) {
            applicationAtCopy.insert(changeCount, workspace->frontmostApplication());
            while (applicationAtCopy.size() > 16)
                applicationAtCopy.erase(applicationAtCopy.begin());
        }));
}

void AppDelegate::scheduleCaptureTick()
{
    if (captureTickScheduled)
        return;
    captureTickScheduled = true;
    QPointer<AppDelegate> delegate(this);
    MainQueue::asyncAfter(announcedCopyDelay, [delegate] {
        if (!delegate)
            return;
        delegate->captureTickScheduled = false;
        delegate->checkPasteboard();
    });
}

void AppDelegate::startCheckPasteboardTimer()
{
    checkPasteboardTimer.reset();
    const double configured = effectiveMonitorPasteboardInterval();
    const double interval = std::clamp(configured, shortestInterval, longestInterval);
    if (interval != configured)
        logger().info("The check pasteboard interval %1 is out of range; using %2", QString::number(configured, 'g', 6),
                      QString::number(interval, 'f', 6));
    logger().info("Starting check pasteboard timer, interval: %1", QString::number(interval, 'f', 6));
    checkPasteboardTimer = std::make_unique<DispatchTimer>(interval, [this] { checkPasteboard(); });
    checkPasteboardTimer->start();
}

void AppDelegate::setMonitorPasteboardInterval(int tag)
{
    const double interval = tag == 0 ? 0.1 : tag == 2 ? 1.0 : 0.5;
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, interval);
    logger().info("Update monitor pasteboard interval: %1", QString::number(interval, 'f', 6));
}

void AppDelegate::checkPasteboard()
{
    Pasteboard *pasteboard = &Platform::shared().generalPasteboard();
    const qint64 changeCount = pasteboard->changeCount();
    if (changeCount == pasteboardCurrentChangeCount || !checkPasteboardTimer)
        return;

    // Every skipped copy is remembered, so that it is never examined twice.
    const auto skip = [&] { pasteboardCurrentChangeCount = pasteboard->changeCount(); };
    const auto isPresent = [&](const QString &type) { return pasteboard->availableType({type}) == type; };
    const ReadBound bound(*pasteboard, ignoreClipboardDataLargerThan);

    if (isPresent(CommonPasteboardType::concealed) && ignoreConcealledClipboardData) {
        logger().debug("Receive concealled type, auto ignore.");
        return skip();
    }
    if (isPresent(CommonPasteboardType::autoGenerated) && ignoreAutoGeneratedClipboardData) {
        logger().debug("Receive auto generated type, auto ignore.");
        return skip();
    }
    if (isPresent(CommonPasteboardType::transient) && ignoreAutoGeneratedClipboardData) {
        logger().debug("Receive transient type, auto ignore.");
        return skip();
    }
    logger().debug("On auto check pasteboard: count change from: %1 to %2", pasteboardCurrentChangeCount, changeCount);

    const bool isRemote = isPresent(Application::RemoteClipboardType);
    if (isRemote && ignoreRemoteClipboardData) {
        logger().debug("Receive remote type, ignore for now. I will deal it in the future.");
        return skip();
    }

    if (ignoreClipboardDataLargerThan > 0) {
        const float megabytes = float(pasteboard->totalDataSize()) * (1.0f / 1024) * (1.0f / 1024);
        logger().debug("Total size of pasteboard items: %1 MB", QString::number(megabytes, 'f', 6));
        if (megabytes > ignoreClipboardDataLargerThan) {
            logger().debug("Total size of pasteboard items larger than %1 MB, auto ignore.",
                           QString::number(ignoreClipboardDataLargerThan, 'f', 6));
            return skip();
        }
    }

    // With the desktop in front no application is: the copy is stored without one, and no rule can match it.
    const std::optional<RunningApplication> application = sourceApplicationOfCopy(changeCount);
    if (application && isExcludedApplication(*application))
        return skip();
    captureSnapshot(application, isRemote);
}

std::optional<RunningApplication> AppDelegate::sourceApplicationOfCopy(qint64 changeCount)
{
    std::optional<RunningApplication> application;
    if (auto it = applicationAtCopy.find(changeCount); it != applicationAtCopy.end())
        application = *it;
    else
        application = Platform::shared().workspace().frontmostApplication();
    // Copies up to this one are decided now.
    while (!applicationAtCopy.isEmpty() && applicationAtCopy.firstKey() <= changeCount)
        applicationAtCopy.erase(applicationAtCopy.begin());
    return application;
}

bool AppDelegate::isExcludedApplication(const RunningApplication &application)
{
    if (application.bundleIdentifier.isEmpty())
        return false;
    try {
        const Application *record =
            Application::findApplication(application.bundleIdentifier, PersistenceController::shared().viewContext());
        if (!record || !record->excludeRule() || !record->excludeRule()->enabled())
            return false;
        logger().debug("App %1 is in the Exclusion Rules, pass",
                       record->bundleID().isEmpty() ? QStringLiteral("no bundle") : record->bundleID());
    } catch (const StoreError &error) {
        // Without the rule there is no telling whether the application may be recorded; leave the copy alone.
        logger().error("Could not read the exclusion rule of %1: %2", application.bundleIdentifier, error.message());
    }
    return true;
}

void AppDelegate::captureSnapshot(const std::optional<RunningApplication> &application, bool isRemote)
{
    Pasteboard *pasteboard = &Platform::shared().generalPasteboard();
    std::optional<QStringList> typeFilter;
    if (application && application->bundleIdentifier == excelBundleID && savePlainTextForExcelContentOver100K) {
        // A large spreadsheet selection as HTML is slow to store and to show; its plain text is what people paste.
        const std::optional<QByteArray> html = pasteboard->data(CommonPasteboardType::html);
        const QStringList types = pasteboard->types();
        if (html && !types.isEmpty() && types.first() == CommonPasteboardType::html && html->size() > excelHtmlLimit) {
            logger().info("Only save plain text for excel html content over 100K");
            typeFilter = QStringList{CommonPasteboardType::string};
        }
    }

    UniversalPasteboard snapshot(*pasteboard, typeFilter);
    const qint64 changeCount = pasteboard->changeCount();
    const bool playSound = changeCount - pasteboardCurrentChangeCount > 0;
    pasteboardCurrentChangeCount = changeCount;

    QPointer<AppDelegate> delegate(this);
    PersistenceController::shared().performBackgroundTask(
        [isRemote, application, snapshot = std::move(snapshot), delegate, playSound](ManagedObjectContext *context) {
            createPasteItemsInBackground(context, isRemote, application, snapshot, delegate, playSound);
        });
}

void AppDelegate::createPasteItemsInBackground(ManagedObjectContext *context, bool isRemote,
                                               const std::optional<RunningApplication> &sourceApplication,
                                               const UniversalPasteboard &snapshot, QPointer<AppDelegate> delegate,
                                               bool playSound)
{
    bool saved = false;
    std::optional<StoreError> failure;
    std::optional<QList<ObjectID>> updatedItemIDs; // once the items are made, also when the save fails
    QList<std::pair<QUrl, ObjectID>> links;
    try {
        Application *application = nullptr;
        if (isRemote)
            application = Application::getOrCreateRemoteDeviceApp(context);
        else if (sourceApplication)
            application = getOrCreateApplication(*sourceApplication, context);
        if (application) {
            application->setCopyCount(application->copyCount() + 1);
            application->markModified();
        }

        const UniversalPasteboard::CreatedItems created = snapshot.createPasteItems(application, context);
        updatedItemIDs = created.updatedItemIDs;
        if (context->hasChanges())
            context->save();
        saved = true;

        if (sharedDefaults().boolForKey(SettingsKey::enableLinkPreview)) {
            for (PasteItem *item : created.newItems) {
                const QUrl url = item->getURL();
                if (url.isValid() && !url.isEmpty())
                    links.append({url, item->objectID()});
            }
        }
    } catch (const StoreError &error) {
        logger().error("Could not store the copy: %1", error.message());
        failure = error;
    }

    // The delegate and its view model belong to the main thread; only the weak pointer travels here.
    MainQueue::async([delegate, saved, playSound, links, updatedItemIDs, failure] {
        if (!delegate)
            return;
        if (updatedItemIDs)
            Q_EMIT delegate->windowViewModel->pasteItemsWillInsertNewOrUpdateExists(*updatedItemIDs);
        if (saved)
            delegate->saveFailureNotifier().saveSucceeded();
        else if (failure)
            delegate->saveFailureNotifier().saveFailed(*failure);
        for (const auto &[url, objectID] : links)
            delegate->fetchLinkMetadata(url, objectID);
        delegate->playCopyFeedback(playSound, saved);
    });
}

void AppDelegate::playCopyFeedback(bool playSound, bool saved)
{
    // Sound and spin say "it is stored"; after a failed save they would say something false.
    if (saved) {
        if (playSound)
            playCopySound();
        spinStatusIcon();
    }
    Q_EMIT windowViewModel->pasteItemsDidUpdate();
}

void AppDelegate::playCopySound()
{
    const std::optional<QString> name = sharedDefaults().stringForKey(SettingsKey::soundEffectName);
    if (!name || name->isEmpty())
        return;
    Platform::shared().soundPlayer().play(*name, sharedDefaults().floatForKey(SettingsKey::soundEffectVolume));
}

void AppDelegate::fetchLinkMetadata(const QUrl &url, const ObjectID &objectID)
{
    logger().debug("Add url %1 to fetch metadata queue", Logger::Private(url.toString()));
    auto operation = std::make_shared<FetchMetadataOperation>();
    operation->url = url;
    QPointer<AppDelegate> delegate(this);
    operation->setCompletionAction([delegate, url, objectID](const FetchMetadataOperation &finished) {
        logger().debug("Fetching metadata for %1 is completed", Logger::Private(url.toString()));
        if (finished.metadata() && delegate)
            delegate->saveLinkMetadata(*finished.metadata(), objectID);
    });
    syncQueue.addOperation(operation);
}

void AppDelegate::saveLinkMetadata(const LinkMetadata &metadata, const ObjectID &objectID)
{
    // A page without a title says nothing about the item; whatever title it has stays.
    if (!metadata.title || metadata.title->isEmpty()) {
        logger().debug("Saving metadata for %1", "no title");
        return;
    }
    logger().debug("Saving metadata for %1", Logger::Private(*metadata.title));
    const QString title = *metadata.title;
    PersistenceController::shared().performBackgroundTask(
        [title, objectID](ManagedObjectContext *context) { saveLinkTitle(title, objectID, context); });
}

void AppDelegate::saveLinkTitle(const QString &title, const ObjectID &objectID, ManagedObjectContext *context)
{
    try {
        // The item may have been deleted while its page was loading; then there is nothing to title.
        PasteItem *item = context->existingObject<PasteItem>(objectID);
        if (!item)
            return;
        item->setTitle(title);
        item->markModified();
        context->save();
    } catch (const StoreError &error) {
        logger().error("Could not save the title of a link: %1", error.message());
    }
}
