// A source application of copied content, with its exclusion rule and items. One pseudo application
// (bundleID RemoteClipboardType) stands for content that came from another device.
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/Syncable.h"

#include <QByteArray>
#include <QList>
#include <QString>

class ExcludeRule;
class PasteItem;

class Application : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("Application"); }
    // The bundle identifier of the pseudo application, also the pasteboard type that marks content from
    // another device.
    static const QString RemoteClipboardType;

    explicit Application(ManagedObjectContext *context);

    static FetchRequest fetchRequest();
    // Nullptr when there is none. Throws StoreError.
    static Application *findApplication(const QString &bundleID, ManagedObjectContext *context);
    // Does not save. Throws StoreError.
    static Application *getOrCreateRemoteDeviceApp(ManagedObjectContext *context);
    // Every application by name. Throws StoreError.
    static QList<Application *> getAllApplications(ManagedObjectContext *context);

    QString bundleID() const;
    void setBundleID(const QString &bundleID);
    QString name() const;
    void setName(const QString &name);
    QString path() const;
    void setPath(const QString &path);
    // PNG data.
    QByteArray icon() const;
    void setIcon(const QByteArray &png);
    qint64 copyCount() const;
    void setCopyCount(qint64 count);

    ExcludeRule *excludeRule() const;
    void setExcludeRule(ExcludeRule *rule);
    QList<PasteItem *> items() const;

private:
    friend class ManagedObjectModel;
    Application(ManagedObjectContext *context, const ObjectID &id);
};
