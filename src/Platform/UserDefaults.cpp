/*
 * Stores typed settings in a text file, or in memory when the path is empty, with registered
 * defaults underneath. A written value passes through normalized, so its type is one the file form
 * can bring back; QSettings then saves and loads through writeSuiteFile and readSuiteFile, which
 * use encodeValue and decodeValue. Getters read through effectiveLocked and convert by the stored
 * type. m_mutex guards the settings, the memory map and the defaults, and must be recursive
 * because locked code calls public readers that lock again. Changes are gathered under the lock by
 * comparing values before and after, then emitted once it is released.
 */
#include "Platform/UserDefaults.h"

#include "Platform/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const Logger &log()
{
    static const Logger logger(QStringLiteral("UserDefaults"));
    return logger;
}

// The suite file: one "key=value" line per key, values in a typed literal form so that a Boolean, an integer,
// a double, a text and a dictionary all come back as what they were:
//     true | false | 7 | 0.5 | 1.0 | "text" | {"key": value, ...} | [value, ...] | data(base64) | date(ISO 8601)
// Keys are written as they are, with %, =, control characters and a leading '#', '[' or space percent-encoded.

QString encodeKey(const QString &key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        // Escaping '=' keeps the reader's first '=' the separator, and escaping '%' keeps
        // percent-decoding exact: "a=b" becomes a%3Db. A leading '#', ';' or '[' would make the
        // reader skip the line as a comment or section, so "#x" becomes %23x while "x#" stays as
        // it is.
        const bool special = c == u'%' || c == u'=' || c < 0x20 || c == 0x7f ||
                             (i == 0 && (c == u'#' || c == u'[' || c == u' ' || c == u';'));
        if (special)
            out += QStringLiteral("%%1").arg(int(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += key[i];
    }
    return out;
}

QString encodeString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString encodeDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // The shortest form that still reads back as the same double. A whole 7 becomes 7.0 below,
    // while 1e+30 stays, since its 'e' already marks it as a double for parseNumber.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A double that happens to be whole keeps a point, so it reads back as a double.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Reads one value literal by recursive descent. m_pos moves forward over m_text as pieces are
// accepted, and nullopt passes up from the first failure. It holds a view, so the text passed in
// must outlive the parser.
class ValueParser
{
public:
    explicit ValueParser(QStringView text) : m_text(text) {}

    std::optional<QVariant> parseAll()
    {
        auto value = parseValue();
        skipSpace();
        // Text left over makes the whole value unreadable: "true" is accepted, "true x" and
        // "truely" are not.
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // Moves on only when word matches, so callers can try alternatives one after another.
    bool consume(QStringView word)
    {
        if (m_text.mid(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }
    std::optional<QString> parseString()
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != u'"')
            return std::nullopt;
        ++m_pos;
        QString out;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            // An escaped quote or backslash lands in the default case, which keeps the character
            // after the backslash as it is.
            const QChar e = m_text[m_pos++];
            switch (e.unicode()) {
            case 'n':
                out += u'\n';
                break;
            case 'r':
                out += u'\r';
                break;
            case 't':
                out += u'\t';
                break;
            case 'u': {
                if (m_pos + 4 > m_text.size())
                    return std::nullopt;
                bool ok = false;
                const ushort code = m_text.mid(m_pos, 4).toUShort(&ok, 16);
                if (!ok)
                    return std::nullopt;
                out += QChar(code);
                m_pos += 4;
                break;
            }
            default:
                out += e;
            }
        }
        // Reaching the end without a closing quote is a failure, not a shorter string.
        return std::nullopt;
    }
    std::optional<QString> parseParenthesised()
    {
        // The first ')' ends the literal. Neither base64 nor an ISO date contains one, so the
        // content needs no escaping.
        const qsizetype close = m_text.indexOf(u')', m_pos);
        if (close < 0)
            return std::nullopt;
        QString inner = m_text.mid(m_pos, close - m_pos).toString();
        m_pos = close + 1;
        return inner;
    }
    std::optional<QVariant> parseNumber()
    {
        const qsizetype start = m_pos;
        // Gathers the whole run first, so 12abc fails as one token instead of being read as 12
        // with a rest.
        while (m_pos < m_text.size() && (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'.' ||
                                         m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
            ++m_pos;
        const QStringView token = m_text.mid(start, m_pos - start);
        if (token.isEmpty())
            return std::nullopt;
        bool ok = false;
        // The spelling decides the type: 7 becomes an integer, 7.0 and 7e0 become doubles. The 'n'
        // and 'i' tests keep nan and inf off the integer path.
        const bool looksIntegral = !token.contains(u'.') && !token.contains(u'e') && !token.contains(u'E') &&
                                   !token.contains(u'n') && !token.contains(u'i');
        if (looksIntegral) {
            const qlonglong integer = token.toLongLong(&ok);
            // An integer beyond 64 bits, such as 9223372036854775808, falls through and is read as
            // a double.
            if (ok)
                return QVariant(integer);
        }
        if (token == u"nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (token == u"inf")
            return QVariant(std::numeric_limits<double>::infinity());
        if (token == u"-inf")
            return QVariant(-std::numeric_limits<double>::infinity());
        const double number = token.toDouble(&ok);
        if (ok)
            return QVariant(number);
        return std::nullopt;
    }
    std::optional<QVariant> parseValue(int depth = 0)
    {
        // Bounds the recursion, so deeply nested brackets fail instead of exhausting the stack.
        // The outermost value has depth 0, and 64 is the last depth accepted.
        if (depth > 64)
            return std::nullopt;
        skipSpace();
        if (m_pos >= m_text.size())
            return std::nullopt;
        const QChar c = m_text[m_pos];
        if (c == u'"') {
            auto s = parseString();
            return s ? std::optional<QVariant>(*s) : std::nullopt;
        }
        if (c == u'{') {
            ++m_pos;
            QVariantMap map;
            skipSpace();
            if (consume(u"}"))
                return QVariant(map);
            for (;;) {
                skipSpace();
                auto key = parseString();
                skipSpace();
                if (!key || !consume(u":"))
                    return std::nullopt;
                auto value = parseValue(depth + 1);
                if (!value)
                    return std::nullopt;
                // A repeated key keeps its last value.
                map.insert(*key, *value);
                skipSpace();
                if (consume(u"}"))
                    return QVariant(map);
                if (!consume(u","))
                    return std::nullopt;
            }
        }
        if (c == u'[') {
            ++m_pos;
            QVariantList list;
            skipSpace();
            if (consume(u"]"))
                return QVariant(list);
            for (;;) {
                auto value = parseValue(depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
                skipSpace();
                if (consume(u"]"))
                    return QVariant(list);
                // After a comma another element must follow: [1, 2] is read, but [1, 2,] fails
                // because parseNumber finds an empty token at the bracket.
                if (!consume(u","))
                    return std::nullopt;
            }
        }
        // The words are tried before numbers, because parseNumber would swallow their letters and
        // fail.
        if (consume(u"true"))
            return QVariant(true);
        if (consume(u"false"))
            return QVariant(false);
        if (consume(u"data(")) {
            auto inner = parseParenthesised();
            if (!inner)
                return std::nullopt;
            // Aborting on bad base64 makes the value unreadable rather than yielding damaged
            // bytes.
            auto decoded = QByteArray::fromBase64Encoding(inner->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
        }
        if (consume(u"date(")) {
            auto inner = parseParenthesised();
            if (!inner)
                return std::nullopt;
            const QDateTime date = QDateTime::fromString(*inner, Qt::ISODateWithMs);
            return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
        }
        return parseNumber();
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// A text from a settings file as a log line may show it: control and other unprintable characters escaped,
// cut after a few dozen characters.
QString escapedForLog(const QString &text)
{
    // Counts UTF-16 units of the input, so the result can be longer than this once escapes are
    // added.
    constexpr qsizetype shown = 40;
    QString out;
    for (qsizetype i = 0; i < text.size() && i < shown; ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c.isPrint() && c != u'\u2028' && c != u'\u2029')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    if (text.size() > shown)
        out += QStringLiteral("…");
    return out;
}

// Sets the mode of the file or folder itself, never of what a link there points to.
void setOwnerOnlyMode(const QString &path, mode_t mode, int kindFlag, bool reportLink)
{
    // The check and the change go through one descriptor, so both act on the same object even if
    // the path is replaced in between. O_NOFOLLOW refuses a link as the last path component; links
    // in earlier components are still followed. kindFlag is O_DIRECTORY for the folder and 0 for
    // the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | kindFlag);
    if (fd < 0) {
        if (reportLink && (errno == ELOOP || errno == ENOTDIR))
            log().error(u"Left the permissions of %1 alone: it is a symbolic link", path);
        return;
    }
    struct stat info;
    // An object owned by another user keeps its mode, and a mode that already matches is not set
    // again.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
    ::close(fd);
}

// QSettings calls this to load the file into map. A bad line is logged and skipped so that the
// other entries still load, and the result is true even then. The log names the line number or the
// escaped key, not the value. If a key appears twice, the later readable line wins.
bool readSuiteFile(QIODevice &device, QSettings::SettingsMap &map)
{
    const QString text = QString::fromUtf8(device.readAll());
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringView line = QStringView(lines[n]);
        // Drops the carriage return of a CRLF line ending. One inside a text was written as an
        // escape and is not touched.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || line.startsWith(u'['))
            continue;
        // The first '=' separates, so the value may hold more of them, as base64 padding does in
        // data(QQ==).
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            log().error(u"Skipped a malformed line %1 in a settings file", n + 1);
            continue;
        }
        const QString key = QUrl::fromPercentEncoding(line.left(equals).toUtf8());
        const auto value = UserDefaults::decodeValue(line.mid(equals + 1));
        if (!value) {
            log().error(u"Skipped the unreadable value of %1 in a settings file", escapedForLog(key));
            continue;
        }
        map.insert(key, *value);
    }
    return true;
}

// The reverse of readSuiteFile. The map is sorted by key, so the same content gives the same order
// of lines.
bool writeSuiteFile(QIODevice &device, const QSettings::SettingsMap &map)
{
    QString text;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += encodeKey(it.key()) + u'=' + UserDefaults::encodeValue(it.value()) + u'\n';
    return device.write(text.toUtf8()) >= 0;
}

QSettings::Format suiteFormat()
{
    // The static registers the format once per process; later calls return the same one.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readSuiteFile, writeSuiteFile, Qt::CaseSensitive);
    return format;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    // QVariant compares numbers across types (true == 1 == 1.0); a change of type is a change too.
    return a.isValid() == b.isValid() && a.metaType() == b.metaType() && a == b;
}

// Leading-number readings of text, in the manner of the usual string-to-number accessors.
qint64 leadingInteger(QStringView text)
{
    // Takes optional spaces, a sign and digits and ignores the rest, so " -42px" gives -42 and
    // "px" gives 0.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. After the prefix
        // 922337203685477580 a digit 7 still fits and gives the maximum, while 8 counts as
        // overflow; with a minus sign the result is then the minimum, which is exactly
        // -9223372036854775808.
        if (!overflow && (value > (std::numeric_limits<qint64>::max() - digit) / 10))
            overflow = true;
        if (!overflow)
            value = value * 10 + digit;
    }
    if (overflow)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return negative ? -value : value;
}

// Finds the leading part that looks like a number and converts just that, giving 0 when the
// conversion fails: "2.5 cm" gives 2.5 and "abc" gives 0.
double leadingDouble(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i].isDigit())
        ++i;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit())
            ++i;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        // The exponent is taken along only when a digit follows, so "3em" is read as 3 and not as
        // a failing "3e".
        if (j < text.size() && text[j].isDigit()) {
            while (j < text.size() && text[j].isDigit())
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0.0;
}

// After spaces, a sign and zeros, the next character decides: Y or T in either case, or a digit
// from 1 to 9, means true. So "yes", "007" and "-1" are true, while "0", "no" and "0.5" are false.
bool leadingBool(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

} // namespace

// An empty path leaves m_settings null, which the other methods take as the sign to use m_memory.
// With a path, the folder and the file get owner-only modes before QSettings opens the file. The
// mode 0700 goes to the containing folder itself, so it affects whatever else is kept there.
UserDefaults::UserDefaults(const QString &filePath, QObject *parent) : QObject(parent), m_filePath(filePath)
{
    if (m_filePath.isEmpty())
        return;
    const QFileInfo info(m_filePath);
    QDir().mkpath(info.absolutePath());
    setOwnerOnlyMode(info.absolutePath(), 0700, O_DIRECTORY, true);
    // Created private before the first save, which keeps the permissions of the file it replaces; a link
    // in its place (even one that leads nowhere) is not followed.
    const int fd =
        ::open(QFile::encodeName(m_filePath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // The exclusive open fails when the file already exists, which is the normal case after the
    // first run; this call then corrects the mode of that older file.
    setOwnerOnlyMode(m_filePath, 0600, 0, true);
    m_settings = std::make_unique<QSettings>(m_filePath, suiteFormat());
    // The suite flushes itself under our lock; keep QSettings' own event-driven flush, which would run
    // without it, from ever being delivered.
    m_settings->moveToThread(nullptr);
}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(m_mutex);
    if (m_settings)
        m_settings->sync();
}

// writeLocked and synchronize call this after syncing, because a save may put a new file in place
// of the old one. Links are not reported here: the constructor does that, and the message would
// otherwise repeat with each save.
void UserDefaults::secureFile()
{
    if (!m_filePath.isEmpty())
        setOwnerOnlyMode(m_filePath, 0600, 0, false);
}

// Adds to the defaults registered earlier and replaces those with the same key. A change is
// reported only where the effective value moves, so a new default hidden by a stored value reports
// nothing. A refused entry does not stop the others.
void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            bool ok = false;
            const QVariant value = normalized(it.value(), &ok);
            if (!ok) {
                log().error(u"Refused to register %1: its type has no stored form", it.key());
                continue;
            }
            const QVariant before = effectiveLocked(it.key());
            m_registered.insert(it.key(), value);
            const QVariant after = effectiveLocked(it.key());
            if (!sameValue(before, after))
                changes.push_back({it.key(), before, after});
        }
    }
    emitChanges(changes);
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_registered;
}

// Prefers the stored value, then the registered default, and returns an invalid QVariant when
// there is neither. The caller must hold m_mutex.
QVariant UserDefaults::effectiveLocked(const QString &key) const
{
    if (m_settings) {
        const QVariant stored = m_settings->value(key);
        if (stored.isValid())
            return stored;
    } else {
        const auto it = m_memory.constFind(key);
        if (it != m_memory.cend())
            return *it;
    }
    return m_registered.value(key);
}

QVariant UserDefaults::objectForKey(const DefaultsKey &key) const
{
    std::lock_guard lock(m_mutex);
    return effectiveLocked(key.text());
}

// A missing value, a date, data or a container counts as false. A nonzero number is true, so a
// stored 0.5 is true here although integerForKey gives 0 for it.
bool UserDefaults::boolForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString:
        return leadingBool(value.toString());
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        // The limit is 2^63 as a double. Converting a double outside the qint64 range is
        // undefined, so such values saturate; inside it the fraction is dropped, and -2.7 gives
        // -2.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case QMetaType::QString:
        return leadingInteger(value.toString());
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        // Beyond 2^53 not every integer has a double of its own, so a large value may be rounded.
        return double(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return leadingDouble(value.toString());
    default:
        return 0.0;
    }
}

float UserDefaults::floatForKey(const DefaultsKey &key) const
{
    return float(doubleForKey(key));
}

// Numbers and Booleans turn into text, but a date, data or a container gives nullopt rather than
// some rendering of it.
std::optional<QString> UserDefaults::stringForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // Has no added point, unlike encodeDouble, so a stored 1.0 reads as "1".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    // The type must match exactly: a text that looks like a dictionary is not parsed. The array
    // and data getters follow the same rule.
    if (value.metaType().id() == QMetaType::QVariantMap)
        return value.toMap();
    return std::nullopt;
}

std::optional<QVariantList> UserDefaults::arrayForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QVariantList)
        return value.toList();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataForKey(const DefaultsKey &key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QByteArray)
        return value.toByteArray();
    return std::nullopt;
}

// Reduces value to the types decodeValue can produce, so that a value has the same type before a
// save and after being read back; sameValue would otherwise report a change. A type without a
// stored form sets *ok to false and gives an invalid QVariant.
QVariant UserDefaults::normalized(const QVariant &value, bool *ok)
{
    *ok = true;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
        // An unsigned value above 9223372036854775807 does not fit the signed form and becomes a
        // double, which may lose its low digits.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(double(value.toULongLong()));
        return QVariant(qlonglong(value.toULongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDateTime:
        if (value.toDateTime().isValid())
            return value;
        break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &element : value.toList()) {
            out.append(normalized(element, ok));
            // Each call starts by setting *ok to true, so it must be tested right after each
            // element, before the next call can hide a failure. One refused element, an invalid
            // QVariant included, refuses the whole container.
            if (!*ok)
                return {};
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            out.insert(it.key(), normalized(it.value(), ok));
            if (!*ok)
                return {};
        }
        return QVariant(out);
    }
    default:
        break;
    }
    *ok = false;
    return {};
}

// The caller must hold m_mutex and emit the collected changes after releasing it. An invalid value
// means that the key is removed.
void UserDefaults::writeLocked(const QString &key, const QVariant &value, std::vector<Change> &changes)
{
    const QVariantMap before = dictionaryRepresentation();
    if (m_settings) {
        if (value.isValid())
            m_settings->setValue(key, value);
        else
            m_settings->remove(key);
        // Saves at once, since the constructor has switched off the delayed flush of QSettings.
        m_settings->sync();
        secureFile();
    } else if (value.isValid()) {
        m_memory.insert(key, value);
    } else {
        m_memory.remove(key);
    }
    // Saving also merges what other processes stored meanwhile; report every key whose value moved.
    const QVariantMap after = dictionaryRepresentation();
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    for (const QString &k : keys) {
        // Both views include the registered defaults. With a default of 5 and a stored 7, removal
        // reports 7 to 5, and storing 5 where nothing was stored reports nothing. A key missing
        // from one view gives an invalid QVariant.
        const QVariant old = before.value(k);
        const QVariant now = after.value(k);
        if (!sameValue(old, now))
            changes.push_back({k, old, now});
    }
}

void UserDefaults::setValue(const DefaultsKey &key, const QVariant &value)
{
    bool ok = true;
    // An invalid value asks for removal and bypasses normalized, which would refuse it. A value of
    // an unsupported type leaves the earlier one in place.
    const QVariant stored = value.isValid() ? normalized(value, &ok) : QVariant();
    if (!ok) {
        log().error(u"Refused to store %1: its type %2 has no stored form", key.text(), value.typeName());
        return;
    }
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        writeLocked(key.text(), stored, changes);
    }
    emitChanges(changes);
}

void UserDefaults::removeObject(const DefaultsKey &key)
{
    setValue(key, QVariant());
}

// Gives just what was stored, without the registered defaults.
QVariantMap UserDefaults::persistentValues() const
{
    std::lock_guard lock(m_mutex);
    if (!m_settings)
        return m_memory;
    QVariantMap out;
    for (const QString &key : m_settings->allKeys())
        out.insert(key, m_settings->value(key));
    return out;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    QVariantMap out = m_registered;
    const QVariantMap stored = persistentValues();
    // Stored values go in last and replace defaults of the same key, the same precedence as in
    // effectiveLocked.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Saves, takes in what other processes stored and reports the differences as writeLocked does. In
// memory there is nothing to exchange, so the answer is true at once. After a failed save the
// differences found are still emitted.
bool UserDefaults::synchronize()
{
    std::vector<Change> changes;
    bool ok = true;
    {
        std::lock_guard lock(m_mutex);
        if (!m_settings)
            return true;
        const QVariantMap before = dictionaryRepresentation();
        m_settings->sync();
        secureFile();
        ok = m_settings->status() == QSettings::NoError;
        if (!ok)
            log().error(u"Could not save the settings file %1", m_filePath);
        const QVariantMap after = dictionaryRepresentation();
        QStringList keys = before.keys() + after.keys();
        keys.removeDuplicates();
        for (const QString &k : keys)
            if (!sameValue(before.value(k), after.value(k)))
                changes.push_back({k, before.value(k), after.value(k)});
    }
    emitChanges(changes);
    return ok;
}

// Must be called without m_mutex held: handlers run inside the emit, and one that waits for
// another thread needing the lock would otherwise deadlock. The values are those seen under the
// lock, so a newer one may already be stored.
void UserDefaults::emitChanges(const std::vector<Change> &changes)
{
    for (const Change &change : changes)
        Q_EMIT valueChanged(change);
}

// The direct connection runs fn in the thread that made the change, not in that of context, and
// before the changing call returns. It lasts until context is destroyed or the returned connection
// is disconnected. The signal carries changes of any key, so the lambda filters by its own copy of
// the key's text.
QMetaObject::Connection UserDefaults::observe(const DefaultsKey &key, const QObject *context,
                                              std::function<void(const Change &)> fn)
{
    return connect(
        this, &UserDefaults::valueChanged, context,
        [key = key.text(), fn = std::move(fn)](const Change &change) {
            if (change.key == key)
                fn(change);
        },
        Qt::DirectConnection);
}

// Lists and dictionaries recurse and stay on one line, as in {"a": [1, 2.0]}. What is written here
// must stay readable for ValueParser.
QString UserDefaults::encodeValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return encodeDouble(value.toDouble());
    case QMetaType::QString:
        return encodeString(value.toString());
    case QMetaType::QByteArray:
        return QStringLiteral("data(") + QString::fromLatin1(value.toByteArray().toBase64()) + u')';
    case QMetaType::QDateTime:
        // Written in UTC, so the text names the same instant even if the local time zone changes
        // later.
        return QStringLiteral("date(") + value.toDateTime().toUTC().toString(Qt::ISODateWithMs) + u')';
    case QMetaType::QVariantList:
    // A string list is written like any other list and so comes back as a QVariantList.
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant &element : value.toList())
            parts << encodeValue(element);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        // Keys inside a dictionary are quoted, because parseString reads them; percent-encoding is
        // for the key that starts a line.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << encodeString(it.key()) + QStringLiteral(": ") + encodeValue(it.value());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return encodeString(value.toString());
    }
}

// The text must hold exactly one literal, with spaces allowed around it. Otherwise the result is
// nullopt, and readSuiteFile skips the entry.
std::optional<QVariant> UserDefaults::decodeValue(QStringView text)
{
    return ValueParser(text).parseAll();
}
