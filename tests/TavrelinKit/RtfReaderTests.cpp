/*
 * Feeds RTF bytes to the reader and compares the resulting text, runs and attributes with what the
 * input describes. Whole documents from fixture files come first, then small literals that each
 * hold one construct of the format. The reader answers with an optional, empty where it refuses
 * the input, so a test must establish that there is a value before it looks inside. The fixtures
 * also pass through RtfWriter and back, which ties the two directions together. The last tests
 * cover damaged input and limits: some limits refuse the whole document, while an overlong font
 * name only loses the font.
 */
#include "TavrelinKit/RtfReader.h"

#include "TavrelinKit/AttributedStringTestSupport.h"
#include "TavrelinKit/RtfWriter.h"

#include <gtest/gtest.h>

namespace {

// Reads under the default limits; tests that set their own pass an RtfReadLimits to
// RtfReader::read. Refused input comes back as nullopt, which is not the same as a document
// without text: that gives a value whose text is empty.
std::optional<AttributedString> read(const QByteArray &rtf)
{
    return RtfReader::read(rtf);
}

// The characters of every run whose attributes pass the test, joined with '|'.
QString textWhere(const AttributedString &s, const std::function<bool(const TextAttributes &)> &test)
{
    // A passing run adds a part of its own even when it touches the one before. An expected value
    // without '|' therefore also states that the matching text is a single run, and an empty
    // result means that no text passed.
    QStringList parts;
    for (const AttributedString::Run &run : s.runs())
        if (test(run.attributes))
            parts << s.text().mid(run.start, run.length);
    return parts.join(QLatin1Char('|'));
}

QString boldText(const AttributedString &s)
{
    return textWhere(s, [](const TextAttributes &a) { return a.bold; });
}

QString italicText(const AttributedString &s)
{
    return textWhere(s, [](const TextAttributes &a) { return a.italic; });
}

// Compares the whole address, so a link that is cut short, or that keeps leftovers of its field
// instruction, selects nothing. An empty url would select the text that has no link.
QString linkedText(const AttributedString &s, const QString &url)
{
    return textWhere(s, [&](const TextAttributes &a) { return a.link == url; });
}

} // namespace

TEST(RtfReaderTests, ReadsWhatLibreOfficeWrites)
{
    const QByteArray rtf = rtfFixture("libreoffice-writer.rtf");
    // Empty input is refused like malformed input, so this check tells a fixture that gave no
    // bytes from one the reader could not read.
    ASSERT_FALSE(rtf.isEmpty());
    const std::optional<AttributedString> s = read(rtf);
    ASSERT_TRUE(s);

    EXPECT_EQ(s->text(), QString::fromUtf8("Plain text, bold and italic, price 5 €.\n"
                                           "Both at once and naïve quotes „x“.\n"));
    EXPECT_EQ(boldText(*s), QStringLiteral("bold|Both at once"));
    EXPECT_EQ(italicText(*s), QStringLiteral("italic|Both at once"));
    // Style sheet, document information and page styles are not text; the paragraphs use font 3 at 12 points.
    for (const AttributedString::Run &run : s->runs()) {
        EXPECT_EQ(run.attributes.fontFamily, QStringLiteral("Liberation Serif"));
        EXPECT_EQ(run.attributes.pointSize, 12);
        // An invalid QColor stands for text without a colour of its own, which differs from text
        // that is explicitly black.
        EXPECT_FALSE(run.attributes.foregroundColor.isValid());
    }
}

TEST(RtfReaderTests, ReadsWhatTextEditWrites)
{
    const std::optional<AttributedString> s = read(rtfFixture("textedit.rtf"));
    ASSERT_TRUE(s);

    EXPECT_EQ(s->text(), QString::fromUtf8("Hello world,\nred and slanted costs €3\na link\n\ngone 😀"));
    EXPECT_EQ(boldText(*s), QStringLiteral("world"));
    EXPECT_EQ(italicText(*s), QStringLiteral("red and slanted"));
    EXPECT_EQ(linkedText(*s, QStringLiteral("https://example.com/a?b=1")), QStringLiteral("a link"));
    EXPECT_EQ(textWhere(*s, [](const TextAttributes &a) { return a.underline; }), QStringLiteral("a link"));
    EXPECT_EQ(textWhere(*s, [](const TextAttributes &a) { return a.strikethrough; }), QStringLiteral("gone"));
    // QColor compares the alpha as well as the three components, so the colour read must be
    // opaque.
    EXPECT_EQ(textWhere(*s, [](const TextAttributes &a) { return a.foregroundColor == QColor(251, 2, 7); }),
              QStringLiteral("red and slanted"));
    // The same word also passes the bold test above: the family name is kept as the font table
    // gives it, and the bold attribute is expected besides it.
    EXPECT_EQ(textWhere(*s, [](const TextAttributes &a) { return a.fontFamily == u"Helvetica-Bold"; }),
              QStringLiteral("world"));
}

TEST(RtfReaderTests, ReadsWhatWordWritesAndSkipsItsUnknownDestinations)
{
    const std::optional<AttributedString> s = read(rtfFixture("word.rtf"));
    ASSERT_TRUE(s);

    EXPECT_EQ(s->text(), QString::fromUtf8("Word keeps bold and italic text, a web link, marked and Привет.\n"));
    EXPECT_EQ(boldText(*s), QStringLiteral("bold"));
    EXPECT_EQ(italicText(*s), QStringLiteral("italic"));
    EXPECT_EQ(linkedText(*s, QStringLiteral("https://example.org/path")), QStringLiteral("web link"));
    EXPECT_EQ(textWhere(*s, [](const TextAttributes &a) { return a.backgroundColor == QColor(255, 255, 0); }),
              QStringLiteral("marked"));
    EXPECT_EQ(s->attributesAt(0).fontFamily, QStringLiteral("Calibri"));
    EXPECT_EQ(s->attributesAt(0).pointSize, 11);
}

TEST(RtfReaderTests, FixturesRoundTripThroughTheWriter)
{
    for (const char *name : {"libreoffice-writer.rtf", "textedit.rtf", "word.rtf"}) {
        const std::optional<AttributedString> original = read(rtfFixture(name));
        ASSERT_TRUE(original) << name;
        // The comparison is between values, not with the fixture's own bytes. Whatever an
        // AttributedString cannot hold, such as style sheets, is already gone after the first
        // read, so from here on nothing more may be lost.
        const QByteArray written = RtfWriter::write(*original);
        EXPECT_EQ(read(written), original) << name;
        // The same content always gives the same bytes, so content hashes of rewritten RTF agree.
        EXPECT_EQ(RtfWriter::write(*read(written)), written) << name;
    }
}

TEST(RtfReaderTests, ReadsTheTextOfEscapesAndSkipsWhatIsNotText)
{
    const struct
    {
        const char *name;
        // A QByteArray made from a plain literal ends at its first NUL. The "nul bytes" case
        // therefore passes its length, 16, which counts the raw NUL as one byte and the escape
        // \'00 as four.
        QByteArray rtf;
        // A paragraph end is a line feed here and \line is U+2028, so the two stay distinguishable
        // in the text.
        QString text;
    } cases[] = {
        {"code page 1252 by default", R"({\rtf1 caf\'e9 \'80})", QString::fromUtf8("café €")},
        {"document code page", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0})", QString::fromUtf8("Пр")},
        {"font charset overrides the document", R"({\rtf1{\fonttbl{\f1\fcharset204 X;}}\f1 \'e4})",
         QString::fromUtf8("д")},
        {"double-byte code page", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", QString::fromUtf8("あ")},
        {"mac code page", R"({\rtf1\mac \'8a})", QString::fromUtf8("ä")},
        {"symbol bullet", R"({\rtf1{\fonttbl{\f1\fcharset2 Symbol;}}{\f1 \'b7}})", QString::fromUtf8("•")},
        {"unicode skips one fallback", R"({\rtf1 a\u8364\'80b})", QString::fromUtf8("a€b")},
        {"uc0 skips nothing", R"({\rtf1\uc0 a\u8364 b})", QString::fromUtf8("a€b")},
        {"uc2 skips two", R"({\rtf1\uc2 a\u12354\'82\'a0b})", QString::fromUtf8("aあb")},
        {"uc is kept per group", R"({\rtf1{\uc2 \u233 xy}\u233 xy})", QString::fromUtf8("ééy")},
        {"negative unicode", R"({\rtf1 \u-3^})", QString(QChar(0xFFFD))},
        {"surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", QString::fromUtf8("😀")},
        {"code point beyond the basic plane", R"({\rtf1\uc0 \u128512 })", QString::fromUtf8("😀")},
        {"lone surrogate", R"({\rtf1 \u55357?x})", QString(QChar(0xFFFD)) + QLatin1Char('x')},
        {"unicode zero and out of range", R"({\rtf1 a\u0?\u99999999?\u-99999?b})", QStringLiteral("ab")},
        {"symbols", R"({\rtf1 a\~b\_c\-d\\\{\}})", QString::fromUtf8("a\u00A0b\u2011cd\\{}")},
        {"special characters", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
         QString::fromUtf8("—–•‘’“”")},
        {"paragraphs, lines and tabs", "{\\rtf1 a\\par b\\line c\\tab d\\\ne\tf}",
         QStringLiteral("a\nb") + QChar(QChar::LineSeparator) + QStringLiteral("c\td\ne\tf")},
        {"line ends in the source are no text", "{\\rtf1 a\r\nb\nc}", QStringLiteral("abc")},
        {"one space ends a control word", R"({\rtf1 \b  x\b0 y})", QStringLiteral(" xy")},
        {"table cells", R"({\rtf1 \intbl a\cell b\cell\row c})", QStringLiteral("a\nb\nc")},
        {"ignorable destination", R"({\rtf1 a{\*\foo hidden {nested}}b})", QStringLiteral("ab")},
        {"ignorable group without a word", R"({\rtf1 a{\* hidden}b})", QStringLiteral("ab")},
        {"unknown word keeps its text", R"({\rtf1 {\madeup shown}})", QStringLiteral("shown")},
        {"picture", R"({\rtf1 a{\pict\pngblip 89504e470d0a}b})", QStringLiteral("ab")},
        {"object with result", R"({\rtf1 a{\object\objemb{\*\objdata 0102}{\result{\pict 00}}}b})",
         QStringLiteral("ab")},
        {"header, footnote and info", R"({\rtf1{\info{\title T}}{\header H}a{\footnote F}b})", QStringLiteral("ab")},
        {"binary data with braces", "{\\rtf1 a{\\pict\\bin6 }}{{\\x}b}", QStringLiteral("ab")},
        {"binary data at text level", "{\\rtf1 a\\bin3 xyzb}", QStringLiteral("ab")},
        {"hidden text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", QStringLiteral("abd")},
        {"list text is shown", R"({\rtf1{\listtext\'95\tab}item})", QString::fromUtf8("•\titem")},
        {"upr shows its unicode half", R"({\rtf1{\upr{ansi}{\*\ud{uni}}}})", QStringLiteral("uni")},
        {"ud inside a skipped group stays hidden", R"({\rtf1 a{\header{\*\ud{x}}}b})", QStringLiteral("ab")},
        {"field without a link shows its result", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 3}}})",
         QStringLiteral("3")},
        {"text after the outer group", "{\\rtf1 a}b}{c\0", QStringLiteral("a")},
        {"leading white space and a byte-order mark", "\xEF\xBB\xBF \r\n{\\rtf1 a}", QStringLiteral("a")},
        {"invalid hex escape", R"({\rtf1 a\'zzb})", QStringLiteral("ab")},
        {"nul bytes", QByteArray("{\\rtf1 a\0b\\'00c}", 16), QStringLiteral("abc")},
        {"empty document", R"({\rtf1})", QString()},
    };
    for (const auto &c : cases) {
        const std::optional<AttributedString> s = read(c.rtf);
        // The value is dereferenced next, so a refused case has to end the test here. A wrong text
        // only fails its own case and lets the others run.
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->text(), c.text) << c.name;
    }
}

TEST(RtfReaderTests, ReadsCharacterFormattingFromTheTables)
{
    // \deff1 makes Arial the font of text that selects none. The colour table opens with an empty
    // entry, number 0, so \cf1 is red and \cb2 is blue.
    const QByteArray rtf = R"({\rtf1\deff1{\fonttbl{\f0\froman Times;}{\f1\fswiss Arial;}{\f2 Courier New;}})"
                           R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
                           R"(a{\f2\fs21\b\i\ul\strike\cf1\cb2 b}{\highlight1 c}{\b\plain d}{\ul\ulnone e}{\b\b0 f})"
                           R"({\cf9 g}{\chcbpat2 h}})";
    const std::optional<AttributedString> s = read(rtf);
    ASSERT_TRUE(s);
    // Has to stop the test on a mismatch: the loop below uses character positions as indexes into
    // an array of exactly eight entries.
    ASSERT_EQ(s->text(), QStringLiteral("abcdefgh"));

    TextAttributes arial;
    arial.fontFamily = QStringLiteral("Arial");
    TextAttributes all;
    all.fontFamily = QStringLiteral("Courier New");
    // \fs counts half points: 21 / 2 = 10.5.
    all.pointSize = 10.5;
    all.bold = all.italic = all.underline = all.strikethrough = true;
    all.foregroundColor = QColor(255, 0, 0);
    all.backgroundColor = QColor(0, 0, 255);
    TextAttributes highlighted = arial;
    highlighted.backgroundColor = QColor(255, 0, 0);
    TextAttributes shaded = arial;
    shaded.backgroundColor = QColor(0, 0, 255);

    const TextAttributes expected[] = {arial, all, highlighted, arial, arial, arial, arial, shaded};
    for (qsizetype i = 0; i < s->length(); ++i)
        EXPECT_EQ(s->attributesAt(i), expected[i]) << "character " << i;
}

TEST(RtfReaderTests, ReadsHyperlinkFields)
{
    // Instructions are unescaped twice, first as RTF and then as field arguments. In "escaped
    // quote and backslash" the bytes a\\"b\\\\c become a\"b\\c and then a"b\c. Likewise \\l is the
    // field switch \l, whose argument is joined to the address after a '#'.
    const struct
    {
        const char *name;
        QByteArray instruction;
        QString url;
    } cases[] = {
        {"quoted", R"(HYPERLINK "https://example.com/x")", QStringLiteral("https://example.com/x")},
        {"bare", R"(HYPERLINK https://example.com/ )", QStringLiteral("https://example.com/")},
        {"lower case with a tooltip", R"( hyperlink "https://a.example/" \\o "tip")",
         QStringLiteral("https://a.example/")},
        {"anchor", R"(HYPERLINK "https://a.example/doc" \\l "part2")", QStringLiteral("https://a.example/doc#part2")},
        {"escaped quote and backslash", R"(HYPERLINK "a\\"b\\\\c")", QStringLiteral("a\"b\\c")},
        {"escaped characters", R"(HYPERLINK "https://a.example/\u252?")", QString::fromUtf8("https://a.example/ü")},
        {"split over groups", R"({HYPER}{LINK "https://a.example/"})", QStringLiteral("https://a.example/")},
        {"another field", R"(PAGE \\* MERGEFORMAT)", QString()},
    };
    for (const auto &c : cases) {
        // The result is split by a bold group, so the link has to cover two runs. The text
        // "alinkb" puts l at 1, n at 3 and the unlinked a and b at 0 and 5.
        const QByteArray rtf = "{\\rtf1 a{\\field{\\*\\fldinst " + c.instruction + "}{\\fldrslt {\\b li}nk}}b}";
        const std::optional<AttributedString> s = read(rtf);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->text(), QStringLiteral("alinkb")) << c.name;
        // Position 1 lies in the bold part of the result and position 3 in the plain part. For the
        // field that is no hyperlink, both must have an empty link while the result text is still
        // shown.
        EXPECT_EQ(s->attributesAt(1).link, c.url) << c.name;
        EXPECT_EQ(s->attributesAt(3).link, c.url) << c.name;
        EXPECT_TRUE(s->attributesAt(0).link.isEmpty()) << c.name;
        EXPECT_TRUE(s->attributesAt(5).link.isEmpty()) << c.name;
    }
}

TEST(RtfReaderTests, MalformedInputFailsCleanlyOrReadsWhatIsThere)
{
    // Both nested inputs close every group they open, so an unclosed group cannot be why the
    // deeper one is refused. The default depth limit has to lie between the two.
    QByteArray deep = "{\\rtf1 ";
    deep += QByteArray(100000, '{') + "x" + QByteArray(100000, '}') + "}";
    QByteArray deepButFine = "{\\rtf1 ";
    deepButFine += QByteArray(900, '{') + "x" + QByteArray(900, '}') + "}";

    const struct
    {
        const char *name;
        QByteArray rtf;
        // Holds nullopt where the reader must refuse the input, as opposed to reading it as empty
        // text.
        std::optional<QString> text;
    } cases[] = {
        {"empty input", QByteArray(), std::nullopt},
        {"plain text", "hello", std::nullopt},
        {"other markup", "<b>x</b>", std::nullopt},
        {"header only", "{\\rtf", std::nullopt},
        {"outer group left open", "{\\rtf1 abc", std::nullopt},
        {"inner group left open", "{\\rtf1 {\\b abc}", std::nullopt},
        {"cut inside a control word", "{\\rtf1 abc\\pa", std::nullopt},
        {"cut after a backslash", "{\\rtf1 abc\\", std::nullopt},
        {"cut inside a hex escape", "{\\rtf1 abc\\'8", std::nullopt},
        {"cut inside the font table", "{\\rtf1{\\fonttbl{\\f0 Ari", std::nullopt},
        {"binary count past the end", "{\\rtf1 a\\bin99999999999 b}", std::nullopt},
        {"negative binary count", "{\\rtf1 a\\bin-5 b}", QStringLiteral("ab")},
        {"closing braces too many", "{\\rtf1 a}}}}", QStringLiteral("a")},
        {"nesting 100000 deep", deep, std::nullopt},
        {"nesting 900 deep", deepButFine, QStringLiteral("x")},
        {"huge parameters", "{\\rtf1\\fs99999999999999999999\\uc99999999999 \\u8364 ab\\f-99999999999 c}",
         QString::fromUtf8("€c")},
        {"colour and font numbers out of range", "{\\rtf1{\\colortbl;}\\cf5\\cb-3\\f7 a}", QStringLiteral("a")},
        {"over-long control word", "{\\rtf1 \\" + QByteArray(5000, 'x') + " a}", QStringLiteral("a")},
    };
    for (const auto &c : cases) {
        const std::optional<AttributedString> s = read(c.rtf);
        // Once both sides are known to agree, a value in s means that c.text has one too, so it
        // can be dereferenced below.
        ASSERT_EQ(s.has_value(), c.text.has_value()) << c.name;
        if (s) {
            EXPECT_EQ(s->text(), *c.text) << c.name;
        }
    }
}

TEST(RtfReaderTests, ALargeGroupIsRefusedAboveTheInputLimitAndSkippedWithinIt)
{
    const qsizetype hundredMegabytes = 100 * 1024 * 1024;
    QByteArray rtf = "{\\rtf1 a{\\*\\huge ";
    // The 64 spare bytes hold the opening and closing parts, so the large array is allocated once
    // and not copied while it grows.
    rtf.reserve(hundredMegabytes + 64);
    rtf.append(hundredMegabytes, 'x');
    rtf.append("}b}");

    // The same bytes are read successfully below under a higher limit, so their size alone is the
    // reason for this refusal.
    EXPECT_FALSE(RtfReader::read(rtf));

    RtfReadLimits generous;
    // 200 MiB against an input slightly over 100 MiB. The filler belongs to an ignorable
    // destination, so only the a before it and the b after it are text.
    generous.maximumInputSize = 2 * hundredMegabytes;
    const std::optional<AttributedString> s = RtfReader::read(rtf, generous);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text(), QStringLiteral("ab"));
}

TEST(RtfReaderTests, LimitsAreConfigurable)
{
    RtfReadLimits tight;
    // The outer group counts as a level: {\rtf1{{x}}} is exactly 3 deep and passes, and one more
    // pair of braces is refused. Both inputs stay below 20 bytes, so the size limit plays no part
    // in them.
    tight.maximumDepth = 3;
    tight.maximumInputSize = 20;
    EXPECT_TRUE(RtfReader::read("{\\rtf1{{x}}}", tight));
    EXPECT_FALSE(RtfReader::read("{\\rtf1{{{x}}}}", tight));
    // One group, but 24 bytes: 7 up to and including the space, 16 characters and the closing
    // brace.
    EXPECT_FALSE(RtfReader::read("{\\rtf1 0123456789abcdef}", tight));

    RtfReadLimits fewRuns;
    // Plain a and bold b make two runs, which is still allowed. The plain c after them starts a
    // third, and the document is refused as a whole instead of being cut short.
    fewRuns.maximumRuns = 2;
    EXPECT_TRUE(RtfReader::read("{\\rtf1 a{\\b b}}", fewRuns));
    EXPECT_FALSE(RtfReader::read("{\\rtf1 a{\\b b}c}", fewRuns));
}

TEST(RtfReaderTests, OverlongFontNamesNameNoFont)
{
    // The first font's name is one character over the maximum and the second, with one chopped
    // off, is exactly at it, so the test fixes the boundary from both sides.
    const QByteArray name(TextAttributes::maximumFontFamilyLength + 1, 'F');
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 " + name + ";}{\\f1 " + name.chopped(1) + ";}}\\f0 a\\f1 b}";
    const std::optional<AttributedString> s = RtfReader::read(rtf);
    ASSERT_TRUE(s);
    // The long name costs the character its font but not the document: a is still read, and the
    // next table entry stays usable.
    EXPECT_TRUE(s->attributesAt(0).fontFamily.isEmpty());
    EXPECT_EQ(s->attributesAt(1).fontFamily, QString::fromLatin1(name.chopped(1)));
}
