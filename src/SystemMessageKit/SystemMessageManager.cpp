/*
 * Builds queries for release-note records from the configuration, the stored publication date and
 * the user's language, and runs them page by page. The check and fetch methods go through query()
 * and performQueryOperation() to runPage(), which gathers the records and comes back on the main
 * queue for the next page or the end. Configuration and chosen database are shared by all calls
 * and read when a request is made, so they have to be set before the first one. The stored values
 * are only read by the queries; moving them forward is left to the caller.
 */
#include "SystemMessageKit/SystemMessageManager.h"

#include "Platform/CloudKit/Bundled/BundledCloudDatabase.h"
#include "Platform/CloudKit/CloudOperations.h"
#include "Platform/Dispatch.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("SystemMessageKit"));
    return logger;
}

SystemMessageConfiguration &current()
{
    static SystemMessageConfiguration configuration;
    return configuration;
}

CloudDatabase *&chosenDatabase()
{
    static CloudDatabase *database = nullptr;
    return database;
}

OperationQueue &queryQueue()
{
    static OperationQueue queue(QStringLiteral("SystemMessageKit"));
    return queue;
}

UserDefaults &defaults()
{
    return Platform::shared().standardDefaults();
}

void store(const QString &key, const std::optional<QVariant> &value)
{
    if (value)
        defaults().setValue(key, *value);
    else
        defaults().removeObject(key);
}

// Without newestFirst no order is asked for, which is enough where only the presence of a record
// matters. The false in the sort descriptor stands for descending.
CKQuery queryFor(QList<CKQueryCondition> conditions, bool newestFirst)
{
    CKQuery query;
    query.recordType = current().recordType;
    query.conditions = std::move(conditions);
    if (newestFirst)
        query.sortDescriptors = {CKSortDescriptor{current().publishDateField, false}};
    return query;
}

// For the log: gives the number of values but not the values, for example "ReleaseNote where
// forVersions (1 values) and locale (2 values)".
QString describe(const CKQuery &query)
{
    QStringList parts;
    for (const CKQueryCondition &condition : query.conditions)
        parts.append(QStringLiteral("%1 (%2 values)").arg(condition.key).arg(condition.values.size()));
    return QStringLiteral("%1 where %2").arg(query.recordType, parts.join(QLatin1String(" and ")));
}

// What a query and its follow-up pages share.
struct QueryRun
{
    CloudDatabase *database = nullptr;
    QList<CKRecord> records;
    bool ended = false;
    std::function<void(const QList<CKRecord> &, const std::optional<CKError> &)> completion;

    void end(const std::optional<CKError> &error)
    {
        // The flag is set before the completion is called, so a second call, even one made from
        // inside the completion, does nothing.
        if (std::exchange(ended, true))
            return;
        // After an error the records of earlier pages are dropped, so a caller never gets a
        // partial list as a result.
        if (completion)
            completion(error ? QList<CKRecord>() : records, error);
    }
};

// Runs one page. The blocks hold the shared run, which keeps it alive until the last page is done.
// The next operation is queued only after this one's completion has reached the main queue, so
// pages never overlap.
void runPage(const std::shared_ptr<QueryRun> &run, const std::shared_ptr<CKQueryOperation> &operation)
{
    operation->database = run->database;
    // All records of a page arrive before its end, one page at a time, so the list needs no lock.
    operation->recordFetchedBlock = [run](const CKRecord &record) { run->records.append(record); };
    operation->queryCompletionBlock = [run](const std::optional<CKQueryCursor> &cursor,
                                            const std::optional<CKError> &error) {
        // The end flag, the choice of the next page and the completion are all handled on the main
        // thread, whichever thread the operation finishes on.
        MainQueue::async([run, cursor, error] {
            if (run->ended)
                return;
            if (error)
                return run->end(error);
            // A cursor means that more results are waiting. The following page needs a new
            // operation made from it, and runPage() gives that one the same database and blocks.
            if (cursor)
                return runPage(run, std::make_shared<CKQueryOperation>(*cursor));
            run->end(std::nullopt);
        });
    };
    queryQueue().addOperation(operation);
}

void query(const CKQuery &query, const std::function<void(const QList<CKRecord> &, const std::optional<CKError> &)> &fn)
{
    SystemMessageManager::performQueryOperation(SystemMessageManager::publicDatabase(),
                                                std::make_shared<CKQueryOperation>(query), fn);
}
} // namespace

SystemMessageConfiguration::SystemMessageConfiguration(QString recordType, QString versionField,
                                                       QString forVersionsField, QString publishDateField,
                                                       QString lastVersionDefaultKey,
                                                       QString lastSystemMessagePublishedDateDefaultKey)
    : recordType(std::move(recordType)), versionField(std::move(versionField)),
      forVersionsField(std::move(forVersionsField)), publishDateField(std::move(publishDateField)),
      lastVersionDefaultKey(std::move(lastVersionDefaultKey)),
      lastSystemMessagePublishedDateDefaultKey(std::move(lastSystemMessagePublishedDateDefaultKey))
{}

// Differs from the default configuration only in the record type and the publication date field.
// All six arguments are strings, so a mixed-up order would still compile.
SystemMessageConfiguration SystemMessageManager::releaseNoteConfiguration()
{
    return {QStringLiteral("ReleaseNote"),         QStringLiteral("version"),
            QStringLiteral("forVersions"),         QStringLiteral("releaseDate"),
            QStringLiteral("lastWhatsNewVersion"), QStringLiteral("lastSystemMessagePublishedDate")};
}

const SystemMessageConfiguration &SystemMessageManager::configuration()
{
    return current();
}

void SystemMessageManager::setConfiguration(const SystemMessageConfiguration &configuration)
{
    current() = configuration;
}

std::optional<QString> SystemMessageManager::storedLastVersion()
{
    return defaults().stringForKey(current().lastVersionDefaultKey);
}

void SystemMessageManager::setStoredLastVersion(const std::optional<QString> &version)
{
    store(current().lastVersionDefaultKey, version ? std::optional<QVariant>(*version) : std::nullopt);
}

std::optional<QDateTime> SystemMessageManager::storedLastPublishedDate()
{
    const QVariant value = defaults().objectForKey(current().lastSystemMessagePublishedDateDefaultKey);
    // A value of another type or an invalid date counts as none, and newMessagePredicate() then
    // sets no date limit.
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

void SystemMessageManager::setStoredLastPublishedDate(const std::optional<QDateTime> &date)
{
    store(current().lastSystemMessagePublishedDateDefaultKey, date ? std::optional<QVariant>(*date) : std::nullopt);
}

// This key is fixed in the configuration class and cannot be chosen through its constructor, so a
// changed configuration still finds the same value.
std::optional<QString> SystemMessageManager::storedLastRecordName()
{
    return defaults().stringForKey(current().lastReleaseNotesRecordNameDefaultKey());
}

void SystemMessageManager::setStoredLastRecordName(const std::optional<QString> &name)
{
    store(current().lastReleaseNotesRecordNameDefaultKey(), name ? std::optional<QVariant>(*name) : std::nullopt);
}

// Tests for a difference, not for an order: going back from 1.9 to 1.8 also counts as new. It
// stores nothing, so the answer stays true until the caller writes the running version with
// setStoredLastVersion().
bool SystemMessageManager::isNewVersion()
{
    const std::optional<QString> last = storedLastVersion();
    return !last || *last != shortVersion();
}

QString SystemMessageManager::shortVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    // qFatal() ends the program, so the application version has to be set before anything here
    // that asks for it, such as isNewVersion() or currentVersionPredicate().
    if (version.isEmpty())
        qFatal("Expected to find a bundle version in the info dictionary");
    return version;
}

QString SystemMessageManager::queryLocale(const QString &identifier)
{
    // Only the ending decides for Chinese: "zh_CN" and "zh_SG" give zh-Hans, while the others,
    // such as "zh_TW" and "zh_HK", give zh-Hant.
    if (identifier.startsWith(QLatin1String("zh")))
        return identifier.endsWith(QLatin1String("CN")) || identifier.endsWith(QLatin1String("SG"))
                   ? QStringLiteral("zh-Hans")
                   : QStringLiteral("zh-Hant");
    // Cuts at the underscore first and then at the hyphen, so "pt_BR" gives "pt". The checks for
    // an empty list are needed because an empty identifier splits into no parts, and constFirst()
    // must not be called then.
    const QStringList byUnderscore = identifier.split(u'_', Qt::SkipEmptyParts);
    const QString first = byUnderscore.isEmpty() ? identifier : byUnderscore.constFirst();
    const QStringList byHyphen = first.split(u'-', Qt::SkipEmptyParts);
    return byHyphen.isEmpty() ? first : byHyphen.constFirst();
}

// English is asked for along with the user's language, so that there is something to show when no
// translation exists: "de_DE" matches records whose locale is "de" or "en".
QList<CKQueryCondition> SystemMessageManager::localePredicate()
{
    const QString identifier = QLocale().name();
    const QString locale = queryLocale(identifier);
    log().info(u"Get current locale identifier: %1, convert to query locale: %2", identifier, locale);
    return {CKQueryCondition{QStringLiteral("locale"),
                             CKQueryCondition::Operator::in,
                             {CKRecordValue(locale), CKRecordValue(QStringLiteral("en"))}}};
}

// Both conditions must hold: the record lists the running version among the versions it is for,
// and its locale is one of the two asked for.
QList<CKQueryCondition> SystemMessageManager::currentVersionPredicate()
{
    QList<CKQueryCondition> conditions = {CKQueryCondition{
        current().forVersionsField, CKQueryCondition::Operator::contains, {CKRecordValue(shortVersion())}}};
    conditions.append(localePredicate());
    return conditions;
}

QList<CKQueryCondition> SystemMessageManager::newMessagePredicate()
{
    QList<CKQueryCondition> conditions;
    // The comparison is strict, so a message published exactly at the stored date is not found
    // again. With no stored date only the locale limits the result.
    if (const std::optional<QDateTime> since = storedLastPublishedDate())
        conditions.append(CKQueryCondition{
            current().publishDateField, CKQueryCondition::Operator::greaterThan, {CKRecordValue(*since)}});
    conditions.append(localePredicate());
    return conditions;
}

// Walks both texts side by side. For "1.10" and "1.9" the "1" and the dot are equal, then the
// number 10 has more digits than 9, so the result is 1.
int SystemMessageManager::compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not make a number larger.
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            // One digit is kept, so "00" still compares as 0, and "1.02" equals "1.2".
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            // Without leading zeros the longer number is the larger one, and numbers of equal
            // length compare like text. Nothing is converted to an integer, so no run of digits is
            // too long.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and all before was equal, so the one with something left is newer:
    // "1.2.1" comes after "1.2", and so does "1.2.0".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

// The operation's database and its record and completion blocks are overwritten by runPage(), so
// anything the caller has set there is lost; results arrive through the completion alone.
void SystemMessageManager::performQueryOperation(
    CloudDatabase *database, std::shared_ptr<CKQueryOperation> operation,
    std::function<void(const QList<CKRecord> &, const std::optional<CKError> &)> completion)
{
    auto run = std::make_shared<QueryRun>();
    run->database = database;
    run->completion = std::move(completion);
    runPage(run, operation);
}

void SystemMessageManager::checkCurrentVersionMessage(const Completion<CKRecord> &completion)
{
    const CKQuery request = queryFor(currentVersionPredicate(), true);
    log().info(u"Check if has current version message: %1", describe(request));
    query(request, [completion](const QList<CKRecord> &records, const std::optional<CKError> &error) {
        if (error)
            return completion(CKRecord(), Error(*error));
        log().info(u"Check current version message with result count: %1", records.size());
        if (records.isEmpty()) {
            log().error(u"Last release notes is empty, this should not happend");
            return completion(CKRecord(), Error(NoSystemMessageError{}));
        }
        // Records come newest first, so this picks the newest one that is not in English. A record
        // without a text in its locale field counts as not English too.
        for (const CKRecord &record : records) {
            const std::optional<CKRecordValue> locale = record.objectForKey(QStringLiteral("locale"));
            const QString *text = locale ? std::get_if<QString>(&*locale) : nullptr;
            if (!text || *text != QLatin1String("en"))
                return completion(record, std::nullopt);
        }
        // Only English records were found, and the first is the newest of them.
        completion(records.constFirst(), std::nullopt);
    });
}

// Only messages published after the stored date are looked at, so a newer version announced before
// that date gives false. Running 1.9, a record for "1.10" gives true; records whose version is
// missing or not a text are passed over.
void SystemMessageManager::checkNewSystemMessage(const Completion<bool> &completion)
{
    const CKQuery request = queryFor(newMessagePredicate(), false);
    // Kept from the moment of the request, so that a configuration set while the query runs does
    // not change which field is read from its records.
    const QString versionField = current().versionField;
    query(request, [completion, versionField](const QList<CKRecord> &records, const std::optional<CKError> &error) {
        if (error)
            return completion(false, Error(*error));
        log().info(u"Check new system message with result count: %1", records.size());
        const QString running = shortVersion();
        for (const CKRecord &record : records) {
            const std::optional<CKRecordValue> version = record.objectForKey(versionField);
            const QString *text = version ? std::get_if<QString>(&*version) : nullptr;
            if (text && compareVersions(*text, running) > 0)
                return completion(true, std::nullopt);
        }
        completion(false, std::nullopt);
    });
}

// An empty list without an error means that nothing new was published. The stored date is not
// moved here, so the same messages come back until the caller writes a later one.
void SystemMessageManager::fetchLatestSystemMessage(const Completion<QList<CKRecord>> &completion)
{
    query(queryFor(newMessagePredicate(), true),
          [completion](const QList<CKRecord> &records, const std::optional<CKError> &error) {
              completion(records, error ? std::optional<Error>(*error) : std::nullopt);
          });
}

CloudDatabase *SystemMessageManager::publicDatabase()
{
    if (CloudDatabase *database = chosenDatabase())
        return database;
    // Read from the program's resources once, on the first call that finds no chosen database, and
    // kept until the program ends.
    static BundledCloudDatabase bundled(BundledCloudDatabase::readRecords(QStringLiteral(":/release-notes.json")));
    return &bundled;
}

// Only the pointer is kept and nothing here deletes it, so the database must outlive the queries
// run on it. Null brings back the bundled release notes.
void SystemMessageManager::setPublicDatabase(CloudDatabase *database)
{
    chosenDatabase() = database;
}
