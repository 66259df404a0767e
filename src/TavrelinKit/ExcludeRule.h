// An enabled or disabled exclusion of one application from capture.
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/Syncable.h"

class Application;

class ExcludeRule : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("ExcludeRule"); }

    // A new rule is enabled.
    explicit ExcludeRule(ManagedObjectContext *context);

    static FetchRequest fetchRequest();

    bool enabled() const;
    void setEnabled(bool enabled);
    Application *app() const;
    void setApp(Application *app);

private:
    friend class ManagedObjectModel;
    ExcludeRule(ManagedObjectContext *context, const ObjectID &id);
};
