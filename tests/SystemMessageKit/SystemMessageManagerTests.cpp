// Release-note queries on an in-memory public database: the query locale, every page of a query, the message
// for the running version in the user's language, newer versions by number, the stored values, the
// configuration in use, and the bundled file's answer for this version.
#include "SystemMessageKit/SystemMessageManager.h"

#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/CloudKit/Memory/MemoryCloudServer.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Passes every request on, counting the query pages asked for.
class CountingDatabase : public CloudDatabase
{
public:
    // Keeps a plain pointer and does not own the database behind it, which must live at least as
    // long as this wrapper.
    explicit CountingDatabase(CloudDatabase *inner) : m_inner(inner) {}
    std::atomic<int> queries{0};

    CloudDatabaseScope databaseScope() const override { return m_inner->databaseScope(); }
    void modifyRecordZones(const QList<CKRecordZone> &a, const QList<CKRecordZoneID> &b,
                           std::function<void(CKModifyRecordZonesResult)> done) override
    {
        m_inner->modifyRecordZones(a, b, std::move(done));
    }
    void fetchRecordZones(const QList<CKRecordZoneID> &a, std::function<void(CKFetchRecordZonesResult)> done) override
    {
        m_inner->fetchRecordZones(a, std::move(done));
    }
    void modifySubscriptions(const QList<CKDatabaseSubscription> &a, const QStringList &b,
                             std::function<void(CKModifySubscriptionsResult)> done) override
    {
        m_inner->modifySubscriptions(a, b, std::move(done));
    }
    void fetchDatabaseChanges(const std::optional<CKServerChangeToken> &a, int b,
                              std::function<void(CKDatabaseChangesPage)> done) override
    {
        m_inner->fetchDatabaseChanges(a, b, std::move(done));
    }
    void fetchZoneChanges(const CKRecordZoneID &a, const std::optional<CKServerChangeToken> &b, int c,
                          std::function<void(CKZoneChangesPage)> done) override
    {
        m_inner->fetchZoneChanges(a, b, c, std::move(done));
    }
    void modifyRecords(const QList<CKRecord> &a, const QList<CKRecordID> &b, CKRecordSavePolicy c, bool d,
                       std::function<void(CKModifyRecordsResult)> done) override
    {
        m_inner->modifyRecords(a, b, c, d, std::move(done));
    }
    void fetchRecords(const QList<CKRecordID> &a, std::function<void(CKFetchRecordsResult)> done) override
    {
        m_inner->fetchRecords(a, std::move(done));
    }
    void performQuery(const CKQuery &query, const std::optional<CKQueryCursor> &cursor,
                      const std::optional<CKRecordZoneID> &zoneID, int limit,
                      std::function<void(CKQueryPage)> done) override
    {
        // Counted before the request is passed on, so a page that fails counts too, and the total
        // is up to date by the time the completion runs.
        ++queries;
        m_inner->performQuery(query, cursor, zoneID, limit, std::move(done));
    }

private:
    CloudDatabase *m_inner;
};

class SystemMessageTest : public ::testing::Test
{
protected:
    // The configuration, the database, the locale and the application version are process-wide.
    // Each test therefore starts from version 2.9, US English and new defaults with no stored date
    // or version.
    void SetUp() override
    {
        platform.setStandardDefaults(std::make_unique<UserDefaults>());
        QCoreApplication::setApplicationVersion(QStringLiteral("2.9"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        SystemMessageManager::setConfiguration(SystemMessageManager::releaseNoteConfiguration());
        SystemMessageManager::setPublicDatabase(&database);
    }
    void TearDown() override
    {
        // The manager holds a pointer to a member of this fixture, so it is cleared here while the
        // database still exists.
        SystemMessageManager::setPublicDatabase(nullptr);
        SystemMessageManager::setConfiguration(SystemMessageConfiguration());
        QLocale::setDefault(QLocale::c());
        QCoreApplication::setApplicationVersion(QString());
    }

    // A release note of the running version unless said otherwise, published days after a fixed date.
    static CKRecord note(const QString &name, const QString &locale, int day, const QString &version = "2.9",
                         const QString &type = QStringLiteral("ReleaseNote"))
    {
        // The version is stored twice, as a text and as a one-element list. The list is what
        // matches a message to the running version: the configuration test below finds a record
        // that has only forVersions.
        CKRecord record(type, CKRecordID{name, CKRecordZoneID{}});
        record.setObject(QStringLiteral("locale"), locale);
        record.setObject(QStringLiteral("version"), version);
        record.setObject(QStringLiteral("forVersions"), QStringList{version});
        record.setObject(QStringLiteral("releaseDate"), day0().addDays(day));
        return record;
    }
    static QDateTime day0() { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }

    // Runs the main thread until the completion has come.
    template <class T> static T await(const std::function<void(std::function<void(T)>)> &start)
    {
        // Becomes set when the completion arrives, whatever it brings. An answer that is itself an
        // empty optional therefore still ends the wait.
        std::optional<T> result;
        // The completion may run inside start, in which case the loop below is not entered at all.
        // Otherwise processing events lets one that is queued for the main thread come through.
        start([&](T value) { result = std::move(value); });
        // After 20 seconds without an answer the test fails instead of hanging. EXPECT is used
        // since ASSERT cannot stand in a function that returns a value, so the caller goes on with
        // a default T.
        const QDeadlineTimer deadline(20000);
        while (!result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(result.has_value()) << "no completion";
        return result.value_or(T());
    }
    using RecordAnswer = std::pair<CKRecord, std::optional<SystemMessageManager::Error>>;
    // The manager reports a record and an error as two arguments; they are paired because await
    // waits for a single value.
    static RecordAnswer currentVersionMessage()
    {
        return await<RecordAnswer>([](std::function<void(RecordAnswer)> done) {
            SystemMessageManager::checkCurrentVersionMessage([done](const CKRecord &record, const auto &error) {
                done({record, error});
            });
        });
    }
    // An error becomes an empty optional, so a comparison with false passes only when the check
    // succeeded and found nothing.
    static std::optional<bool> hasNewMessage()
    {
        return await<std::optional<bool>>([](std::function<void(std::optional<bool>)> done) {
            SystemMessageManager::checkNewSystemMessage(
                [done](bool found, const auto &error) { done(error ? std::nullopt : std::optional<bool>(found)); });
        });
    }
    // Keeps the order in which the records were delivered and drops the error, so an empty list
    // alone does not tell a failure from having no messages.
    static QStringList latestNames()
    {
        return await<QStringList>([](std::function<void(QStringList)> done) {
            SystemMessageManager::fetchLatestSystemMessage([done](const QList<CKRecord> &records, const auto &) {
                QStringList names;
                for (const CKRecord &record : records)
                    names.append(record.recordID().recordName);
                done(names);
            });
        });
    }

    // The order of these members matters: the container comes from the server and the counting
    // database points into the container. They are destroyed in reverse, so nothing outlives what
    // it uses.
    Platform platform;
    MemoryCloudServer server;
    std::unique_ptr<MemoryCloudContainer> container = server.makeContainer(QStringLiteral("reader"));
    CountingDatabase database{container->publicCloudDatabase()};
};

// For Chinese with a region, the region picks the script: CN and SG give zh-Hans, TW and HK give
// zh-Hant. Other languages keep only the part before the first separator, so pt-BR_BR becomes pt.
TEST(SystemMessageLocaleTest, QueryLocaleOfAnIdentifier)
{
    const std::pair<const char *, const char *> cases[] = {
        {"zh_CN", "zh-Hans"},   {"zh-Hans_SG", "zh-Hans"}, {"zh_TW", "zh-Hant"}, {"zh_HK", "zh-Hant"},
        {"zh-Hans", "zh-Hant"}, {"en_US", "en"},           {"en-GB", "en"},      {"fr", "fr"},
        {"de_DE", "de"},        {"pt-BR_BR", "pt"},
    };
    for (const auto &[identifier, locale] : cases)
        EXPECT_EQ(SystemMessageManager::queryLocale(QString::fromLatin1(identifier)), QString::fromLatin1(locale))
            << identifier;
}

// Parts compare as numbers, so 2.10 is above 2.9 and 2.09 equals 2.9. When all shared parts are
// equal the longer version wins, which puts 1.0 below 1.0.0, and a letter after the number, as in
// 2.9b, ranks above the bare number.
TEST(SystemMessageVersionTest, VersionsCompareByNumber)
{
    const struct
    {
        const char *a, *b;
        int order;
    } cases[] = {
        {"2.10", "2.9", 1}, {"2.9", "2.10", -1}, {"2.9", "2.9", 0},  {"1.0.1", "1.0", 1},
        {"10.0", "9.9", 1}, {"2.09", "2.9", 0},  {"2.9b", "2.9", 1}, {"1.0", "1.0.0", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SystemMessageManager::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
}

TEST_F(SystemMessageTest, AQueryYieldsTheRecordsOfAllItsPagesFirstPageFirst)
{
    // One record on the first page, the backend's page of 200 next, the last three on a third page.
    QList<CKRecord> records;
    for (int i = 0; i < 204; ++i) {
        CKRecord record(QStringLiteral("Page"), CKRecordID{QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), {}});
        record.setObject(QStringLiteral("rank"), qint64(i));
        records.append(record);
    }
    server.savePublicRecords(records);
    CKQuery query;
    query.recordType = QStringLiteral("Page");
    // The records are compared by position further down, so the query needs a fixed order; rank
    // ascending repeats the order in which they were made.
    query.sortDescriptors = {CKSortDescriptor{QStringLiteral("rank"), true}};
    auto operation = std::make_shared<CKQueryOperation>(query);
    // The limit of one holds for the first page only. The pages then carry 1, 200 and 3 records,
    // 204 in three requests; a limit applied to every page would take far more.
    operation->resultsLimit = 1;
    using Answer = std::pair<QList<CKRecord>, std::optional<CKError>>;
    const Answer answer = await<Answer>([&](std::function<void(Answer)> done) {
        SystemMessageManager::performQueryOperation(
            &database, operation, [done](const QList<CKRecord> &found, const std::optional<CKError> &error) {
                done({found, error});
            });
    });
    EXPECT_FALSE(answer.second.has_value());
    EXPECT_EQ(database.queries, 3);
    ASSERT_EQ(answer.first.size(), 204);
    for (int i = 0; i < 204; ++i)
        EXPECT_EQ(answer.first[i].recordID().recordName, records[i].recordID().recordName);
}

TEST_F(SystemMessageTest, AFailedQueryPassesItsErrorOn)
{
    // Makes just the next query fail. The error has to arrive as the CKError itself and not be
    // turned into the answer that there is no message.
    server.failNext(MemoryCloudServer::RequestKind::query, 1, CKError(CKError::networkFailure, QStringLiteral("down")));
    const RecordAnswer answer = currentVersionMessage();
    ASSERT_TRUE(answer.second.has_value());
    // Checked with ASSERT because std::get in the next line throws if the variant holds the other
    // error type.
    ASSERT_TRUE(std::holds_alternative<CKError>(*answer.second));
    EXPECT_EQ(std::get<CKError>(*answer.second).code(), CKError::networkFailure);
}

TEST_F(SystemMessageTest, TheRunningVersionsMessagePrefersTheUsersLanguageOverANewerEnglishOne)
{
    // For the German reader, language comes before date: de-old from day 2 beats en-new from day
    // 5. The two notes from day 9 are out, one for being French and the other for belonging to
    // 2.8.
    server.savePublicRecords({note("en-new", "en", 5), note("de-old", "de", 2), note("fr", "fr", 9),
                              note("en-other-version", "en", 9, "2.8")});
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(currentVersionMessage().first.recordID().recordName, QStringLiteral("de-old"));

    // An English reader gets the newest English one; French is asked for by nobody here.
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    // Now en-new from day 5 and en-newest from day 7 both fit, since en_GB is queried as en, and
    // within one language the later date wins.
    server.savePublicRecords({note("en-newest", "en", 7)});
    EXPECT_EQ(currentVersionMessage().first.recordID().recordName, QStringLiteral("en-newest"));
}

TEST_F(SystemMessageTest, WithoutAMessageForTheRunningVersionTheAnswerIsNoSystemMessage)
{
    // The note is in the reader's language, so only its version can rule it out. The result is the
    // special error, which lets a caller tell having no message from a failed request.
    server.savePublicRecords({note("old", "en", 1, "2.8")});
    const RecordAnswer answer = currentVersionMessage();
    ASSERT_TRUE(answer.second.has_value());
    EXPECT_TRUE(std::holds_alternative<SystemMessageManager::NoSystemMessageError>(*answer.second));
}

TEST_F(SystemMessageTest, ANewerVersionIsFoundByNumberAndTheStoredDateLimitsTheSearch)
{
    server.savePublicRecords({note("running", "en", 1), note("older", "de", 2, "2.8")});
    EXPECT_EQ(hasNewMessage(), false) << "the running version itself is not newer";
    // Both notes are for 2.10, which is newer than 2.9 by number although it sorts lower as text.
    // They stay unseen while the locale is US English.
    server.savePublicRecords({note("ten", "zh-Hans", 3, "2.10"), note("german-ten", "de", 3, "2.10")});
    EXPECT_EQ(hasNewMessage(), false) << "a language nobody asked for";
    // de_AT is queried as de, so german-ten now comes into reach while the zh-Hans note stays out.
    QLocale::setDefault(QLocale(QStringLiteral("de_AT")));
    EXPECT_EQ(hasNewMessage(), true);

    // Only messages published after the stored date count; removing the date lifts the limit again.
    SystemMessageManager::setStoredLastPublishedDate(day0().addDays(3));
    // The stored date is exactly that of german-ten, day 3. The limit is strict, so a message
    // published at that very moment no longer counts.
    EXPECT_EQ(hasNewMessage(), false);
    EXPECT_TRUE(latestNames().isEmpty());
    SystemMessageManager::setStoredLastPublishedDate(std::nullopt);
    // Passing no value removes the key instead of storing an empty date, which is why the search
    // is unlimited again.
    EXPECT_FALSE(platform.standardDefaults().objectForKey(QStringLiteral("lastSystemMessagePublishedDate")).isValid());
    EXPECT_EQ(hasNewMessage(), true);
    // Newest first: days 3, 2 and 1. This list is not narrowed to newer versions, so the 2.8 note
    // is in it, but the language still applies and the zh-Hans note is missing.
    EXPECT_EQ(latestNames(),
              (QStringList{QStringLiteral("german-ten"), QStringLiteral("older"), QStringLiteral("running")}));
}

TEST_F(SystemMessageTest, StoredValuesLiveUnderTheConfiguredKeys)
{
    // Nothing has been stored yet, and that counts as a new version. After that the stored text
    // decides: 2.9 equals the running version, 2.8 does not.
    EXPECT_TRUE(SystemMessageManager::isNewVersion());
    SystemMessageManager::setStoredLastVersion(QStringLiteral("2.9"));
    EXPECT_FALSE(SystemMessageManager::isNewVersion());
    SystemMessageManager::setStoredLastVersion(QStringLiteral("2.8"));
    EXPECT_TRUE(SystemMessageManager::isNewVersion());
    EXPECT_EQ(platform.standardDefaults().stringForKey(QStringLiteral("lastWhatsNewVersion")), QStringLiteral("2.8"));

    SystemMessageManager::setStoredLastRecordName(QStringLiteral("release-2.8"));
    // The release note configuration uses the same key for the record name as a default-built
    // configuration does, as the next test shows; the key for the version is its own.
    EXPECT_EQ(platform.standardDefaults().stringForKey(
                  QStringLiteral("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey")),
              QStringLiteral("release-2.8"));
    SystemMessageManager::setStoredLastRecordName(std::nullopt);
    EXPECT_FALSE(SystemMessageManager::storedLastRecordName().has_value());

    // A date key holding something else reads as no date.
    platform.standardDefaults().setValue(QStringLiteral("lastSystemMessagePublishedDate"), QStringLiteral("soon"));
    EXPECT_FALSE(SystemMessageManager::storedLastPublishedDate().has_value());
}

TEST_F(SystemMessageTest, TheConfigurationInUseNamesTheRecordTypeAndDateField)
{
    // Fits the same reader and version as the app's note. The two differ in record type and in the
    // name of the date field, so the configuration alone decides which one is found.
    CKRecord packageDefault(QStringLiteral("SystemMessage"), CKRecordID{QStringLiteral("package"), {}});
    packageDefault.setObject(QStringLiteral("locale"), QStringLiteral("en"));
    packageDefault.setObject(QStringLiteral("forVersions"), QStringList{QStringLiteral("2.9")});
    packageDefault.setObject(QStringLiteral("publishedAt"), day0());
    server.savePublicRecords({packageDefault, note("app", "en", 1)});

    EXPECT_EQ(currentVersionMessage().first.recordID().recordName, QStringLiteral("app"));
    // Takes effect with the next request, with no need to set the database again.
    SystemMessageManager::setConfiguration(SystemMessageConfiguration());
    EXPECT_EQ(SystemMessageManager::configuration().lastReleaseNotesRecordNameDefaultKey(),
              QStringLiteral("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey"));
    EXPECT_EQ(currentVersionMessage().first.recordID().recordName, QStringLiteral("package"));
}

TEST_F(SystemMessageTest, TheBundledReleaseNotesAnswerTheRunningVersion)
{
    // Without a public database the answers come from the bundled release notes, so this test
    // needs no saved records.
    SystemMessageManager::setPublicDatabase(nullptr);
    // The bundled notes must answer for the version being built, in English and in German. When
    // PROGRAM_VERSION changes, they have to be brought along or the checks below fail.
    QCoreApplication::setApplicationVersion(QStringLiteral(PROGRAM_VERSION));
    const CKRecord english = currentVersionMessage().first;
    EXPECT_EQ(english.objectForKey(QStringLiteral("version")), CKRecordValue(QStringLiteral(PROGRAM_VERSION)));
    EXPECT_EQ(english.objectForKey(QStringLiteral("locale")), CKRecordValue(QStringLiteral("en")));
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(currentVersionMessage().first.objectForKey(QStringLiteral("locale")),
              CKRecordValue(QStringLiteral("de")));
    // The bundled notes hold nothing newer than the running version. As an error would give an
    // empty optional, this also shows that the check works without a database.
    EXPECT_EQ(hasNewMessage(), false);
}
} // namespace
