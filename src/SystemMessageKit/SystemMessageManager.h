#pragma once
// Release-note records ("system messages") in the public cloud database: the one for the running version,
// whether one announces a newer version, and those published since the last one seen; and three bookkeeping
// values in the standard user defaults, which callers write. Record type, fields and keys come from the
// configuration the application sets at launch.
#include "Platform/CloudKit/CloudKitTypes.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CloudDatabase;
class CKQueryOperation;

class SystemMessageConfiguration
{
public:
    // The package's defaults.
    SystemMessageConfiguration() = default;
    SystemMessageConfiguration(QString recordType, QString versionField, QString forVersionsField,
                               QString publishDateField, QString lastVersionDefaultKey,
                               QString lastSystemMessagePublishedDateDefaultKey);

    QString recordType = QStringLiteral("SystemMessage");
    QString versionField = QStringLiteral("version");
    QString forVersionsField = QStringLiteral("forVersions");
    QString publishDateField = QStringLiteral("publishedAt");
    QString lastVersionDefaultKey = QStringLiteral("lastWhatsNewVersion");
    QString lastSystemMessagePublishedDateDefaultKey = QStringLiteral("lastSystemMessagePublishedDate");
    const QString &lastReleaseNotesRecordNameDefaultKey() const { return m_lastReleaseNotesRecordNameDefaultKey; }

private:
    QString m_lastReleaseNotesRecordNameDefaultKey =
        QStringLiteral("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey");
};

class SystemMessageManager
{
public:
    struct NoSystemMessageError
    {
    };
    using Error = std::variant<CKError, NoSystemMessageError>;
    template <class T> using Completion = std::function<void(const T &result, const std::optional<Error> &error)>;

    // The application's configuration: "ReleaseNote" records published under "releaseDate".
    static SystemMessageConfiguration releaseNoteConfiguration();
    static const SystemMessageConfiguration &configuration();
    static void setConfiguration(const SystemMessageConfiguration &configuration);

    // Under the configured keys of the standard user defaults; none removes the key.
    static std::optional<QString> storedLastVersion();
    static void setStoredLastVersion(const std::optional<QString> &version);
    static std::optional<QDateTime> storedLastPublishedDate();
    static void setStoredLastPublishedDate(const std::optional<QDateTime> &date);
    static std::optional<QString> storedLastRecordName();
    static void setStoredLastRecordName(const std::optional<QString> &name);

    // Whether the stored last version is none or another than the running one.
    static bool isNewVersion();
    // The running version; the program cannot run without one.
    static QString shortVersion();

    // Each completion runs once, on the main thread. The record for the running version in the user's
    // language (else English); NoSystemMessageError when there is none.
    static void checkCurrentVersionMessage(const Completion<CKRecord> &completion);
    // Whether a message announces a version newer than the running one (1.10 is newer than 1.9).
    static void checkNewSystemMessage(const Completion<bool> &completion);
    // The messages since the stored publication date (all without one), newest first.
    static void fetchLatestSystemMessage(const Completion<QList<CKRecord>> &completion);

    // The language the queries ask for besides English: zh-Hans or zh-Hant for Chinese, else the bare
    // language code of the identifier ("en_US" and "en-GB" give "en").
    static QString queryLocale(const QString &localeIdentifier);
    static QList<CKQueryCondition> localePredicate();
    static QList<CKQueryCondition> currentVersionPredicate();
    static QList<CKQueryCondition> newMessagePredicate();
    // Negative, zero or positive as a is older, the same or newer: runs of digits compare as numbers.
    static int compareVersions(const QString &a, const QString &b);

    // Runs the operation and every page after it on the database; the completion gets all records in page
    // order, or the first error, once, on the main thread.
    static void
    performQueryOperation(CloudDatabase *database, std::shared_ptr<CKQueryOperation> operation,
                          std::function<void(const QList<CKRecord> &, const std::optional<CKError> &)> completion);

    // The public database the queries run on: the bundled release notes unless another was set.
    static CloudDatabase *publicDatabase();
    static void setPublicDatabase(CloudDatabase *database);
};
