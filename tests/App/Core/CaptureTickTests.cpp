// The capture of the application delegate: a tick's filters, the save cycle in the shared store, the source
// application's record, the feedback after a save (and its absence after a failed one), and link titles.
#include "App/Core/AppDelegate.h"
#include "App/Core/FetchMetadataOperation.h"
#include "App/Core/SaveFailureNotifier.h"
#include "App/Core/Settings.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/PasteStats.h"
#include "TavrelinKit/PersistenceController.h"

#include "support/FakeClock.h"
#include "support/FakeLinkMetadataProvider.h"
#include "support/FakePasteboard.h"
#include "support/FakeSoundPlayer.h"
#include "support/FakeStatusItem.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <future>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString plain = QStringLiteral("public.utf8-plain-text");

// The text is added first, so it is the item's first type. Of a marker just the presence counts,
// which is why each one gets the same single byte.
PasteboardItem textItem(const QByteArray &text, const QStringList &markers = {})
{
    PasteboardItem item;
    item.setData(text, plain);
    for (const QString &marker : markers)
        item.setData("1", marker);
    return item;
}

// Processes main-thread events until the condition holds; false when it has not after a generous while.
bool waitUntil(const std::function<bool()> &condition)
{
    // Twenty seconds of real time. The fake clock does not move in this loop, so a condition that
    // depends on it has to advance it itself, as TearDown does.
    QDeadlineTimer guard(20000);
    while (!condition()) {
        if (guard.hasExpired())
            return false;
        // Work reaches the main thread through the clock's main queue as well as through Qt's
        // events, so each round serves both.
        FakeClock::drainMainQueue();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Values copied out of a PasteItem inside the task that fetched it, so a test holds no object that
// belongs to the task's context.
struct StoredItem
{
    QString text;
    qint64 copyCount = 0;
    QString checksum;
    QString appBundleID;
    // Identifier of the application record the item is linked to, empty without one. appBundleID
    // above is the item's own field, and the two can differ.
    QString sourceBundleID;
    QString title;
};

struct StoredApplication
{
    QString bundleID;
    qint64 copyCount = 0;
};

// A pasteboard that behaves like the clipboard backend with a large offer: it knows the size of each type
// without reading it, and a type larger than the read bound reads as no data.
class LargeOfferPasteboard : public FakePasteboard
{
public:
    qint64 offeredBytes = 0;
    // The highest read bound in force while data was requested. It stays 0 when nothing was read,
    // or when no bound was set.
    qint64 largestBoundSeen = 0;
    int reads = 0;

    QList<PasteboardItem> pasteboardItems() override
    {
        // The item gets a callback instead of bytes, so the bound is looked up when the callback
        // runs and not when this list is made.
        return {PasteboardItem({CommonPasteboardType::string}, [this](const QString &) -> std::optional<QByteArray> {
            ++reads;
            largestBoundSeen = std::max(largestBoundSeen, maximumReadSize());
            // A bound of 0 means there is none. A type exactly as large as the bound is still
            // delivered.
            if (maximumReadSize() > 0 && offeredBytes > maximumReadSize())
                return std::nullopt;
            return QByteArray(offeredBytes, 'a');
        })};
    }
    qint64 totalDataSize() override { return offeredBytes; }
};

// A provider whose host never answers.
class SilentLinkMetadataProvider : public LinkMetadataProvider
{
public:
    // The counter belongs to the test, because the factory makes a new provider for each request
    // and the test never sees the provider itself.
    explicit SilentLinkMetadataProvider(std::atomic<int> &asked) : m_asked(asked) {}
    // Counts the request and lets go of the completion handler without calling it, so the
    // operation can end through nothing but its time limit.
    void startFetchingMetadata(const QUrl &, Completion) override { ++m_asked; }

private:
    std::atomic<int> &m_asked;
};

class CaptureTick : public testing::Test
{
protected:
    void SetUp() override
    {
        platform.setSharedDefaults(std::make_unique<UserDefaults>());
        registerDefaultSettings(QProcessEnvironment());
        // The platform takes ownership, and the raw pointer stays behind for the tests to drive
        // the pasteboard.
        platform.setGeneralPasteboard(std::unique_ptr<FakePasteboard>(pasteboard = makePasteboard()));
        auto fakeWorkspace = std::make_unique<FakeWorkspace>();
        workspace = fakeWorkspace.get();
        platform.setWorkspace(std::move(fakeWorkspace));
        auto player = std::make_unique<FakeSoundPlayer>();
        sounds = player.get();
        platform.setSoundPlayer(std::move(player));
        // Whoever calls the factory owns the status item. The pointer kept here refers to the one
        // made last.
        platform.setStatusItemFactory([this] {
            auto item = std::make_unique<FakeStatusItem>();
            statusItem = item.get();
            return item;
        });
        // silentLinks and linkAnswers are read when a provider is made and not now, so a test can
        // still set them after SetUp.
        platform.setLinkMetadataProviderFactory([this]() -> std::unique_ptr<LinkMetadataProvider> {
            if (silentLinks)
                return std::make_unique<SilentLinkMetadataProvider>(silentRequests);
            auto provider = std::make_unique<FakeLinkMetadataProvider>();
            for (auto it = linkAnswers.cbegin(); it != linkAnswers.cend(); ++it)
                provider->setAnswer(it.key(), it.value());
            return provider;
        });
        // Done before the delegate exists, because a change of the front application makes a
        // monitoring delegate run a tick.
        setFront(QStringLiteral("org.example.Editor"));

        // Unlike the settings and the doubles, which are new for each test, this store is shared
        // by the whole process. It is loaded once and has to be emptied before each test.
        PersistenceController &store = PersistenceController::shared();
        if (!store.isLoaded())
            store.loadPersistentStoresAndWait();
        wipeStore();

        delegate = std::make_unique<AppDelegate>();
        // Asks the factory above for the status item, which sets the statusItem pointer that the
        // feedback tests read.
        delegate->setupStatusItem();
        delegate->updateMonitoring(true);
    }

    void TearDown() override
    {
        // Link fetches need the main queue, and one whose host is silent needs its time limit to pass.
        EXPECT_TRUE(waitUntil([&] {
            // Each round moves the clock by a whole time limit, so a silent fetch ends in fake
            // time and the test does not really wait for it.
            clock.advance(FetchMetadataOperation::timeout);
            return delegate->syncQueue.operationCount() == 0;
        }));
        // A capture still storing its copy uses the delegate, the clock and the doubles of this test.
        PersistenceController::shared().waitForBackgroundTasks();
        // Finished tasks may have queued work for the main thread. It has to run while the
        // delegate still exists, and the second drain takes what is left after its destruction.
        FakeClock::drainMainQueue();
        delegate.reset();
        FakeClock::drainMainQueue();
    }

    // Lets a derived fixture supply its own pasteboard. SetUp calls it, and not a constructor, so
    // the override takes effect. The caller takes ownership of the result.
    virtual FakePasteboard *makePasteboard() { return new FakePasteboard; }

    // Clears the records that the captures and the rules of these tests create, which allows the
    // tests to check absolute numbers of items and applications.
    static void wipeStore()
    {
        ManagedObjectContext *context = PersistenceController::shared().viewContext();
        for (const QString &entity : {PasteItem::entityName(), PasteItemData::entityName(), ExcludeRule::entityName(),
                                      Application::entityName(), PasteStats::entityName()})
            PersistenceController::shared().deleteAll(entity, context);
        context->save();
    }

    // This does more than change what the workspace reports. While monitoring is on, the switch
    // also captures a copy not yet seen, on behalf of the application being left.
    void setFront(const QString &bundleID)
    {
        RunningApplication front;
        front.bundleIdentifier = bundleID;
        front.localizedName = QStringLiteral("Front");
        front.bundleURL = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(bundleID));
        front.icon = "PNG";
        workspace->setFrontmostApplication(front);
    }

    // One tick after another program copied; true when the copy went on to be stored (and the feedback ran).
    bool copyAndTick(const QList<PasteboardItem> &items)
    {
        pasteboard->copyFromOtherApplication(items);
        return tick();
    }
    bool tick()
    {
        // Attached before the check, so that an update signalled during the check is not missed.
        QSignalSpy updated(delegate->windowViewModel, &WindowViewModel::pasteItemsDidUpdate);
        // The change count and the number of skip lines are both taken before the check. Comparing
        // them afterwards tells apart a tick with nothing new, a skipped copy and a copy on its
        // way to the store.
        const qint64 seen = delegate->pasteboardCurrentChangeCount;
        const int skipsBefore = skipLines();
        delegate->checkPasteboard();
        // A skipped copy counts as seen too, so later ticks do not judge it again.
        EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
        // Skips happen within the tick and leave a line in the log.
        if (seen == pasteboard->changeCount() || skipLines() > skipsBefore)
            return false;
        // The copy is stored in the background, so the end of a capture shows in this signal. It
        // comes after a failed save as well, which is why a true result does not prove that the
        // copy is in the store.
        EXPECT_TRUE(waitUntil([&] { return updated.count() > 0; }));
        return updated.count() > 0;
    }

    // Each reason for skipping has to log a line with one of these phrases. If one did not, tick()
    // would take the skip for a capture, wait the full twenty seconds and fail.
    static int skipLines()
    {
        return linesContaining(QStringLiteral("auto ignore")) + linesContaining(QStringLiteral("ignore for now")) +
               linesContaining(QStringLiteral("in the Exclusion Rules")) +
               linesContaining(QStringLiteral("Could not read the exclusion rule"));
    }

    // Counts lines, not occurrences. Lines of earlier tests can still be in the log, so callers
    // that look for a general message compare two readings.
    static int linesContaining(const QString &text)
    {
        int count = 0;
        for (const QString &line : Logger::recentLines(1e9))
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    // Runs the reading in a background task and hands back its result. A promise cannot be copied,
    // so the lambda shares it through a pointer, which leaves the lambda itself copyable.
    template <typename T> static T inTask(const std::function<T(ManagedObjectContext *)> &read)
    {
        auto answer = std::make_shared<std::promise<T>>();
        std::future<T> future = answer->get_future();
        PersistenceController::shared().performBackgroundTask(
            [answer, read](ManagedObjectContext *context) { answer->set_value(read(context)); });
        // Blocks the calling thread without processing events. The function passed in must
        // therefore not wait for the main thread, or neither side would go on.
        return future.get();
    }

    static QList<StoredItem> storedItems()
    {
        return inTask<QList<StoredItem>>([](ManagedObjectContext *context) {
            QList<StoredItem> items;
            for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest()))
                items.append({item->text(), item->copyCount(), item->checksum(), item->appBundleID(),
                              item->app() ? item->app()->bundleID() : QString(), item->title()});
            return items;
        });
    }
    // Gives the first item with this text. Several tests dereference the result at once, so they
    // first make sure that the copy has been stored.
    static std::optional<StoredItem> storedItem(const QString &text)
    {
        for (const StoredItem &item : storedItems())
            if (item.text == text)
                return item;
        return std::nullopt;
    }
    static QList<StoredApplication> storedApplications()
    {
        return inTask<QList<StoredApplication>>([](ManagedObjectContext *context) {
            QList<StoredApplication> applications;
            for (Application *application : context->fetch<Application>(Application::fetchRequest()))
                applications.append({application->bundleID(), application->copyCount()});
            return applications;
        });
    }

    FakeClock clock;
    Platform platform;
    // Borrowed pointers. The platform owns the pasteboard, the workspace and the sound player, and
    // the status item belongs to whoever asked the factory for it.
    FakePasteboard *pasteboard = nullptr;
    FakeWorkspace *workspace = nullptr;
    FakeSoundPlayer *sounds = nullptr;
    FakeStatusItem *statusItem = nullptr;
    QHash<QUrl, FakeLinkMetadataProvider::Answer> linkAnswers;
    bool silentLinks = false;
    std::atomic<int> silentRequests = 0;
    // Declared last and so destroyed first, while the clock, the platform and the doubles still
    // exist, should TearDown not have reset it already.
    std::unique_ptr<AppDelegate> delegate;
};

struct FilterCase
{
    const char *name;
    QStringList markers;
    // The three switches are copied to the delegate as they are; true means that copies with the
    // matching marker are skipped.
    bool ignoreConcealed;
    bool ignoreAutoGenerated;
    bool ignoreRemote;
    bool captured;
    const char *skipMessage; // the log line of a skip
};

class CaptureFilters : public CaptureTick, public testing::WithParamInterface<FilterCase>
{
};

// Spelled out: constants of another file may not be made yet when these are.
const QString concealed = QStringLiteral("org.nspasteboard.ConcealedType");
const QString transient = QStringLiteral("org.nspasteboard.TransientType");
const QString autoGenerated = QStringLiteral("org.nspasteboard.AutoGeneratedType");

TEST_P(CaptureFilters, MarkerTypesAndRemoteCopiesFollowTheirSettings)
{
    const FilterCase &c = GetParam();
    delegate->ignoreConcealledClipboardData = c.ignoreConcealed;
    delegate->ignoreAutoGeneratedClipboardData = c.ignoreAutoGenerated;
    delegate->ignoreRemoteClipboardData = c.ignoreRemote;
    // The name of the case makes the text unique, so the lookup at the end can find no other copy.
    const QString text = QStringLiteral("filtered %1").arg(QString::fromLatin1(c.name));
    // A null message marks a case that is not skipped. It must not be searched for, since an empty
    // text is contained in every line.
    const int messagesBefore = c.skipMessage ? linesContaining(QString::fromLatin1(c.skipMessage)) : 0;

    EXPECT_EQ(copyAndTick({textItem(text.toUtf8(), c.markers)}), c.captured);

    if (c.skipMessage) {
        EXPECT_EQ(linesContaining(QString::fromLatin1(c.skipMessage)), messagesBefore + 1);
    }
    EXPECT_EQ(storedItem(text).has_value(), c.captured);
}

const QString remote = QStringLiteral("app.tavrelin.remote-clipboard");

// The transient marker has no switch in this table. It is skipped while the switch for generated
// content is on and kept in the case that turns that switch off. ConcealedKeptButTransient shows
// that letting one marker in does not shield a copy from the rule for another.
INSTANTIATE_TEST_SUITE_P(
    Copies, CaptureFilters,
    testing::Values(
        FilterCase{"Plain", {}, true, true, true, true, nullptr},
        FilterCase{"Concealed", {concealed}, true, true, true, false, "Receive concealled type, auto ignore."},
        FilterCase{"ConcealedKept", {concealed}, false, true, true, true, nullptr},
        FilterCase{
            "AutoGenerated", {autoGenerated}, true, true, true, false, "Receive auto generated type, auto ignore."},
        FilterCase{"Transient", {transient}, true, true, true, false, "Receive transient type, auto ignore."},
        FilterCase{"ConcealedKeptButTransient",
                   {concealed, transient},
                   false,
                   true,
                   true,
                   false,
                   "Receive transient type, auto ignore."},
        FilterCase{"AutoGeneratedAndTransientKept", {autoGenerated, transient}, true, false, true, true, nullptr},
        FilterCase{"Remote",
                   {remote},
                   true,
                   true,
                   true,
                   false,
                   "Receive remote type, ignore for now. I will deal it in the future."},
        FilterCase{"RemoteKept", {remote}, true, true, false, true, nullptr}),
    [](const testing::TestParamInfo<FilterCase> &info) { return info.param.name; });

TEST_F(CaptureTick, RemoteCopyIsStoredUnderTheOtherDevicesApplication)
{
    delegate->ignoreRemoteClipboardData = false;
    ASSERT_TRUE(copyAndTick({textItem("from the phone", {remote})}));
    // The editor set in SetUp is still in front, but the marker decides: the copy is credited to
    // the record for remote copies.
    EXPECT_EQ(storedItem(QStringLiteral("from the phone"))->sourceBundleID, Application::RemoteClipboardType);
}

TEST_F(CaptureTick, UnchangedCountAndStoppedMonitoringCaptureNothing)
{
    ASSERT_TRUE(copyAndTick({textItem("first")}));
    // No copy was made since the last tick, so the change count is the same and the text is not
    // captured a second time.
    EXPECT_FALSE(tick());

    delegate->updateMonitoring(false);
    pasteboard->copyFromOtherApplication({textItem("while paused")});
    delegate->checkPasteboard();
    delegate->updateMonitoring(true);
    // Once monitoring is on again, the copy made during the pause counts as seen. It is not caught
    // up later.
    EXPECT_FALSE(tick());
    EXPECT_FALSE(storedItem(QStringLiteral("while paused")).has_value());
}

TEST_F(CaptureTick, TimerTicksAtTheConfiguredInterval)
{
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, 1.0);
    // Started after the setting was changed, so that the timer runs with the new interval.
    delegate->startCheckPasteboardTimer();
    pasteboard->copyFromOtherApplication({textItem("on the timer")});

    // A tenth of a second short of the interval the copy is still unseen, and the next step
    // completes the full second.
    clock.advance(0.9);
    EXPECT_NE(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    clock.advance(0.1);
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    // The tick has merely noted the copy at this point. Storing it takes place in the background
    // and needs a wait of its own.
    EXPECT_TRUE(waitUntil([] { return storedItem(QStringLiteral("on the timer")).has_value(); }));
}

TEST_F(CaptureTick, SameTextAgainRaisesItsCountAndTheApplications)
{
    ASSERT_TRUE(copyAndTick({textItem("hello")}));
    // A different copy in between, so the repeat has to be found among the stored items and not
    // just by comparing it with the latest one.
    ASSERT_TRUE(copyAndTick({textItem("another text")}));
    ASSERT_TRUE(copyAndTick({textItem("hello")}));

    const QList<StoredItem> items = storedItems();
    ASSERT_EQ(items.size(), 2);
    const StoredItem hello = *storedItem(QStringLiteral("hello"));
    EXPECT_EQ(hello.copyCount, 2);
    EXPECT_EQ(hello.checksum, Checksum::getSHA1Hash("hello"));
    EXPECT_EQ(hello.appBundleID, QStringLiteral("org.example.Editor"));
    const QList<StoredApplication> applications = storedApplications();
    ASSERT_EQ(applications.size(), 1);
    EXPECT_EQ(applications.first().bundleID, QStringLiteral("org.example.Editor"));
    // The application counts copies and not items: three copies gave two items and one application
    // record.
    EXPECT_EQ(applications.first().copyCount, 3);
}

TEST_F(CaptureTick, FeedbackAfterASave)
{
    ASSERT_TRUE(copyAndTick({textItem("with sound")}));

    ASSERT_EQ(sounds->played.size(), 1);
    // The test sets no sound before this, so the name comes from the registered default settings.
    EXPECT_EQ(sounds->played.first().first, QStringLiteral("Frog"));
    EXPECT_EQ(statusItem->spinCount, 1);

    // An empty name turns the sound off and leaves the spinning icon alone, so the number of
    // sounds stays at one while the spins go up to two.
    sharedDefaults().setValue(SettingsKey::soundEffectName, QString());
    ASSERT_TRUE(copyAndTick({textItem("without sound")}));
    EXPECT_EQ(sounds->played.size(), 1);
    EXPECT_EQ(statusItem->spinCount, 2);
}

TEST_F(CaptureTick, CopiedTextNeverReachesTheLog)
{
    const QString secret = QStringLiteral("correct horse battery staple");
    ASSERT_TRUE(copyAndTick({textItem(secret.toUtf8())}));
    EXPECT_EQ(linesContaining(secret), 0);
    // An excerpt would give the text away as well, so its first ten characters, "correct ho", must
    // not appear either.
    EXPECT_EQ(linesContaining(secret.left(10)), 0);
}

TEST_F(CaptureTick, CopyWithTheDesktopInFrontOrWithoutIdentifierIsStoredWithoutApplication)
{
    // Two different situations: here there is no front application at all, and further down there
    // is one that has no identifier.
    workspace->setFrontmostApplication(std::nullopt);
    ASSERT_TRUE(copyAndTick({textItem("desktop in front")}));
    workspace->setFrontmostApplication(RunningApplication{});
    ASSERT_TRUE(copyAndTick({textItem("anonymous")}));

    EXPECT_TRUE(storedItem(QStringLiteral("desktop in front"))->sourceBundleID.isEmpty());
    EXPECT_TRUE(storedItem(QStringLiteral("anonymous"))->sourceBundleID.isEmpty());
    // Neither copy may leave an application record with an empty identifier behind.
    EXPECT_TRUE(storedApplications().isEmpty());
}

TEST_F(CaptureTick, AnnouncedCopyIsCapturedWithoutWaitingForTheTimer)
{
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, 5.0);
    delegate->startCheckPasteboardTimer();
    pasteboard->copyFromOtherApplication({textItem("announced")});
    // The same copy is announced twice. The clock then moves by 0.01 seconds, far less than the
    // timer's 5, so the capture has to come from the announcement.
    Q_EMIT pasteboard->changed();
    Q_EMIT pasteboard->changed();
    clock.advance(0.01);
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    EXPECT_TRUE(waitUntil([] { return storedItem(QStringLiteral("announced")).has_value(); }));
}

TEST_F(CaptureTick, SwitchingApplicationsRunsATickForTheLeavingOne)
{
    pasteboard->copyFromOtherApplication({textItem("before the switch")});
    // There is no explicit tick in this test. The switch itself triggers the check, which has to
    // run before the new application is taken for the source of the copy.
    setFront(QStringLiteral("org.example.Next"));
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    ASSERT_TRUE(waitUntil([] { return storedItem(QStringLiteral("before the switch")).has_value(); }));
    EXPECT_EQ(storedItem(QStringLiteral("before the switch"))->sourceBundleID, QStringLiteral("org.example.Editor"));
}

struct IntervalCase
{
    const char *name;
    double configured;
    // The interval the timer has to use instead: at least 0.05 and at most 5 seconds.
    double effective;
};

class ClampedInterval : public CaptureTick, public testing::WithParamInterface<IntervalCase>
{
};

TEST_P(ClampedInterval, TimerTicksWithinBounds)
{
    sharedDefaults().setValue(SettingsKey::monitorPasteboardInterval, GetParam().configured);
    delegate->startCheckPasteboardTimer();
    pasteboard->copyFromOtherApplication({textItem("on the clamped timer")});
    // Nine tenths of the interval leave the copy unseen and the last tenth completes it: 0.045 and
    // 0.005 seconds in the short case, 4.5 and 0.5 in the long one.
    clock.advance(GetParam().effective * 0.9);
    EXPECT_NE(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    clock.advance(GetParam().effective * 0.1);
    EXPECT_EQ(delegate->pasteboardCurrentChangeCount, pasteboard->changeCount());
    // The replaced value leaves a message in the log, so a user can find out why the setting is
    // not followed.
    EXPECT_GT(linesContaining(QStringLiteral("is out of range")), 0);
}

INSTANTIATE_TEST_SUITE_P(Intervals, ClampedInterval,
                         testing::Values(IntervalCase{"TooShort", 1e-6, 0.05}, IntervalCase{"TooLong", 1e12, 5.0}),
                         [](const testing::TestParamInfo<IntervalCase> &info) { return info.param.name; });

struct SizeCase
{
    const char *name;
    // Counted in units of 1,048,576 bytes; zero or a negative value means that there is no limit.
    float limitMegabytes;
    qint64 bytes;
    bool captured;
};

class SizeLimit : public CaptureTick, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(SizeLimit, CopiesLargerThanTheLimitAreSkipped)
{
    delegate->ignoreClipboardDataLargerThan = GetParam().limitMegabytes;
    EXPECT_EQ(copyAndTick({textItem(QByteArray(GetParam().bytes, 'x'))}), GetParam().captured);
}

// With a limit of 1 a copy of exactly 1,048,576 bytes is stored, and one byte more is skipped.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeLimit,
                         testing::Values(SizeCase{"ExactlyTheLimit", 1, 1048576, true},
                                         SizeCase{"OneByteOver", 1, 1048577, false},
                                         SizeCase{"NoLimit", 0, 1048577, true},
                                         SizeCase{"NegativeIsNoLimit", -1, 1048577, true}),
                         [](const testing::TestParamInfo<SizeCase> &info) { return info.param.name; });

class HugeCopy : public CaptureTick
{
protected:
    // The assignment passes the object on to the base class, which hands it to the platform, and
    // keeps a pointer of the derived type for the additional fields.
    FakePasteboard *makePasteboard() override { return large = new LargeOfferPasteboard; }
    LargeOfferPasteboard *large = nullptr;
};

TEST_F(HugeCopy, IsRejectedWithoutReadingMoreThanTheLimit)
{
    delegate->ignoreClipboardDataLargerThan = 1;
    // 1 << 30 bytes are 1,024 times the limit of one megabyte set above.
    large->offeredBytes = qint64(1) << 30;
    // Remembered because the capture lowers the bound for its own reading and has to put it back,
    // even when it rejects the copy.
    const qint64 defaultBound = large->maximumReadSize();

    // The list can be empty, because the derived pasteboard makes its own offer. The call is
    // needed for the new change count.
    EXPECT_FALSE(copyAndTick({}));

    // The limit of 1,048,576 bytes plus one. Reading a single byte more than allowed is enough to
    // tell a copy that is too large from one that just fits.
    EXPECT_LE(large->largestBoundSeen, 1048577);
    EXPECT_EQ(large->maximumReadSize(), defaultBound);
    EXPECT_TRUE(storedItems().isEmpty());
}

struct SpreadsheetCase
{
    const char *name;
    QString bundleID;
    qsizetype htmlBytes;
    bool htmlFirst;
    QStringList storedTypes;
};

class SpreadsheetCopy : public CaptureTick, public testing::WithParamInterface<SpreadsheetCase>
{
};

const QString html = QStringLiteral("public.html");

TEST_P(SpreadsheetCopy, LargeHtmlFromTheSpreadsheetKeepsOnlyItsPlainText)
{
    const SpreadsheetCase &c = GetParam();
    setFront(c.bundleID);
    // Pads the tag with x up to exactly htmlBytes: 7 bytes of tag and 99,994 of padding make
    // 100,001.
    const QByteArray markup = QByteArray("<table>").leftJustified(c.htmlBytes, 'x');
    PasteboardItem item;
    // The order of the calls sets the order of the types in the item, and the rule under test
    // depends on which one comes first.
    if (c.htmlFirst)
        item.setData(markup, html);
    item.setData("cell", plain);
    if (!c.htmlFirst)
        item.setData(markup, html);

    ASSERT_TRUE(copyAndTick({item}));

    // Collects the types inside the task, where the items and their data can be used, and brings
    // back plain strings.
    const QStringList types = inTask<QStringList>([](ManagedObjectContext *context) {
        QStringList stored;
        for (PasteItem *item : context->fetch<PasteItem>(PasteItem::fetchRequest()))
            for (const PasteItemDataStruct &entry : item->itemData()->getPasteItemDataArray())
                stored.append(entry.type);
        return stored;
    });
    EXPECT_EQ(types, c.storedTypes);
}

// The HTML is dropped when three things come together: it comes first, it is larger than 100,000
// bytes, and the copy comes from the spreadsheet. Each of the other cases changes one of them and
// keeps both types in their original order.
INSTANTIATE_TEST_SUITE_P(
    Copies, SpreadsheetCopy,
    testing::Values(SpreadsheetCase{"Over100K", "com.microsoft.Excel", 100001, true, {plain}},
                    SpreadsheetCase{"Exactly100K", "com.microsoft.Excel", 100000, true, {html, plain}},
                    SpreadsheetCase{"HtmlNotFirst", "com.microsoft.Excel", 100001, false, {plain, html}},
                    SpreadsheetCase{"OtherApplication", "org.example.Editor", 100001, true, {html, plain}}),
    [](const testing::TestParamInfo<SpreadsheetCase> &info) { return info.param.name; });

TEST_F(CaptureTick, IntervalMenuStoresItsChoice)
{
    // Tags 0, 1 and 2 stand for 0.1, 0.5 and 1 second. A tag outside this range, such as 7 or -1,
    // stores 0.5.
    const std::pair<int, double> choices[] = {{0, 0.1}, {1, 0.5}, {2, 1.0}, {7, 0.5}, {-1, 0.5}};
    for (const auto &[tag, interval] : choices) {
        delegate->setMonitorPasteboardInterval(tag);
        EXPECT_EQ(sharedDefaults().doubleForKey(SettingsKey::monitorPasteboardInterval), interval) << tag;
    }
}

class ExcludedApplication : public CaptureTick
{
protected:
    void excludeFront(bool enabled)
    {
        ManagedObjectContext *context = PersistenceController::shared().viewContext();
        auto *application = new Application(context);
        application->setBundleID(QStringLiteral("org.example.Vault"));
        application->setName(QStringLiteral("Vault"));
        auto *rule = new ExcludeRule(context);
        rule->setApp(application);
        rule->setEnabled(enabled);
        // Saves the application and its rule together, before the application comes to the front,
        // so the rule is already in force for the first copy.
        context->save();
        setFront(QStringLiteral("org.example.Vault"));
    }
};

TEST_F(ExcludedApplication, EnabledRuleKeepsItsCopiesOut)
{
    excludeFront(true);
    const int before = linesContaining(QStringLiteral("App org.example.Vault is in the Exclusion Rules, pass"));
    EXPECT_FALSE(copyAndTick({textItem("vault secret")}));
    EXPECT_EQ(linesContaining(QStringLiteral("App org.example.Vault is in the Exclusion Rules, pass")), before + 1);
    EXPECT_TRUE(storedItems().isEmpty());
}

// The clipboard backend announces a copy when it happens and its contents when they have been read; a switch of
// the front application may fall in between.
TEST_F(ExcludedApplication, CopyNoticedInFrontOfTheSwitchBelongsToTheApplicationItWasMadeIn)
{
    excludeFront(true);
    // Announces the number that the next copy will have while the excluded application is in
    // front. The contents follow after the switch to the editor, and the rule has to apply all the
    // same.
    Q_EMIT pasteboard->changeNoticed(pasteboard->changeCount() + 1);
    setFront(QStringLiteral("org.example.Editor"));
    EXPECT_FALSE(copyAndTick({textItem("vault secret")}));
    EXPECT_TRUE(storedItems().isEmpty());

    // The reverse case: noticed in the editor and read with the excluded application in front. The
    // rule must not apply, and the editor is recorded as the source.
    Q_EMIT pasteboard->changeNoticed(pasteboard->changeCount() + 1);
    setFront(QStringLiteral("org.example.Vault"));
    EXPECT_TRUE(copyAndTick({textItem("editor note")}));
    EXPECT_EQ(storedItem(QStringLiteral("editor note"))->sourceBundleID, QStringLiteral("org.example.Editor"));
}

TEST_F(ExcludedApplication, DisabledRuleLetsThemIn)
{
    excludeFront(false);
    EXPECT_TRUE(copyAndTick({textItem("vault note")}));
    // A rule that is switched off must not disturb the source either: the copy is linked to the
    // application as usual.
    EXPECT_EQ(storedItem(QStringLiteral("vault note"))->sourceBundleID, QStringLiteral("org.example.Vault"));
}

// Makes every save of a new item fail, as a full disk or a damaged file would.
class FailingSaves
{
public:
    FailingSaves()
    {
        // The trigger raises the error inside SQLite, so it reaches the store the way a real one
        // would. It fires for new rows and leaves updates of existing ones alone.
        exec("CREATE TRIGGER failCapture BEFORE INSERT ON PasteItem BEGIN SELECT RAISE(ABORT, 'no room'); END");
    }
    // Runs when the scope is left, even if an ASSERT ends the test early. The trigger is part of
    // the database file, so it would otherwise break the tests that follow in the same store.
    ~FailingSaves() { exec("DROP TRIGGER IF EXISTS failCapture"); }

private:
    // Opens a connection of its own to the store's file; what it changes in the schema holds for
    // the store's connections too. ASSERT_EQ needs a function that returns void, so it could not
    // stand in the constructor or destructor.
    static void exec(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(PersistenceController::shared().storePath().toUtf8().constData(), &db), SQLITE_OK);
        // Waits up to five seconds for a lock held by another connection instead of failing at
        // once.
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
};

TEST_F(CaptureTick, FailedSaveGivesNoFeedbackAndIsLogged)
{
    // With previews on, a stored link would start a title fetch. This gives the check for an empty
    // queue its meaning: a lost copy must not cause a request.
    sharedDefaults().setValue(SettingsKey::enableLinkPreview, true);
    const int errorsBefore = linesContaining(QStringLiteral("Could not store the copy"));
    {
        FailingSaves failing;
        ASSERT_TRUE(copyAndTick({textItem("https://example.org/lost")}));
    }

    EXPECT_EQ(linesContaining(QStringLiteral("Could not store the copy")), errorsBefore + 1);
    EXPECT_TRUE(sounds->played.isEmpty());
    EXPECT_EQ(statusItem->spinCount, 0);
    EXPECT_EQ(delegate->syncQueue.operationCount(), 0);
    EXPECT_TRUE(storedItems().isEmpty());
}

// The save-failure messages on screen; each is closed once counted, as the user would.
int dismissSaveFailureMessages()
{
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(SaveFailureNotifier::objectName) && window->isVisible()) {
            ++shown;
            // A closed window is no longer visible, so the next call counts just the messages
            // shown since this one.
            window->close();
        }
    }
    return shown;
}

TEST_F(CaptureTick, FailedSavesAreToldOnceAndAgainOnlyAfterASaveWorked)
{
    // The tooltip of the normal state, kept to show later that a successful save brings it back.
    const QString name = statusItem->shownToolTip;
    {
        FailingSaves failing;
        ASSERT_TRUE(copyAndTick({textItem("first lost")}));
        EXPECT_EQ(dismissSaveFailureMessages(), 1);
        EXPECT_NE(statusItem->shownToolTip, name) << "the tooltip says copies are not being recorded";
        // A second failure in a row opens no further message, so a full disk does not interrupt
        // the user at each copy.
        ASSERT_TRUE(copyAndTick({textItem("second lost")}));
        EXPECT_EQ(dismissSaveFailureMessages(), 0);
    }
    // The trigger went away with the scope above, so this save works. It restores the tooltip and
    // makes the next failure worth a message again.
    ASSERT_TRUE(copyAndTick({textItem("stored again")}));
    EXPECT_EQ(dismissSaveFailureMessages(), 0);
    EXPECT_EQ(statusItem->shownToolTip, name);
    {
        FailingSaves failing;
        ASSERT_TRUE(copyAndTick({textItem("lost after a success")}));
        EXPECT_EQ(dismissSaveFailureMessages(), 1);
    }
}

TEST_F(CaptureTick, NewLinkGetsItsPageTitle)
{
    sharedDefaults().setValue(SettingsKey::enableLinkPreview, true);
    const QUrl page(QStringLiteral("https://example.org/page"));
    // Has to be in place before the copy, because a provider receives its answers at the moment
    // the factory makes it.
    linkAnswers.insert(page, {QStringLiteral("Example Page"), LinkMetadataProvider::Error::None});

    ASSERT_TRUE(copyAndTick({textItem(page.toString().toUtf8())}));

    // The title arrives after the item has been stored, so the update that the tick waited for is
    // not enough. The item itself is already there and can be dereferenced.
    EXPECT_TRUE(waitUntil([&] { return storedItem(page.toString())->title == QStringLiteral("Example Page"); }));
}

TEST_F(CaptureTick, LinkPreviewOffAsksForNoTitle)
{
    // The preview setting is left untouched, so it is the registered default that keeps the queue
    // empty.
    ASSERT_TRUE(copyAndTick({textItem("https://example.org/quiet")}));
    EXPECT_EQ(delegate->syncQueue.operationCount(), 0);
}

TEST_F(CaptureTick, HostThatNeverAnswersHoldsTheQueueOnlyUntilTheTimeout)
{
    sharedDefaults().setValue(SettingsKey::enableLinkPreview, true);
    silentLinks = true;
    ASSERT_TRUE(copyAndTick({textItem("https://unreachable.example/")}));
    std::atomic<bool> nextRan = false;
    // Waits in the queue behind the fetch, so the moment it runs shows when the fetch has let go
    // of the queue.
    delegate->syncQueue.addOperation([&nextRan] { nextRan = true; });
    // The clock must stand still until the request has been made. Moved earlier, it would not
    // count towards the time limit that the next steps measure.
    ASSERT_TRUE(waitUntil([&] { return silentRequests > 0; }));

    // One second before the limit the next operation is still waiting, and the last second
    // releases it.
    clock.advance(FetchMetadataOperation::timeout - 1);
    EXPECT_FALSE(nextRan);
    clock.advance(1);
    EXPECT_TRUE(waitUntil([&] { return nextRan.load(); }));
    // The timeout costs the title and not the copy: the item stays stored.
    EXPECT_TRUE(storedItem(QStringLiteral("https://unreachable.example/"))->title.isEmpty());
}

class LinkTitle : public CaptureTick
{
protected:
    // Saves before the identifier is handed out, so that titleOf can find the item from the
    // context of a background task.
    ObjectID makeTitledItem(const QString &title)
    {
        ManagedObjectContext *context = PersistenceController::shared().viewContext();
        auto *item = new PasteItem(context);
        item->setText(QStringLiteral("https://example.org/titled"));
        item->setTitle(title);
        context->save();
        return item->objectID();
    }
    static QString titleOf(const ObjectID &id)
    {
        return inTask<QString>([id](ManagedObjectContext *context) {
            // A deleted item gives null here. The special text keeps that case apart from an item
            // whose title is empty.
            PasteItem *item = context->existingObject<PasteItem>(id);
            return item ? item->title() : QStringLiteral("<gone>");
        });
    }
};

TEST_F(LinkTitle, PageWithoutTitleKeepsTheItemsTitle)
{
    const ObjectID id = makeTitledItem(QStringLiteral("Mine"));
    // The first metadata has no title at all and the second an empty one. Neither may replace the
    // title the item already has.
    delegate->saveLinkMetadata(LinkMetadata{{}, {}, std::nullopt}, id);
    delegate->saveLinkMetadata(LinkMetadata{{}, {}, QString()}, id);
    // Runs work that the calls may have left for the main thread, so a wrong overwrite would have
    // happened before the check.
    FakeClock::drainMainQueue();
    EXPECT_EQ(titleOf(id), QStringLiteral("Mine"));

    // The counterpart: a real title does replace the old one, so the unchanged title above is not
    // due to an item that cannot be written.
    AppDelegate::saveLinkTitle(QStringLiteral("From the page"), id, PersistenceController::shared().viewContext());
    EXPECT_EQ(titleOf(id), QStringLiteral("From the page"));
}

TEST_F(LinkTitle, ItemDeletedBeforeItsTitleArrivesIsLeftAlone)
{
    const ObjectID id = makeTitledItem(QStringLiteral("Mine"));
    ManagedObjectContext *context = PersistenceController::shared().viewContext();
    context->deleteObject(context->existingObject(id));
    context->save();

    AppDelegate::saveLinkTitle(QStringLiteral("Late"), id, context);

    // A late title must leave nothing pending, since the next save of this context would write it
    // to the store.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(titleOf(id), QStringLiteral("<gone>"));
}

} // namespace
