// The text forms that case- and diacritic-insensitive comparisons use: NFC, then optionally without
// combining marks (diacritics) and case-folded. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/Predicate.h"

#include <QByteArrayView>
#include <QString>

class TextFolding
{
public:
    // Costs time in step with the length for every script: ASCII and Hangul syllables, which fold to
    // themselves or their lower case, skip Unicode normalisation (Qt's is quadratic over Hangul).
    static QString fold(const QString &text, Predicate::ComparisonOptions options);
    // The same result through Unicode normalisation of the whole text.
    static QString foldByNormalization(const QString &text, Predicate::ComparisonOptions options);
    // The folded copy the store keeps of searchable text (both case and diacritics folded), of its first
    // indexedLength code points only.
    static QString searchForm(const QString &text);
    // Whether the fully folded form of the text from a code point on holds a needle that is already folded.
    // Folds a piece at a time and stops at the first match.
    static bool searchFormContains(const QString &text, const QString &foldedNeedle, qsizetype fromCodePoint = 0);
    // The code points of a text that its folded copy and the trigram index cover.
    static constexpr qsizetype indexedLength = 65536;
    // The number of characters (grapheme clusters) of a text.
    static qint64 characterCount(const QString &text);
    // The same for a text given as UTF-8, decoded a piece of about `pieceBytes` at a time.
    static qint64 characterCount(QByteArrayView utf8, qsizetype pieceBytes = 1 << 20);
};
