// A list of items: the All list (listType -1), a normal list (0) or a smart list (1).
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/PasteListType.h"
#include "TavrelinKit/Syncable.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PasteItem;

class PasteList : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("PasteList"); }
    static constexpr qint16 allListType = -1;
    static constexpr qint16 normalListType = 0;
    static constexpr qint16 smartListType = 1;

    explicit PasteList(ManagedObjectContext *context);

    static FetchRequest fetchRequest();
    // Every list by sortWeight (the All list, weight -1, first).
    static FetchRequest listFetchRequest();
    // The same without the All list.
    static FetchRequest listFetchRequestWithoutAll();
    // The normal lists by sortWeight.
    static FetchRequest createNormalListFetchRequest();

    // The All list, created (listType -1, sortWeight -1) when the context has none. Does not save. Throws
    // StoreError.
    static PasteList *getOrCreateDefaultAllList(ManagedObjectContext *context);
    // The list with exactly this name, nullptr when there is none. Throws StoreError.
    static PasteList *fetchList(const QString &name, ManagedObjectContext *context);

    QString name() const;
    void setName(const QString &name);
    qint16 listType() const;
    void setListType(qint16 type);
    qint16 listStyle() const;
    void setListStyle(qint16 style);
    qint16 sortWeight() const;
    void setSortWeight(qint16 weight);
    QByteArray filterRuleData() const;
    void setFilterRuleData(const QByteArray &data);

    // Stored -1 is all, 0 normal, 1 smart; any other value is smart.
    PasteListType getPasteListType() const;

    QList<PasteItem *> items() const;
    void addToItems(PasteItem *item);
    void removeFromItems(PasteItem *item);

private:
    friend class ManagedObjectModel;
    PasteList(ManagedObjectContext *context, const ObjectID &id);
};
