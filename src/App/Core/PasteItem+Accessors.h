#pragma once
// The small read-only questions the item list, its cells, the preview, the menus, sharing and the pasteboard
// writer ask a stored item: its content, file, colour, image, menu titles and pasteboard forms. None of them
// changes or saves the item. Main thread only (view-context items).
#include "Platform/Pasteboard.h"
#include "Platform/SharingService.h"
#include "TavrelinKit/AttributedString.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>
#include <variant>

class PasteItem;

// A file bookmark that does not lead to a file.
class FileBookmarkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// None of text, file, link, rich text or thumbnail; an empty text counts as content.
bool hasNoContent(const PasteItem *item);
// The file of the item's bookmark (FileBookmark); none without one. Throws FileBookmarkError when the bookmark
// does not read or its file is gone; a file replaced at the path is still given (and noted in the debug log).
std::optional<QUrl> resolveFileURL(const PasteItem *item);
// "Open with <App>" for the item's link, named after the application that opens it ("Browser" when none is
// known or its name does not read), "Open" when the link is that application itself; none without a link.
std::optional<QString> openWithMenuTitle(const PasteItem *item);
// "Open File with <App>" for the item's file ("Unkown App" when the application's name does not read); none
// when the file cannot be resolved or no application opens it.
std::optional<QString> openFileWithMenuTitle(const PasteItem *item);
// "Edit Title" when the item has a title, else "Add Title".
QString editTitleMenuTitle(const PasteItem *item);
// The colour of a colour item (its colorHex, opaque); none for other items.
std::optional<QColor> getColor(const PasteItem *item);
// The name to save the item's image under: its title (made one safe file-name component) or the moment of the
// call, with the extension jpeg for JPEG images and png otherwise.
QString imageFileName(const PasteItem *item);
// The first stored image entry that decodes.
std::optional<QImage> getImage(const PasteItem *item);
std::optional<QImage> getThumbnailImage(const PasteItem *item);
// The stored rich text; none without RTF data or when it does not read.
std::optional<AttributedString> getAttributedString(const PasteItem *item);
// getImage() as JPEG when the item is a JPEG, else as PNG.
std::optional<QByteArray> getImageData(const PasteItem *item);
// The stored PDF bytes of a PDF item.
std::optional<QByteArray> getPDFData(const PasteItem *item);
// The item's colour code ("#FF8800") in 15-point text of the grey that contrasts with the background.
std::optional<AttributedString> colorHexAttributedString(const PasteItem *item, const QColor &backgroundColor);

// The link, else the file (throws FileBookmarkError as resolveFileURL), else the first stored entry that is not
// a file URL, else all stored data.
SharingItem sharingItem(const PasteItem *item);
std::optional<PasteboardItem> firstNonFileURLPasteboardItem(const PasteItem *item);
// Every stored entry in stored order; empty without stored data.
PasteboardItem pasteboardItemWithAllData(const PasteItem *item);
// The source application's icon; the remote-device image for content from another device.
std::optional<QImage> sourceApplicationIcon(const PasteItem *item);
