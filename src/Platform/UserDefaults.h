// A user-defaults suite: a persistent per-user key-value store with a registration domain (defaults that apply
// while nothing is stored, never written), typed reads with the usual coercions, and key observers.
// Backed by a typed INI file through QSettings; with no file it lives in memory only (tests, doubles).
//
// Thread-safe. Observers are called on the thread of the writer (or of synchronize() for changes another
// process made); whoever touches main-thread state from an observer hops there first (Platform/Dispatch.h).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;

// A defaults key: a text, or anything with a rawValue() found by argument lookup (SettingsKey, ShortcutKey).
class DefaultsKey
{
public:
    DefaultsKey(const QString &text) : m_text(text) {}
    DefaultsKey(const char *text) : m_text(QString::fromUtf8(text)) {}
    template <typename K>
    requires requires(const K &k)
    {
        {
            rawValue(k)
            } -> std::convertible_to<QString>;
    }
    DefaultsKey(const K &key) : m_text(rawValue(key)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // One change of a key's effective value (stored or registered); invalid QVariant = no value.
    struct Change
    {
        QString key;
        QVariant oldValue;
        QVariant newValue;
    };

    // A suite stored in filePath (its folder is made 0700, the file kept 0600); an empty path keeps the
    // suite in memory only.
    explicit UserDefaults(const QString &filePath = QString(), QObject *parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const { return m_filePath; }

    // Replaces matching entries of the registration domain, keeps the others.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant. Values come back with the types
    // they were stored with: bool, qlonglong, double, QString, QByteArray, QDateTime, QVariantMap, QVariantList.
    QVariant objectForKey(const DefaultsKey &key) const;
    // Booleans as they are; numbers: non-zero; text: true when it starts (after white space, a sign and
    // zeros) with Y, y, T, t or a digit 1 to 9, so "true", "YES" and "1" are true, "0" and "no" false.
    bool boolForKey(const DefaultsKey &key) const;
    // Numbers truncated towards zero, Booleans 1 or 0, text by its leading integer ("7" and " 7x" give 7,
    // "abc" 0, "0.5" 0, out-of-range text the nearest limit).
    qint64 integerForKey(const DefaultsKey &key) const;
    // Numbers and Booleans as numbers; text by its leading decimal number ("0.5" gives 0.5, "1e3" 1000).
    double doubleForKey(const DefaultsKey &key) const;
    float floatForKey(const DefaultsKey &key) const;
    // Text as it is; numbers and Booleans as decimal text (true "1", false "0"); anything else none.
    std::optional<QString> stringForKey(const DefaultsKey &key) const;
    std::optional<QVariantMap> dictionaryForKey(const DefaultsKey &key) const;
    std::optional<QVariantList> arrayForKey(const DefaultsKey &key) const;
    std::optional<QByteArray> dataForKey(const DefaultsKey &key) const;

    // Stores value (an invalid QVariant removes the key). Integer types are kept as qlonglong, float as
    // double, QStringList as a list of texts; types without a stored form are refused with a log line.
    void setValue(const DefaultsKey &key, const QVariant &value);
    void removeObject(const DefaultsKey &key);

    // Registered and stored values merged, stored ones winning.
    QVariantMap dictionaryRepresentation() const;
    // Stored values only.
    QVariantMap persistentValues() const;

    // Writes pending changes and reads what another process stored since; observers hear of those changes.
    bool synchronize();

    // Calls fn for every change of key's effective value, on the writer's thread, until context is
    // destroyed or the returned connection is disconnected.
    QMetaObject::Connection observe(const DefaultsKey &key, const QObject *context,
                                    std::function<void(const Change &)> fn);

    // How a value is written in the file and read back; exposed for the file format's own tests.
    static QString encodeValue(const QVariant &value);
    static std::optional<QVariant> decodeValue(QStringView text);

Q_SIGNALS:
    // Every change of an effective value, on the writer's thread.
    void valueChanged(const UserDefaults::Change &change);

private:
    static QVariant normalized(const QVariant &value, bool *ok);
    QVariant effectiveLocked(const QString &key) const;
    void writeLocked(const QString &key, const QVariant &value, std::vector<Change> &changes);
    void emitChanges(const std::vector<Change> &changes);
    void secureFile();

    QString m_filePath;
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_memory;
    QVariantMap m_registered;
};

Q_DECLARE_METATYPE(UserDefaults::Change)
