#pragma once
// The item inspector: everything the store holds for one item as text, for diagnosis, with commands that copy
// the item's rich-text (else thumbnail) data as Base64 and send the text to support.
#include "TavrelinKit/ObjectID.h"

#include <QWidget>

class ManagedObjectContext;
class PasteItem;
class QPushButton;
class QTextEdit;

class PasteItemDebugViewController : public QWidget
{
    Q_OBJECT
public:
    explicit PasteItemDebugViewController(QWidget *parent = nullptr);

    // Set before the view loads; the text shows the item as it was then. The item is kept by its id, so one
    // deleted meanwhile is simply gone for the commands.
    void setPasteItem(PasteItem *item);
    PasteItem *pasteItem() const;
    // Builds the inspection text once.
    void loadViewIfNeeded();

    // The object's description, then "Base Attributes:" and "Relation Attributes:" with one "name = value" line
    // each, in the model's order; absent values are "nil", data shows its length and its first and last bytes.
    static QString inspectionText(const PasteItem *item);
    // How a data value is shown: never in full.
    static QString dataDescription(const QByteArray &data);

    QTextEdit *textView() const { return m_textView; }
    QPushButton *copyAsBase64Button() const { return m_copyButton; }
    QPushButton *feedbackButton() const { return m_feedbackButton; }

    // The RTF data, else the thumbnail, as Base64 on the clipboard; nothing without either.
    void onCopyAsBase64String();
    void onFeedback();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTextEdit *m_textView;
    QPushButton *m_copyButton;
    QPushButton *m_feedbackButton;
    bool m_loaded = false;
    ManagedObjectContext *m_context = nullptr;
    ObjectID m_itemID;
};
