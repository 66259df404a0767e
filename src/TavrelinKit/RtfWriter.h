#pragma once
// Writes an AttributedString as RTF: plain ASCII with Unicode escapes, one font and one colour table, a group
// per run and a HYPERLINK field per link. RtfReader reads the result back to the same value.
#include "TavrelinKit/AttributedString.h"

#include <QByteArray>

class RtfWriter
{
public:
    // Point sizes are kept to the half point RTF counts in; colours lose any alpha. Empty when the RTF would be
    // larger than RtfReader reads by default.
    static QByteArray write(const AttributedString &text);
};
