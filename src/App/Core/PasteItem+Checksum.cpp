/*
 * Rebuilds a one-item pasteboard snapshot from the stored entries and has UniversalPasteboard
 * compute the checksum, so no hashing rule is repeated here.
 */
#include "App/Core/PasteItem+Checksum.h"

#include "App/Core/UniversalPasteboard.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"

std::optional<QString> contentChecksum(const PasteItem *item)
{
    const PasteItemData *data = item->itemData();
    if (!data)
        return std::nullopt;
    const QList<PasteItemDataStruct> entries = data->getPasteItemDataArray();
    if (entries.isEmpty())
        return std::nullopt;
    QStringList types;
    for (const PasteItemDataStruct &entry : entries)
        types.append(entry.type);
    // All entries belong to one pasteboard item, hence index 0 below.
    const UniversalPasteboard snapshot(types, {entries}, {std::nullopt});
    if (item->appBundleID() == QLatin1String("com.microsoft.Word"))
        return snapshot.pasteboardItemRTFChecksum(0);
    return snapshot.pasteboardItemChecksum(0);
}
