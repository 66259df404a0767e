/*
 * Writes an AttributedString as ASCII-only RTF that RtfReader can read back. A first pass over the
 * runs gathers fonts and colours into Tables, whose header must precede the text because runs
 * refer to it by index. A second pass writes each run's escaped characters, with formatting in a
 * group of its own so that the closing brace ends it, and wraps neighbouring runs with the same
 * link in one hyperlink field. Output beyond the reader's default input limit is given up and
 * returned empty.
 */
#include "TavrelinKit/RtfWriter.h"

#include "TavrelinKit/RtfReader.h"

#include <QHash>

namespace {

enum class Context
{
    Text,
    // Font names and field instructions, where paragraph, line and tab words would be lost.
    Value,
};

void appendEscaped(QByteArray &out, QStringView text, Context context = Context::Text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (context == Context::Value && (u == u'\n' || u == u'\t' || u == u'\u2028')) {
            out += "\\u" + QByteArray::number(int(u)) + '?';
            continue;
        }
        switch (u) {
        case u'\\':
            out += "\\\\";
            break;
        case u'{':
            out += "\\{";
            break;
        case u'}':
            out += "\\}";
            break;
        case u'\n':
            out += "\\par\n";
            break;
        case u'\t':
            // The space ends the word; without it, letters that follow would become part of its
            // name.
            out += "\\tab ";
            break;
        case u'\u2028':
            out += "\\line ";
            break;
        case 0:
            break;
        default:
            if (u >= 0x20 && u < 0x7F) {
                out += char(u);
            } else {
                // A signed 16-bit number, as the format has it, then the one fallback character \uc1 skips.
                out += "\\u";
                // U+20AC is written as 8364, while U+F0B7 is 61623 and becomes -3913.
                out += QByteArray::number(u > 0x7FFF ? int(u) - 0x10000 : int(u));
                out += '?';
            }
        }
    }
}

// Escapes for the field's own quoting, which is separate from RTF escaping and must be applied
// before it. A quote becomes \" here and \\" after appendEscaped; the reader undoes the two layers
// in reverse order.
QString escapedFieldArgument(const QString &argument)
{
    QString escaped;
    escaped.reserve(argument.size());
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Shared by the constructor and controlWords, so a font that is referenced is also in the table;
// otherwise the lookup would quietly give index 0.
bool hasFont(const TextAttributes &a)
{
    return !a.fontFamily.isEmpty() && a.fontFamily.size() <= TextAttributes::maximumFontFamilyLength;
}

class Tables
{
public:
    explicit Tables(const AttributedString &text)
    {
        for (const AttributedString::Run &run : text.runs()) {
            const TextAttributes &a = run.attributes;
            if (hasFont(a) && !m_fontIndex.contains(a.fontFamily)) {
                m_fontIndex.insert(a.fontFamily, int(m_fonts.size()));
                m_fonts.append(a.fontFamily);
            }
            for (const QColor &color : {a.foregroundColor, a.backgroundColor}) {
                if (color.isValid() && !m_colorIndex.contains(color.rgb() & RGB_MASK)) {
                    m_colors.append(color.rgb() & RGB_MASK);
                    // Taken after the append, so the first colour has index 1. Index 0 is the
                    // empty entry that write puts in front with \colortbl;. The mask drops alpha,
                    // so colours that differ only in alpha share an entry.
                    m_colorIndex.insert(color.rgb() & RGB_MASK, int(m_colors.size()));
                }
            }
        }
    }

    void write(QByteArray &out) const
    {
        if (!m_fonts.isEmpty()) {
            out += "{\\fonttbl";
            for (qsizetype i = 0; i < m_fonts.size(); ++i) {
                out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
                QString name = m_fonts[i];
                // A semicolon would end the entry in the middle of the name.
                name.replace(QLatin1Char(';'), QLatin1Char(','));
                appendEscaped(out, name, Context::Value);
                out += ";}";
            }
            out += "}\n";
        }
        if (!m_colors.isEmpty()) {
            out += "{\\colortbl;";
            for (const QRgb rgb : m_colors)
                out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) +
                       "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
            out += "}\n";
        }
    }

    QByteArray controlWords(const TextAttributes &a) const
    {
        QByteArray words;
        if (hasFont(a))
            words += "\\f" + QByteArray::number(m_fontIndex.value(a.fontFamily));
        // The unit is half points, so 10.5 becomes \fs21. The minimum of 1 keeps a tiny size from
        // rounding to \fs0, which the reader takes as no size.
        if (a.pointSize > 0)
            words += "\\fs" + QByteArray::number(std::max(1, qRound(a.pointSize * 2)));
        if (a.bold)
            words += "\\b";
        if (a.italic)
            words += "\\i";
        if (a.underline)
            words += "\\ul";
        if (a.strikethrough)
            words += "\\strike";
        if (a.foregroundColor.isValid())
            words += "\\cf" + QByteArray::number(m_colorIndex.value(a.foregroundColor.rgb() & RGB_MASK));
        if (a.backgroundColor.isValid())
            words += "\\cb" + QByteArray::number(m_colorIndex.value(a.backgroundColor.rgb() & RGB_MASK));
        return words;
    }

private:
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
};

} // namespace

QByteArray RtfWriter::write(const AttributedString &text)
{
    // RTF the reader would refuse is not worth writing. A link repeats its address at every interruption, so a
    // few runs that share one long address could otherwise ask for gigabytes.
    const qsizetype limit = RtfReadLimits().maximumInputSize;
    const Tables tables(text);
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\n";
    tables.write(out);
    out += "\\pard\\plain ";

    const QList<AttributedString::Run> &runs = text.runs();
    const QStringView characters(text.text());
    for (qsizetype i = 0; i < runs.size();) {
        const QString &link = runs[i].attributes.link;
        if (!link.isEmpty()) {
            out += "{\\field{\\*\\fldinst{HYPERLINK \"";
            appendEscaped(out, escapedFieldArgument(link), Context::Value);
            out += "\"}}{\\fldrslt";
        }
        // One field holds every neighbouring run with the same link.
        qsizetype j = i;
        do {
            const AttributedString::Run &run = runs[j];
            const QByteArray words = tables.controlWords(run.attributes);
            // Unformatted text outside a link needs no group. Inside a link the brace is needed
            // even without words, because it also separates \fldrslt from the text.
            if (words.isEmpty() && link.isEmpty()) {
                appendEscaped(out, characters.mid(run.start, run.length));
            } else {
                out += '{' + words;
                if (!words.isEmpty())
                    out += ' ';
                appendEscaped(out, characters.mid(run.start, run.length));
                out += '}';
            }
            ++j;
        } while (j < runs.size() && !link.isEmpty() && runs[j].attributes.link == link);
        if (!link.isEmpty())
            out += "}}";
        // Tested after each field or unlinked run, so that growth stops early and not only once
        // everything is written.
        if (out.size() > limit)
            return {};
        i = j;
    }
    out += "\n}";
    if (out.size() > limit)
        return {};
    return out;
}
