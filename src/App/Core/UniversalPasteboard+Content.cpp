// Content of a new item by its kind: the link of a link, the bookmark, name and thumbnail of a file, the rich
// text of HTML and RTF, the thumbnail of an image or PDF. Called by item creation for the item's primary type;
// each step only sets fields of the new record, and whatever cannot be read leaves its field unset.
//
// Not filled in yet: new items keep their text, types, colour and pasteboard data, which item creation sets.
#include "App/Core/UniversalPasteboard.h"

#include "TavrelinKit/PasteItem.h"

void UniversalPasteboard::fillLinkInfo(PasteItem *, int) const {}

void UniversalPasteboard::fillFileInfo(PasteItem *, int) const {}

std::optional<QUrl> UniversalPasteboard::fillFileThumbnail(PasteItem *, int) const
{
    return std::nullopt;
}

void UniversalPasteboard::fillHTMLInfo(PasteItem *, int) const {}

void UniversalPasteboard::fillRTFInfo(PasteItem *, int) const {}

void UniversalPasteboard::fillImageInfo(PasteItem *, const QString &, int) const {}

void UniversalPasteboard::fillPDFInfo(PasteItem *, const QString &, int) const {}
