// Save Image and Edit Image of the item list. Both keep the item by its id while their window is open, so the
// result goes to the item the command was chosen for, and to no other when that one is deleted meanwhile.
#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/Thumbnail.h"
#include "App/Core/WindowFitting.h"
#include "App/Panel/MarkupEditorDialog.h"
#include "App/Panel/PasteItemViewController.h"
#include "Platform/Logger.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/StoreError.h"
#include "UtilityKit/ImageUtilities.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("PasteItemView"));
    return log;
}

// Looks the item up afresh when a window delivers its result. A null context or ID, a deleted item
// and a store error all give null, so callers have one case to handle; the store error is also
// logged.
PasteItem *itemWithID(ManagedObjectContext *context, const ObjectID &id)
{
    if (!context || id.isNull())
        return nullptr;
    try {
        PasteItem *item = context->existingObject<PasteItem>(id);
        return item && !item->isDeleted() ? item : nullptr;
    } catch (const StoreError &error) {
        logger().error(u"Could not read item %1: %2", id.toString(), error.localizedDescription());
        return nullptr;
    }
}

// Shows a box without a parent that does not block and frees itself when closed, so it does not
// depend on the window whose action failed.
void showError(const QString &objectName, const QString &text, const QString &detail)
{
    auto *alert = new QMessageBox;
    alert->setObjectName(objectName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text);
    alert->setInformativeText(detail);
    alert->show();
    alert->raise();
    alert->activateWindow();
}

// Goes by the type recorded with the item and does not look at the image bytes.
bool isJPEG(const PasteItem *item)
{
    return item->secondaryUniformType() == CommonPasteboardType::jpeg;
}
} // namespace

// Returns the error text, so an empty result means success.
std::optional<QString> PasteItemViewController::writeImageFile(const PasteItem *item, const QString &path)
{
    const std::optional<QByteArray> data = getImageData(item);
    if (!data) {
        //% "The item holds no image that can be saved."
        return qtTrId("save-image.no-image");
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves
    // an existing file at the path as it was. The chain stops at the first step that fails, and a
    // write shorter than the data counts as a failure.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

void PasteItemViewController::onSaveImage()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty())
        return;
    PasteItem *item = items.first();
    const ObjectID id = item->objectID();
    // Its own window: the panel may be ordered out while the user picks a place.
    auto *panel = new QFileDialog;
    panel->setObjectName(QStringLiteral("save-image-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->selectFile(imageFileName(item));
    m_saveImagePanel = panel;
    QPointer<PasteItemViewController> self(this);
    // The context comes from the item, and the handler below uses it without going through this
    // controller. It has to outlive the panel.
    ManagedObjectContext *itemContext = item->managedObjectContext();
    connect(panel, &QFileDialog::fileSelected, panel, [itemContext, id](const QString &path) {
        if (path.isEmpty())
            return;
        const PasteItem *chosen = itemWithID(itemContext, id);
        if (!chosen)
            return;
        if (const std::optional<QString> error = writeImageFile(chosen, path)) {
            logger().error(u"Could not save the image: %1", *error);
            //% "The Image Could Not Be Saved"
            showError(QStringLiteral("save-image-failed"), qtTrId("save-image.failed"), *error);
        }
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// Replaces the thumbnail, the image data and the checksum together, so that they describe the same
// picture. Marking the records as modified and saving are left to the caller.
void PasteItemViewController::replaceImage(PasteItem *item, const QByteArray &data, const QString &type)
{
    QImage image;
    // Empty or undecodable bytes are turned away before anything is set, so the item keeps its old
    // image.
    if (data.isEmpty() || !image.loadFromData(data))
        return;
    const std::optional<QImage> thumbnail = Thumbnail::fromImageData(data);
    // The thumbnail is encoded as JPEG for a JPEG item and as PNG for any other.
    const std::optional<QByteArray> thumbnailData =
        thumbnail ? (isJPEG(item) ? jpegData(*thumbnail) : pngData(*thumbnail)) : std::nullopt;
    // If no thumbnail could be made, empty bytes replace the old one, so that it does not go on
    // showing the previous picture.
    item->setThumbnailImage(thumbnailData.value_or(QByteArray()));
    if (PasteItemData *itemData = item->itemData())
        itemData->saveImageData(data, type);
    // The checksum covers the full image bytes, not the thumbnail.
    item->setChecksum(Checksum::getSHA1Hash(data));
}

// Opens the editor for the first selected item and returns at once; the item changes only when the
// editor reports an edited image. If no image can be read from the item, no window opens.
void PasteItemViewController::onEditImage()
{
    const QList<PasteItem *> items = selectedPasteItems();
    if (items.isEmpty())
        return;
    PasteItem *item = items.first();
    const std::optional<QImage> image = getImage(item);
    if (!image)
        return;
    const ObjectID id = item->objectID();
    ManagedObjectContext *itemContext = item->managedObjectContext();
    auto *editor = new MarkupEditorDialog(*image, isJPEG(item));
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editImageWindowController = editor;
    connect(editor, &MarkupEditorDialog::imageEdited, editor,
            [itemContext, id](const QByteArray &data, const QString &type) {
                if (data.isEmpty())
                    return;
                // The item may have been deleted while the editor was open, so it is looked up
                // again and the result is dropped if it is gone.
                PasteItem *edited = itemWithID(itemContext, id);
                if (!edited) {
                    logger().info(u"The edited item %1 is gone; the edited image is dropped", id.toString());
                    return;
                }
                replaceImage(edited, data, type);
                // replaceImage() leaves the marks to its caller. The item and its data record are
                // separate objects that both changed, so each is marked before the one save.
                edited->markModified();
                if (PasteItemData *itemData = edited->itemData())
                    itemData->markModified();
                try {
                    itemContext->save();
                } catch (const StoreError &error) {
                    logger().error(u"Could not save the edited image: %1", error.localizedDescription());
                    //% "The Edited Image Could Not Be Saved"
                    showError(QStringLiteral("edit-image-failed"), qtTrId("edit-image.save-failed"),
                              error.localizedDescription());
                }
            });
    editor->show();
    editor->raise();
    editor->activateWindow();
    fitWindowToScreen(editor);
}
