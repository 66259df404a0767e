// The text of an item as an editor hands it to the store: plain characters, or rich text with its formatting.
#pragma once

#include "TavrelinKit/AttributedString.h"

#include <QString>
#include <variant>

class TextContent
{
public:
    TextContent() : m_value(QString()) {}
    static TextContent plainText(const QString &text) { return TextContent(text); }
    static TextContent richText(const AttributedString &text) { return TextContent(text); }

    bool isRichText() const { return std::holds_alternative<AttributedString>(m_value); }
    // The plain form: the text itself, or the rich text's characters with '\n' for every line break.
    QString string() const
    {
        return isRichText() ? std::get<AttributedString>(m_value).plainText() : std::get<QString>(m_value);
    }
    // The rich text; empty for plain content.
    AttributedString attributedString() const
    {
        return isRichText() ? std::get<AttributedString>(m_value) : AttributedString();
    }

    friend bool operator==(const TextContent &, const TextContent &) = default;

private:
    explicit TextContent(QString text) : m_value(std::move(text)) {}
    explicit TextContent(AttributedString text) : m_value(std::move(text)) {}

    std::variant<QString, AttributedString> m_value;
};
