#pragma once
// The plain-text forms of stored items: the item's text unchanged, with list bullets added (dash, star,
// numbered) or removed, a link as a Markdown link, or, with dynamic text on, the current date in the format
// that the text spells. Main thread only.
#include "App/Panel/WindowViewModel.h"
#include "Platform/Pasteboard.h"

#include <QString>
#include <optional>

class PasteItem;

// The list markers the forms know, in the order they are tried when bullets are removed.
enum class BulletStyle
{
    dash = 0,
    star = 1,
    taskDone = 2,
    taskOpen = 3,
};

QString bulletMarker(BulletStyle style);

// Lines are split at every newline character (a CR LF pair gives an empty line between them) and trimmed;
// every line written ends with a line feed.

// Whether a trimmed line begins with a marker and a space, or with its own number ("2. " on line 2).
bool hasBulletedLines(const QString &text);
// The marker and a space before every non-blank line; blank lines disappear.
QString addingBullet(const QString &text, BulletStyle style);
// "n. " before every non-blank line, n being the line's position (blank lines count).
QString addingNumberedBullets(const QString &text);
// Each line without its leading numbered or bullet marker; blank lines stay.
QString removingBullets(const QString &text);

// The text the plain-text forms start from: the stored text of a rich-text, plain-text or link item when it
// is not empty; none for other items (files, images...), which keep all their stored data in every form.
std::optional<QString> plainTextOfRichText(const PasteItem *item);
// The item in the form: one plain-text entry, or every stored entry when it has no text for the forms.
PasteboardItem plainTextPasteboardItem(const PasteItem *item, PreferTextType preferTextType);
