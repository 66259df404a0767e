#include "TavrelinKit/AttributedString+Html.h"

#include "TavrelinKit/HtmlTextDocument.h"

#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace {

// Qt's scale for the HTML font sizes 1 to 7 (<font size>, <h1> and friends), applied to a 12-point base.
constexpr qreal fontSizeScale[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
constexpr qreal basePointSize = 12;

qreal roundedPointSize(qreal size)
{
    return std::clamp(qRound(size * 2) / 2.0, 0.5, 16383.5);
}

QColor opaqueColor(const QTextFormat &format, int property)
{
    if (!format.hasProperty(property))
        return {};
    const QBrush brush = format.brushProperty(property);
    if (brush.style() == Qt::NoBrush || !brush.color().isValid() || brush.color().alpha() == 0)
        return {};
    return QColor::fromRgb(brush.color().rgb() | 0xFF000000u);
}

// Characters of the document model that are not text: object placeholders, frame marks, lone surrogates.
QString cleanedFragmentText(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::ObjectReplacementCharacter || c.unicode() == 0 || c.unicode() == 0xFDD0 ||
            c.unicode() == 0xFDD1 || c == QChar::ParagraphSeparator)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cleaned += c;
            cleaned += text[++i];
        } else if (c.isSurrogate()) {
            cleaned += QChar(QChar::ReplacementCharacter);
        } else {
            cleaned += c;
        }
    }
    return cleaned;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Qt's HTML parser walks up the open elements for every element it adds, numbers a list item by counting the
// items before it, handles every image against all earlier ones and matches every element against every style
// sheet rule, so its time grows with the square of nesting depth, list length and image count and with rules
// times elements: a few megabytes of nested tables take minutes. This adds up the same products, with void
// elements and the elements that close their own kind (list items, cells, paragraphs) treated as HTML treats
// them, and gives up once the budget is spent. Its own work is counted as well.
bool parsingCostWithin(QStringView html, qint64 budget)
{
    static const QSet<QString> voidElements = {
        QStringLiteral("area"),  QStringLiteral("base"), QStringLiteral("br"),    QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("link"),  QStringLiteral("meta"), QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"), QStringLiteral("wbr"),
    };
    static const QSet<QString> closeTheirOwnKind = {
        QStringLiteral("li"), QStringLiteral("p"),  QStringLiteral("td"), QStringLiteral("th"),
        QStringLiteral("tr"), QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("option"),
    };
    // An image, or a rule matched against an element, costs Qt several times what adding an element does.
    constexpr qint64 imageWeight = 4;
    constexpr qint64 ruleWeight = 8;
    struct Element
    {
        QString name;
        qint64 listItems = 0;
    };
    std::vector<Element> open;
    qint64 images = 0;
    qint64 elements = 0;
    qint64 rules = 0;
    qint64 cost = 0;
    const auto total = [&] { return cost + ruleWeight * rules * elements; };
    const qsizetype n = html.size();
    for (qsizetype i = html.indexOf(QLatin1Char('<')); i >= 0 && i + 1 < n; i = html.indexOf(QLatin1Char('<'), i + 1)) {
        if (total() > budget)
            return false;
        if (html.mid(i + 1, 3) == u"!--") {
            const qsizetype end = html.indexOf(u"-->", i + 4);
            if (end < 0)
                break;
            i = end;
            continue;
        }
        const bool closing = html[i + 1] == QLatin1Char('/');
        const qsizetype start = i + (closing ? 2 : 1);
        qsizetype end = start;
        while (end < n && (isAsciiLetter(html[end]) || html[end].isDigit()))
            ++end;
        if (end == start || !isAsciiLetter(html[start]))
            continue;
        const QString name = html.mid(start, end - start).toString().toLower();
        if (closing) {
            auto match = open.rbegin();
            while (match != open.rend() && match->name != name)
                ++match;
            cost += match - open.rbegin();
            if (match != open.rend())
                open.erase(std::prev(match.base()), open.end());
            continue;
        }
        if (name == u"img") {
            cost += imageWeight * ++images;
            ++elements;
            continue;
        }
        if (name == u"style") {
            // Qt reads markup inside a style sheet as markup too, so only its rules are counted here.
            const qsizetype close = html.indexOf(QStringLiteral("</style"), end, Qt::CaseInsensitive);
            const QStringView sheet = html.mid(end, (close < 0 ? n : close) - end);
            rules += sheet.count(QLatin1Char('{'));
            cost += sheet.size();
        }
        if (voidElements.contains(name))
            continue;
        qsizetype tagEnd = end;
        while (tagEnd < n && html[tagEnd] != QLatin1Char('>') && html[tagEnd] != QLatin1Char('<'))
            ++tagEnd;
        if (tagEnd < n && html[tagEnd] == QLatin1Char('>') && html[tagEnd - 1] == QLatin1Char('/'))
            continue;
        if (closeTheirOwnKind.contains(name) && !open.empty() && open.back().name == name)
            open.pop_back();
        if (name == u"li" && !open.empty())
            cost += ++open.back().listItems;
        open.push_back(Element{name});
        ++elements;
        cost += qint64(open.size());
    }
    return total() <= budget;
}

} // namespace

TextAttributes textAttributes(const QTextCharFormat &format)
{
    TextAttributes attributes;
    if (format.hasProperty(QTextFormat::FontFamilies))
        attributes.fontFamily = format.fontFamilies().toStringList().value(0);
    if (attributes.fontFamily.isEmpty() && format.hasProperty(QTextFormat::FontFamily))
        attributes.fontFamily = format.stringProperty(QTextFormat::FontFamily);
    attributes.fontFamily.remove(QChar(0));
    if (attributes.fontFamily.size() > TextAttributes::maximumFontFamilyLength)
        attributes.fontFamily.clear();

    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        attributes.pointSize = roundedPointSize(format.fontPointSize());
    else if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) > 0)
        attributes.pointSize = roundedPointSize(format.intProperty(QTextFormat::FontPixelSize) * 0.75);
    else if (format.hasProperty(QTextFormat::FontSizeAdjustment))
        attributes.pointSize = roundedPointSize(
            basePointSize * fontSizeScale[std::clamp(format.intProperty(QTextFormat::FontSizeAdjustment) + 2, 0, 6)]);

    attributes.bold = format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold;
    attributes.italic = format.fontItalic();
    attributes.underline = format.hasProperty(QTextFormat::TextUnderlineStyle)
                               ? format.underlineStyle() != QTextCharFormat::NoUnderline
                               : format.boolProperty(QTextFormat::FontUnderline);
    attributes.strikethrough = format.fontStrikeOut();
    attributes.foregroundColor = opaqueColor(format, QTextFormat::ForegroundBrush);
    attributes.backgroundColor = opaqueColor(format, QTextFormat::BackgroundBrush);
    if (format.isAnchor())
        attributes.link = format.anchorHref().remove(QChar(0));
    return attributes;
}

QTextCharFormat textCharFormat(const TextAttributes &attributes)
{
    QTextCharFormat format;
    if (!attributes.fontFamily.isEmpty())
        format.setFontFamilies({attributes.fontFamily});
    if (attributes.pointSize > 0)
        format.setFontPointSize(attributes.pointSize);
    if (attributes.bold)
        format.setFontWeight(QFont::Bold);
    if (attributes.italic)
        format.setFontItalic(true);
    if (attributes.underline)
        format.setFontUnderline(true);
    if (attributes.strikethrough)
        format.setFontStrikeOut(true);
    if (attributes.foregroundColor.isValid())
        format.setForeground(attributes.foregroundColor);
    if (attributes.backgroundColor.isValid())
        format.setBackground(attributes.backgroundColor);
    if (!attributes.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.link);
    }
    return format;
}

AttributedString attributedStringFromTextDocument(const QTextDocument &document)
{
    AttributedString result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            // The paragraph break takes the formatting of the text before it, so runs do not split at every line,
            // and stays inside a link that goes on after it: a link over many paragraphs is one run, not one copy
            // of its address per paragraph.
            TextAttributes separator = result.attributesAt(result.length() - 1);
            const QTextCharFormat next =
                block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
            if (textAttributes(next).link != separator.link)
                separator.link.clear();
            result.append(QChar(u'\n'), separator);
        }
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (part.isValid())
                result.append(cleanedFragmentText(part.text()), textAttributes(part.charFormat()));
        }
    }
    return result;
}

void insertAttributedString(QTextCursor &cursor, const AttributedString &text)
{
    const QStringView characters(text.text());
    for (const AttributedString::Run &run : text.runs())
        cursor.insertText(characters.mid(run.start, run.length).toString(), textCharFormat(run.attributes));
}

std::optional<AttributedString> attributedStringFromHtml(const QString &html)
{
    if (html.isEmpty() || html.size() > maximumHtmlSize || !parsingCostWithin(html, maximumHtmlParsingCost))
        return std::nullopt;
    HtmlTextDocument document;
    document.setHtml(html);
    return attributedStringFromTextDocument(document);
}

std::optional<AttributedString> attributedStringFromHtml(const QByteArray &html)
{
    if (html.isEmpty() || html.size() > maximumHtmlSize)
        return std::nullopt;
    const auto encoding = QStringConverter::encodingForData(html);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return attributedStringFromHtml(QString(decoder.decode(html)));
}
