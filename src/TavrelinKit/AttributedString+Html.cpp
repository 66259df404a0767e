#include "TavrelinKit/AttributedString+Html.h"

#include "TavrelinKit/HtmlTextDocument.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>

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

} // namespace

TextAttributes textAttributes(const QTextCharFormat &format)
{
    TextAttributes attributes;
    if (format.hasProperty(QTextFormat::FontFamilies))
        attributes.fontFamily = format.fontFamilies().toStringList().value(0);
    if (attributes.fontFamily.isEmpty() && format.hasProperty(QTextFormat::FontFamily))
        attributes.fontFamily = format.stringProperty(QTextFormat::FontFamily);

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
        attributes.link = format.anchorHref();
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
            // The paragraph break takes the formatting of the text before it, so runs do not split at every line.
            TextAttributes separator = result.attributesAt(result.length() - 1);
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
    if (html.isEmpty() || html.size() > maximumHtmlSize)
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
