/*
 * Copies a stored item's attributes into plain members and later builds a new stored item from
 * them. The constructor follows the item's links to its application, its list and its data record,
 * and keeps an identifier or a copy of the data in place of each link. restore() therefore looks
 * the application and the list up again in the context it is given, and that context owns the
 * outcome of the lookups. Neither direction saves anything.
 */
#include "App/Panel/PasteItemStruct.h"

#include "TavrelinKit/Application.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/PasteList.h"

PasteItemStruct::PasteItemStruct(const PasteItem *pasteItem)
{
    if (const Application *app = pasteItem->app())
        appBundleID = app->bundleID();
    baseUniformType = pasteItem->baseUniformType();
    checksum = pasteItem->checksum();
    colorHex = pasteItem->colorHex();
    copyCount = pasteItem->copyCount();
    fileUrlData = pasteItem->fileUrlData();
    rtfData = pasteItem->rtfData();
    secondaryUniformType = pasteItem->secondaryUniformType();
    text = pasteItem->text();
    thumbnailImage = pasteItem->thumbnailImage();
    timestamp = pasteItem->timestamp();
    title = pasteItem->title();
    urlData = pasteItem->urlData();
    removedFromAll = pasteItem->removedFromAll();
    if (const PasteList *list = pasteItem->list())
        listObjectID = list->objectID();
    if (const PasteItemData *itemData = pasteItem->itemData())
        pasteItemDataStructArray = itemData->getPasteItemDataArray();
}

PasteItem *PasteItemStruct::restore(ManagedObjectContext *context) const
{
    auto *item = new PasteItem(context);
    Application *app = appBundleID.isNull() ? nullptr : Application::findApplication(appBundleID, context);
    item->setApp(app);
    // The bundle identifier is taken from the record that was found, not from the snapshot, so the
    // item never names an application it has no link to.
    item->setAppBundleID(app ? app->bundleID() : QString());
    item->setBaseUniformType(baseUniformType);
    item->setChecksum(checksum);
    item->setColorHex(colorHex);
    item->setCopyCount(copyCount);
    item->setFileUrlData(fileUrlData);
    item->setRtfData(rtfData);
    item->setSecondaryUniformType(secondaryUniformType);
    item->setText(text);
    item->setThumbnailImage(thumbnailImage);
    item->setTimestamp(timestamp);
    item->setTitle(title);
    item->setUrlData(urlData);
    item->setRemovedFromAll(removedFromAll);
    item->markModified();
    if (listObjectID) {
        if (auto *list = context->existingObject<PasteList>(*listObjectID))
            item->setList(list);
    }
    // A data record is created even for an item that had none; it is then handed an empty array.
    auto *itemData = new PasteItemData(context);
    itemData->savePasteboardData(pasteItemDataStructArray);
    item->setItemData(itemData);
    return item;
}
