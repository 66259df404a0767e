#pragma once
// A value snapshot of one stored item, taken before the item list deletes it: its stored attributes, its source
// application's bundle identifier, its list and all its pasteboard data, but no link to the stored object and
// none of its sync fields. Undo builds a new stored item from it.
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/PasteItemDataStruct.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class ManagedObjectContext;
class PasteItem;

struct PasteItemStruct
{
    // A null string, null bytes or an invalid time stand for a value the item did not have.
    QString appBundleID; // the bundle identifier of the item's application record
    QString baseUniformType;
    QString checksum;
    qint32 colorHex = 0;
    qint64 copyCount = 0;
    QByteArray fileUrlData;
    QByteArray rtfData;
    QString secondaryUniformType;
    QString text;
    QByteArray thumbnailImage;
    QDateTime timestamp;
    QString title;
    QByteArray urlData;
    bool removedFromAll = false;
    std::optional<ObjectID> listObjectID;
    QList<PasteItemDataStruct> pasteItemDataStructArray;

    PasteItemStruct() = default;
    explicit PasteItemStruct(const PasteItem *pasteItem);

    // Inserts a new item built from the snapshot into the context (not saved). A source application or a list
    // that no longer exists is left out.
    PasteItem *restore(ManagedObjectContext *context) const;

    friend bool operator==(const PasteItemStruct &, const PasteItemStruct &) = default;
};
