#pragma once
// What a dragged tab of the lists bar carries: the id of its list under the list type, honoured only for drags
// of this process, so a reorder moves the list that was dragged whatever the bar did meanwhile.
#include "TavrelinKit/ObjectID.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QMimeData;
class QObject;

namespace PasteListDrag {

// The pasteboard type of a dragged tab and the MIME type it travels under.
inline const QString listType = QStringLiteral("app.tavrelin.list");
QString listMimeType();

// The payload of the list type: the list's URI.
QByteArray listPayload(const ObjectID &id);
// The list of a payload; none unless it is exactly the URI of a stored list.
std::optional<ObjectID> parseListPayload(const QByteArray &payload);
// The dragged list of a drag; none without the type, for a drag from another program (no source here) or for
// a payload that does not parse.
std::optional<ObjectID> draggedListID(const QMimeData *mimeData, const QObject *source);

} // namespace PasteListDrag
