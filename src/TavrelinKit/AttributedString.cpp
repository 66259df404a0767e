/*
 * Keeps a string and a list of attribute runs in step. Appending extends the text first and then
 * goes through appendRun, which either lengthens the last run or starts a new one. Extracting a
 * part rebuilds runs the same way, while changing attributes splits runs at the range's ends and
 * then merges equal neighbours, so the runs stay contiguous and minimal.
 */
#include "TavrelinKit/AttributedString.h"

#include <algorithm>

namespace {

// Two invalid colours are equal whatever else they hold. Comparing rgba() ignores the colour
// model, so an HSV and an RGB form of one colour match.
bool sameColor(const QColor &a, const QColor &b)
{
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a.rgba() == b.rgba();
}

} // namespace

bool operator==(const TextAttributes &a, const TextAttributes &b)
{
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strikethrough == b.strikethrough && a.pointSize == b.pointSize && a.fontFamily == b.fontFamily &&
           a.link == b.link && sameColor(a.foregroundColor, b.foregroundColor) &&
           sameColor(a.backgroundColor, b.backgroundColor);
}

AttributedString::AttributedString(const QString &text, const TextAttributes &attributes)
{
    append(text, attributes);
}

QString AttributedString::plainText() const
{
    QString result = m_text;
    result.replace(QChar::LineSeparator, QLatin1Char('\n'));
    result.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return result;
}

TextAttributes AttributedString::attributesAt(qsizetype index) const
{
    if (index < 0 || index >= m_text.size())
        return {};
    // Finds the first run starting after index; the one before it holds the index. With runs
    // starting at 0 and 3, index 3 gives the end, so the second run is used. The range check above
    // guarantees a run starting at 0, so stepping back is valid.
    const auto run = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                                      [](qsizetype position, const Run &r) { return position < r.start; });
    return std::prev(run)->attributes;
}

void AttributedString::append(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty())
        return;
    m_text.append(text);
    appendRun(text.size(), attributes);
}

void AttributedString::append(QChar character, const TextAttributes &attributes)
{
    m_text.append(character);
    appendRun(1, attributes);
}

void AttributedString::append(const AttributedString &other)
{
    for (const Run &run : other.m_runs) {
        m_text.append(QStringView(other.m_text).mid(run.start, run.length));
        appendRun(run.length, run.attributes);
    }
}

void AttributedString::appendRun(qsizetype length, const TextAttributes &attributes)
{
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes) {
        m_runs.last().length += length;
        return;
    }
    // The new run starts where the last one ends, which keeps the runs free of gaps.
    const qsizetype start = m_runs.isEmpty() ? 0 : m_runs.last().start + m_runs.last().length;
    m_runs.append(Run{start, length, attributes});
}

AttributedString AttributedString::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Limiting length to what remains before adding avoids overflow with huge lengths. For 5
    // characters, position 3 and length 10 give min(10, 2), so end is 5.
    const qsizetype end = length < 0 ? m_text.size() : position + std::min(length, m_text.size() - position);
    AttributedString result;
    for (const Run &run : m_runs) {
        const qsizetype from = std::max(run.start, position);
        const qsizetype to = std::min(run.start + run.length, end);
        if (from < to) {
            result.m_text.append(QStringView(m_text).mid(from, to - from));
            result.appendRun(to - from, run.attributes);
        }
    }
    return result;
}

void AttributedString::updateAttributes(qsizetype start, qsizetype length,
                                        const std::function<void(TextAttributes &)> &change)
{
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = length < 0 ? m_text.size() : start + std::min(length, m_text.size() - start);
    if (start >= end)
        return;
    QList<Run> runs;
    // Only the runs at the two ends of the range can be split, adding at most two pieces.
    runs.reserve(m_runs.size() + 2);
    for (const Run &run : m_runs) {
        const qsizetype runEnd = run.start + run.length;
        const qsizetype from = std::max(run.start, start);
        const qsizetype to = std::min(runEnd, end);
        if (from >= to) {
            runs.append(run);
            continue;
        }
        // A run covering 0 to 10 with a range of 3 to 7 becomes 0 to 3, 3 to 7 and 7 to 10, and
        // only the middle piece is changed.
        if (run.start < from)
            runs.append(Run{run.start, from - run.start, run.attributes});
        Run changed{from, to - from, run.attributes};
        change(changed.attributes);
        runs.append(changed);
        if (to < runEnd)
            runs.append(Run{to, runEnd - to, run.attributes});
    }
    m_runs = std::move(runs);
    // The change may have made neighbours equal, which would break the comparison of strings by
    // their runs.
    coalesce();
}

void AttributedString::coalesce()
{
    QList<Run> runs;
    runs.reserve(m_runs.size());
    for (const Run &run : std::as_const(m_runs)) {
        if (!runs.isEmpty() && runs.last().attributes == run.attributes)
            runs.last().length += run.length;
        else
            runs.append(run);
    }
    m_runs = std::move(runs);
}
