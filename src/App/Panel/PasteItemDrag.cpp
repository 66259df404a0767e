/*
 * Translates between stored items and the MIME data of a drag, in both directions. On the way out,
 * the ItemMimeData constructor copies all it needs from the items, so reading the drag later does
 * not touch them. Formats are then answered from stored data, except for the file list, which is
 * announced at once but built on first reading, when the image files are written. On the way in,
 * draggedItemIDs recognises a drag of this program's items by its source and payload, while
 * pasteboardItems turns other content into pasteboard items. Links follow a path of their own both
 * ways, through text/uri-list.
 */
#include "App/Panel/PasteItemDrag.h"

#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/PasteItem+TextForms.h"
#include "App/Lists/PasteListDrag.h"
#include "Platform/Logger.h"
#include "Platform/Pasteboard.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteItem.h"

#include <QDir>
#include <QDropEvent>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

namespace PasteItemDrag {

namespace {

// Made on first use, so it does not depend on the order in which static objects of the program are
// built.
const Logger &log()
{
    static const Logger logger(QStringLiteral("PasteItemDrag"));
    return logger;
}

const QString uriListMime = QStringLiteral("text/uri-list");
const QString plainTextMime = QStringLiteral("text/plain");

// The semicolon in the prefix lets "text/plain;charset=utf-8" through but not a longer type name
// that merely begins the same way.
bool isPlainTextMime(const QString &mime)
{
    return mime.compare(plainTextMime, Qt::CaseInsensitive) == 0 ||
           mime.startsWith(QLatin1String("text/plain;"), Qt::CaseInsensitive);
}

// The format ends its lines with CR LF; splitting at LF leaves the CR, which trimmed removes.
// Lines that start with # are comments in this format and name no resource.
QList<QByteArray> parseUriList(const QByteArray &bytes)
{
    QList<QByteArray> uris;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            uris.append(line);
    }
    return uris;
}

// X selection targets that describe the transfer rather than carry content, and Qt's own in-process formats.
bool isMetaFormat(const QString &format)
{
    if (format.startsWith(QLatin1String("application/x-qt-")))
        return true;
    // Names made up only of capitals, digits and underscores, such as TARGETS, count as selection
    // targets. A MIME type such as image/png fails at its first small letter. An empty name passes
    // the loop and is left out as well.
    for (QChar c : format) {
        if (!(c >= u'A' && c <= u'Z') && !(c >= u'0' && c <= u'9') && c != u'_')
            return false;
    }
    return true;
}

} // namespace

QString itemMimeType()
{
    // The first MIME type registered for the item type is used, and the literal only when there is
    // none. Sender and receiver both call this function, so they agree on the name.
    return CommonPasteboardType::mimeTypesForUTI(itemType).value(0, QStringLiteral("application/x-tavrelin-item"));
}

QByteArray itemPayload(const QList<ObjectID> &ids)
{
    QByteArrayList lines;
    for (const ObjectID &id : ids)
        lines.append(id.uriRepresentation().toString().toUtf8());
    return lines.join('\n');
}

// Reads back what itemPayload wrote. The order of the ids is kept, and so is an id that occurs
// twice.
std::optional<QList<ObjectID>> parseItemPayload(const QByteArray &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    QList<ObjectID> ids;
    for (const QByteArray &line : payload.split('\n')) {
        const QUrl uri(QString::fromUtf8(line), QUrl::StrictMode);
        const ObjectID id = ObjectID::fromURIRepresentation(uri);
        // Only the exact form this program writes: no spaces, no other entities, no second spelling of a row.
        if (id.isNull() || id.entityName() != PasteItem::entityName() ||
            id.uriRepresentation().toString().toUtf8() != line)
            return std::nullopt;
        ids.append(id);
    }
    return ids;
}

std::optional<QList<ObjectID>> draggedItemIDs(const QDropEvent *event)
{
    // Another program can offer the type too; only a drag of this process names items of this store.
    if (!event || !event->source() || !event->mimeData())
        return std::nullopt;
    const QString mime = itemMimeType();
    if (!event->mimeData()->hasFormat(mime))
        return std::nullopt;
    return parseItemPayload(event->mimeData()->data(mime));
}

QString imageFileName(const QDateTime &moment, const QString &fileType)
{
    // The time has dots between its parts, since some file systems refuse colons in names: a PNG
    // dragged at 15:04:05 ends in "15.04.05.png".
    const QString extension = fileType == CommonPasteboardType::jpeg ? QStringLiteral(".jpeg") : QStringLiteral(".png");
    return moment.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + extension;
}

// The image test comes before plainText, so an image item offers its full data whichever way the
// flag is set. For an image the data goes two ways: into m_images for the file list and into the
// pasteboard items for receivers that take image data directly.
ItemMimeData::ItemMimeData(const QList<PasteItem *> &items, bool plainText, const QDateTime &moment,
                           const QString &folder)
    : m_folder(folder)
{
    QList<ObjectID> ids;
    QList<PasteboardItem> pasteboardItems;
    for (const PasteItem *item : items) {
        ids.append(item->objectID());
        if (item->isBaseTypeConformToImage()) {
            const QString fileType =
                item->secondaryUniformType().isEmpty() ? CommonPasteboardType::png : item->secondaryUniformType();
            // An image whose data cannot be had gets no file, but its id and its other pasteboard
            // data still go along, so m_images can be shorter than the list of items.
            if (std::optional<QByteArray> data = getImageData(item))
                m_images.append({*data, imageFileName(moment, fileType)});
            pasteboardItems.append(pasteboardItemWithAllData(item));
        } else if (plainText) {
            pasteboardItems.append(plainTextPasteboardItem(item, PreferTextType::plainText));
        } else {
            pasteboardItems.append(pasteboardItemWithAllData(item));
        }
    }
    addPasteboardItems(pasteboardItems);
    setData(itemMimeType(), itemPayload(ids));
}

// Folds several items into the single set of formats that a drag can carry. Plain texts are
// joined, links are collected, and for any other format the first item that has it wins: of two
// rich texts only the first is offered as rich text, while the plain text holds both.
void ItemMimeData::addPasteboardItems(const QList<PasteboardItem> &items)
{
    QStringList texts;
    for (const PasteboardItem &item : items) {
        for (const QString &type : item.types()) {
            const std::optional<QByteArray> data = item.data(type);
            if (!data)
                continue;
            // Links are held back instead of being stored as a format, because uriList has to put
            // them in one list with the image files.
            if (type == CommonPasteboardType::url || type == CommonPasteboardType::fileURL) {
                m_linkUris.append(data->trimmed());
                continue;
            }
            // The item type is skipped here because the constructor sets it itself, with the ids
            // of all the dragged items.
            if (type == CommonPasteboardType::concealed || type == itemType)
                continue;
            QStringList mimeTypes = CommonPasteboardType::mimeTypesForUTI(type);
            // A type without a known MIME name travels under its own name, so its data is not
            // lost.
            if (mimeTypes.isEmpty())
                mimeTypes = {type};
            // One plain-text name among the MIME types is enough to treat the data as text. It
            // must not be stored directly, or the text of the first item would stand for them all.
            if (std::any_of(mimeTypes.begin(), mimeTypes.end(), isPlainTextMime)) {
                texts.append(QString::fromUtf8(*data));
                continue;
            }
            for (const QString &mimeType : mimeTypes) {
                if (!QMimeData::hasFormat(mimeType))
                    setData(mimeType, *data);
            }
        }
    }
    // Set once after the loop, so that items "a" and "b" give the text "a", a line break and "b".
    if (!texts.isEmpty())
        setText(texts.join(QLatin1Char('\n')));
}

// Announces the file list without building it, so a receiver that only looks at the formats causes
// no files to be written.
QStringList ItemMimeData::formats() const
{
    QStringList result = QMimeData::formats();
    if ((!m_images.isEmpty() || !m_linkUris.isEmpty()) && !result.contains(uriListMime))
        result.append(uriListMime);
    return result;
}

// Goes by formats, so the file list counts as present although no data is stored for it.
bool ItemMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

// Reading the file list is what writes the image files. The condition matches the one in formats,
// so that what is announced can also be read.
QVariant ItemMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (mimeType == uriListMime && (!m_images.isEmpty() || !m_linkUris.isEmpty()))
        return uriList();
    return QMimeData::retrieveData(mimeType, type);
}

QByteArray ItemMimeData::uriList() const
{
    if (m_filesWritten)
        return m_uriList;
    // Set before the work starts, so the files are attempted once only: later readings get the
    // same list, even if some files failed. The caches are mutable because QMimeData reads through
    // const methods.
    m_filesWritten = true;
    QByteArrayList uris;
    for (const ImageFile &image : m_images) {
        // A folder of its own per file: two drags in the same second give equal names.
        QDir().mkpath(m_folder);
        QTemporaryDir folder(QDir(m_folder).filePath(QStringLiteral("drag-XXXXXX")));
        // Without this the folder and its file would be removed when the object goes out of scope
        // at the end of this pass, before the receiver could read them.
        folder.setAutoRemove(false);
        if (!folder.isValid()) {
            log().error("Could not make a folder for a dragged image: %1", folder.errorString());
            continue;
        }
        const QString path = folder.filePath(image.name);
        QSaveFile file(path);
        // QSaveFile puts the file in place only at commit, so the path never holds half an image.
        // A short write counts as a failure, and a failed image is passed over while the others go
        // on.
        if (!file.open(QIODevice::WriteOnly) || file.write(image.data) != image.data.size() || !file.commit()) {
            log().error("Could not write the dragged image %1: %2", Logger::Private(path), file.errorString());
            continue;
        }
        log().debug("Write to url successfully");
        m_writtenFiles.append(path);
        uris.append(QUrl::fromLocalFile(path).toEncoded());
    }
    uris.append(m_linkUris);
    // Each line ends with CR LF, the last one too, as the format asks; with no URIs at all the
    // result is empty, without a lone line break.
    m_uriList = uris.isEmpty() ? QByteArray() : uris.join("\r\n") + "\r\n";
    return m_uriList;
}

// All formats describe the same drop, so they become types of one first item, in the order
// offered. A further URI has no other data that belongs to it and becomes an item of its own:
// three files dropped with a text give three items, and the first also holds the text.
QList<PasteboardItem> pasteboardItems(const QMimeData *mimeData)
{
    if (!mimeData)
        return {};
    QStringList firstTypes;
    QHash<QString, QByteArray> firstData;
    QList<QByteArray> uris;
    int uriPosition = -1;
    const QString ownType = itemMimeType();
    const QString ownListType = PasteListDrag::listMimeType();
    for (const QString &format : mimeData->formats()) {
        if (format == uriListMime) {
            if (uriPosition < 0) {
                // The number of types taken so far marks where the list stood among the formats,
                // so that the link can be put back in that place below.
                uriPosition = int(firstTypes.size());
                uris = parseUriList(mimeData->data(format));
            }
            continue;
        }
        if (format == ownType || format == ownListType || isMetaFormat(format))
            continue;
        QString type;
        QByteArray data;
        if (isPlainTextMime(format)) {
            type = CommonPasteboardType::string;
            // QMimeData decodes the text whatever its charset, and it is kept as UTF-8 like other
            // string data.
            data = mimeData->text().toUtf8();
        } else {
            type = CommonPasteboardType::utiForMimeType(format);
            data = mimeData->data(format);
        }
        // Several MIME names can map to one type; the first one offered supplies the data. Formats
        // without a known type are dropped.
        if (type.isEmpty() || type == itemType || type == PasteListDrag::listType || firstTypes.contains(type))
            continue;
        // The file list speaks for links; another format claiming the same type would contradict it.
        if (type == CommonPasteboardType::url || type == CommonPasteboardType::fileURL)
            continue;
        firstTypes.append(type);
        firstData.insert(type, data);
    }
    auto typeOfUri = [](const QByteArray &uri) {
        return uri.startsWith("file:") ? CommonPasteboardType::fileURL : CommonPasteboardType::url;
    };
    QList<PasteboardItem> items;
    PasteboardItem first;
    // Runs one step past the last type, so that a file list offered last, or alone, still gets its
    // turn. For html, file list and text the types are html and string with uriPosition 1: step 0
    // sets html, step 1 the link and then the string, step 2 nothing. A uriPosition of -1 matches
    // no step.
    for (int i = 0; i <= firstTypes.size(); ++i) {
        if (i == uriPosition && !uris.isEmpty())
            first.setData(uris.first(), typeOfUri(uris.first()));
        if (i < firstTypes.size())
            first.setData(firstData.value(firstTypes.at(i)), firstTypes.at(i));
    }
    // A drop with no usable format gives an empty list, not an item without types.
    if (!first.types().isEmpty())
        items.append(first);
    for (int i = 1; i < uris.size(); ++i) {
        PasteboardItem item;
        item.setData(uris.at(i), typeOfUri(uris.at(i)));
        items.append(item);
    }
    return items;
}

} // namespace PasteItemDrag
