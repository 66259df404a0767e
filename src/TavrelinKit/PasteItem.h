// One stored clipboard entry: its content, types, source application, list and pasteboard data.
#pragma once

#include "TavrelinKit/FetchRequest.h"
#include "TavrelinKit/Syncable.h"
#include "TavrelinKit/TextContent.h"
#include "TavrelinKit/Utf8Text.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

class Application;
class PasteItemData;
class PasteList;

class PasteItem : public Syncable
{
public:
    static QString entityName() { return QStringLiteral("PasteItem"); }

    // Inserts a new item (timestamp now) into the context.
    explicit PasteItem(ManagedObjectContext *context);

    static FetchRequest fetchRequest();
    // Every item, newest timestamp first; the item list sets the predicate.
    static FetchRequest createAllItemsFetchRequest();
    // The item with this content checksum, nullptr when there is none. Throws StoreError.
    static PasteItem *fetchPasteItem(const QString &checksum, ManagedObjectContext *context);

    QString appBundleID() const;
    void setAppBundleID(const QString &bundleID);
    QDateTime timestamp() const;
    void setTimestamp(const QDateTime &timestamp);
    QString checksum() const;
    void setChecksum(const QString &checksum);
    QString text() const;
    void setText(const QString &text);
    // A large text is kept as these bytes until it is read; a small one is decoded at once.
    void setText(const Utf8Text &text);
    // Whether text is null or empty, told without decoding it.
    bool isTextEmpty() const;
    QString title() const;
    void setTitle(const QString &title);
    QString baseUniformType() const;
    void setBaseUniformType(const QString &type);
    QString secondaryUniformType() const;
    void setSecondaryUniformType(const QString &type);
    qint32 colorHex() const;
    void setColorHex(qint32 color);
    qint64 copyCount() const;
    void setCopyCount(qint64 count);
    QByteArray fileUrlData() const;
    void setFileUrlData(const QByteArray &data);
    QByteArray rtfData() const;
    void setRtfData(const QByteArray &data);
    QByteArray urlData() const;
    void setUrlData(const QByteArray &data);
    QByteArray thumbnailImage() const;
    void setThumbnailImage(const QByteArray &data);
    bool removedFromAll() const;
    void setRemovedFromAll(bool removed);
    // The number of characters (grapheme clusters) of text, kept by the store on save.
    qint64 textLength() const;

    Application *app() const;
    void setApp(Application *app);
    PasteList *list() const;
    void setList(PasteList *list);
    PasteItemData *itemData() const;
    void setItemData(PasteItemData *itemData);

    // The stored text, a null string when there is none.
    QString getPlainText() const;
    // The title, a null string when there is none or it is empty.
    QString getTitle() const;
    // The link stored by saveURL, an empty QUrl when there is none.
    QUrl getURL() const;
    // baseUniformType, a null string when absent.
    QString getBaseUTType() const;
    bool isBaseTypeConformURL() const;
    bool isBaseTypeConformToText() const;
    bool isBaseTypeConformToImage() const;
    bool isBaseTypeConformToFileURL() const;

    // Replaces the item's text. Plain content sets the text and the plain-text pasteboard entry and drops every
    // rich form; rich content also sets rtfData and the RTF entry (HTML and RTFD, which would paste the old
    // text, are dropped). The checksum is left to the caller.
    void saveTextContent(const TextContent &content);
    void saveURL(const QUrl &url);

private:
    friend class ManagedObjectModel;
    PasteItem(ManagedObjectContext *context, const ObjectID &id);
};
