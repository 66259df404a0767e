#pragma once
// Rich text as a plain value: the characters and runs of character attributes that cover them. It holds no
// document or GUI object, so it is made, copied and kept on any thread (the store keeps it as RTF).
#include <QColor>
#include <QList>
#include <QString>
#include <functional>

// The character attributes of one run. An empty family or link, a size of 0 or an invalid colour is "not set":
// the viewer's default applies. Colours are opaque RGB; equality compares them by value. Readers and writers
// treat a family name longer than maximumFontFamilyLength as none: no font is named like that, and looking such
// names up for every run would cost time in proportion to their length.
struct TextAttributes
{
    static constexpr qsizetype maximumFontFamilyLength = 255;

    QString fontFamily;
    qreal pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    QColor foregroundColor;
    QColor backgroundColor;
    QString link;

    friend bool operator==(const TextAttributes &a, const TextAttributes &b);
};

class AttributedString
{
public:
    // Runs are contiguous, in order, never empty, and neighbours never carry equal attributes, so two strings
    // with the same characters and the same formatting have the same runs.
    struct Run
    {
        qsizetype start = 0;
        qsizetype length = 0;
        TextAttributes attributes;

        friend bool operator==(const Run &, const Run &) = default;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &text, const TextAttributes &attributes = {});

    // A paragraph break is '\n'; a line break inside a paragraph is U+2028, as in Qt's documents.
    const QString &text() const { return m_text; }
    // The text with every line and paragraph separator turned into '\n'.
    QString plainText() const;
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    const QList<Run> &runs() const { return m_runs; }

    // Default attributes outside the text.
    TextAttributes attributesAt(qsizetype index) const;

    void append(const QString &text, const TextAttributes &attributes = {});
    void append(QChar character, const TextAttributes &attributes = {});
    void append(const AttributedString &other);

    // The part from position, length characters long (to the end when negative), clamped to the text.
    AttributedString mid(qsizetype position, qsizetype length = -1) const;

    // Calls change on the attributes of every run within the range, splitting runs at its ends.
    void updateAttributes(qsizetype start, qsizetype length, const std::function<void(TextAttributes &)> &change);

    friend bool operator==(const AttributedString &, const AttributedString &) = default;

private:
    void appendRun(qsizetype length, const TextAttributes &attributes);
    void coalesce();

    QString m_text;
    QList<Run> m_runs;
};
