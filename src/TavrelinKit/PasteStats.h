// Usage totals, the first launch date and the first-run flags of the store.
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/Syncable.h"

#include <QDateTime>

class PasteStats : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("PasteStats"); }

    explicit PasteStats(ManagedObjectContext *context);

    static FetchRequest fetchRequest();
    // The store's statistics (the oldest when there are several), created (first launch now) when there
    // are none. Does not save. Throws StoreError.
    static PasteStats *getOrCreatePasteStats(ManagedObjectContext *context);
    // The same without creating; nullptr when there are none.
    static PasteStats *findPasteStats(ManagedObjectContext *context);

    qint64 totalItemCount() const;
    void setTotalItemCount(qint64 count);
    qint64 totalPasteCount() const;
    void setTotalPasteCount(qint64 count);
    qint64 totalCopyCount() const;
    void setTotalCopyCount(qint64 count);
    QDateTime firstLaunchDate() const;
    void setFirstLaunchDate(const QDateTime &date);
    bool defaultListCreated() const;
    void setDefaultListCreated(bool created);
    bool defaultExcludeRulesCreated() const;
    void setDefaultExcludeRulesCreated(bool created);

private:
    friend class ManagedObjectModel;
    PasteStats(ManagedObjectContext *context, const ObjectID &id);
};
