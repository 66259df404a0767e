/*
 * Answers questions about a stored item from two sources: the item's own fields, such as text,
 * link, bookmark and thumbnail, and its typed entries, which are read through storedEntries(). A
 * missing answer is an empty optional, but a bookmark that fails is an exception from
 * resolveFileURL(); openFileWithMenuTitle() catches it and sharingItem() passes it on. Images are
 * decoded again at each call, since nothing is cached here. The item pointer is dereferenced
 * unchecked, so it must not be null.
 */
#include "App/Core/PasteItem+Accessors.h"

#include "App/Core/FileBookmark.h"
#include "App/Panel/TimeUtility.h"
#include "Platform/Clock.h"
#include "Platform/Logger.h"
#include "Platform/Platform.h"
#include "Platform/Workspace.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/RtfReader.h"
#include "UtilityKit/ColorContrast.h"
#include "UtilityKit/ColorUtilities.h"
#include "UtilityKit/ImageUtilities.h"

namespace {

// Built on first use. The category name is the one the pasteboard writer and the text forms also
// log under, so their messages appear together.
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteItem+NSPasteboard"));
    return log;
}

// An item without data gives an empty list, so the loops below need no null check of their own.
QList<PasteItemDataStruct> storedEntries(const PasteItem *item)
{
    const PasteItemData *data = item->itemData();
    return data ? data->getPasteItemDataArray() : QList<PasteItemDataStruct>();
}

// Longest name kept from a title, in UTF-16 units; file systems allow 255 bytes for a whole name.
constexpr qsizetype maximumTitleLength = 100;

// One name in one folder: no separators, no control characters, never "." or "..", never hidden, bounded.
QString safeFileNameComponent(const QString &title)
{
    // Works in a fixed order: replace characters, collapse blanks, strip leading dots, then cut.
    // "a/b:  c" becomes "a-b- c", and ".." becomes empty, which imageFileName() takes as having no
    // title.
    QString name;
    name.reserve(title.size());
    for (QChar c : title) {
        if (c == u'/' || c == u'\\' || c == u':')
            name += u'-';
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            name += u' ';
        else
            name += c;
    }
    // Tabs and line breaks have become spaces by now; this folds runs of them into one and trims
    // both ends, so that a dot behind leading blanks is seen by the loop below.
    name = name.simplified();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.size() > maximumTitleLength) {
        name.truncate(maximumTitleLength);
        // The cut may fall between the two halves of a surrogate pair; the lone first half would
        // not be valid text, so it goes too, leaving 99 units.
        if (name.back().isHighSurrogate())
            name.chop(1);
        // The cut can also leave a blank at the end, which simplified() ran too early to remove.
        name = name.trimmed();
    }
    return name;
}

} // namespace

bool hasNoContent(const PasteItem *item)
{
    // Text is tested with isNull() and the rest with isEmpty(); changing the first to isEmpty()
    // would make items with an empty text count as having no content.
    return item->text().isNull() && item->fileUrlData().isEmpty() && item->urlData().isEmpty() &&
           item->rtfData().isEmpty() && item->thumbnailImage().isEmpty();
}

std::optional<QUrl> resolveFileURL(const PasteItem *item)
{
    const QByteArray data = item->fileUrlData();
    // No bookmark is an ordinary case and gives an empty optional; the two failures below throw,
    // so callers can tell "not a file" from "file lost".
    if (data.isEmpty())
        return std::nullopt;
    const std::optional<FileBookmark> bookmark = FileBookmark::fromData(data);
    if (!bookmark)
        throw FileBookmarkError("The file bookmark cannot be read");
    const std::optional<FileBookmark::Resolution> resolution = bookmark->resolve();
    if (!resolution)
        throw FileBookmarkError("The file of the bookmark no longer exists");
    // A stale bookmark still resolved, so it is only logged and its URL is returned as usual.
    if (resolution->isStale)
        logger().debug("TODO: File url is stale, should prompt user the change: %1",
                       Logger::Private(resolution->url.toString()));
    return resolution->url;
}

std::optional<QString> openWithMenuTitle(const PasteItem *item)
{
    const QUrl url = item->getURL();
    if (url.isEmpty())
        return std::nullopt;
    const std::optional<RunningApplication> application = Platform::shared().workspace().applicationToOpenURL(url);
    // Stays in place when no application is found or its name is empty, so a link always gets a
    // title.
    QString name = u"Browser"_qs;
    if (application && !application->localizedName.isEmpty()) {
        if (application->bundleURL == url) {
            //% "Open"
            return qtTrId("common.open");
        }
        // The "%@" below belongs to the translation id; arg() fills the "%1" of the translated
        // text.
        name = application->localizedName;
    }
    //% "Open with %1"
    return qtTrId("common.open-with-%@").arg(name);
}

std::optional<QString> openFileWithMenuTitle(const PasteItem *item)
{
    std::optional<QUrl> file;
    // A menu title must not fail because a file is gone, so the exception ends here as "no title".
    try {
        file = resolveFileURL(item);
    } catch (const FileBookmarkError &) {
        return std::nullopt;
    }
    if (!file)
        return std::nullopt;
    const std::optional<RunningApplication> application = Platform::shared().workspace().applicationToOpenURL(*file);
    if (!application)
        return std::nullopt;
    const QString name = application->localizedName.isEmpty() ? u"Unkown App"_qs : application->localizedName;
    //% "Open File with %1"
    return qtTrId("common.open-file-with-%@").arg(name);
}

QString editTitleMenuTitle(const PasteItem *item)
{
    if (!item->getTitle().isNull()) {
        //% "Edit Title"
        return qtTrId("menu.edit-title");
    }
    //% "Add Title"
    return qtTrId("menu.add-title");
}

std::optional<QColor> getColor(const PasteItem *item)
{
    // Either type is enough, so an item whose main type is something else still has a colour when
    // its secondary type is the colour type.
    if (item->baseUniformType() != CommonPasteboardType::color &&
        item->secondaryUniformType() != CommonPasteboardType::color)
        return std::nullopt;
    return colorFromRgbHex(quint32(item->colorHex()));
}

QString imageFileName(const PasteItem *item)
{
    const QString extension =
        item->secondaryUniformType() == CommonPasteboardType::jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
    const QString title = safeFileNameComponent(item->getTitle());
    // A null title, or one of which nothing usable remains, falls through to the time-based name.
    if (!title.isEmpty())
        return title + u'.' + extension;
    // Dots part the hours, minutes and seconds, because safeFileNameComponent() treats the colon
    // as unfit for a name and this text does not pass through it.
    const DateFormatter now(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    return now.string(Clock::current().now()) + u'.' + extension;
}

std::optional<QImage> getImage(const PasteItem *item)
{
    for (const PasteItemDataStruct &entry : storedEntries(item)) {
        // Accepts any type that conforms to image, not one exact type. An entry that fails to
        // decode is passed over, so a later one can still supply the image.
        if (!CommonPasteboardType::isTypeConformsTo(entry.type, CommonPasteboardType::image))
            continue;
        QImage image;
        if (image.loadFromData(entry.data))
            return image;
    }
    return std::nullopt;
}

std::optional<QImage> getThumbnailImage(const PasteItem *item)
{
    QImage image;
    if (item->thumbnailImage().isEmpty() || !image.loadFromData(item->thumbnailImage()))
        return std::nullopt;
    return image;
}

std::optional<AttributedString> getAttributedString(const PasteItem *item)
{
    const QByteArray rtf = item->rtfData();
    if (rtf.isEmpty())
        return std::nullopt;
    return RtfReader::read(rtf);
}

std::optional<QByteArray> getImageData(const PasteItem *item)
{
    // Decodes and encodes again instead of returning the stored bytes, so the result matches the
    // extension imageFileName() picks by the same JPEG test, whatever format the stored entry has.
    const std::optional<QImage> image = getImage(item);
    if (!image)
        return std::nullopt;
    return item->secondaryUniformType() == CommonPasteboardType::jpeg ? jpegData(*image) : pngData(*image);
}

std::optional<QByteArray> getPDFData(const PasteItem *item)
{
    if (item->baseUniformType() != CommonPasteboardType::pdf)
        return std::nullopt;
    for (const PasteItemDataStruct &entry : storedEntries(item)) {
        // Needs the exact type and returns the bytes unparsed, unlike the image functions.
        if (entry.type == CommonPasteboardType::pdf)
            return entry.data;
    }
    return std::nullopt;
}

std::optional<AttributedString> colorHexAttributedString(const PasteItem *item, const QColor &backgroundColor)
{
    const QString text = item->text();
    if (text.isNull())
        return std::nullopt;
    // Gives one form with or without the sign: "ff8800" and "#ff8800" both become "#FF8800".
    const QString code = text.startsWith(u'#') ? text.toUpper() : u'#' + text.toUpper();
    TextAttributes attributes;
    attributes.pointSize = 15;
    attributes.foregroundColor = contrastingGray(backgroundColor);
    return AttributedString(code, attributes);
}

SharingItem sharingItem(const PasteItem *item)
{
    // The order decides what is shared: link, file, first other entry, everything. A lost file
    // throws at the second step, so the stored entries are not tried after it.
    const QUrl url = item->getURL();
    if (!url.isEmpty())
        return url;
    if (const std::optional<QUrl> file = resolveFileURL(item))
        return *file;
    if (std::optional<PasteboardItem> first = firstNonFileURLPasteboardItem(item))
        return *first;
    // Reached only when there are no entries or all of them are file URLs.
    return pasteboardItemWithAllData(item);
}

std::optional<PasteboardItem> firstNonFileURLPasteboardItem(const PasteItem *item)
{
    for (const PasteItemDataStruct &entry : storedEntries(item)) {
        // File URLs are skipped because sharingItem() has already tried the item's file through
        // its bookmark.
        if (entry.type == CommonPasteboardType::fileURL)
            continue;
        PasteboardItem result;
        result.setData(entry.data, entry.type);
        return result;
    }
    return std::nullopt;
}

PasteboardItem pasteboardItemWithAllData(const PasteItem *item)
{
    PasteboardItem result;
    for (const PasteItemDataStruct &entry : storedEntries(item))
        result.setData(entry.data, entry.type);
    return result;
}

std::optional<QImage> sourceApplicationIcon(const PasteItem *item)
{
    const Application *app = item->app();
    if (!app)
        return std::nullopt;
    if (!app->icon().isEmpty()) {
        QImage image;
        // Icon bytes that do not decode end the search; the remote-device image stands in only for
        // an icon that is empty.
        if (!image.loadFromData(app->icon()))
            return std::nullopt;
        return image;
    }
    if (app->bundleID() == Application::RemoteClipboardType)
        return QImage(QStringLiteral(":/icons/RemoteDeviceIcon.svg"));
    return std::nullopt;
}
