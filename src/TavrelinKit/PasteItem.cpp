/*
 * Reads and writes the attributes and relations of one clipboard entry by key, through the
 * primitive values and to-one objects of Syncable. Null strings and byte arrays are stored as a
 * null QVariant and come back as null values. The text attribute has two possible forms, QString
 * or Utf8Text, so code that looks at its raw value must handle both. saveTextContent is the one
 * method that also rewrites the entries in the related PasteItemData; the plain setters change a
 * single attribute or relation and leave the others as they were.
 */
#include "TavrelinKit/PasteItem.h"

#include "Platform/Clock.h"
#include "TavrelinKit/Application.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"
#include "TavrelinKit/RtfWriter.h"

namespace {
// The lookup result is dereferenced unchecked, so the shared model must hold an entity under
// PasteItem::entityName() before an item is constructed.
const EntityDescription &itemEntity()
{
    return *ManagedObjectModel::shared().entity(PasteItem::entityName());
}

// Texts up to this size are decoded when set: their UTF-16 form costs little, and every reader gets it at once.
constexpr qsizetype bytesKeptAsText = 1 << 20;

// The test is isNull, not isEmpty: QString() clears the attribute, while an empty but non-null
// string is stored as a value.
QVariant optionalText(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant optionalData(const QByteArray &data)
{
    return data.isNull() ? QVariant() : QVariant(data);
}
} // namespace

// Only this constructor stamps the time. The one that takes an ObjectID sets nothing, so building
// an object for an existing id does not move it to the front of the newest-first order.
PasteItem::PasteItem(ManagedObjectContext *context) : Syncable(itemEntity(), context)
{
    setTimestamp(Clock::current().now());
}

PasteItem::PasteItem(ManagedObjectContext *context, const ObjectID &id) : Syncable(itemEntity(), context, id) {}

FetchRequest PasteItem::fetchRequest()
{
    return FetchRequest(entityName());
}

FetchRequest PasteItem::createAllItemsFetchRequest()
{
    FetchRequest request(entityName());
    request.setSortDescriptors({{QStringLiteral("timestamp"), false}});
    return request;
}

PasteItem *PasteItem::fetchPasteItem(const QString &checksum, ManagedObjectContext *context)
{
    FetchRequest request(entityName());
    request.setPredicate(Predicate::compare(QStringLiteral("checksum"), Predicate::Equal, checksum));
    // Should several items share a checksum, this order together with the limit of one picks the
    // most recent.
    request.setSortDescriptors({{QStringLiteral("timestamp"), false}});
    request.setFetchLimit(1);
    const QList<PasteItem *> items = context->fetch<PasteItem>(request);
    // value(0) gives nullptr for an empty result, where indexing would be out of range.
    return items.value(0);
}

QString PasteItem::appBundleID() const
{
    return primitiveValue(u"appBundleID").toString();
}

void PasteItem::setAppBundleID(const QString &bundleID)
{
    setPrimitiveValue(u"appBundleID", optionalText(bundleID));
}

QDateTime PasteItem::timestamp() const
{
    return primitiveValue(u"timestamp").toDateTime();
}

// An invalid date is stored as null, which timestamp() reads back as an invalid QDateTime.
void PasteItem::setTimestamp(const QDateTime &timestamp)
{
    setPrimitiveValue(u"timestamp", timestamp.isValid() ? QVariant(timestamp) : QVariant());
}

QString PasteItem::checksum() const
{
    return primitiveValue(u"checksum").toString();
}

void PasteItem::setChecksum(const QString &checksum)
{
    setPrimitiveValue(u"checksum", optionalText(checksum));
}

// When the attribute holds a Utf8Text, toString() depends on a registered QMetaType conversion to
// QString; without one it would return an empty string.
QString PasteItem::text() const
{
    return primitiveValue(u"text").toString();
}

void PasteItem::setText(const QString &text)
{
    setPrimitiveValue(u"text", optionalText(text));
}

// The limit is inclusive and counts UTF-8 bytes, not characters: a text of 1,048,576 bytes still
// goes through the QString overload, one of 1,048,577 is stored as a Utf8Text.
void PasteItem::setText(const Utf8Text &text)
{
    if (text.bytes().size() <= bytesKeptAsText)
        setText(text.toString());
    else
        setPrimitiveValue(u"text", QVariant::fromValue(text));
}

bool PasteItem::isTextEmpty() const
{
    const QVariant value = primitiveValue(u"text");
    // The metatype tells which branch of setText stored the value. A null variant fails this test
    // and reaches the toString() below, which yields an empty string.
    if (value.metaType() == QMetaType::fromType<Utf8Text>())
        return value.value<Utf8Text>().isEmpty();
    return value.toString().isEmpty();
}

QString PasteItem::title() const
{
    return primitiveValue(u"title").toString();
}

void PasteItem::setTitle(const QString &title)
{
    setPrimitiveValue(u"title", optionalText(title));
}

QString PasteItem::baseUniformType() const
{
    return primitiveValue(u"baseUniformType").toString();
}

void PasteItem::setBaseUniformType(const QString &type)
{
    setPrimitiveValue(u"baseUniformType", optionalText(type));
}

QString PasteItem::secondaryUniformType() const
{
    return primitiveValue(u"secondaryUniformType").toString();
}

void PasteItem::setSecondaryUniformType(const QString &type)
{
    setPrimitiveValue(u"secondaryUniformType", optionalText(type));
}

// A null attribute reads as 0, so the result cannot tell an unset value from a stored 0.
qint32 PasteItem::colorHex() const
{
    return primitiveValue(u"colorHex").toInt();
}

void PasteItem::setColorHex(qint32 color)
{
    setPrimitiveValue(u"colorHex", color);
}

qint64 PasteItem::copyCount() const
{
    return primitiveValue(u"copyCount").toLongLong();
}

void PasteItem::setCopyCount(qint64 count)
{
    setPrimitiveValue(u"copyCount", qlonglong(count));
}

QByteArray PasteItem::fileUrlData() const
{
    return primitiveValue(u"fileUrlData").toByteArray();
}

void PasteItem::setFileUrlData(const QByteArray &data)
{
    setPrimitiveValue(u"fileUrlData", optionalData(data));
}

QByteArray PasteItem::rtfData() const
{
    return primitiveValue(u"rtfData").toByteArray();
}

void PasteItem::setRtfData(const QByteArray &data)
{
    setPrimitiveValue(u"rtfData", optionalData(data));
}

QByteArray PasteItem::urlData() const
{
    return primitiveValue(u"urlData").toByteArray();
}

void PasteItem::setUrlData(const QByteArray &data)
{
    setPrimitiveValue(u"urlData", optionalData(data));
}

QByteArray PasteItem::thumbnailImage() const
{
    return primitiveValue(u"thumbnailImage").toByteArray();
}

void PasteItem::setThumbnailImage(const QByteArray &data)
{
    setPrimitiveValue(u"thumbnailImage", optionalData(data));
}

bool PasteItem::removedFromAll() const
{
    return primitiveValue(u"removedFromAll").toBool();
}

void PasteItem::setRemovedFromAll(bool removed)
{
    setPrimitiveValue(u"removedFromAll", removed);
}

qint64 PasteItem::textLength() const
{
    return primitiveValue(u"textLength").toLongLong();
}

Application *PasteItem::app() const
{
    // The cast is unchecked and relies on the model giving this relation Application objects; a
    // null relation stays nullptr. The same holds for list() and itemData().
    return static_cast<Application *>(toOneObject(u"app"));
}

void PasteItem::setApp(Application *app)
{
    setToOneObject(u"app", app);
}

PasteList *PasteItem::list() const
{
    return static_cast<PasteList *>(toOneObject(u"list"));
}

void PasteItem::setList(PasteList *list)
{
    setToOneObject(u"list", list);
}

PasteItemData *PasteItem::itemData() const
{
    return static_cast<PasteItemData *>(toOneObject(u"itemData"));
}

void PasteItem::setItemData(PasteItemData *itemData)
{
    setToOneObject(u"itemData", itemData);
}

QString PasteItem::getPlainText() const
{
    return text();
}

QString PasteItem::getTitle() const
{
    const QString stored = title();
    return stored.isEmpty() ? QString() : stored;
}

QUrl PasteItem::getURL() const
{
    const QByteArray data = urlData();
    if (data.isEmpty())
        return QUrl();
    const QUrl url(QString::fromUtf8(data));
    // Bytes that do not parse give the same empty QUrl as missing ones, so callers have one case
    // to test.
    return url.isValid() ? url : QUrl();
}

// A stored empty type also comes back as a null string, so isNull() covers both cases.
QString PasteItem::getBaseUTType() const
{
    const QString type = baseUniformType();
    return type.isEmpty() ? QString() : type;
}

bool PasteItem::isBaseTypeConformURL() const
{
    return CommonPasteboardType::isTypeConformsTo(baseUniformType(), CommonPasteboardType::url);
}

bool PasteItem::isBaseTypeConformToText() const
{
    return CommonPasteboardType::isTypeConformsTo(baseUniformType(), CommonPasteboardType::text);
}

bool PasteItem::isBaseTypeConformToImage() const
{
    return CommonPasteboardType::isTypeConformsTo(baseUniformType(), CommonPasteboardType::image);
}

bool PasteItem::isBaseTypeConformToFileURL() const
{
    return CommonPasteboardType::isTypeConformsTo(baseUniformType(), CommonPasteboardType::fileURL);
}

// Sets the item's own attributes first, then rebuilds the pasteboard entries in one pass that
// keeps their order. With rich content, entries [html, rtf, string, other] become [new rtf, new
// string, other]; with plain content they become [new string, other].
void PasteItem::saveTextContent(const TextContent &content)
{
    const QString plainText = content.string();
    // Plain content gives a null array, so setRtfData below clears the attribute and the old
    // formatting does not outlive the old text.
    const QByteArray rtf = content.isRichText() ? RtfWriter::write(content.attributedString()) : QByteArray();
    setText(plainText);
    setRtfData(rtf);
    PasteItemData *data = itemData();
    if (!data)
        return;
    // Pasting the item gives the edited text: the other rich forms of the old content go, the plain text and
    // the RTF are new, each in the place of its old entry.
    QList<PasteItemDataStruct> entries;
    bool stringPlaced = false;
    // With no RTF to place, this starts as true: the loop then drops old RTF entries, and the step
    // after it does not prepend an empty one.
    bool rtfPlaced = rtf.isEmpty();
    for (const PasteItemDataStruct &entry : data->getPasteItemDataArray()) {
        if (entry.type == CommonPasteboardType::html || entry.type == CommonPasteboardType::rtfd)
            continue;
        if (entry.type == CommonPasteboardType::rtf) {
            if (!rtfPlaced)
                entries.append({entry.type, rtf});
            rtfPlaced = true;
            continue;
        }
        if (entry.type == CommonPasteboardType::string) {
            // Only the first entry of this type is replaced; later duplicates are dropped, so none
            // can keep the old text.
            if (!stringPlaced)
                entries.append({entry.type, plainText.toUtf8()});
            stringPlaced = true;
            continue;
        }
        entries.append(entry);
    }
    // The RTF is prepended before the string, so the string ends up first when both were absent:
    // [other] becomes [rtf, other], then [string, rtf, other].
    if (!rtfPlaced)
        entries.prepend({CommonPasteboardType::rtf, rtf});
    if (!stringPlaced)
        entries.prepend({CommonPasteboardType::string, plainText.toUtf8()});
    data->savePasteboardData(entries);
}

// toEncoded() gives the percent-encoded form, which getURL can decode as UTF-8 and parse again. An
// empty URL clears the attribute. Only urlData changes; text and the pasteboard entries stay as
// they are.
void PasteItem::saveURL(const QUrl &url)
{
    setUrlData(url.isEmpty() ? QByteArray() : url.toEncoded());
}
