#include "TavrelinKit/LongTextSearch.h"

#include "TavrelinKit/TextFolding.h"
#include "TavrelinKit/Utf8Text.h"

#include <QChar>
#include <QHashFunctions>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {
// What a scan learnt about one needle in one text: no match lies wholly before `scannedTo` (from the region's
// start), and where there is one, it starts in the piece that begins at `foundAt`. The region starts at the byte
// `regionStart`, the cluster at its code point `regionCodePoint`: a search that finds the code point recorded
// needs not read the text's head to find the byte again.
struct NeedleRecord
{
    QString needle;
    qint64 regionCodePoint = 0;
    qint64 regionStart = 0;
    qint64 scannedTo = 0;
    bool complete = false;
    std::optional<qint64> foundAt;
};

struct TextRecord
{
    LongTextSearch::TextKey key;
    std::list<NeedleRecord> needles;
};

// A large history holds a few hundred such texts; what each keeps is a few numbers per needle.
constexpr size_t textsKept = 1024;
constexpr size_t needlesKeptPerText = 256;
// Bytes read past a piece's end so that its end can be moved to the start of a character cluster.
constexpr qint64 slackBytes = 4096;

struct TextKeyHash
{
    size_t operator()(const LongTextSearch::TextKey &key) const noexcept
    {
        return size_t(qHashMulti(0, key.row, key.version, key.bytes, key.column, key.table, key.file));
    }
};

std::mutex cacheMutex;
std::list<TextRecord> cache; // most recently used first
// Each text's record in the cache: a search of a large history asks for hundreds of texts.
std::unordered_map<LongTextSearch::TextKey, std::list<TextRecord>::iterator, TextKeyHash> cached;
std::atomic<qint64> pieceBytes{qint64(1) << 20};

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code point at `at` and its length in bytes; a malformed byte counts as one character of its own.
int decodeAt(const char *data, qint64 size, qint64 at, char32_t &codePoint)
{
    const auto lead = static_cast<unsigned char>(data[at]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > size) {
        codePoint = 0xFFFD;
        return 1;
    }
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(data[at + i]) & 0x3F);
    codePoint = value;
    return length;
}

// Marks and conjoining jamo join the character before them; a piece never starts or ends before one, so no
// folding reaches across a piece's edge.
bool continuesCluster(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
           category == QChar::Mark_SpacingCombining || (codePoint >= 0x1160 && codePoint <= 0x11FF);
}

qint64 clusterStartAtOrAfter(const char *data, qint64 size, qint64 at)
{
    while (at < size && isContinuationByte(data[at]))
        ++at;
    while (at < size) {
        char32_t codePoint = 0;
        const int length = decodeAt(data, size, at, codePoint);
        if (!continuesCluster(codePoint))
            break;
        at += length;
    }
    return at;
}

bool pieceContains(const char *data, qint64 size, const QByteArray &needleUtf8, bool asciiNeedle, const QString &needle)
{
    unsigned char any = 0;
    for (qint64 i = 0; i < size; ++i)
        any |= static_cast<unsigned char>(data[i]);
    if (any >= 0x80)
        return TextFolding::searchFormContains(Utf8Text::decoded(QByteArrayView(data, size)), needle);
    // ASCII folds to its lower case alone, and holds nothing else.
    if (!asciiNeedle)
        return false;
    thread_local std::vector<char> lowered;
    lowered.resize(size_t(size));
    std::transform(data, data + size, lowered.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return memmem(lowered.data(), lowered.size(), needleUtf8.constData(), size_t(needleUtf8.size())) != nullptr;
}

// The code point the region searched starts at. Matches wholly inside the folded copy are found there; a match
// that begins inside it and ends past it begins at most a needle's reach before its end. A needle of ordinary
// length starts at the same point, whatever its length, so what a shorter needle's scan learnt holds for it.
qint64 regionStartCodePoint(const QString &needle)
{
    const qint64 reach = needle.size() * 4 + 16;
    return reach <= TextFolding::indexedLength / 2 ? TextFolding::indexedLength / 2
                                                   : std::max<qint64>(0, TextFolding::indexedLength - reach);
}

// The byte a region recorded for the text starts at, from the code point it starts at.
std::optional<qint64> knownRegionStart(const TextRecord &text, qint64 regionCodePoint)
{
    for (const NeedleRecord &record : text.needles) {
        if (record.regionCodePoint == regionCodePoint)
            return record.regionStart;
    }
    return std::nullopt;
}

// What the records of the text tell about the needle: an answer, or the byte from which a scan must look.
std::optional<LongTextSearch::Answer> known(const TextRecord &text, const QString &needle, qint64 regionStart,
                                            qint64 overlap, qint64 &scanFrom)
{
    for (const NeedleRecord &record : text.needles) {
        if (record.regionStart != regionStart)
            continue;
        if (record.foundAt && record.needle.contains(needle))
            return LongTextSearch::Answer::Found;
        if (!needle.contains(record.needle))
            continue;
        // Every match of the needle holds a match of the recorded one.
        if (!record.foundAt) {
            if (record.complete)
                return LongTextSearch::Answer::Absent;
            scanFrom = std::max(scanFrom, record.scannedTo - overlap);
        } else if (needle.startsWith(record.needle)) {
            scanFrom = std::max(scanFrom, *record.foundAt);
        }
    }
    return std::nullopt;
}

void remember(const LongTextSearch::TextKey &key, NeedleRecord record)
{
    std::lock_guard lock(cacheMutex);
    auto text = cache.end();
    if (const auto found = cached.find(key); found != cached.end())
        text = found->second;
    if (text == cache.end()) {
        cache.push_front(TextRecord{key, {}});
        cached.emplace(key, cache.begin());
        if (cache.size() > textsKept) {
            cached.erase(cache.back().key);
            cache.pop_back();
        }
        text = cache.begin();
    } else {
        cache.splice(cache.begin(), cache, text);
    }
    auto &needles = text->needles;
    const auto same = std::find_if(needles.begin(), needles.end(), [&](const NeedleRecord &r) {
        return r.needle == record.needle && r.regionStart == record.regionStart;
    });
    if (same != needles.end()) {
        record.scannedTo = std::max(record.scannedTo, same->scannedTo);
        needles.erase(same);
    }
    needles.push_front(std::move(record));
    if (needles.size() > needlesKeptPerText)
        needles.pop_back();
}
} // namespace

LongTextSearch::Answer LongTextSearch::contains(const TextKey &key, const Reader &read, const QString &foldedNeedle,
                                                const std::function<bool()> &interrupted, bool mayScan)
{
    if (foldedNeedle.isEmpty() || key.bytes <= 0)
        return Answer::Absent;
    const qint64 size = key.bytes;
    const qint64 piece = pieceBytes.load();
    const qint64 slack = std::min(slackBytes, piece);
    // A match across a piece's edge is wholly inside the piece and the overlap after it: a needle's character
    // stands for a few of the text's, each of at most three bytes per UTF-16 unit.
    const qint64 overlap = (foldedNeedle.size() * 4 + 16) * 3;
    const QByteArray needleUtf8 = foldedNeedle.toUtf8();
    const bool asciiNeedle = std::all_of(needleUtf8.cbegin(), needleUtf8.cend(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const qint64 regionCodePoint = regionStartCodePoint(foldedNeedle);

    // What earlier scans learnt is consulted before anything is read, so that a search they answer, or one that
    // may not scan, costs no read of the text.
    std::optional<qint64> knownStart;
    qint64 from = 0;
    {
        std::lock_guard lock(cacheMutex);
        const auto found = cached.find(key);
        if (found != cached.end()) {
            const auto text = found->second;
            knownStart = knownRegionStart(*text, regionCodePoint);
            from = knownStart.value_or(0);
            if (knownStart) {
                if (const std::optional<Answer> answer = known(*text, foldedNeedle, *knownStart, overlap, from))
                    return *answer;
            }
        }
    }
    if (!mayScan)
        return Answer::Unknown;

    std::vector<char> buffer;
    auto readRange = [&](qint64 from, qint64 to) {
        buffer.resize(size_t(to - from));
        return to == from || read(from, buffer.data(), to - from);
    };

    qint64 regionStart = 0;
    if (knownStart) {
        regionStart = *knownStart;
    } else {
        // The region's first byte: the start of the cluster at its first code point.
        const qint64 head = std::min(size, regionCodePoint * 4 + slack);
        if (!readRange(0, head))
            return Answer::Failed;
        for (qint64 seen = 0; regionStart < head && seen < regionCodePoint; ++seen) {
            char32_t codePoint = 0;
            regionStart += decodeAt(buffer.data(), head, regionStart, codePoint);
        }
        regionStart = clusterStartAtOrAfter(buffer.data(), head, regionStart);
        from = regionStart;
    }

    NeedleRecord record{foldedNeedle, regionCodePoint, regionStart, regionStart, false, std::nullopt};
    if (from > regionStart) {
        // Resuming inside the text: from the start of the cluster there.
        const qint64 upTo = std::min(size, from + slack);
        if (!readRange(from, upTo))
            return Answer::Failed;
        from = std::min(size, from + clusterStartAtOrAfter(buffer.data(), upTo - from, 0));
    }
    while (from < size) {
        if (interrupted && interrupted()) {
            remember(key, record);
            return Answer::Unknown;
        }
        const qint64 readEnd = std::min(size, from + piece + overlap + slack);
        if (!readRange(from, readEnd))
            return Answer::Failed;
        const qint64 length = readEnd - from;
        const qint64 end =
            std::min(length, clusterStartAtOrAfter(buffer.data(), length, std::min(length, piece + overlap)));
        if (pieceContains(buffer.data(), end, needleUtf8, asciiNeedle, foldedNeedle)) {
            record.foundAt = from;
            remember(key, record);
            return Answer::Found;
        }
        if (from + end >= size)
            break;
        record.scannedTo = from + end;
        from += clusterStartAtOrAfter(buffer.data(), length, std::min(length, piece));
    }
    record.scannedTo = size;
    record.complete = true;
    remember(key, record);
    return Answer::Absent;
}

void LongTextSearch::forgetAll()
{
    std::lock_guard lock(cacheMutex);
    cache.clear();
    cached.clear();
}

void LongTextSearch::setPieceBytes(qint64 bytes)
{
    pieceBytes = std::max<qint64>(bytes, 64);
}
