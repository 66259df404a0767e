// Source applications and exclusion rules: records found or made from the application in front or from an
// application's desktop file, icons kept current, and rules that are never doubled.
#include "PasteStoreFixture.h"

#include "App/Core/Application+Extension.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/ExcludeRule.h"
#include "TavrelinKit/ShortNeedleTokenizer.h"
#include "TavrelinKit/StoreError.h"

#include "support/FakeWorkspace.h"

#include <sqlite3.h>

namespace {

RunningApplication frontApplication(const QString &bundleID, const QString &name = QStringLiteral("Editor"),
                                    const QByteArray &icon = "PNG-1")
{
    RunningApplication application;
    application.bundleIdentifier = bundleID;
    application.localizedName = name;
    application.bundleURL = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(bundleID));
    application.icon = icon;
    return application;
}

class SourceApplication : public PasteStoreFixture
{
protected:
    // The tests count these lists to notice a record that was doubled or should not exist.
    QList<Application *> applications() { return context->fetch<Application>(Application::fetchRequest()); }
    QList<ExcludeRule *> rules() { return context->fetch<ExcludeRule>(ExcludeRule::fetchRequest()); }
};

TEST_F(SourceApplication, NewRecordCarriesTheApplicationsIdentityAndIcon)
{
    Application *application = getOrCreateApplication(frontApplication("org.example.Editor"), context);

    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->bundleID(), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(application->name(), QStringLiteral("Editor"));
    EXPECT_EQ(application->path(), QStringLiteral("/usr/share/applications/org.example.Editor.desktop"));
    EXPECT_EQ(application->icon(), QByteArray("PNG-1"));
    // The clock of the fixture stands still unless a test advances it, so the dates can be
    // compared for equality.
    EXPECT_EQ(application->updateDate(), clock.now());
}

// Each gap has its own outcome: the identifier stands in for a missing name, a missing location
// leaves the path empty, and without an identifier there is no record at all.
TEST_F(SourceApplication, MissingNameLocationOrIdentifier)
{
    RunningApplication unnamed = frontApplication("org.example.Unnamed", QString());
    EXPECT_EQ(getOrCreateApplication(unnamed, context)->name(), QStringLiteral("org.example.Unnamed"));

    RunningApplication nowhere = frontApplication("org.example.Nowhere");
    nowhere.bundleURL = QUrl();
    Application *withoutLocation = getOrCreateApplication(nowhere, context);
    EXPECT_TRUE(withoutLocation->path().isEmpty());
    // The running application does carry an icon here, yet none is stored when it has no location.
    EXPECT_TRUE(withoutLocation->icon().isEmpty());

    EXPECT_EQ(getOrCreateApplication(frontApplication(QString()), context), nullptr);
    // Only the unnamed application and the one without a location were recorded.
    EXPECT_EQ(applications().size(), 2);
}

// The icon reported the second time, and whether it must count as a change. The one flag decides
// the expected icon, date and synced mark together.
struct IconCase
{
    const char *name;
    QByteArray secondIcon;
    bool refreshed;
};

// SourceApplication already brings the gtest Test base, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class IconRefresh : public SourceApplication, public testing::WithParamInterface<IconCase>
{
};

TEST_P(IconRefresh, StoredIconFollowsTheApplicationsBytes)
{
    Application *application = getOrCreateApplication(frontApplication("org.example.Editor"), context);
    context->save();
    // The record is marked as synced and saved before the second lookup, so a mark found cleared
    // afterwards comes from that lookup.
    application->setSynced(true);
    context->save();
    const QDateTime created = application->updateDate();
    // Moves the clock so that a renewed date differs from the first one.
    clock.advance(60);

    Application *again =
        getOrCreateApplication(frontApplication("org.example.Editor", "Editor", GetParam().secondIcon), context);

    EXPECT_EQ(again, application);
    EXPECT_EQ(applications().size(), 1);
    EXPECT_EQ(application->synced(), !GetParam().refreshed);
    EXPECT_EQ(application->updateDate(), GetParam().refreshed ? clock.now() : created);
    EXPECT_EQ(application->icon(), GetParam().refreshed ? GetParam().secondIcon : QByteArray("PNG-1"));
}

// PNG-2 has the length of the stored PNG-1, so comparing lengths alone would miss the change. An
// empty icon must not wipe the stored one.
INSTANTIATE_TEST_SUITE_P(Icons, IconRefresh,
                         testing::Values(IconCase{"Unchanged", "PNG-1", false},
                                         IconCase{"SameLengthOtherBytes", "PNG-2", true},
                                         IconCase{"OtherLength", "PNG-long", true},
                                         IconCase{"NoneKeepsTheStoredIcon", "", false}),
                         [](const testing::TestParamInfo<IconCase> &info) { return info.param.name; });

// Replaces the workspace with a fake one, so that a test decides which desktop files belong to
// applications.
class ExclusionRules : public SourceApplication
{
protected:
    void SetUp() override
    {
        SourceApplication::SetUp();
        auto fake = std::make_unique<FakeWorkspace>();
        // Taken before the move, which empties the unique_ptr. The platform owns the fake from
        // then on, and this pointer is only for setting it up.
        workspace = fake.get();
        platform.setWorkspace(std::move(fake));
    }

    // Makes the fake workspace know an application at its desktop file path and returns the URL of
    // that file for excludeRule.
    QUrl installed(const QString &bundleID)
    {
        const QString path = QStringLiteral("/usr/share/applications/%1.desktop").arg(bundleID);
        workspace->setApplicationAtPath(path, frontApplication(bundleID));
        return QUrl::fromLocalFile(path);
    }

    FakeWorkspace *workspace = nullptr;
};

// A rule that was switched off must survive a second request for the same application: the same
// object comes back, still disabled, and no other rule is added.
TEST_F(ExclusionRules, RuleIsMadeOnceAndAnsweredAsItIs)
{
    const QUrl editor = installed(QStringLiteral("org.example.Editor"));

    ExcludeRule *rule = excludeRule(editor, context);
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->enabled());
    EXPECT_EQ(rule->app()->bundleID(), QStringLiteral("org.example.Editor"));
    rule->setEnabled(false);
    context->save();

    EXPECT_EQ(excludeRule(editor, context), rule);
    EXPECT_FALSE(rule->enabled());
    EXPECT_EQ(rules().size(), 1);
}

// The fake workspace knows nothing at this path, so neither a rule nor an application record may
// be left behind.
TEST_F(ExclusionRules, NoRuleForAFileThatIsNoApplication)
{
    EXPECT_EQ(excludeRule(QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")), context), nullptr);
    EXPECT_TRUE(rules().isEmpty());
    EXPECT_TRUE(applications().isEmpty());
}

// A rule exists and is saved before its table is taken away. Code that took the failed read for
// "no rule yet" would insert a second one, so the test expects the error and a context without
// pending changes.
TEST_F(ExclusionRules, UnreadableRulesAreAnErrorNotASecondRule)
{
    const QUrl editor = installed(QStringLiteral("org.example.Editor"));
    excludeRule(editor, context);
    context->save();

    // The rule table goes away under the store, as a damaged file would have it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store->storePath().toUtf8().constData(), &db), SQLITE_OK);
    // The store has the same file open, so this second connection waits up to five seconds for a
    // lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // A rename reads the whole schema, the search index's tokenizer included.
    ShortNeedleTokenizer::registerWith(db);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE ExcludeRule RENAME TO ExcludeRuleGone", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    EXPECT_THROW(excludeRule(editor, context), StoreError);
    EXPECT_FALSE(context->hasChanges());
}

// Of the three default paths only the first is known to the fake workspace, so exactly one rule is
// expected, and it is enabled.
TEST_F(ExclusionRules, FirstRunRulesOnlyForInstalledApplications)
{
    const QStringList &paths = defaultExcludedApplicationPaths();
    // Asserted first, because paths.first() below needs a list that is not empty.
    ASSERT_EQ(paths.size(), 3);
    RunningApplication keyring = frontApplication(QStringLiteral("org.gnome.seahorse.Application"));
    workspace->setApplicationAtPath(paths.first(), keyring);

    createDefaultExcludeRules(context);

    const QList<ExcludeRule *> made = rules();
    ASSERT_EQ(made.size(), 1);
    // The identifier comes from what the workspace reports for the path, not from the path itself.
    EXPECT_EQ(made.first()->app()->bundleID(), keyring.bundleIdentifier);
    EXPECT_TRUE(made.first()->enabled());
}

} // namespace
