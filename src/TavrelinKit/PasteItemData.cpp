/*
 * Keeps an item's pasteboard entries in one binary attribute, pasteboardData. Writing replaces the
 * whole value, so saveImageData decodes the list, changes it and encodes it again. Two readers
 * share the layout that encode writes: decode uses QDataStream and is meant for a complete value,
 * while entriesInPrefix parses the bytes by hand to get entries out of a cut one. A change to the
 * layout has to be made in all three.
 */
#include "TavrelinKit/PasteItemData.h"

#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItem.h"

#include "TavrelinKit/ManagedObjectContext.h"
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace {
const EntityDescription &itemDataEntity()
{
    return *ManagedObjectModel::shared().entity(PasteItemData::entityName());
}

// "TKPD", then a format version; the entries follow as (type, data) pairs.
constexpr quint32 dataMagic = 0x544b5044;
// Both readers return an empty list for any other number, so raising it hides values already
// stored unless they learn to accept the old one too.
constexpr quint16 dataFormat = 1;

QByteArray encode(const QList<PasteItemDataStruct> &entries)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pinned so that the bytes do not vary with the Qt release; decode must set the same version.
    stream.setVersion(QDataStream::Qt_6_4);
    // The header takes 4 + 2 + 4 = 10 bytes. The cast fixes the count at 32 bits, as the width of
    // size() depends on the platform.
    stream << dataMagic << dataFormat << quint32(entries.size());
    for (const PasteItemDataStruct &entry : entries)
        stream << entry.type << entry.data;
    return bytes;
}

QList<PasteItemDataStruct> decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 format = 0;
    quint32 count = 0;
    stream >> magic >> format >> count;
    if (stream.status() != QDataStream::Ok || magic != dataMagic || format != dataFormat)
        return {};
    QList<PasteItemDataStruct> entries;
    for (quint32 i = 0; i < count; ++i) {
        PasteItemDataStruct entry;
        stream >> entry.type >> entry.data;
        // An incomplete entry is dropped and those before it are kept. Stopping here also ends the
        // loop early when count promises more than the bytes hold.
        if (stream.status() != QDataStream::Ok)
            break;
        entries.append(entry);
    }
    return entries;
}
} // namespace

PasteItemData::PasteItemData(ManagedObjectContext *context) : Syncable(itemDataEntity(), context) {}

PasteItemData::PasteItemData(ManagedObjectContext *context, const ObjectID &id)
    : Syncable(itemDataEntity(), context, id)
{}

FetchRequest PasteItemData::fetchRequest()
{
    return FetchRequest(entityName());
}

// QDataStream fails on a cut byte array and would lose the last entry, so the fields are read one
// by one. A two-letter type with 3 bytes of data takes 4 + 4 + 4 + 3 = 15 bytes.
QList<PasteItemDataStruct> PasteItemData::entriesInPrefix(const QByteArray &prefix)
{
    // The layout QDataStream writes: big-endian counts, a string as its UTF-16 byte length and code units, bytes
    // as their length and themselves (0xffffffff for a null one).
    qsizetype at = 0;
    // Reads an integer as wide as its argument and moves past it; when too few bytes are left it
    // returns false and changes nothing.
    auto number = [&](auto &value) {
        using T = std::remove_reference_t<decltype(value)>;
        if (at + qsizetype(sizeof(T)) > prefix.size())
            return false;
        value = qFromBigEndian<T>(prefix.constData() + at);
        at += sizeof(T);
        return true;
    };
    quint32 magic = 0, count = 0;
    quint16 format = 0;
    if (!number(magic) || !number(format) || !number(count) || magic != dataMagic || format != dataFormat)
        return {};
    QList<PasteItemDataStruct> entries;
    for (quint32 i = 0; i < count; ++i) {
        quint32 typeBytes = 0, dataBytes = 0;
        if (!number(typeBytes))
            break;
        PasteItemDataStruct entry;
        if (typeBytes != 0xffffffff) {
            // UTF-16 cannot have an odd byte length, and a type cut short would name something
            // else, so both end the parse.
            if (typeBytes % 2 != 0 || at + qsizetype(typeBytes) > prefix.size())
                break;
            entry.type.resize(typeBytes / 2);
            for (quint32 unit = 0; unit < typeBytes / 2; ++unit)
                entry.type[unit] = QChar(qFromBigEndian<quint16>(prefix.constData() + at + 2 * unit));
            at += typeBytes;
        }
        if (!number(dataBytes))
            break;
        if (dataBytes != 0xffffffff) {
            // If dataBytes is 5000 and 300 bytes are left, the entry gets those 300 and the loop
            // ends.
            const qsizetype available = std::min<qsizetype>(dataBytes, prefix.size() - at);
            entry.data = prefix.mid(at, available);
            at += available;
            entries.append(entry);
            if (available < qsizetype(dataBytes))
                break;
        } else {
            entries.append(entry);
        }
    }
    return entries;
}

// The key must match the one savePasteboardData writes. A length below 10 cuts the header, and
// entriesInPrefix then finds nothing.
QByteArray PasteItemData::storedPrefix(ManagedObjectContext *context, const ObjectID &id, qsizetype length)
{
    return context->binaryValuePrefix(id, QStringLiteral("pasteboardData"), length);
}

// An empty list still writes the header, so the attribute is not null afterwards.
void PasteItemData::savePasteboardData(const QList<PasteItemDataStruct> &pastedDataArray)
{
    setPrimitiveValue(u"pasteboardData", encode(pastedDataArray));
}

QList<PasteItemDataStruct> PasteItemData::getPasteItemDataArray() const
{
    return decode(primitiveValue(u"pasteboardData").toByteArray());
}

// Entries [text, image A, link, image B] become [text, new image, link]. The item's own
// baseUniformType and thumbnailImage are not touched.
void PasteItemData::saveImageData(const QByteArray &data, const QString &type)
{
    QList<PasteItemDataStruct> entries;
    bool placed = false;
    for (const PasteItemDataStruct &entry : getPasteItemDataArray()) {
        if (CommonPasteboardType::isTypeConformsTo(entry.type, CommonPasteboardType::image)) {
            if (!placed)
                entries.append({type, data});
            placed = true;
            continue;
        }
        entries.append(entry);
    }
    if (!placed)
        entries.append({type, data});
    savePasteboardData(entries);
}

PasteItem *PasteItemData::pasteItem() const
{
    return static_cast<PasteItem *>(toOneObject(u"pasteItem"));
}

void PasteItemData::setPasteItem(PasteItem *item)
{
    setToOneObject(u"pasteItem", item);
}
