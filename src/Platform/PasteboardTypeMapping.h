#pragma once
// How the clipboard's MIME types and the application's uniform type identifiers correspond. The table itself
// belongs to the storage framework; the application hands it to the clipboard backend when it starts.

#include <QString>
#include <QStringList>

class PasteboardTypeMapping
{
public:
    virtual ~PasteboardTypeMapping() = default;
    // The type identifier for a MIME type, or an empty text when the table has none.
    virtual QString utiForMimeType(const QString &mimeType) const = 0;
    // The MIME types that carry a type identifier, preferred first; empty when the table has none.
    virtual QStringList mimeTypesForUti(const QString &uti) const = 0;
};
