/*
 * Shows one stored item as text and offers two commands on it. setPasteItem keeps only the context
 * and the item's id; the first show event then looks the item up and fills the text view from
 * inspectionText, which formats attribute and relationship values alike through valueDescription.
 * The copy command looks the item up again and so works on its present data, while the feedback
 * command sends the text that stands in the view. The item has to be set before the first load,
 * because the text is built once.
 */
#include "App/Panel/PasteItemDebugViewController.h"

#include "App/Desktop/FeedbackMail.h"
#include "Platform/Pasteboard.h"
#include "Platform/Platform.h"
#include "TavrelinKit/CommonPasteboardType.h"
#include "TavrelinKit/EntityDescription.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/StoreError.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The bytes shown at each end of a longer data value.
constexpr qsizetype headBytes = 8;
constexpr qsizetype tailBytes = 4;

// Managed objects and lists of them are compared by meta type ahead of the switch, because their
// ids are assigned at run time and cannot serve as case labels. An empty list reads "{()}", which
// keeps it apart from "nil".
QString valueDescription(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    if (value.metaType() == QMetaType::fromType<ManagedObject *>()) {
        const ManagedObject *object = value.value<ManagedObject *>();
        return object ? object->description() : QStringLiteral("nil");
    }
    if (value.metaType() == QMetaType::fromType<QList<ManagedObject *>>()) {
        QStringList parts;
        for (const ManagedObject *object : value.value<QList<ManagedObject *>>())
            parts.append(object->description());
        return QStringLiteral("{(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")}");
    }
    switch (value.metaType().id()) {
    case QMetaType::QByteArray:
        return PasteItemDebugViewController::dataDescription(value.toByteArray());
    case QMetaType::QDateTime:
        // The offset is fixed text in the format, so the value must be in UTC by then: 10:00 at
        // two hours east of Greenwich reads "08:00:00 +0000".
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Numbers, strings and the like convert here; a type that QVariant cannot turn into a string
    // gives an empty text.
    default:
        return value.toString();
    }
}
} // namespace

PasteItemDebugViewController::PasteItemDebugViewController(QWidget *parent)
    : QWidget(parent), m_textView(new QTextEdit(this)), m_copyButton(new QPushButton(this)),
      m_feedbackButton(new QPushButton(this))
{
    setObjectName(QStringLiteral("item-inspector"));
    //% "Item Inspector"
    setWindowTitle(qtTrId("inspector.title"));
    resize(640, 520);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setAcceptRichText(false);
    m_textView->setLineWrapMode(QTextEdit::NoWrap);
    QFont fixed(QStringLiteral("monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    m_textView->setFont(fixed);
    m_copyButton->setObjectName(QStringLiteral("copyAsBase64"));
    //% "Copy as Base64"
    m_copyButton->setText(qtTrId("inspector.copy-as-base64"));
    m_feedbackButton->setObjectName(QStringLiteral("feedback"));
    //% "Feedback"
    m_feedbackButton->setText(qtTrId("inspector.feedback"));
    connect(m_copyButton, &QPushButton::clicked, this, &PasteItemDebugViewController::onCopyAsBase64String);
    connect(m_feedbackButton, &QPushButton::clicked, this, &PasteItemDebugViewController::onFeedback);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_feedbackButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_textView);
    layout->addLayout(buttons);
}

// A call after the view has loaded changes the item the copy command finds, but not the text. The
// context is kept as a bare pointer and has to live as long as this widget may look the item up. A
// null item clears both fields.
void PasteItemDebugViewController::setPasteItem(PasteItem *item)
{
    m_context = item ? item->managedObjectContext() : nullptr;
    m_itemID = item ? item->objectID() : ObjectID();
}

// Looks the item up afresh at each call, so no pointer to it is held between calls. A store that
// fails with StoreError counts the same as an item that is gone, and callers need to test only for
// null.
PasteItem *PasteItemDebugViewController::pasteItem() const
{
    if (!m_context || m_itemID.isNull())
        return nullptr;
    try {
        PasteItem *item = m_context->existingObject<PasteItem>(m_itemID);
        return item && !item->isDeleted() ? item : nullptr;
    } catch (const StoreError &) {
        return nullptr;
    }
}

void PasteItemDebugViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

void PasteItemDebugViewController::loadViewIfNeeded()
{
    if (m_loaded)
        return;
    // Set before the lookup, so a first load that finds no item leaves the view empty and later
    // show events do not try again.
    m_loaded = true;
    if (PasteItem *item = pasteItem())
        m_textView->setPlainText(inspectionText(item));
}

QString PasteItemDebugViewController::dataDescription(const QByteArray &data)
{
    const auto hex = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex()); };
    // Up to 12 bytes are shown whole. With 13 the first 8 and the last 4 appear and one byte is
    // left out, so the two ends never overlap and both slices stay within the data.
    QString bytes = data.size() <= headBytes + tailBytes
                        ? hex(data)
                        : hex(data.first(headBytes)) + QStringLiteral(" ... ") + hex(data.last(tailBytes));
    // The length is that of the whole value, even when bytes are left out: 01 02 03 reads "{length
    // = 3, bytes = 0x010203}".
    return QStringLiteral("{length = %1, bytes = 0x%2}").arg(data.size()).arg(bytes);
}

QString PasteItemDebugViewController::inspectionText(const PasteItem *item)
{
    // The names come from the item's own entity description, so an attribute added to the model
    // appears here without a change to this function.
    const EntityDescription &entity = item->entity();
    QString text = item->description();
    text += QStringLiteral("\n\n\nBase Attributes:\n\n");
    for (const AttributeDescription &attribute : entity.attributes)
        text += attribute.name + QStringLiteral(" = ") + valueDescription(item->value(attribute.name)) + u'\n';
    text += QStringLiteral("\n\nRelation Attributes:\n\n");
    for (const RelationshipDescription &relationship : entity.relationships)
        text += relationship.name + QStringLiteral(" = ") + valueDescription(item->value(relationship.name)) + u'\n';
    return text;
}

void PasteItemDebugViewController::onCopyAsBase64String()
{
    const PasteItem *item = pasteItem();
    if (!item)
        return;
    QByteArray data = item->rtfData();
    if (data.isEmpty())
        data = item->thumbnailImage();
    // Returning before clearContents leaves the clipboard as it was when there is nothing to copy.
    if (data.isEmpty())
        return;
    Pasteboard &pasteboard = Platform::shared().generalPasteboard();
    pasteboard.clearContents();
    pasteboard.setString(QString::fromLatin1(data.toBase64()), CommonPasteboardType::string);
}

void PasteItemDebugViewController::onFeedback()
{
    // Takes the text from the view instead of building it again, so it works even after the item
    // has been deleted.
    composeFeedbackMail(QStringLiteral("Inspect"), m_textView->toPlainText());
}
