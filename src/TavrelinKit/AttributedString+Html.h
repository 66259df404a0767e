#pragma once
// AttributedString to and from Qt's rich-text documents, and the HTML reader built on them. They need the
// QGuiApplication but no window, layout or painting. The HTML reader makes its own HtmlTextDocument and drops
// it before returning, so it runs on worker threads too: that relies only on a document being usable on the
// thread that made it and on QFont values being safe off the main thread, as Qt 6 has them. A document passed
// in must belong to the calling thread.
#include "TavrelinKit/AttributedString.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// Larger HTML is not read: the document model costs up to a hundred times the size of its text, and
// building it takes about half a second per megabyte.
inline constexpr qsizetype maximumHtmlSize = 4 * 1024 * 1024;
// Nor is HTML that would keep the parser busy for more than a second or two: its cost grows with the square of
// nesting depth, list length and image count, and with style rules times elements; ordinary pages stay far
// below this.
inline constexpr qint64 maximumHtmlParsingCost = 40 * 1000 * 1000;

// Bytes as they come from a pasteboard: UTF-8 unless a byte-order mark says otherwise. None for empty, too
// large or too costly input. No resource is loaded.
std::optional<AttributedString> attributedStringFromHtml(const QByteArray &html);
std::optional<AttributedString> attributedStringFromHtml(const QString &html);

// Blocks become paragraphs separated by '\n'; embedded objects such as images are left out.
AttributedString attributedStringFromTextDocument(const QTextDocument &document);
void insertAttributedString(QTextCursor &cursor, const AttributedString &text);

// Only the properties the format sets explicitly; sizes rounded to half points, colours made opaque.
TextAttributes textAttributes(const QTextCharFormat &format);
QTextCharFormat textCharFormat(const TextAttributes &attributes);
