#pragma once
// The text editor: one window in which the user edits the text of one stored item, as plain text or as rich
// text with a format bar, and saves it back into the store. The router makes it on the first request, loads
// each further item into the same window and forgets it when the window closes.
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/TextContent.h"

#include <QMainWindow>
#include <QPointer>
#include <optional>

class EditTextFormatBar;
class EditTextViewController;
class ManagedObjectContext;
class PasteItem;
class QTextEdit;
class QToolBar;
class WindowViewModel;

class EditTextWindowController : public QMainWindow
{
    Q_OBJECT
public:
    explicit EditTextWindowController(QWidget *parent = nullptr);

    // Set by the opener; the close request goes there.
    WindowViewModel *windowViewModel = nullptr;

    // The item is kept by its id in its context: one deleted meanwhile is simply gone for the editor.
    void setPasteItem(PasteItem *item);
    PasteItem *pasteItem() const;
    const TextContent &initialText() const { return m_initialText; }

    // (Re)loads the window from the item: title, mode and text (links always as plain text).
    void configure();
    // The editor's text is white on its dark palette.
    QColor textColor() const;
    void applyTextColors();
    void setUpRichText(const std::optional<AttributedString> &text);
    void setUpPlainText(const std::optional<QString> &text);
    void updateTextModeToolbarItem();
    // Writes the text into the item and saves the store; on success reloads from the item. A failed save is
    // shown, and the window keeps its text. Answers whether the text was saved.
    bool save();
    // Switches between plain and rich text, taking the new mode's text from the stored item.
    void onToggleTextMode();
    // Enables Save exactly when there is something to save, and the mode switch for items that are not links.
    void validateToolbarItems();

    bool isRichText() const;
    QTextEdit *textView() const;
    EditTextFormatBar *formatBar() const { return m_formatBar; }
    QAction *saveToolbarItem() const { return m_saveItem; }
    QAction *textModeToolbarItem() const { return m_textModeItem; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The text view's content as the store would get it in the current mode.
    TextContent currentContent() const;
    void showSaveError(const QString &message);

    ManagedObjectContext *m_context = nullptr;
    ObjectID m_itemID;
    TextContent m_initialText;
    // The rich text as the text view holds it right after loading; Save compares against it, so that what the
    // document makes of the stored runs never counts as an edit.
    AttributedString m_loadedRichText;
    EditTextViewController *m_viewController;
    QToolBar *m_toolbar;
    EditTextFormatBar *m_formatBar;
    QAction *m_saveItem;
    QAction *m_textModeItem;
};
