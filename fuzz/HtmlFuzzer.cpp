// Any bytes into the HTML reader: no crash, no hang, and the result survives RTF without losing text.
#include "FuzzChecks.h"
#include "TavrelinKit/AttributedString+Html.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"

#include <QGuiApplication>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<AttributedString> text =
        attributedStringFromHtml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!text)
        return 0;
    checkRuns(*text);
    // RTF may normalise a font name once; after that a round trip changes nothing.
    const QByteArray rtf = RtfWriter::write(*text);
    if (rtf.isEmpty())
        return 0; // too large to be worth writing
    const std::optional<AttributedString> once = RtfReader::read(rtf);
    require(once.has_value(), "written RTF reads");
    require(once->text() == text->text(), "RTF keeps the text");
    require(RtfReader::read(RtfWriter::write(*once)) == once, "a second round trip changes nothing");
    return 0;
}
