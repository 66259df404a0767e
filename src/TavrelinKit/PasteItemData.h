// Every pasteboard type of one item with its bytes, in the order the pasteboard gave them.
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/PasteItemDataStruct.h"
#include "TavrelinKit/Syncable.h"

#include <QList>

class PasteItem;

class PasteItemData : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("PasteItemData"); }

    explicit PasteItemData(ManagedObjectContext *context);

    static FetchRequest fetchRequest();

    void savePasteboardData(const QList<PasteItemDataStruct> &pastedDataArray);
    QList<PasteItemDataStruct> getPasteItemDataArray() const;
    // The entries that the first bytes of a stored value hold, read without the rest of the value (for the
    // headers of its data): every entry whose type is there in full, the last one's data cut where the bytes end.
    static QList<PasteItemDataStruct> entriesInPrefix(const QByteArray &prefix);
    // The first `length` bytes of the stored value of the item data with this id (see entriesInPrefix). Throws
    // StoreError.
    static QByteArray storedPrefix(ManagedObjectContext *context, const ObjectID &id, qsizetype length);
    // Makes (type, data) the item's only image: image entries are replaced by it in the place of the first
    // of them, or it is appended when there is none.
    void saveImageData(const QByteArray &data, const QString &type);

    PasteItem *pasteItem() const;
    void setPasteItem(PasteItem *item);

private:
    friend class ManagedObjectModel;
    PasteItemData(ManagedObjectContext *context, const ObjectID &id);
};
