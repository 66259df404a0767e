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
    // Makes (type, data) the item's only image: image entries are replaced by it in the place of the first
    // of them, or it is appended when there is none.
    void saveImageData(const QByteArray &data, const QString &type);

    PasteItem *pasteItem() const;
    void setPasteItem(PasteItem *item);

private:
    friend class ManagedObjectModel;
    PasteItemData(ManagedObjectContext *context, const ObjectID &id);
};
