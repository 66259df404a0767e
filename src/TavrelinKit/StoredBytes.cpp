#include "TavrelinKit/StoredBytes.h"

#include "TavrelinKit/SqlFunctionGuard.h"

#include <QScopeGuard>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <zlib.h>

namespace {

// A stored form begins with these two bytes, then the method, then the unpacked length as a base-128 number
// (low seven bits first). No archive or document the store keeps begins with a zero byte followed by this one,
// and one that does is kept behind a header of the first method.
constexpr char marker[2] = {'\0', char(0xb5)};
enum Method : char
{
    AsIs = 0,
    // Raw deflate (no zlib header or checksum) over the dictionary below.
    DeflatedOverDictionary1 = 1,
};
constexpr qsizetype longestHeader = 3 + 10;

// What small values share, so that even a few bytes of them deflate: the clipboard archive's header for one text
// entry with the common type names (UTF-16, big-endian, as the archive writes them) and the openings of rich
// text. It is part of the stored form: it never changes (another dictionary is another method). The most common
// strings come last, where deflate reaches them with the shortest distances.
const QByteArray &dictionary1()
{
    static const QByteArray bytes = [] {
        QByteArray d;
        d += "{\\rtf1\\ansi\\ansicpg1252\\uc1\n{\\fonttbl{\\f0\\fswiss Helvetica;}}\n{\\colortbl;\\red0\\green0\\blue0;"
             "\\red255\\green255\\blue255;}\n\\pard\\plain \\f0\\fs24 ";
        d += "<html><head><meta charset=\"utf-8\"></head><body><div><span style=\"\"><a href=\"https://";
        auto utf16 = [&d](const char *latin1) {
            for (const char *c = latin1; *c; ++c) {
                d += '\0';
                d += *c;
            }
        };
        auto entry = [&d, &utf16](const char *type) {
            char length[4];
            qToBigEndian<quint32>(quint32(2 * qstrlen(type)), length);
            d.append(length, 4);
            utf16(type);
        };
        for (const char *type : {"com.apple.flat-rtfd", "org.nspasteboard.source", "public.jpeg", "public.tiff",
                                 "public.url-name", "public.file-url", "public.url", "public.png", "public.html",
                                 "public.rtf", "public.utf16-plain-text", "public.plain-text", "public.text"})
            entry(type);
        // "TKPD", format 1, one entry of UTF-8 text.
        d.append("TKPD\0\x01\0\0\0\x01", 10);
        entry("public.utf8-plain-text");
        return d;
    }();
    return bytes;
}

// Values shorter than this are kept as they are: nothing to gain from their header.
constexpr qsizetype smallestPacked = 24;
// A packed form must save at least this share of the bytes (and a few bytes) to be kept.
constexpr qsizetype savedShareDivisor = 16;
// A value longer than this is first tried on its start alone, so an image or an archive is not deflated whole
// for nothing; longer values also deflate at the fastest level.
constexpr qsizetype sampledFrom = 1 << 20;
constexpr qsizetype sampleBytes = 64 * 1024;
// Inflated at most this many times the deflated bytes (deflate's own limit is about 1,032).
constexpr qint64 largestRatio = 1100;

bool startsWithMarker(QByteArrayView bytes)
{
    return bytes.size() >= 2 && bytes[0] == marker[0] && bytes[1] == marker[1];
}

void appendHeader(QByteArray &into, Method method, quint64 length)
{
    into.append(marker, 2);
    into.append(char(method));
    do {
        const char low = char(length & 0x7f);
        length >>= 7;
        into.append(length ? char(low | 0x80) : low);
    } while (length);
}

struct Header
{
    Method method = AsIs;
    qint64 length = 0;
    qsizetype size = 0; // of the header itself
};

// The header of a stored form; none when it is not one (or a cut one).
std::optional<Header> readHeader(QByteArrayView stored)
{
    if (!startsWithMarker(stored) || stored.size() < 4)
        return std::nullopt;
    Header header;
    header.method = Method(stored[2]);
    if (header.method != AsIs && header.method != DeflatedOverDictionary1)
        return std::nullopt;
    quint64 length = 0;
    qsizetype at = 3;
    for (int shift = 0; shift < 63; shift += 7) {
        if (at >= stored.size())
            return std::nullopt;
        const auto byte = quint8(stored[at++]);
        length |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            if (length > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            header.length = qint64(length);
            header.size = at;
            return header;
        }
    }
    return std::nullopt;
}

// The deflated form of `bytes` behind its header, or a null array when deflate fails.
QByteArray deflated(QByteArrayView bytes, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const auto ended = qScopeGuard([&stream] { deflateEnd(&stream); });
    const QByteArray &dictionary = dictionary1();
    if (deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary.constData()),
                             uInt(dictionary.size())) != Z_OK)
        return {};
    QByteArray out;
    appendHeader(out, DeflatedOverDictionary1, quint64(bytes.size()));
    qsizetype written = out.size();
    out.resize(written + qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 64);
    // zlib counts in 32 bits: the bytes go in pieces.
    constexpr qsizetype piece = qsizetype(1) << 30;
    qsizetype given = 0;
    for (;;) {
        if (stream.avail_in == 0 && given < bytes.size()) {
            const qsizetype count = std::min(bytes.size() - given, piece);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + given));
            stream.avail_in = uInt(count);
            given += count;
        }
        if (out.size() - written < 64)
            out.resize(out.size() + std::max<qsizetype>(out.size() / 4, 4096));
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
        stream.avail_out = uInt(std::min(out.size() - written, piece));
        const bool last = given == bytes.size();
        const int rc = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        written = reinterpret_cast<char *>(stream.next_out) - out.data();
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return {};
    }
    out.resize(written);
    out.squeeze();
    return out;
}

bool worthKeeping(qsizetype packed, qsizetype original)
{
    return packed + std::max<qsizetype>(4, original / savedShareDivisor) <= original;
}

// Inflates a deflated payload given a piece at a time until `wanted` bytes came out or it ends. False when the
// stream is damaged or a read fails.
class Inflater
{
public:
    Inflater()
    {
        m_ready = inflateInit2(&m_stream, -15) == Z_OK;
        if (m_ready) {
            const QByteArray &dictionary = dictionary1();
            m_ready = inflateSetDictionary(&m_stream, reinterpret_cast<const Bytef *>(dictionary.constData()),
                                           uInt(dictionary.size())) == Z_OK;
        }
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates `input` into `out` from `written` up to its size; true while the stream is sound.
    bool run(QByteArrayView input, QByteArray &out, qsizetype &written, bool &ended)
    {
        if (!m_ready)
            return false;
        qsizetype given = 0;
        while (written < out.size() && !ended) {
            if (m_stream.avail_in == 0) {
                if (given == input.size())
                    return true;
                const qsizetype piece = std::min<qsizetype>(input.size() - given, 1 << 30);
                m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data() + given));
                m_stream.avail_in = uInt(piece);
                given += piece;
            }
            m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + written);
            m_stream.avail_out = uInt(std::min<qsizetype>(out.size() - written, 1 << 30));
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            written = reinterpret_cast<char *>(m_stream.next_out) - out.data();
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && !(rc == Z_BUF_ERROR && m_stream.avail_out == 0))
                return false;
        }
        return true;
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

void packFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char *>(sqlite3_value_blob(argv[0])), size);
    const QByteArray packed = StoredBytes::pack(bytes);
    if (packed.constData() == bytes.constData())
        sqlite3_result_value(context, argv[0]);
    else
        sqlite3_result_blob64(context, packed.constData(), sqlite3_uint64(packed.size()), SQLITE_TRANSIENT);
}

void unpackFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray stored = QByteArray::fromRawData(static_cast<const char *>(sqlite3_value_blob(argv[0])), size);
    if (!StoredBytes::isPacked(stored)) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const QByteArray bytes = StoredBytes::unpack(stored);
    sqlite3_result_blob64(context, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

void unpackedLengthFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(context);
        return;
    case SQLITE_BLOB: {
        const int size = sqlite3_value_bytes(argv[0]);
        sqlite3_result_int64(context, StoredBytes::unpackedLength(QByteArrayView(
                                          static_cast<const char *>(sqlite3_value_blob(argv[0])), size)));
        return;
    }
    default:
        sqlite3_result_int64(context, sqlite3_value_bytes(argv[0]));
    }
}

void digestBytesFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const QVariant stored = StoredBytes::digestToStorage(
        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0])));
    if (stored.typeId() != QMetaType::QByteArray) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const QByteArray bytes = stored.toByteArray();
    sqlite3_result_blob64(context, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

} // namespace

bool StoredBytes::isPacked(QByteArrayView stored)
{
    return readHeader(stored).has_value();
}

QByteArray StoredBytes::pack(const QByteArray &bytes)
{
    if (bytes.size() >= smallestPacked) {
        const bool large = bytes.size() > sampledFrom;
        if (!large || worthKeeping(deflated(QByteArrayView(bytes).first(sampleBytes), 1).size(), sampleBytes)) {
            QByteArray packed = deflated(bytes, large ? 1 : 6);
            if (!packed.isNull() && worthKeeping(packed.size(), bytes.size()))
                return packed;
        }
    }
    if (!startsWithMarker(bytes))
        return bytes;
    QByteArray kept;
    appendHeader(kept, AsIs, quint64(bytes.size()));
    return kept + bytes;
}

QByteArray StoredBytes::unpack(const QByteArray &stored)
{
    const std::optional<Header> header = readHeader(stored);
    if (!header)
        return stored;
    const qsizetype payload = stored.size() - header->size;
    if (header->method == AsIs)
        return header->length == payload ? stored.mid(header->size) : QByteArray();
    if (header->length > qint64(payload) * largestRatio + 64)
        return {};
    QByteArray bytes(qsizetype(header->length), Qt::Uninitialized);
    qsizetype written = 0;
    bool ended = header->length == 0;
    Inflater inflater;
    if (!inflater.run(QByteArrayView(stored).sliced(header->size), bytes, written, ended) || written != bytes.size())
        return {};
    return bytes;
}

qint64 StoredBytes::unpackedLength(QByteArrayView stored)
{
    const std::optional<Header> header = readHeader(stored);
    return header ? header->length : stored.size();
}

QByteArray StoredBytes::prefix(qint64 storedSize, qint64 length, const Reader &read, bool *failed)
{
    if (failed)
        *failed = false;
    auto failure = [failed](QByteArray bytes) {
        if (failed)
            *failed = true;
        return bytes;
    };
    length = std::max<qint64>(0, length);
    QByteArray start(qsizetype(std::min<qint64>(storedSize, longestHeader)), Qt::Uninitialized);
    if (!start.isEmpty() && !read(start.data(), start.size(), 0))
        return failure({});
    const std::optional<Header> header = readHeader(start);
    const qint64 from = header ? header->size : 0;
    if (!header || header->method == AsIs) {
        QByteArray bytes(qsizetype(std::min(length, storedSize - from)), Qt::Uninitialized);
        if (!bytes.isEmpty() && !read(bytes.data(), bytes.size(), from))
            return failure({});
        return bytes;
    }
    QByteArray bytes(qsizetype(std::min(length, header->length)), Qt::Uninitialized);
    qsizetype written = 0;
    bool ended = false;
    Inflater inflater;
    constexpr qint64 piece = 64 * 1024;
    QByteArray input(qsizetype(std::min(piece, storedSize - from)), Qt::Uninitialized);
    for (qint64 at = from; written < bytes.size() && !ended && at < storedSize; at += piece) {
        const qint64 count = std::min(piece, storedSize - at);
        if (!read(input.data(), count, at))
            return failure(bytes.left(written));
        if (!inflater.run(QByteArrayView(input).first(qsizetype(count)), bytes, written, ended))
            return failure(bytes.left(written));
    }
    if (written != bytes.size())
        return failure(bytes.left(written));
    return bytes;
}

QVariant StoredBytes::digestToStorage(const QString &text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return text;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return text;
    }
    return QByteArray::fromHex(text.toLatin1());
}

QString StoredBytes::digestFromStorage(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(stored.toByteArray().toHex());
    return stored.toString();
}

void StoredBytes::registerFunctions(sqlite3 *db)
{
    sqlite3_create_function_v2(db, "tavrelin_digest_bytes", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<digestBytesFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tavrelin_pack", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<packFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tavrelin_unpack", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<unpackFunction>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tavrelin_unpacked_length", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               guarded<unpackedLengthFunction>, nullptr, nullptr, nullptr);
}
