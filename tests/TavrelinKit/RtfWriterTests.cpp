/*
 * Writes attributed strings as RTF and reads them back, since the exact bytes are the writer's own
 * choice and only the value they give matters. Most of the coverage is one table of values that
 * must survive unchanged, with a check that the output is pure ASCII. The other tests cover what
 * may not survive: sizes between half points, alpha, overlong font names, and strings whose RTF
 * would be too large, for which the writer returns an empty array.
 */
#include "TavrelinKit/RtfWriter.h"

#include "TavrelinKit/AttributedStringTestSupport.h"
#include "TavrelinKit/RtfReader.h"

#include <gtest/gtest.h>

namespace {

// Starts from default attributes and returns the changed copy, so a constant or a table entry can
// name just the attributes it sets.
TextAttributes with(const std::function<void(TextAttributes &)> &set)
{
    TextAttributes a;
    set(a);
    return a;
}

// Appends the parts in order; a part given {} has default attributes.
AttributedString join(std::initializer_list<std::pair<QString, TextAttributes>> parts)
{
    AttributedString s;
    for (const auto &[text, attributes] : parts)
        s.append(text, attributes);
    return s;
}

} // namespace

TEST(RtfWriterTests, WritesAsciiRtfThatReadsBackToTheSameValue)
{
    const TextAttributes bold = with([](TextAttributes &a) { a.bold = true; });
    const TextAttributes link =
        with([](TextAttributes &a) { a.link = QStringLiteral("https://example.com/?q=1&r=2"); });
    const TextAttributes boldLink = with([&](TextAttributes &a) {
        // Replaces all of the attributes, so bold has to be set after it. The result differs from
        // link in nothing but bold, as needed for a link that runs through changes of formatting.
        a = link;
        a.bold = true;
    });
    // 10.5 is a whole number of half points and the colours are opaque, so the format can hold
    // these values exactly. The address contains quotes, a backslash, braces and a non-ASCII
    // letter, which need escaping in RTF or in the field instruction.
    const TextAttributes everything = with([](TextAttributes &a) {
        a.fontFamily = QString::fromUtf8("Noto Sans CJK 日本");
        a.pointSize = 10.5;
        a.bold = a.italic = a.underline = a.strikethrough = true;
        a.foregroundColor = QColor(1, 2, 3);
        a.backgroundColor = QColor(250, 251, 252);
        a.link = QString::fromUtf8("file:///tmp/a \"quoted\" \\ {braced} ü");
    });

    const struct
    {
        const char *name;
        AttributedString text;
    } cases[] = {
        {"empty", AttributedString()},
        {"plain", AttributedString(QStringLiteral("plain text"))},
        {"each attribute alone", join({{QStringLiteral("f"), with([](auto &a) { a.fontFamily = "Arial"; })},
                                       {QStringLiteral("s"), with([](auto &a) { a.pointSize = 7; })},
                                       {QStringLiteral("b"), bold},
                                       {QStringLiteral("i"), with([](auto &a) { a.italic = true; })},
                                       {QStringLiteral("u"), with([](auto &a) { a.underline = true; })},
                                       {QStringLiteral("x"), with([](auto &a) { a.strikethrough = true; })},
                                       {QStringLiteral("c"), with([](auto &a) { a.foregroundColor = Qt::red; })},
                                       {QStringLiteral("g"), with([](auto &a) { a.backgroundColor = Qt::green; })},
                                       {QStringLiteral("l"), link}})},
        {"everything at once", AttributedString(QStringLiteral("all"), everything)},
        {"text that looks like control words",
         join({{QStringLiteral("123 "), bold}, {QStringLiteral(" lead"), {}}, {QStringLiteral("-4"), bold}})},
        {"characters the format escapes", AttributedString(QStringLiteral("\\par {x} \\u8364? \t end\n"))},
        {"paragraphs and line breaks",
         join({{QStringLiteral("one\ntwo") + QChar(QChar::LineSeparator) + QStringLiteral("three\n"), bold},
               {QStringLiteral("\n\nfour"), {}}})},
        {"non-ASCII across the 16-bit sign", AttributedString(QString::fromUtf8("é€中\uFFFD\u8000\u7FFF😀𝄞\r\x01"))},
        {"a link over several runs", join({{QStringLiteral("a "), link},
                                           {QStringLiteral("bold"), boldLink},
                                           {QStringLiteral(" link"), link},
                                           {QStringLiteral(" after"), {}}})},
        {"a link with line breaks and tabs", AttributedString(QStringLiteral("x"), with([](auto &a) {
                                                                  a.link = QStringLiteral("https://example.com/\n\t") +
                                                                           QChar(QChar::LineSeparator);
                                                              }))},
        {"two neighbouring links",
         join({{QStringLiteral("one"), link},
               {QStringLiteral("two"), with([](auto &a) { a.link = QStringLiteral("https://example.org/"); })}})},
        {"shared table entries",
         join({{QStringLiteral("a"), everything}, {QStringLiteral("b"), bold}, {QStringLiteral("c"), everything}})},
    };
    for (const auto &c : cases) {
        const QByteArray rtf = RtfWriter::write(c.text);
        EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << c.name;
        // Admits 1 to 0x7E. Bytes from 0x80 up fail on either kind of char: they are negative
        // where it is signed and too large where it is not.
        EXPECT_TRUE(std::all_of(rtf.cbegin(), rtf.cend(), [](char ch) { return ch > 0 && ch < 0x7F; })) << c.name;
        // Compares an optional with a value, so RTF that the reader refuses counts as unequal and
        // needs no check of its own.
        EXPECT_EQ(RtfReader::read(rtf), c.text) << c.name << "\n" << rtf.toStdString();
    }
}

TEST(RtfWriterTests, SizesAreKeptToHalfPointsAndColoursLoseTheirAlpha)
{
    TextAttributes written;
    // 10.3 points are 20.6 half points, which round to 21 and read back as 10.5.
    written.pointSize = 10.3;
    written.foregroundColor = QColor(10, 20, 30, 128);
    const std::optional<AttributedString> s = RtfReader::read(RtfWriter::write(AttributedString("x", written)));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->attributesAt(0).pointSize, 10.5);
    EXPECT_EQ(s->attributesAt(0).foregroundColor, QColor(10, 20, 30));
}

TEST(RtfWriterTests, WritesNothingWhenTheRtfWouldBeTooLargeToRead)
{
    // The address is shared by every run; only the RTF would repeat it, a thousand megabytes in all.
    const QString address = QStringLiteral("https://example.com/") + QString(1024 * 1024, QLatin1Char('a'));
    AttributedString text;
    for (int i = 0; i < 1000; ++i) {
        text.append(QStringLiteral("link"), with([&](TextAttributes &a) { a.link = address; }));
        // The unlinked space keeps neighbouring links apart, so they cannot be written as one
        // field with a single address.
        text.append(QStringLiteral(" "));
    }
    EXPECT_TRUE(RtfWriter::write(text).isEmpty());
    // "link " is five characters, so the first 20 hold four links and about 4 MiB of addresses,
    // which is still written.
    EXPECT_FALSE(RtfWriter::write(text.mid(0, 20)).isEmpty());
}

TEST(RtfWriterTests, OverlongFontFamiliesAreWrittenAsNoFont)
{
    TextAttributes overlong;
    overlong.fontFamily = QString(TextAttributes::maximumFontFamilyLength + 1, QLatin1Char('F'));
    // Set to show that dropping the font leaves the run's other attributes in place.
    overlong.bold = true;
    const std::optional<AttributedString> s = RtfReader::read(RtfWriter::write(AttributedString("x", overlong)));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->attributesAt(0).fontFamily.isEmpty());
    EXPECT_TRUE(s->attributesAt(0).bold);
}
