// Any bytes into the RTF reader: no crash, no hang, and whatever it reads survives the writer unchanged.
#include "FuzzChecks.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<AttributedString> text =
        RtfReader::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!text)
        return 0;
    checkRuns(*text);
    const QByteArray rtf = RtfWriter::write(*text);
    if (rtf.isEmpty())
        return 0; // too large to be worth writing
    const std::optional<AttributedString> again = RtfReader::read(rtf);
    require(again.has_value(), "written RTF reads");
    require(*again == *text, "written RTF reads back to the same value");
    require(RtfWriter::write(*again) == rtf, "writing is deterministic");
    return 0;
}
