#pragma once
// A value snapshot of a pasteboard: every item with each of its kept types and their bytes, plus the item's
// link. Capture takes one on the main thread and hands it to a store context, which reads only the snapshot,
// never the pasteboard, when it turns the items into stored PasteItems.
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/PasteItemDataStruct.h"
#include "TavrelinKit/Utf8Text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

class Application;
class ManagedObjectContext;
class Pasteboard;
class PasteItem;

class UniversalPasteboard
{
public:
    // What one snapshot became in the store, in snapshot order: the records made, and the ids of the stored
    // records that the copy refreshed because their content was already there.
    struct CreatedItems
    {
        QList<PasteItem *> newItems;
        QList<ObjectID> updatedItemIDs;
    };

    UniversalPasteboard() = default;
    // Reads the pasteboard now. With `types`, exactly those types are read from each item, in that order,
    // instead of the item's own types; an item left with no data is left out.
    explicit UniversalPasteboard(Pasteboard &pasteboard, const std::optional<QStringList> &types = std::nullopt);
    UniversalPasteboard(QStringList types, QList<QList<PasteItemDataStruct>> items, QList<std::optional<QUrl>> urls);

    // The pasteboard's own type list, unfiltered.
    const QStringList &types() const { return m_types; }
    // Per kept item, its (type, bytes) pairs; never an empty inner list.
    const QList<QList<PasteItemDataStruct>> &items() const { return m_items; }
    // Per kept item, at the same index, its "public.url" link.
    const QList<std::optional<QUrl>> &urls() const { return m_urls; }
    int count() const { return int(m_items.size()); }

    // Whether `type` of an item whose types are `itemTypes` enters a snapshot: old duplicate representations
    // and private flavours stay out.
    static bool isPasteboardTypeKept(const QString &type, const QStringList &itemTypes);

    // Lookups on the item at an index inside items().
    QStringList types(int index) const;
    // The first entry of the type read as UTF-8; none when there is none or it is not valid UTF-8.
    std::optional<QString> string(int index, const QString &type) const;
    // The same entry as the bytes themselves, checked to be UTF-8 but not decoded.
    std::optional<Utf8Text> utf8Text(int index, const QString &type) const;
    // The first of the candidates, in their order, that the item carries; a null text when none.
    QString firstType(int index, const QStringList &candidates) const;

    // Content identity (UniversalPasteboard+Checksum.cpp). The public types are those the type system
    // declares, in the item's order; the first public type is the first of them that has bytes.
    QStringList publicTypes(int index) const;
    QString firstPublicType(int index) const;
    // SHA-1 of the bytes of the item's first public type with data (else its first type with data), as 40
    // lowercase hexadecimal digits; none when the item has no bytes at all.
    std::optional<QString> pasteboardItemChecksum(int index) const;
    // The same for a word processor whose RTF differs from copy to copy: RTF is hashed as it reads.
    std::optional<QString> pasteboardItemRTFChecksum(int index) const;

    // Finds or creates the stored item of every snapshot item in the context, and counts new content in the
    // statistics. Does not save. Throws StoreError when the store cannot be read.
    CreatedItems createPasteItems(Application *application, ManagedObjectContext *context) const;

private:
    // The item's record and whether it was created (true) or found (false); no record without a checksum.
    std::pair<PasteItem *, bool> createOrUpdatePasteItem(int index, Application *application,
                                                         ManagedObjectContext *context) const;
    // A new record for content not stored yet; none when the item has no public type with bytes.
    PasteItem *fillBasicInfo(Application *application, int index, const QString &checksum,
                             ManagedObjectContext *context) const;
    // The first entry of the type in the item, if any.
    const PasteItemDataStruct *entry(int index, const QString &type) const;

    // Content of a new record by kind: links, files, rich text, images and PDF
    // (UniversalPasteboard+Content.cpp). Each reads the snapshot item and sets fields of the record only.
    void fillLinkInfo(PasteItem *item, int index) const;
    void fillFileInfo(PasteItem *item, int index) const;
    // The copied file when it is an image whose thumbnail was made; its bytes then join the item's data.
    std::optional<QUrl> fillFileThumbnail(PasteItem *item, int index) const;
    void fillHTMLInfo(PasteItem *item, int index) const;
    void fillRTFInfo(PasteItem *item, int index) const;
    void fillImageInfo(PasteItem *item, const QString &type, int index) const;
    void fillPDFInfo(PasteItem *item, const QString &type, int index) const;

    QStringList m_types;
    QList<QList<PasteItemDataStruct>> m_items;
    QList<std::optional<QUrl>> m_urls;
};
