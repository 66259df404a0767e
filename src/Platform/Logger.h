// One logger per category under the subsystem "app.tavrelin.Tavrelin". Messages go to Qt's message handler
// (stderr or the journal; filter with QT_LOGGING_RULES="app.tavrelin.Tavrelin.<Category>.debug=true") and to
// an in-memory ring buffer of recent lines for the support mail's log attachment.
//
// Messages take %1, %2, ... placeholders. Numbers and texts are public; wrap anything a user copied, typed or
// holds secret (clipboard contents, search texts, tokens) in Logger::Private(), which prints "<private>":
//
//     log.debug(u"Found %1 items for %2", count, Logger::Private(queryText));
#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <type_traits>
#include <vector>

class Logger
{
public:
    enum class Level
    {
        Debug,
        Info,
        Error
    };

    // An argument that is never printed or kept.
    template <typename T> struct PrivateArgument
    {
        const T &value;
    };
    template <typename T> static PrivateArgument<T> Private(const T &value) { return {value}; }

    static constexpr const char *subsystem = "app.tavrelin.Tavrelin";

    explicit Logger(const QString &category);
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    QString category() const { return m_category; }
    const QLoggingCategory &loggingCategory() const { return *m_loggingCategory; }

    // The format is a u"..." literal or a QString; a plain "..." literal is read as UTF-8.
    template <typename... Args> void debug(QStringView format, const Args &...args) const
    {
        write(Level::Debug, format, {render(args)...});
    }
    template <typename... Args> void info(QStringView format, const Args &...args) const
    {
        write(Level::Info, format, {render(args)...});
    }
    template <typename... Args> void error(QStringView format, const Args &...args) const
    {
        write(Level::Error, format, {render(args)...});
    }
    template <typename... Args> void debug(const char *format, const Args &...args) const
    {
        write(Level::Debug, QString::fromUtf8(format), {render(args)...});
    }
    template <typename... Args> void info(const char *format, const Args &...args) const
    {
        write(Level::Info, QString::fromUtf8(format), {render(args)...});
    }
    template <typename... Args> void error(const char *format, const Args &...args) const
    {
        write(Level::Error, QString::fromUtf8(format), {render(args)...});
    }

    // Lines logged in the last `seconds` of Clock::current() time, oldest first, every level included, each as
    // "yyyy-MM-dd HH:mm:ss.zzz <level> [<category>] <message>".
    static QStringList recentLines(double seconds);
    // The same lines as their parts, for readers that write them in a format of their own.
    struct RecentEntry
    {
        QDateTime time;
        Level level = Level::Debug;
        QString category;
        QString message;
    };
    static std::vector<RecentEntry> recentEntries(double seconds);
    // How many lines the ring buffer keeps at most.
    static constexpr int ringCapacity = 10000;

    // Places %1, %2, ... in format by the rendered arguments; placeholders without an argument stay as they are.
    static QString format(QStringView format, const std::vector<QString> &arguments);

private:
    static QString render(const QString &value) { return value; }
    static QString render(const char *value) { return QString::fromUtf8(value); }
    static QString render(const QByteArray &value) { return QString::fromUtf8(value); }
    static QString render(QStringView value) { return value.toString(); }
    static QString render(QChar value) { return QString(value); }
    static QString render(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    static QString render(const QVariant &value) { return value.toString(); }
    template <typename T>
    requires std::is_arithmetic_v<T>
    static QString render(T value) { return QString::number(value); }
    template <typename T>
    requires std::is_enum_v<T>
    static QString render(T value) { return QString::number(qint64(value)); }
    template <typename T> static QString render(const PrivateArgument<T> &) { return QStringLiteral("<private>"); }

    void write(Level level, QStringView format, const std::vector<QString> &arguments) const;

    QString m_category;
    QByteArray m_categoryName;
    std::unique_ptr<QLoggingCategory> m_loggingCategory;
};
