// The About pane: the title with the version, the statistics list that Alt brings up for good, deleting a row
// (and keeping it when the save fails), and the link bar's addresses and breadcrumbs.
#include "App/Preferences/AboutViewController.h"

#include "App/Core/AnyPasteboard.h"
#include "App/Panel/SharingsPicker.h"
#include "App/Panel/TimeUtility.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "TavrelinKit/PasteStats.h"
#include "support/EnglishStrings.h"
#include "support/FakeClock.h"
#include "support/FakeWorkspace.h"
#include "support/StoreFixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <sqlite3.h>

namespace {

// Each test gets its own store from StoreFixture and a fake workspace that records opened
// addresses instead of starting a browser. The English strings are installed because the expected
// texts are spelled out.
class AboutPaneTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        QCoreApplication::installTranslator(&english);
        // The raw pointer is taken before ownership moves to the platform. It stays usable as long
        // as the platform keeps this workspace.
        auto fake = std::make_unique<FakeWorkspace>();
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
        // The application version is global to the process, so TearDown clears it again for the
        // tests that follow.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    }
    void TearDown() override
    {
        // The pane was built on the fixture's view context and has to go before StoreFixture takes
        // the store down.
        pane.reset();
        QCoreApplication::setApplicationVersion(QString());
        QCoreApplication::removeTranslator(&english);
        StoreFixture::TearDown();
    }

    // Saves one row per call. Tests call it before bringIn, so the rows are in the store when the
    // pane appears.
    void addStats(const QDateTime &firstLaunch, qint64 copies, qint64 pastes, qint64 items)
    {
        runTask([&](ManagedObjectContext *context) {
            auto *stats = new PasteStats(context);
            stats->setFirstLaunchDate(firstLaunch);
            stats->setTotalCopyCount(copies);
            stats->setTotalPasteCount(pastes);
            stats->setTotalItemCount(items);
            context->save();
        });
    }

    // The pane as the window brings it in, with Alt held or not.
    AboutViewController &bringIn(bool withAlt)
    {
        // The pane is created once and reused by later calls, which is how a test can see that the
        // statistics stay after Alt is let go.
        if (!pane)
            pane = std::make_unique<AboutViewController>(nullptr, viewContext());
        // The key has to be down while paneWillAppear runs, hence the release comes after it.
        // Without Alt, a Shift press that reports no modifier takes its place, so both cases go
        // through the same steps.
        QTest::keyPress(pane.get(), withAlt ? Qt::Key_Alt : Qt::Key_Shift, withAlt ? Qt::AltModifier : Qt::NoModifier);
        pane->paneWillAppear();
        QTest::keyRelease(pane.get(), withAlt ? Qt::Key_Alt : Qt::Key_Shift);
        pane->show();
        return *pane;
    }
    QString title() const
    {
        // A missing label and a blank one both give an empty string, and that is what the
        // statistics mode is expected to show.
        auto *label = pane->aboutView()->findChild<QLabel *>(QStringLiteral("titleLabel"));
        return label ? label->text() : QString();
    }
    // The two spaces before "Total Item Count" belong to the expected text.
    static QString row(const QDateTime &date, int copies, int pastes, int items)
    {
        return QStringLiteral("%1: Total Copy Count: %2, Total Paste Count: %3,  Total Item Count: %4")
            .arg(DateFormatter::shortDateMediumTimeStyle()->string(date))
            .arg(copies)
            .arg(pastes)
            .arg(items);
    }
    int storedStats() { return int(viewContext()->fetch(PasteStats::fetchRequest()).size()); }

    EnglishStrings english;
    Platform platform;
    FakeWorkspace *workspace = nullptr;
    std::unique_ptr<AboutViewController> pane;
};

TEST_F(AboutPaneTest, altHeldOnceSwitchesTheTitleForTheStatisticsOldestFirstForGood)
{
    const QDateTime older = at(10);
    const QDateTime newer = at(20);
    // The newer row is stored first, so plain insertion order would fail the oldest-first check
    // below.
    addStats(newer, 5, 4, 3);
    addStats(older, 12, 7, 30);

    bringIn(false);
    EXPECT_EQ(title(), "Tavrelin 2.4.1");
    EXPECT_FALSE(pane->aboutView()->statisticsList());

    bringIn(true);
    EXPECT_TRUE(pane->aboutView()->debugMode);
    EXPECT_EQ(title(), "");
    EXPECT_EQ(pane->aboutView()->rowTexts(), QStringList({row(older, 12, 7, 30), row(newer, 5, 4, 3)}));

    bringIn(false);
    EXPECT_TRUE(pane->aboutView()->debugMode);
    EXPECT_EQ(pane->aboutView()->rowTexts().size(), 2);
    // The link bar stays in both modes.
    EXPECT_TRUE(pane->aboutView()->linkButton("homepageButton"));
}

TEST_F(AboutPaneTest, deletingARowRemovesItsStatisticsAndAFailedSaveKeepsTheRow)
{
    addStats(at(10), 1, 1, 1);
    addStats(at(20), 2, 2, 2);
    bringIn(true);

    // A second connection to the same file, used to make the store refuse deletions from outside.
    // The timeout lets it wait up to five seconds if the store holds a lock.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // The trigger aborts each DELETE on the table, so the save behind deleteRow fails.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER keepStats BEFORE DELETE ON PasteStats BEGIN SELECT RAISE(ABORT, 'no'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    pane->aboutView()->deleteRow(0);
    drainMainQueue();
    EXPECT_EQ(pane->aboutView()->rowTexts().size(), 2);
    // The failed deletion must also be undone in the context. If it stayed pending, the next save
    // would try it again.
    EXPECT_FALSE(viewContext()->hasChanges());
    EXPECT_EQ(storedStats(), 2);
    sqlite3_exec(db, "DROP TRIGGER keepStats", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    // With the trigger gone the same call succeeds. Row 0 is the one at(10), so the one at(20)
    // remains.
    pane->aboutView()->deleteRow(0);
    drainMainQueue();
    EXPECT_EQ(pane->aboutView()->rowTexts(), QStringList({row(at(20), 2, 2, 2)}));
    EXPECT_EQ(storedStats(), 1);
}

TEST_F(AboutPaneTest, theLinksOpenTheirAddressesAndOnlyHomepageAndMoreAppsLeaveABreadcrumb)
{
    bringIn(false);
    struct Case
    {
        const char *button;
        QUrl address;
        int breadcrumbs;
    };
    const Case cases[] = {
        {"homepageButton", AnyPasteboard::homepageURL(), 1},
        {"privacyPolicyButton", AnyPasteboard::privacyPolicyURL(), 0},
        {"moreAppsButton", AnyPasteboard::moreAppsURL(), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // The log may already hold such lines from earlier clicks, so the difference is compared,
        // not the total.
        const QStringList before = Logger::recentLines(3600).filter(QStringLiteral("Breadcrumb About"));
        const qsizetype opened = workspace->openedURLs().size();
        pane->aboutView()->linkButton(c.button)->click();
        // An ASSERT, because last() below needs at least one address.
        ASSERT_EQ(workspace->openedURLs().size(), opened + 1);
        EXPECT_EQ(workspace->openedURLs().last(), c.address);
        const QStringList after = Logger::recentLines(3600).filter(QStringLiteral("Breadcrumb About"));
        EXPECT_EQ(after.size() - before.size(), c.breadcrumbs);
    }
    // Share to Friends raises the share picker for the store page.
    pane->aboutView()->linkButton("shareToFriendsButton")->click();
    SharingsPicker *picker = pane->aboutView()->sharingsPicker();
    EXPECT_TRUE(picker->isPresented());
    ASSERT_EQ(picker->sharingItems().size(), 1);
    EXPECT_EQ(std::get<QUrl>(picker->sharingItems().first()), AnyPasteboard::appStorePageURL());
    // Closes the picker and lets its queued work run while the pane still exists.
    picker->setIsPresented(false);
    FakeClock::drainMainQueue();
}

} // namespace
