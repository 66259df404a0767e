#include "TavrelinKit/PasteItemData.h"

#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectModel.h"
#include "TavrelinKit/PasteItem.h"

#include <QDataStream>
#include <QIODevice>

namespace {
const EntityDescription &itemDataEntity()
{
    return *ManagedObjectModel::shared().entity(PasteItemData::entityName());
}

// "TKPD", then a format version; the entries follow as (type, data) pairs.
constexpr quint32 dataMagic = 0x544b5044;
constexpr quint16 dataFormat = 1;

QByteArray encode(const QList<PasteItemDataStruct> &entries)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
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

void PasteItemData::savePasteboardData(const QList<PasteItemDataStruct> &pastedDataArray)
{
    setPrimitiveValue(u"pasteboardData", encode(pastedDataArray));
}

QList<PasteItemDataStruct> PasteItemData::getPasteItemDataArray() const
{
    return decode(primitiveValue(u"pasteboardData").toByteArray());
}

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
