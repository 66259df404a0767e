// What a capture of a plain text stores: the item with its text and checksum, and the clipboard bytes beside it.
// The seed tool and the store benchmark fill stores with such items; the caller saves the context.
#pragma once

#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"

#include <QDateTime>
#include <QString>

inline PasteItem *insertPlainTextCapture(ManagedObjectContext *context, const QString &text, const QDateTime &timestamp)
{
    auto *item = new PasteItem(context);
    const QByteArray bytes = text.toUtf8();
    item->setText(text);
    item->setTimestamp(timestamp);
    item->setChecksum(Checksum::getSHA1Hash(bytes));
    item->setBaseUniformType(CommonPasteboardType::text);
    item->setSecondaryUniformType(CommonPasteboardType::string);
    item->setCopyCount(1);
    auto *data = new PasteItemData(context);
    data->savePasteboardData({{CommonPasteboardType::string, bytes}});
    data->markModified();
    item->setItemData(data);
    item->markModified();
    return item;
}
