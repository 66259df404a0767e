#include "TavrelinKit/TextFolding.h"

#include "TavrelinKit/Utf8Text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <atomic>

namespace {
constexpr auto fullFolding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

bool isHangulSyllable(char16_t c)
{
    return c >= 0xAC00 && c <= 0xD7A3;
}

// Conjoining vowels and trailing consonants compose with a syllable before them, so such a syllable is left
// to normalisation.
bool isConjoiningJamo(char16_t c)
{
    return c >= 0x1160 && c <= 0x11FF;
}

bool continuesCluster(QChar c)
{
    const QChar::Category category = c.category();
    return c.isLowSurrogate() || category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
           category == QChar::Mark_SpacingCombining || isConjoiningJamo(c.unicode());
}

// Whether a character may join the one before it in normalisation (a combining mark, a jamo, or one outside the
// BMP, which is not looked at closer): the character before it is then folded together with it.
bool mayJoinThePrevious(char16_t c)
{
    return QChar::isHighSurrogate(c) || continuesCluster(QChar(c));
}

// What a BMP character folds to on its own: a single character, learnt from normalisation the first time it is
// met, or `unfoldable` for one left to normalisation with its neighbours (a mark, a jamo, a surrogate, or one that
// folds to several characters or none). No character joins the one before it unless mayJoinThePrevious() says so,
// so a character whose next one does not is folded alone as in the whole text.
constexpr char16_t notLearnt = 0;
constexpr char16_t unfoldable = 0xFFFF;

char16_t singleFold(char16_t c, Predicate::ComparisonOptions options)
{
    static std::array<std::array<std::atomic<char16_t>, 0x10000>, 4> learnt{};
    std::atomic<char16_t> &slot = learnt[size_t(int(options) & 3)][c];
    char16_t folded = slot.load(std::memory_order_relaxed);
    if (folded != notLearnt)
        return folded;
    folded = unfoldable;
    if (!QChar::isSurrogate(c) && !continuesCluster(QChar(c)) && !(c >= 0x1100 && c <= 0x11FF)) {
        const QString alone = TextFolding::foldByNormalization(QString(QChar(c)), options);
        if (alone.size() == 1 && alone.at(0).unicode() != notLearnt && alone.at(0).unicode() != unfoldable)
            folded = alone.at(0).unicode();
    }
    slot.store(folded, std::memory_order_relaxed);
    return folded;
}

// The end of the UTF-16 prefix of a text that holds at most `codePoints` code points.
qsizetype prefixEnd(const QString &text, qsizetype codePoints)
{
    qsizetype index = 0;
    qsizetype count = 0;
    const qsizetype size = text.size();
    while (index < size && count < codePoints) {
        index += (text.at(index).isHighSurrogate() && index + 1 < size && text.at(index + 1).isLowSurrogate()) ? 2 : 1;
        ++count;
    }
    return index;
}
// Whether a piece of text folded holds the folded needle. A piece of ASCII only folds to its lower case, which
// is made here without the general folding's copies and normalisation.
bool foldedPieceContains(QStringView piece, const QString &foldedNeedle)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(piece.data());
    char16_t any = 0;
    for (qsizetype i = 0; i < piece.size(); ++i)
        any |= data[i];
    if (any >= 0x80)
        return TextFolding::fold(piece.toString(), fullFolding).contains(foldedNeedle);
    QString lowered(piece.size(), Qt::Uninitialized);
    char16_t *written = reinterpret_cast<char16_t *>(lowered.data());
    for (qsizetype i = 0; i < piece.size(); ++i)
        written[i] = data[i] >= u'A' && data[i] <= u'Z' ? char16_t(data[i] + 32) : data[i];
    return lowered.contains(foldedNeedle);
}
} // namespace

QString TextFolding::foldByNormalization(const QString &text, Predicate::ComparisonOptions options)
{
    if (text.isNull())
        return text;
    QString result;
    if (options & Predicate::DiacriticInsensitive) {
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        result.reserve(decomposed.size());
        for (const QChar c : decomposed) {
            const QChar::Category category = c.category();
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing)
                result.append(c);
        }
        result = result.normalized(QString::NormalizationForm_C);
    } else {
        result = text.normalized(QString::NormalizationForm_C);
    }
    if (options & Predicate::CaseInsensitive)
        result = result.toCaseFolded();
    return result;
}

QString TextFolding::fold(const QString &text, Predicate::ComparisonOptions options)
{
    if (text.isNull())
        return text;
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    QString result;
    result.reserve(size);
    // Runs of ASCII and of Hangul syllables, and single characters that fold to one character, are folded here;
    // the text between them is normalised as before. Each starts and ends on a character that composes with
    // nothing across its edge, so normalising the pieces apart gives the result of normalising the whole.
    qsizetype pending = 0; // start of text not yet folded
    qsizetype index = 0;
    auto flush = [&](qsizetype end) {
        if (end > pending)
            result += foldByNormalization(text.mid(pending, end - pending), options);
    };
    while (index < size) {
        const char16_t c = data[index];
        const bool ascii = c < 0x80;
        const bool hangul = isHangulSyllable(c);
        if (!ascii && !hangul) {
            const char16_t single = singleFold(c, options);
            if (single != unfoldable && !(index + 1 < size && mayJoinThePrevious(data[index + 1]))) {
                flush(index);
                result.append(QChar(single));
                pending = index + 1;
            }
            ++index;
            continue;
        }
        qsizetype end = index;
        while (end < size && (ascii ? data[end] < 0x80 : isHangulSyllable(data[end])))
            ++end;
        // Neither kind composes with the character before it. Its last character may compose with what
        // follows (a combining mark, a trailing jamo): then it stays with the text after the run.
        qsizetype safeEnd = end;
        if (end < size && mayJoinThePrevious(data[end]))
            safeEnd = end - 1;
        if (safeEnd > index) {
            flush(index);
            const qsizetype from = result.size();
            result.append(QStringView(data + index, safeEnd - index));
            if (ascii && (options & Predicate::CaseInsensitive)) {
                char16_t *written = reinterpret_cast<char16_t *>(result.data()) + from;
                for (qsizetype i = 0, n = safeEnd - index; i < n; ++i)
                    written[i] = written[i] >= u'A' && written[i] <= u'Z' ? char16_t(written[i] + 32) : written[i];
            }
            pending = safeEnd;
        }
        index = end;
    }
    flush(size);
    return result;
}

QString TextFolding::searchForm(const QString &text)
{
    if (text.size() <= indexedLength)
        return fold(text, fullFolding);
    return fold(text.left(prefixEnd(text, indexedLength)), fullFolding);
}

bool TextFolding::searchFormContains(const QString &text, const QString &foldedNeedle, qsizetype fromCodePoint)
{
    if (foldedNeedle.isEmpty() || text.isEmpty())
        return false;
    // Pieces overlap by more than the needle's length can grow to in the original text, so a match across
    // a piece's edge is seen. Pieces start and end before a character that starts a new cluster, so no
    // folding reaches across an edge.
    constexpr qsizetype pieceLength = 1 << 16;
    const qsizetype overlap = foldedNeedle.size() * 4 + 16;
    auto clusterStart = [&](qsizetype index) {
        while (index < text.size() && continuesCluster(text.at(index)))
            ++index;
        return index;
    };
    for (qsizetype start = clusterStart(prefixEnd(text, fromCodePoint)); start < text.size();) {
        const qsizetype end = clusterStart(std::min(text.size(), start + pieceLength + overlap));
        if (foldedPieceContains(QStringView(text).mid(start, end - start), foldedNeedle))
            return true;
        if (end >= text.size())
            break;
        start = clusterStart(start + pieceLength);
    }
    return false;
}

qint64 TextFolding::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qint64 TextFolding::characterCount(QByteArrayView utf8, qsizetype pieceBytes)
{
    // Each piece is counted up to its last inner cluster boundary, and the next piece starts there: a boundary
    // depends on the text before it and the character after it, both inside the piece, so every boundary is
    // found as in the whole text. A piece without an inner boundary grows until it has one or reaches the end.
    qint64 count = 0;
    qsizetype start = 0;
    qsizetype length = std::max<qsizetype>(pieceBytes, 16);
    while (start < utf8.size()) {
        qsizetype end = std::min(utf8.size(), start + length);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            ++end;
        const QString piece = Utf8Text::decoded(utf8.sliced(start, end - start));
        if (end == utf8.size())
            return count + characterCount(piece);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
        qsizetype last = 0;
        qint64 inner = 0;
        for (qsizetype at = finder.toNextBoundary(); at != -1 && at < piece.size(); at = finder.toNextBoundary()) {
            last = at;
            ++inner;
        }
        if (inner == 0) {
            length *= 2;
            continue;
        }
        count += inner;
        start += QStringView(piece).left(last).toUtf8().size();
        length = std::max<qsizetype>(pieceBytes, 16);
    }
    return count;
}
