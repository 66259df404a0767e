/*
 * Edits the text of one stored item in a window, as plain or rich text. setPasteItem() only
 * remembers which item it is; configure() loads its text, picks the mode and records the starting
 * state that validateToolbarItems() compares against to enable Save. save() writes the view's
 * content into the item and the store, then calls configure() again, so the saved text becomes the
 * new starting state. The item is looked up by id on each use, so one deleted meanwhile turns up
 * as null instead of a dangling pointer.
 */
#include "App/Panel/EditTextWindowController.h"

#include "App/Core/PasteItem+Accessors.h"
#include "App/Core/PasteItem+Checksum.h"
#include "App/Panel/EditTextFormatBar.h"
#include "App/Panel/EditTextViewController.h"
#include "App/Panel/WindowViewModel.h"
#include "Platform/Logger.h"
#include "TavrelinKit/AttributedString+Html.h"
#include "TavrelinKit/Checksum.h"
#include "TavrelinKit/ManagedObjectContext.h"
#include "TavrelinKit/PasteItem.h"
#include "TavrelinKit/PasteItemData.h"
#include "TavrelinKit/StoreError.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>

namespace {
const Logger &logger()
{
    static Logger log(QStringLiteral("EditText"));
    return log;
}

// Sets all three colour groups, or the view would fall back to the system's colours when the
// window loses focus. The palette is a copy; the caller has to set the result.
QPalette darkPalette(QPalette palette, const QColor &text)
{
    const QColor background(0x1e, 0x1e, 0x1e);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Highlight, QColor(0x3a, 0x5f, 0x9f));
        palette.setColor(group, QPalette::HighlightedText, text);
    }
    return palette;
}
} // namespace

// The view controller is created first because textView() reads from it. Both actions exist before
// configure() runs, since that sets their text and state.
EditTextWindowController::EditTextWindowController(QWidget *parent)
    : QMainWindow(parent), m_viewController(new EditTextViewController(this)), m_toolbar(new QToolBar(this)),
      m_formatBar(nullptr), m_saveItem(nullptr), m_textModeItem(nullptr)
{
    setObjectName(QStringLiteral("edit-text-window"));
    // Closing only hides the window, so the pointer that closeEvent() sends out is still valid
    // when the receiver gets it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(680, 460);
    setCentralWidget(m_viewController);
    textView()->setPalette(darkPalette(textView()->palette(), textColor()));

    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    //% "Save"
    m_saveItem = m_toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-save")), qtTrId("common.save"));
    m_saveItem->setObjectName(QStringLiteral("save"));
    m_saveItem->setShortcut(QKeySequence::Save);
    connect(m_saveItem, &QAction::triggered, this, [this] { save(); });
    m_textModeItem = m_toolbar->addAction(QString());
    m_textModeItem->setObjectName(QStringLiteral("textMode"));
    connect(m_textModeItem, &QAction::triggered, this, [this] { onToggleTextMode(); });

    // Puts the format bar on a row of its own below the main tool bar.
    addToolBarBreak(Qt::TopToolBarArea);
    m_formatBar = new EditTextFormatBar(textView(), this);
    addToolBar(Qt::TopToolBarArea, m_formatBar);
    // Hidden until setUpRichText() shows it, as plain text has no formats to set.
    m_formatBar->setVisible(false);

    connect(textView(), &QTextEdit::textChanged, this, &EditTextWindowController::validateToolbarItems);
    configure();
}

QTextEdit *EditTextWindowController::textView() const
{
    return m_viewController->textView();
}

// Keeps the id and the context, not the item. Null clears both, and pasteItem() then returns null.
void EditTextWindowController::setPasteItem(PasteItem *item)
{
    m_context = item ? item->managedObjectContext() : nullptr;
    m_itemID = item ? item->objectID() : ObjectID();
}

// Null stands for no item, a deleted one and a failed read alike, so each caller has one case to
// check.
PasteItem *EditTextWindowController::pasteItem() const
{
    if (!m_context || m_itemID.isNull())
        return nullptr;
    try {
        PasteItem *item = m_context->existingObject<PasteItem>(m_itemID);
        return item && !item->isDeleted() ? item : nullptr;
    } catch (const StoreError &error) {
        logger().error(u"Could not read the edited item: %1", error.localizedDescription());
        return nullptr;
    }
}

// The text view's own setting is the record of the mode; setUpPlainText() and setUpRichText()
// switch it, so no second flag can drift from it.
bool EditTextWindowController::isRichText() const
{
    return textView()->acceptRichText();
}

QColor EditTextWindowController::textColor() const
{
    return QColor(Qt::white);
}

// The palette colours text without a format of its own, the character format what is typed next;
// both are needed for the text to stay readable on the dark background.
void EditTextWindowController::applyTextColors()
{
    QTextCharFormat typing;
    typing.setForeground(textColor());
    textView()->setCurrentCharFormat(typing);
    textView()->setPalette(darkPalette(textView()->palette(), textColor()));
}

// Also runs from the constructor, where there is no item yet: the title is then empty and only
// colours and buttons are set.
void EditTextWindowController::configure()
{
    PasteItem *item = pasteItem();
    setWindowTitle(item ? item->title() : QString());
    applyTextColors();
    if (item) {
        const QString plain = item->getPlainText();
        const std::optional<AttributedString> rich = getAttributedString(item);
        // The order of the cases matters. An item that is a URL opens as plain text even if it has
        // rich text too; otherwise rich text wins, and plain text comes last.
        if (!plain.isNull() && item->isBaseTypeConformURL()) {
            m_initialText = TextContent::plainText(plain);
            setUpPlainText(plain);
        } else if (rich) {
            m_initialText = TextContent::richText(*rich);
            setUpRichText(*rich);
        } else if (!plain.isNull()) {
            m_initialText = TextContent::plainText(plain);
            setUpPlainText(plain);
        }
        // Inserting the text counts as an edit. Without this, the first undo would take the loaded
        // text away again.
        textView()->document()->clearUndoRedoStacks();
    }
    updateTextModeToolbarItem();
}

void EditTextWindowController::setUpRichText(const std::optional<AttributedString> &text)
{
    QTextEdit *view = textView();
    TextAttributes colored;
    colored.foregroundColor = textColor();
    // Read before the view is cleared below: with no text given, what the view holds now is kept
    // and only given the text colour.
    const AttributedString content = text ? *text : AttributedString(view->toPlainText(), colored);
    // Clearing and inserting would each send textChanged and compare half-loaded text. The check
    // runs once at the end instead.
    const QSignalBlocker block(view);
    view->setAcceptRichText(true);
    view->clear();
    QTextCursor cursor(view->document());
    insertAttributedString(cursor, content);
    view->moveCursor(QTextCursor::Start);
    // Read back from the document instead of keeping the given text, because later comparisons
    // read the document too. Any difference the round trip makes would otherwise look like an edit
    // and enable Save at once.
    m_loadedRichText = attributedStringFromTextDocument(*view->document());
    m_formatBar->setVisible(true);
    validateToolbarItems();
}

void EditTextWindowController::setUpPlainText(const std::optional<QString> &text)
{
    QTextEdit *view = textView();
    // Taken before clear(), so that with no text given the view's present text survives the
    // switch.
    const QString content = text ? *text : view->toPlainText();
    const QSignalBlocker block(view);
    view->setAcceptRichText(false);
    view->clear();
    QTextCharFormat colored;
    colored.setForeground(textColor());
    QTextCursor cursor(view->document());
    cursor.insertText(content, colored);
    // An empty text leaves no character to take the colour from, so the format for typing is set
    // as well.
    view->setCurrentCharFormat(colored);
    view->moveCursor(QTextCursor::Start);
    m_formatBar->setVisible(false);
    validateToolbarItems();
}

void EditTextWindowController::updateTextModeToolbarItem()
{
    // The button names the mode a click leads to, not the present one: in rich mode it offers
    // plain text.
    if (isRichText()) {
        m_textModeItem->setIcon(QIcon::fromTheme(QStringLiteral("format-text-plain")));
        //% "Use Plain Text"
        m_textModeItem->setText(qtTrId("toolbar.use-plain-text"));
    } else {
        m_textModeItem->setIcon(QIcon::fromTheme(QStringLiteral("format-text-rich")));
        //% "Use Rich Text"
        m_textModeItem->setText(qtTrId("toolbar.use-rich-text"));
    }
    validateToolbarItems();
}

// Returns what the view shows in the form of the present mode; save() stores exactly this.
TextContent EditTextWindowController::currentContent() const
{
    if (isRichText())
        return TextContent::richText(attributedStringFromTextDocument(*textView()->document()));
    return TextContent::plainText(textView()->toPlainText());
}

// Runs on each text change and after each load or switch of mode. Save is enabled only when the
// mode or the text differs from the starting state.
void EditTextWindowController::validateToolbarItems()
{
    if (!m_saveItem || !m_textModeItem)
        return;
    PasteItem *item = pasteItem();
    bool saveEnabled = false;
    if (item) {
        // A switch of mode counts as a change by itself. An item loaded as plain "abc" enables
        // Save at "abcd", disables it when the "d" is removed, and enables it in rich mode even
        // with the same text.
        if (m_initialText.isRichText())
            saveEnabled =
                !isRichText() || attributedStringFromTextDocument(*textView()->document()) != m_loadedRichText;
        else
            saveEnabled = isRichText() || textView()->toPlainText() != m_initialText.string();
    }
    m_saveItem->setEnabled(saveEnabled);
    // A URL item stays plain, as configure() loads it that way.
    m_textModeItem->setEnabled(item && !item->isBaseTypeConformURL());
}

// Returns true only once the store has saved. Without an item, or without its context, nothing is
// touched.
bool EditTextWindowController::save()
{
    PasteItem *item = pasteItem();
    if (!item || !item->managedObjectContext())
        return false;
    ManagedObjectContext *context = item->managedObjectContext();
    const TextContent content = currentContent();
    // Has to come before the checksum, which is computed from what the item holds. If none can be
    // computed, the SHA-1 of the text's UTF-8 bytes is used.
    item->saveTextContent(content);
    // The item is found again by what it now holds: copying the old text again makes a new item.
    item->setChecksum(contentChecksum(item).value_or(Checksum::getSHA1Hash(content.string().toUtf8())));
    item->markModified();
    // The data is an object of its own with its own modified mark, and an item may have none.
    if (PasteItemData *data = item->itemData())
        data->markModified();
    try {
        context->save();
    } catch (const StoreError &error) {
        logger().error(u"Could not save the edited text: %1", error.localizedDescription());
        showSaveError(error.localizedDescription());
        // The starting state has not moved, so Save stays enabled for another try with the text
        // still in the view.
        validateToolbarItems();
        return false;
    }
    // Loads the saved text as the new starting state, which disables Save until the next edit.
    configure();
    return true;
}

void EditTextWindowController::showSaveError(const QString &message)
{
    auto *alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("edit-text-save-failed"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    //% "The Text Could Not Be Saved"
    alert->setText(qtTrId("edit-text.save-failed"));
    alert->setInformativeText(message);
    // Blocks this window only, and show() returns at once, so save() can go on and report false.
    alert->setWindowModality(Qt::WindowModal);
    alert->show();
}

// Leaves m_initialText alone, so after a switch Save is enabled, and switching back can disable it
// again.
void EditTextWindowController::onToggleTextMode()
{
    applyTextColors();
    PasteItem *item = pasteItem();
    const std::optional<AttributedString> rich = item ? getAttributedString(item) : std::nullopt;
    if (isRichText()) {
        // Stays empty when the item has neither rich nor plain text; setUpPlainText() then keeps
        // what the view holds.
        std::optional<QString> plain;
        if (rich)
            plain = rich->plainText();
        else if (item && !item->getPlainText().isNull())
            plain = item->getPlainText();
        setUpPlainText(plain);
    } else {
        setUpRichText(rich);
    }
    // Undo must not cross the switch, or it would bring back steps from the other mode.
    textView()->document()->clearUndoRedoStacks();
    updateTextModeToolbarItem();
}

void EditTextWindowController::closeEvent(QCloseEvent *event)
{
    // Runs first because it decides whether the close is accepted; the view model is told only of
    // a close that really happens.
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && windowViewModel)
        Q_EMIT windowViewModel->showWindow(WindowViewModel::WindowType::close(this));
}
