#pragma once
// Reads RTF as office suites, browsers and text editors put it on the clipboard into an AttributedString:
// fonts, colours, character formatting, paragraphs, Unicode and code-page escapes, and hyperlink fields.
// Pictures, objects, headers, style sheets and every unknown or ignorable destination are skipped.
#include "TavrelinKit/AttributedString.h"

#include <QByteArrayView>
#include <optional>

// Bounds on what one read may cost; time and memory stay linear in the input within them. A run costs about a
// hundred bytes, so the run limit keeps densely formatted input from taking many times its size.
struct RtfReadLimits
{
    qsizetype maximumInputSize = 64 * 1024 * 1024;
    int maximumDepth = 1000;
    qsizetype maximumRuns = 1000 * 1000;
};

class RtfReader
{
public:
    // None when the data does not begin as RTF, leaves a group open (cut short or unbalanced), or nests deeper,
    // is larger or holds more runs than the limits allow. Anything after the closing brace of the outer group is
    // ignored.
    static std::optional<AttributedString> read(QByteArrayView data, const RtfReadLimits &limits = RtfReadLimits());
};
