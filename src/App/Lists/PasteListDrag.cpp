#include "App/Lists/PasteListDrag.h"

#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/PasteList.h"

#include <QMimeData>
#include <QUrl>

namespace PasteListDrag {

QString listMimeType()
{
    return CommonPasteboardType::mimeTypesForUTI(listType).value(0, QStringLiteral("application/x-tavrelin-list"));
}

QByteArray listPayload(const ObjectID &id)
{
    return id.uriRepresentation().toString().toUtf8();
}

std::optional<ObjectID> parseListPayload(const QByteArray &payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    const QUrl uri(QString::fromUtf8(payload), QUrl::StrictMode);
    const ObjectID id = ObjectID::fromURIRepresentation(uri);
    // Only the exact form this program writes: one URI, no spaces or line ends, no second spelling of a row.
    if (id.isNull() || id.entityName() != PasteList::entityName() || listPayload(id) != payload)
        return std::nullopt;
    return id;
}

std::optional<ObjectID> draggedListID(const QMimeData *mimeData, const QObject *source)
{
    // Another program can offer the type too; only a drag of this process names a list of this store.
    if (!mimeData || !source)
        return std::nullopt;
    const QString mime = listMimeType();
    if (!mimeData->hasFormat(mime))
        return std::nullopt;
    return parseListPayload(mimeData->data(mime));
}

} // namespace PasteListDrag
