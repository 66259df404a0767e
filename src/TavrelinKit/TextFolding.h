// The text forms that case- and diacritic-insensitive comparisons use: NFC, then optionally without
// combining marks (diacritics) and case-folded. Internal to TavrelinKit.
#pragma once

#include "TavrelinKit/Predicate.h"

#include <QString>

class TextFolding
{
public:
    static QString fold(const QString &text, Predicate::ComparisonOptions options);
    // The folded copy the store keeps of searchable text (both case and diacritics folded).
    static QString searchForm(const QString &text)
    {
        return fold(text, Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
    }
    // The number of characters (grapheme clusters) of a text.
    static qint64 characterCount(const QString &text);
};
