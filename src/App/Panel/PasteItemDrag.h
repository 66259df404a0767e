#pragma once
// Dragging stored items out of the item list and content into it. A drag carries the items' stored data as MIME
// types (or their plain text), the ids of the dragged items under the item type, and for image items a file
// list whose files are written only when a receiver asks for them. A drop from another program becomes a
// pasteboard snapshot that capture stores.
#include "Platform/Pasteboard.h"
#include "TavrelinKit/ObjectID.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMimeData>
#include <QString>
#include <optional>

class PasteItem;
class QDropEvent;

namespace PasteItemDrag {

// The pasteboard type of dragged items and the MIME type it travels under.
inline const QString itemType = QStringLiteral("app.tavrelin.item");
QString itemMimeType();

// The payload of the item type: one item URI per line.
QByteArray itemPayload(const QList<ObjectID> &ids);
// The items of a payload; none unless every line is exactly the URI of a stored item and there is at least one.
std::optional<QList<ObjectID>> parseItemPayload(const QByteArray &payload);
// The dragged items of a drop that started in this process; none for drops from elsewhere or without items.
std::optional<QList<ObjectID>> draggedItemIDs(const QDropEvent *event);

// The name of an image file dragged out at this moment: "yyyy-MM-dd HH.mm.ss" and ".jpeg" for a JPEG type,
// ".png" for any other.
QString imageFileName(const QDateTime &moment, const QString &fileType);

// What a drag of items offers. Built when the drag starts from the items as they are then, so that the items
// handed over stay the dragged ones whatever the list does meanwhile.
class ItemMimeData : public QMimeData
{
    Q_OBJECT
public:
    // plainText: non-image items offer their plain text only. The image files go into fresh folders under
    // folder, named after moment.
    ItemMimeData(const QList<PasteItem *> &items, bool plainText, const QDateTime &moment, const QString &folder);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // The image files written so far (empty until a receiver asked for the file list).
    QStringList writtenFiles() const { return m_writtenFiles; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    struct ImageFile
    {
        QByteArray data;
        QString name;
    };
    void addPasteboardItems(const QList<PasteboardItem> &items);
    // Writes the image files once, each into a folder of its own; the list of their URIs and the links.
    QByteArray uriList() const;

    QList<QByteArray> m_linkUris;
    QList<ImageFile> m_images;
    QString m_folder;
    mutable bool m_filesWritten = false;
    mutable QStringList m_writtenFiles;
    mutable QByteArray m_uriList;
};

// The items a drop offers, as the clipboard reads them: MIME types mapped to pasteboard types, the file list
// split into one item per URI, and the program's own item and list types left out.
QList<PasteboardItem> pasteboardItems(const QMimeData *mimeData);

} // namespace PasteItemDrag
