/*
 * Feeds HTML to attributedStringFromHtml, as bytes or as a QString, and compares the resulting
 * text, runs and attributes with values built by hand. Most tests loop over a local table of named
 * cases, and the name is streamed into each check so that a failure tells which row broke. Refused
 * input is an empty optional, so tests that look inside a result assert it first. Other tests
 * carry the result on to RtfWriter and RtfReader, send a value through a QTextDocument and back,
 * or compare a worker thread with the calling one.
 */
#include "TavrelinKit/AttributedString+Html.h"

#include "TavrelinKit/AttributedStringTestSupport.h"
#include "TavrelinKit/HtmlTextDocument.h"
#include "TavrelinKit/RtfReader.h"
#include "TavrelinKit/RtfWriter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Starts from default attributes and lets the callback set some of them, so an expected value also
// states that every attribute not named stays at its default.
TextAttributes with(const std::function<void(TextAttributes &)> &set)
{
    TextAttributes a;
    set(a);
    return a;
}

} // namespace

TEST(AttributedStringHtmlTests, BoldHtmlBecomesRtfThatReadsBackAsBold)
{
    // Naming QByteArray picks the overload that has to decode bytes; most of the tables below pass
    // a QString, which is already decoded.
    const std::optional<AttributedString> html = attributedStringFromHtml(QByteArray("<b>x</b>"));
    ASSERT_TRUE(html);
    const AttributedString boldX(QStringLiteral("x"), with([](auto &a) { a.bold = true; }));
    EXPECT_EQ(*html, boldX);

    // The header check shows that real RTF was produced, and reading it back shows that bold
    // survives the whole path from HTML through RTF.
    const QByteArray rtf = RtfWriter::write(*html);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_EQ(RtfReader::read(rtf), boldX);
}

// A row with {} as its attributes expects plain defaults, as for font-weight 500, which stays
// below the bold that 600 gives. The pixel row shows the rounding: 15 px is 11.25 pt at 96 dots
// per inch, halfway between 11 and 11.5, and 11.5 is expected. In the transparent row the half
// opacity of the text colour is dropped and the background stays unset.
TEST(AttributedStringHtmlTests, MapsHtmlFormattingToAttributes)
{
    // A br is expected as this character inside one paragraph, while a newline in the text stands
    // for a paragraph boundary, as the two rows with breaks show.
    const QString lineBreak(QChar::LineSeparator);
    const struct
    {
        const char *name;
        QString html;
        QString text;
        // Compared with the attributes at index 0 only; formatting further along the text is not
        // checked by this table.
        TextAttributes first;
    } cases[] = {
        {"strong", QStringLiteral("<strong>x</strong>"), QStringLiteral("x"), with([](auto &a) { a.bold = true; })},
        {"semi-bold weight", QStringLiteral("<span style='font-weight:600'>x</span>"), QStringLiteral("x"),
         with([](auto &a) { a.bold = true; })},
        {"medium weight", QStringLiteral("<span style='font-weight:500'>x</span>"), QStringLiteral("x"), {}},
        {"italic", QStringLiteral("<i>x</i>"), QStringLiteral("x"), with([](auto &a) { a.italic = true; })},
        {"underline", QStringLiteral("<u>x</u>"), QStringLiteral("x"), with([](auto &a) { a.underline = true; })},
        {"strike", QStringLiteral("<s>x</s>"), QStringLiteral("x"), with([](auto &a) { a.strikethrough = true; })},
        {"link", QStringLiteral("<a href='https://example.com/'>x</a>"), QStringLiteral("x"), with([](auto &a) {
             // An anchor brings more than its address: it is also underlined and takes the link
             // colour. That colour is read from the application palette, so the expectation
             // follows the palette in use instead of a fixed value.
             a.link = QStringLiteral("https://example.com/");
             a.underline = true;
             a.foregroundColor = QGuiApplication::palette().link().color();
         })},
        {"colours", QStringLiteral("<span style='color:#ff0000;background-color:rgb(0,0,255)'>x</span>"),
         QStringLiteral("x"), with([](auto &a) {
             a.foregroundColor = QColor(255, 0, 0);
             a.backgroundColor = QColor(0, 0, 255);
         })},
        {"transparent background is none",
         QStringLiteral("<span style='background-color:transparent;color:rgba(0,128,0,0.5)'>x</span>"),
         QStringLiteral("x"), with([](auto &a) { a.foregroundColor = QColor(0, 128, 0); })},
        {"font family list", QStringLiteral("<span style=\"font-family:'DejaVu Serif',serif\">x</span>"),
         QStringLiteral("x"), with([](auto &a) { a.fontFamily = QStringLiteral("DejaVu Serif"); })},
        {"point size", QStringLiteral("<span style='font-size:13pt'>x</span>"), QStringLiteral("x"),
         with([](auto &a) { a.pointSize = 13; })},
        {"pixel size in half points", QStringLiteral("<span style='font-size:15px'>x</span>"), QStringLiteral("x"),
         with([](auto &a) { a.pointSize = 11.5; })},
        {"heading", QStringLiteral("<h1>x</h1>"), QStringLiteral("x"), with([](auto &a) {
             // The heading level shows up only as bold and an explicit size.
             a.bold = true;
             a.pointSize = 24;
         })},
        {"paragraphs", QStringLiteral("<p>a</p><p>b</p>"), QStringLiteral("a\nb"), {}},
        {"line break", QStringLiteral("a<br>b"), QStringLiteral("a") + lineBreak + QStringLiteral("b"), {}},
        {"image left out", QStringLiteral("a<img src='x.png'>b"), QStringLiteral("ab"), {}},
        {"entities", QStringLiteral("&lt;&amp;&gt;&nbsp;&#x1F600;"), QString::fromUtf8("<&>\u00A0😀"), {}},
        {"browser fragment",
         QStringLiteral("<html><body><!--StartFragment--><span style='color:rgb(0,0,0)'>Hi</span><!--EndFragment-->"
                        "</body></html>"),
         QStringLiteral("Hi"), with([](auto &a) { a.foregroundColor = QColor(0, 0, 0); })},
    };
    for (const auto &c : cases) {
        const std::optional<AttributedString> s = attributedStringFromHtml(c.html);
        // The assertion ends the test at the first refused row, because the next lines dereference
        // the optional.
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->text(), c.text) << c.name;
        EXPECT_EQ(s->attributesAt(0), c.first) << c.name;
    }
}

// Split at every paragraph, a long address would be written into the RTF once per paragraph.
TEST(AttributedStringHtmlTests, ALinkOverSeveralParagraphsStaysOneRun)
{
    const struct
    {
        // The second address holds a zero byte, so its length of 21 is given explicitly: 8 for the
        // scheme and slashes, 3 before the zero, the zero itself and 9 after it. Built from the
        // literal alone, the array would end at the zero. The expected link is the address with
        // that byte removed.
        const char *name;
        QByteArray href;
        QString link;
    } cases[] = {
        {"plain address", "https://example.com/", QStringLiteral("https://example.com/")},
        {"address with a nul byte", QByteArray("https://exa\0mple.com/", 21), QStringLiteral("https://example.com/")},
    };
    for (const auto &c : cases) {
        const std::optional<AttributedString> s =
            attributedStringFromHtml("<a href=\"" + c.href + "\"><p>a</p><p>b</p><p>c</p></a><p>d</p>");
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->text(), QStringLiteral("a\nb\nc\nd")) << c.name;
        // Five characters are a, b and c with the two paragraph breaks between them, so the breaks
        // have to carry the link too or the run would fall apart.
        EXPECT_EQ(s->runs()[0].length, 5) << c.name;
        EXPECT_EQ(s->runs()[0].attributes.link, c.link) << c.name;
        // The link must end with its anchor: whatever follows the first run, d included, has none.
        for (qsizetype i = 1; i < s->runs().size(); ++i)
            EXPECT_TRUE(s->runs()[i].attributes.link.isEmpty()) << c.name;
    }
}

TEST(AttributedStringHtmlTests, DecodesBytesAsUtf8UnlessAByteOrderMarkSaysOtherwise)
{
    const QString text = QString::fromUtf8("<i>naïve €</i>");
    // These two bytes are the little-endian UTF-16 mark. The code units are then copied in the
    // byte order of the host, so mark and data agree on a little-endian machine.
    QByteArray utf16 = "\xFF\xFE";
    // The size is doubled because size() counts 16-bit units and append wants bytes.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"utf-8", text.toUtf8()},
        {"utf-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf-16 with a mark", utf16},
    };
    for (const auto &c : cases) {
        const std::optional<AttributedString> s = attributedStringFromHtml(c.bytes);
        ASSERT_TRUE(s) << c.name;
        // The accented letter and the euro sign take several bytes in UTF-8, so a wrong choice of
        // encoding shows up in the text. The mark itself must not appear in it.
        EXPECT_EQ(s->text(), QString::fromUtf8("naïve €")) << c.name;
        EXPECT_TRUE(s->attributesAt(0).italic) << c.name;
    }
}

TEST(AttributedStringHtmlTests, EmptyOrOversizedHtmlGivesNothing)
{
    EXPECT_FALSE(attributedStringFromHtml(QByteArray()));
    EXPECT_FALSE(attributedStringFromHtml(QString()));
    // One byte past the limit is the smallest size that has to be refused, whatever the content;
    // this input has no tags at all.
    EXPECT_FALSE(attributedStringFromHtml(QByteArray(maximumHtmlSize + 1, 'a')));
}

// Pairs of rows fence in the limits from both sides, so a change to them can fail by being too
// strict as well as too lax. Divisions nested 20000 deep are refused and 200 deep accepted; 20000
// images are refused and 200 accepted. Only acceptance is compared, not the converted text.
TEST(AttributedStringHtmlTests, HtmlThatWouldKeepTheParserBusyIsRefused)
{
    const auto repeated = [](const char *part, int n) { return QString::fromLatin1(part).repeated(n); };
    const struct
    {
        const char *name;
        QString html;
        // True when the input must be converted, false when it must be refused. Size alone does
        // not decide: 20000 closed spans in a row are read, while 20000 unclosed ones are not. A
        // new p closes the open one, so 20000 of them stay shallow. For style sheets rules and
        // elements count together: 5000 rules over 10000 elements are refused, 50 over 4000 are
        // read. The same divisions are refused inside a script and accepted inside a comment.
        bool read;
    } cases[] = {
        {"nested divisions", repeated("<div>", 20000) + QStringLiteral("x") + repeated("</div>", 20000), false},
        {"nested tables", repeated("<table><tr><td>", 20000) + QStringLiteral("x"), false},
        {"unclosed spans", repeated("<span style='color:red'>", 20000) + QStringLiteral("x"), false},
        {"a very long list", QStringLiteral("<ol>") + repeated("<li>item</li>", 20000), false},
        {"very many images", repeated("x<img src='a.png'>", 20000), false},
        {"a large style sheet over many elements",
         QStringLiteral("<style>") + repeated("div span{color:red}", 5000) + QStringLiteral("</style>") +
             repeated("<div><span>x</span></div>", 5000),
         false},
        {"stray closing tags under deep nesting", repeated("<div>", 5000) + repeated("</x>", 100000), false},
        {"nesting as deep as real pages", repeated("<div>", 200) + QStringLiteral("x"), true},
        {"a long list", QStringLiteral("<ul>") + repeated("<li>item", 2000), true},
        {"paragraphs that close each other", repeated("<p>para", 20000), true},
        {"closed spans in a row", repeated("<span>a</span>", 20000), true},
        {"line breaks", repeated("a<br>", 20000) + repeated("b<br/>", 20000), true},
        {"some images", repeated("x<img src='a.png'>", 200), true},
        {"a style sheet over a page",
         QStringLiteral("<style>") + repeated("div span{color:red}", 50) + QStringLiteral("</style>") +
             repeated("<div><span>x</span></div>", 2000),
         true},
        {"tags inside a script", QStringLiteral("<script>") + repeated("<div>", 20000) + QStringLiteral("</script>x"),
         false},
        {"tags inside a comment", QStringLiteral("<!--") + repeated("<div>", 20000) + QStringLiteral("-->x"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(attributedStringFromHtml(c.html).has_value(), c.read) << c.name;
}

TEST(AttributedStringHtmlTests, ReferencedStyleSheetsAndImagesAreNeverLoaded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cssPath = dir.filePath(QStringLiteral("style.css"));
    const QString imagePath = dir.filePath(QStringLiteral("picture.png"));
    {
        // The inner block destroys the file object before anything reads the path, which flushes
        // and closes it; otherwise the style sheet could still sit in the write buffer.
        QFile css(cssPath);
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("span { color: #ff0000; font-weight: bold }");
    }
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(imagePath));
    const QString cssUrl = QUrl::fromLocalFile(cssPath).toString();
    const QString imageUrl = QUrl::fromLocalFile(imagePath).toString();
    // The style sheet is referenced by a link element and by an import rule, the picture by an img
    // element and by a CSS background, so each way of loading is tried. Passing both addresses in
    // one arg call fills the markers in a single pass, so a percent sign in the first address is
    // not taken for a marker.
    const QString html = QStringLiteral("<html><head><link rel='stylesheet' type='text/css' href='%1'>"
                                        "<style>@import url('%1');</style></head>"
                                        "<body><span>x</span><img src='%2'><img src='http://127.0.0.1:9/a.png'>"
                                        "<div style=\"background-image:url('%2')\">y</div></body></html>")
                             .arg(cssUrl, imageUrl);

    // A plain document would read both files; the guard against loading must be what stops it.
    QTextDocument plain;
    plain.setHtml(html);
    // Checked as a precondition: were the picture unreadable here, the null results further down
    // would prove nothing.
    ASSERT_FALSE(plain.resource(QTextDocument::ImageResource, QUrl(imageUrl)).isNull());

    const std::optional<AttributedString> s = attributedStringFromHtml(html);
    ASSERT_TRUE(s);
    // Images leave no character behind, and the division starts a new paragraph, hence the
    // newline.
    EXPECT_EQ(s->text(), QStringLiteral("x\ny"));
    // The style sheet would make the span red and bold, so default attributes show that neither
    // reference to it was followed.
    EXPECT_EQ(s->attributesAt(0), TextAttributes());

    // Asks the document class directly as well, since the converted text alone could not tell a
    // picture that was loaded and then dropped from one that was not loaded.
    HtmlTextDocument guarded;
    guarded.setHtml(html);
    EXPECT_TRUE(guarded.resource(QTextDocument::ImageResource, QUrl(imageUrl)).isNull());
    EXPECT_TRUE(guarded.resource(QTextDocument::StyleSheetResource, QUrl(cssUrl)).isNull());
}

TEST(AttributedStringHtmlTests, ConvertsOnAWorkerThreadAsOnTheMainThread)
{
    const QString html = QStringLiteral("<p><b>bold</b> <a href='https://example.com/'>link</a></p><p>two</p>");
    std::optional<AttributedString> onWorker;
    // The thread writes to a local variable by reference, so the result may be read only after
    // wait() has returned true; the wait also makes sure the thread object is not destroyed while
    // it runs.
    std::unique_ptr<QThread> worker(QThread::create([&] { onWorker = attributedStringFromHtml(html); }));
    worker->start();
    ASSERT_TRUE(worker->wait());
    EXPECT_EQ(onWorker, attributedStringFromHtml(html));
}

TEST(AttributedStringHtmlTests, TextDocumentsKeepEveryAttribute)
{
    AttributedString s;
    s.append(QStringLiteral("plain "));
    // The newline belongs to the styled run, so its formatting must survive being turned into a
    // block boundary.
    s.append(QStringLiteral("styled\n"), with([](auto &a) {
                 a.fontFamily = QStringLiteral("DejaVu Sans Mono");
                 a.pointSize = 14.5;
                 a.bold = a.italic = a.underline = a.strikethrough = true;
                 a.foregroundColor = QColor(10, 20, 30);
                 a.backgroundColor = QColor(200, 210, 220);
             }));
    s.append(QStringLiteral("second") + QChar(QChar::LineSeparator) + QStringLiteral("line "));
    // Only the address is set. The comparison below therefore also checks that the trip through
    // the document adds no underline or colour to the link.
    s.append(QStringLiteral("link"), with([](auto &a) { a.link = QStringLiteral("https://example.com/a?b=c"); }));

    QTextDocument document;
    QTextCursor cursor(&document);
    insertAttributedString(cursor, s);
    EXPECT_EQ(attributedStringFromTextDocument(document), s);
    // The newline makes a second block while the line separator stays inside its block, so two
    // blocks are right and three would mean the separator had split one.
    EXPECT_EQ(document.blockCount(), 2);
}
