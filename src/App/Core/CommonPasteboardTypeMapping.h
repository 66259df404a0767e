#pragma once
// The store's MIME <-> uniform type table, handed to the clipboard backend at start.
#include "Platform/PasteboardTypeMapping.h"
#include "TavrelinKit/CommonPasteboardType.h"

class CommonPasteboardTypeMapping : public PasteboardTypeMapping
{
public:
    QString utiForMimeType(const QString &mimeType) const override
    {
        return CommonPasteboardType::utiForMimeType(mimeType);
    }
    QStringList mimeTypesForUti(const QString &uti) const override
    {
        return CommonPasteboardType::mimeTypesForUTI(uti);
    }
};
