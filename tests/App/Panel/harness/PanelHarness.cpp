// The program as it starts for real, plus a control pipe through which an end-to-end test opens the panel
// windows the way the hot key and the menus will, and a state file in which it reads what the panels show.
//
//     tavrelin-panel-harness --control <fifo> --state <file>
//
// Commands, one per line: show-panel (at the appearPosition setting), show-window, close-window, hide-panel,
// record <shortcut-key> <keyCode> <modifierFlags> (stores a shortcut as the Shortcuts settings do),
// state (writes the state file, then renames it into place), choose-layout N (the layout menu's style N in the
// float panel's item list), begin-title-editing (the selected row's title editor, as Edit Title opens it),
// palette dark|light (the application's palette). The item commands act on the first selected item of the float
// panel's list: edit-text, save-image, edit-image, inspect (the inspector's text goes to <state>.inspector with
// every state request); save-panel-accept <path> names the file in an open Save Image panel and accepts it.
// import-into N opens the import panel for the float panel's tab N, import-panel-accept <path> picks the file in it
// and opens it, close-import-message closes the message of a failed import (importMessage in the state).
#include "App/Core/AppDelegate.h"
#include "App/Core/EnglishStringTable.h"
#include "App/Core/Settings.h"
#include "App/Core/Shortcut.h"
#include "App/Desktop/DatabaseWindow.h"
#include "App/Lists/PasteListModel.h"
#include "App/Lists/PasteListViewController.h"
#include "App/Panel/DatabaseItemModel.h"
#include "App/Panel/DatabaseView.h"
#include "App/Panel/EditTextFormatBar.h"
#include "App/Panel/EditTextWindowController.h"
#include "App/Panel/ItemBaseCell.h"
#include "App/Panel/MainContainerViewController.h"
#include "App/Panel/MainWindowController.h"
#include "App/Panel/MarkupEditorDialog.h"
#include "App/Panel/NonFirstResponderTextView.h"
#include "App/Panel/PasteItemDebugViewController.h"
#include "App/Panel/PasteItemModel.h"
#include "App/Panel/PasteItemViewController.h"
#include "App/Panel/PasteViewController.h"
#include "App/Panel/QuickPreviewController.h"
#include "App/Panel/QuickPreviewItemView.h"
#include "App/Panel/QuickPreviewPopover.h"
#include "App/Panel/QuickPreviewWebView.h"
#include "App/Preferences/PreferencesWindowController.h"
#include "Platform/Platform.h"
#include "support/harness/HarnessControl.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace {

// Gives x, y, width and height separated by spaces, so QRect(10, 20, 300, 40) becomes "10 20 300
// 40". The tab rectangles of the lists bar use commas instead, because there several rectangles
// share one line and the space separates them.
QString rectText(const QRect &r)
{
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Set by the inspect command and read by each state request. The QPointer turns null when the
// controller is deleted, so a closed and destroyed inspector is reported as not visible instead of
// being dereferenced.
QPointer<PasteItemDebugViewController> inspector;

// Null while the float panel has no content controller yet, or has one of another class, since
// qobject_cast passes null through. The commands that need the shell test for this and otherwise
// do nothing.
PasteViewController *floatingShell(AppDelegate &delegate)
{
    auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data());
    return content ? content->pasteViewController() : nullptr;
}

// Goes through the shell's own accessor, while floatPanelItemList searches the shell's children by
// type. The item commands and the editor part of the state use this one.
PasteItemViewController *floatingItemList(AppDelegate &delegate)
{
    PasteViewController *shell = floatingShell(delegate);
    return shell ? qobject_cast<PasteItemViewController *>(shell->pasteItemViewController()) : nullptr;
}

// value(0) yields null for an empty selection, where first() would assert. The inspect command
// checks for that null before it goes on, while edit-text passes the result along as it is.
PasteItem *firstSelectedItem(AppDelegate &delegate)
{
    PasteItemViewController *list = floatingItemList(delegate);
    const QList<PasteItem *> items = list ? list->selectedPasteItems() : QList<PasteItem *>();
    return items.value(0);
}

// Screen coordinates, so a test can move the pointer there without knowing the window's position.
// The widget is dereferenced at once and must not be null.
QString centreText(const QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
}

// The texts of the bold and italic runs of a document, joined by "|".
QString runsWith(const QTextDocument *document, bool (QFont::*test)() const)
{
    // A fragment is a stretch of one character format inside one block. A bold phrase that runs
    // over a paragraph end therefore gives two entries, and one with an italic word in its middle
    // gives three. The test argument is a member function such as &QFont::bold, called on each
    // fragment's font.
    QStringList runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if ((it.fragment().charFormat().font().*test)())
                runs << it.fragment().text();
    return runs.join(u'|');
}

// Adds the windows opened from the item list: text editor, save panel, its error box, markup
// editor and inspector. The path is needed for the inspector's side file, which is written here
// and so exists before writeState hands over the main state file.
void writeEditorState(AppDelegate &delegate, QStringList &lines, const QString &path)
{
    // Null when no editor was ever opened. The visible line is still written then, as 0, but the
    // detailed lines below are left out, so a reader has to cope with absent keys.
    auto *editor = qobject_cast<EditTextWindowController *>(delegate.editTextWindowController.data());
    lines << QStringLiteral("editTextVisible=%1").arg(editor && editor->isVisible());
    if (editor) {
        lines << QStringLiteral("editTextWindow=%1").arg(editor->winId());
        lines << QStringLiteral("editTextRich=%1").arg(editor->isRichText());
        lines << QStringLiteral("editTextFormatBar=%1").arg(editor->formatBar()->isVisible());
        lines << QStringLiteral("editTextSaveEnabled=%1").arg(editor->saveToolbarItem()->isEnabled());
        lines << QStringLiteral("editTextModeEnabled=%1").arg(editor->textModeToolbarItem()->isEnabled());
        // The state holds one key per line, so a line break inside the text would start a bogus
        // entry. "one\ntwo" is written as "one two".
        lines << QStringLiteral("editTextText=") + editor->textView()->toPlainText().replace(u'\n', u' ');
        lines << QStringLiteral("editTextBold=") + runsWith(editor->textView()->document(), &QFont::bold);
        lines << QStringLiteral("editTextItalic=") + runsWith(editor->textView()->document(), &QFont::italic);
    }
    PasteItemViewController *list = floatingItemList(delegate);
    // Object ids in the order the list reports its selection, separated by spaces. With no list or
    // no selection the key is still written, with an empty value.
    QStringList selected;
    for (const PasteItem *item : list ? list->selectedPasteItems() : QList<PasteItem *>())
        selected << item->objectID().toString();
    lines << QStringLiteral("selectedItems=") + selected.join(u' ');
    auto *panel = list ? qobject_cast<QFileDialog *>(list->saveImagePanel()) : nullptr;
    lines << QStringLiteral("savePanelVisible=%1").arg(panel && panel->isVisible());
    // The file name without its folder. The line depends on the panel object and its selection,
    // not on visibility, so it can also appear for a hidden panel.
    if (panel && !panel->selectedFiles().isEmpty())
        lines << QStringLiteral("savePanelFile=") + QFileInfo(panel->selectedFiles().first()).fileName();
    // The error box is found by its object name among the application's top-level widgets, because
    // no controller here gives access to it. Renaming the box would make this line stay 0.
    bool saveError = false;
    for (QWidget *window : QApplication::topLevelWidgets())
        saveError |= window->isVisible() && window->objectName() == QLatin1String("save-image-failed");
    lines << QStringLiteral("saveImageErrorVisible=%1").arg(saveError);
    auto *markup = list ? qobject_cast<MarkupEditorDialog *>(list->editImageWindowController()) : nullptr;
    lines << QStringLiteral("markupVisible=%1").arg(markup && markup->isVisible());
    if (markup && markup->isVisible()) {
        // The canvas, the tools bar and the done and cancel buttons are found by object name and
        // used without a null check, so the dialog has to keep children with these names.
        const QWidget *canvas = markup->findChild<QWidget *>(QStringLiteral("canvas"));
        lines << QStringLiteral("markupWindow=%1").arg(markup->winId());
        lines << QStringLiteral("markupGeometry=") + rectText(markup->frameGeometry());
        lines << QStringLiteral("markupCanvas=") + centreText(canvas);
        lines << QStringLiteral("markupDone=") + centreText(markup->findChild<QPushButton *>(QStringLiteral("done")));
        const auto *tools = markup->findChild<QToolBar *>(QStringLiteral("tools"));
        // Each named action with a button gets its own key, made from its object name with the
        // first letter raised: an action called "pen" would be written as "markupPen=". Actions
        // without a name, as separators usually are, are skipped.
        for (QAction *action : tools->actions())
            if (QWidget *button = tools->widgetForAction(action); button && !action->objectName().isEmpty())
                lines << QStringLiteral("markup%1%2=")
                                 .arg(action->objectName().at(0).toUpper(), action->objectName().mid(1)) +
                             centreText(button);
        lines << QStringLiteral("markupCancel=") +
                     centreText(markup->findChild<QPushButton *>(QStringLiteral("cancel")));
    }
    lines << QStringLiteral("inspectorVisible=%1").arg(inspector && inspector->isVisible());
    if (inspector && inspector->isVisible()) {
        lines << QStringLiteral("inspectorWindow=%1").arg(inspector->winId());
        lines << QStringLiteral("inspectorCopy=") + centreText(inspector->copyAsBase64Button());
        lines << QStringLiteral("inspectorFeedback=") + centreText(inspector->feedbackButton());
        // The text goes to a separate file because it may span many lines, which a key=value line
        // cannot carry. Opening with WriteOnly drops the previous contents. When the inspector is
        // not visible this block is skipped, and a file from an earlier request stays as it was.
        QFile text(path + QStringLiteral(".inspector"));
        if (text.open(QIODevice::WriteOnly))
            text.write(inspector->textView()->toPlainText().toUtf8());
    }
}

// The lists bar of a panel window: its tab names, the selected tab and the tabs' centres on the screen.
void writeListsBarState(QStringList &lines, const QString &prefix, QWidget *content)
{
    // With null or another kind of content nothing is written, so the prefixed keys are missing
    // rather than empty. The detached window's controller may well lack such content, and this
    // keeps the call simple for both windows.
    auto *container = qobject_cast<MainContainerViewController *>(content);
    if (!container)
        return;
    auto *bar = qobject_cast<PasteListViewController *>(container->pasteViewController()->pasteListViewController());
    if (!bar)
        return;
    lines << prefix + QStringLiteral("Tabs=") + bar->tabNames().join(u'|');
    lines << prefix + QStringLiteral("SelectedTab=%1").arg(bar->selectedTab());
    QStringList centres;
    // visualRect answers in viewport coordinates, so the mapping to the screen below goes through
    // the viewport and not through the view, whose frame would shift the result.
    NonFirstResponderCollectionView *view = bar->collectionView();
    // Comma inside a point, space between points: two tabs could give "120,40 200,40". The
    // position in the line is the tab's row.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QPoint centre = view->viewport()->mapToGlobal(view->visualRect(view->model()->index(row, 0)).center());
        centres << QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y());
    }
    lines << prefix + QStringLiteral("TabCentres=") + centres.join(u' ');
    QStringList rects;
    // The same rows again as x,y,width,height. Only the top left corner is mapped to the screen,
    // as the size does not change with the mapping.
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        const QPoint topLeft = view->viewport()->mapToGlobal(rect.topLeft());
        rects << QStringLiteral("%1,%2,%3,%4").arg(topLeft.x()).arg(topLeft.y()).arg(rect.width()).arg(rect.height());
    }
    lines << prefix + QStringLiteral("TabRects=") + rects.join(u' ');
    // Row numbers for which the model's highlight role is true, for example "0 2". Being read from
    // the model, they tell what should be painted, not what has been painted.
    QStringList highlighted;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        if (view->model()->index(row, 0).data(PasteListModel::HighlightedRole).toBool())
            highlighted << QString::number(row);
    lines << prefix + QStringLiteral("TabHighlights=") + highlighted.join(u' ');
    QFileDialog *import = bar->importPanel();
    lines << prefix + QStringLiteral("ImportPanelVisible=%1").arg(import && import->isVisible());
    // Written with a comma, like the tab centres and unlike centreText, so a test has to split it
    // accordingly.
    const QPoint add = bar->addButton()->mapToGlobal(bar->addButton()->rect().center());
    lines << prefix + QStringLiteral("AddButton=%1,%2").arg(add.x()).arg(add.y());
}

// The lists bar that the import commands act on. A null result makes run() pass over those
// commands without a word.
PasteListViewController *floatPanelListsBar(AppDelegate &delegate)
{
    auto *container = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data());
    return container
               ? qobject_cast<PasteListViewController *>(container->pasteViewController()->pasteListViewController())
               : nullptr;
}

// Finds the list by its type anywhere below the shell, so it does not depend on what the shell's
// accessor returns. If there were several such children, findChild would give one of them.
PasteItemViewController *floatPanelItemList(AppDelegate &delegate)
{
    auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data());
    return content ? content->pasteViewController()->findChild<PasteItemViewController *>() : nullptr;
}

// setColor without a colour group sets active, inactive and disabled alike, so disabled widgets
// get the same colours as enabled ones. Roles that are not named here stay unset and are resolved
// by Qt when the palette is applied.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
    palette.setColor(QPalette::WindowText, QColor(0xEA, 0xEA, 0xEA));
    palette.setColor(QPalette::Base, QColor(0x3A, 0x3A, 0x3E));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x36));
    palette.setColor(QPalette::Text, QColor(0xEA, 0xEA, 0xEA));
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    palette.setColor(QPalette::ButtonText, QColor(0xEA, 0xEA, 0xEA));
    palette.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0x8B, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The list table window: its texts in table order, where its column titles and first rows are on screen.
void writeDatabaseState(QStringList &lines)
{
    // No window, or a window with other content, gives databaseVisible=0 and nothing more. A
    // window that exists but is hidden also gives 0, yet its texts and rectangles follow.
    DatabaseWindow *window = DatabaseWindow::find();
    auto *view = window ? qobject_cast<DatabaseView *>(window->contentView()) : nullptr;
    lines << QStringLiteral("databaseVisible=%1").arg(view && window->isVisible());
    if (!view)
        return;
    lines << QStringLiteral("databaseWindow=%1").arg(window->winId());
    QTableView *table = view->tableView();
    // Goes through the whole model, including rows scrolled out of sight. The order is that of the
    // table's own model, so a change of sorting there shows up here.
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, DatabaseItemModel::textColumn).data().toString();
    lines << QStringLiteral("databaseTexts=") + texts.join(u'|');
    QHeaderView *header = table->horizontalHeader();
    // A section has no widget of its own, so its rectangle is put together from position, size and
    // header height, then moved to the screen. A section at 80, 120 wide, in a header 24 high
    // whose viewport begins at 100,200 gives "180 200 120 24".
    for (int column = 0; column < DatabaseItemModel::columnCount_; ++column) {
        const QRect rect(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        lines << QStringLiteral("databaseHeaderRect%1=").arg(column) +
                     rectText(QRect(header->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }
    // At most eight rows: a table of three writes databaseRowRect0 to databaseRowRect2. They are
    // the model's first rows, so after scrolling their rectangles may lie outside the visible part
    // of the table.
    for (int row = 0; row < std::min(8, table->model()->rowCount()); ++row) {
        const QRect rect = table->visualRect(table->model()->index(row, DatabaseItemModel::textColumn));
        lines << QStringLiteral("databaseRowRect%1=").arg(row) +
                     rectText(QRect(table->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }
    // The toolbar makes the button for an action by itself, so the button is reached through
    // widgetForAction. The view must have a toolbar that contains the export action.
    const QWidget *toolButton = view->findChild<QToolBar *>()->widgetForAction(view->exportAction());
    lines << QStringLiteral("databaseExportRect=") +
                 rectText(QRect(toolButton->mapToGlobal(QPoint(0, 0)), toolButton->size()));
}

// Gathers the lines in memory, window by window, and hands them over in one call at the end, so a
// reader does not meet a half-collected state. Details of a window that does not exist are left
// out, while the visibility flags are always there, as 0 or 1.
void writeState(AppDelegate &delegate, const QString &path)
{
    QStringList lines;
    PasteFloatPanel *panel = delegate.pasteFloatPanel();
    lines << QStringLiteral("panelVisible=%1").arg(panel && panel->isVisible());
    if (panel) {
        // Written for a hidden panel as well, as long as the object exists. After hide-panel a
        // test can therefore still read its last geometry.
        lines << QStringLiteral("panelKey=%1").arg(panel->isKeyWindow());
        lines << QStringLiteral("panelGeometry=") + rectText(panel->geometry());
        lines << QStringLiteral("panelWindow=%1").arg(panel->winId());
        lines << QStringLiteral("panelPreviousActiveWindow=%1").arg(panel->previousActiveWindow());
        lines << QStringLiteral("panelTranslucent=%1").arg(panel->isTranslucent());
    }
    // These lines come from the search field itself. The view model's idea of the query is written
    // further down, so a test can notice when the two disagree.
    if (auto *content = qobject_cast<MainContainerViewController *>(delegate.floatingMainViewController.data())) {
        PasteViewController *shell = content->pasteViewController();
        lines << QStringLiteral("headerHeight=%1").arg(shell->headerHeight());
        lines << QStringLiteral("searchText=") + shell->searchField()->text();
        lines << QStringLiteral("searchFocused=%1").arg(shell->searchField()->hasFocus());
        lines << QStringLiteral("searchCursor=%1").arg(shell->searchField()->cursorPosition());
    }
    writeListsBarState(lines, QStringLiteral("panel"), delegate.floatingMainViewController.data());
    // The detached window has the same kind of content, so the prefix alone tells "panelTabs" from
    // "windowTabs". Without such a window the second set is missing.
    if (auto *detached = qobject_cast<MainWindowController *>(delegate.mainWindowController.data()))
        writeListsBarState(lines, QStringLiteral("window"), detached->contentViewController());
    PasteList *selected = delegate.windowViewModel->selectedList();
    // An empty value means that no list is selected, and a list without a name would look the
    // same.
    lines << QStringLiteral("selectedList=") + (selected ? selected->name() : QString());
    // Found by object name among the top-level widgets. With several such boxes open the last one
    // visited wins. An empty value stands for no box, or for one without informative text.
    QString importMessage;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window);
            box && box->isVisible() && box->objectName() == QLatin1String("import-failed"))
            importMessage = box->informativeText();
    lines << QStringLiteral("importMessage=") + importMessage;
    // The entries of all visible menus go into one list, with "-" for a separator, as in
    // "Open|-|Delete". An open submenu is a top-level widget too, so its entries are added to
    // those of its parent, in the order Qt lists the widgets.
    QStringList menuEntries;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(window); menu && menu->isVisible())
            for (const QAction *action : menu->actions())
                menuEntries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    lines << QStringLiteral("menuEntries=") + menuEntries.join(u'|');
    // The object name identifies the dialog. A modal dialog without a name cannot be told from no
    // modal dialog at all.
    QWidget *modal = QApplication::activeModalWidget();
    lines << QStringLiteral("modal=") + (modal ? modal->objectName() : QString());
    if (PasteItemViewController *list = floatPanelItemList(delegate)) {
        lines << QStringLiteral("cellStyle=%1").arg(int(list->cellStyle()));
        // The list may have no current cell, for example when it is empty, and then this is 0.
        lines << QStringLiteral("titleEditing=%1").arg(list->cell() && list->cell()->isEditingTitle());
        // The key is absent while the button is hidden, so a test does not click where a button
        // used to be.
        if (QWidget *button = list->layoutButton(); button && button->isVisible())
            lines << QStringLiteral("layoutButtonRect=") +
                         rectText(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
        QListView *view = list->collectionView();
        // The same scheme as in the list table window: up to eight rows from the top of the model,
        // mapped through the viewport. A row that is scrolled out has a rectangle outside the
        // visible area.
        for (int row = 0; row < std::min(8, list->itemModel()->rowCount()); ++row) {
            const QRect rect = view->visualRect(list->itemModel()->index(row));
            lines << QStringLiteral("rowRect%1=").arg(row) +
                         rectText(QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
        }
    }
    // The keyboard: the widget that has it (its name, else its class) and the menu open, if any.
    const auto nameOf = [](const QWidget *widget) {
        if (!widget)
            return QString();
        return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName();
    };
    lines << QStringLiteral("focusWidget=") + nameOf(QApplication::focusWidget());
    lines << QStringLiteral("popup=") + nameOf(QApplication::activePopupWidget());
    auto *preferences = qobject_cast<PreferencesWindowController *>(delegate.preferencesWindowController.data());
    lines << QStringLiteral("preferencesVisible=%1").arg(preferences && preferences->isVisible());
    // The chosen pane is written even when the window is hidden, but the frame below only while it
    // is on screen.
    lines << QStringLiteral("preferencesPane=") + (preferences ? preferences->selectedItemIdentifier() : QString());
    if (preferences && preferences->isVisible())
        lines << QStringLiteral("preferencesFrame=") + rectText(preferences->frameGeometry());
    // From here to isStandaloneWindow the values are the view model's, not read from widgets.
    lines << QStringLiteral("titleTextFieldFocused=%1").arg(delegate.windowViewModel->titleTextFieldFocused());
    lines << QStringLiteral("queryText=") + delegate.windowViewModel->queryText();
    lines << QStringLiteral("inSearchMode=%1").arg(delegate.windowViewModel->inSearchMode());
    lines << QStringLiteral("isStandaloneWindow=%1").arg(delegate.windowViewModel->isStandaloneWindow());
    auto *window = qobject_cast<MainWindowController *>(delegate.mainWindowController.data());
    lines << QStringLiteral("windowVisible=%1").arg(window && window->isVisible());
    if (window) {
        lines << QStringLiteral("windowFrame=") + rectText(window->frame());
        lines << QStringLiteral("windowId=%1").arg(window->winId());
    }
    writeDatabaseState(lines);
    writeEditorState(delegate, lines, path);
    // The quick preview, when one is open: its frame, the text it shows and the frames of its buttons.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // There is normally one preview. Were two visible, the same keys would be written twice,
        // so a reader has to decide which to take.
        auto *popover = qobject_cast<QuickPreviewPopover *>(top);
        if (!popover || !popover->isVisible())
            continue;
        QuickPreviewController *preview = popover->contentViewController();
        lines << QStringLiteral("previewGeometry=") + rectText(popover->geometry());
        QString shown;
        // The first view that exists supplies the text: the text view, then the web view, which is
        // a text view as well, then a file preview whose content is a plain text editor. Any other
        // kind of preview leaves the text empty.
        if (NonFirstResponderTextView *text = preview->textView() ? preview->textView() : preview->webView())
            shown = text->toPlainText();
        else if (auto *file = preview->quickLookView()
                                  ? qobject_cast<QPlainTextEdit *>(preview->quickLookView()->contentView())
                                  : nullptr)
            shown = file->toPlainText().left(1000);
        // White space is folded before the cut to 200 characters, so "a\n\n  b" counts as the
        // three characters "a b" and the entry stays on one line.
        lines << QStringLiteral("previewText=") + shown.simplified().left(200);
        // The buttons' object names serve as the keys. A hidden button keeps its key with an empty
        // value, so a test can tell hidden from shown without a missing line.
        for (QToolButton *button : {preview->shareButton(), preview->copyButton()}) {
            lines << button->objectName() + u'=' +
                         (button->isVisible() ? rectText(QRect(button->mapToGlobal(QPoint()), button->size()))
                                              : QString());
        }
    }
    lines << QStringLiteral("isDisplayingQuickPreview=%1").arg(delegate.windowViewModel->isDisplayingQuickPreview);
    // Comes last because the inspector's file is written on the way. A test that has seen the new
    // state file can then read the matching inspector text.
    HarnessControl::writeStateFile(path, lines);
}

// A chain of comparisons in which the first match acts. An unknown command, or one whose target
// does not exist at the moment, falls through to the end and does nothing, so a test learns the
// outcome only from the next state. The commands without arguments must match exactly, without a
// trailing space.
void run(AppDelegate &delegate, const QString &command, const QString &statePath)
{
    // Used by record alone, which needs exactly four words: "record someKey 9 1048576" stores key
    // code 9 with flags 1048576 under someKey. Repeated spaces do not produce empty words. A
    // number that cannot be parsed becomes 0.
    const QStringList words = command.split(u' ', Qt::SkipEmptyParts);
    if (words.size() == 4 && words.first() == u"record")
        sharedDefaults().setValue(words[1], Shortcut::make(words[2].toInt(), words[3].toULongLong()).dictionary());
    else if (command == QLatin1String("show-panel"))
        delegate.showFloatPanel(PasteFloatPanel::currentAppearPosition());
    else if (command == QLatin1String("show-window"))
        Q_EMIT delegate.windowViewModel->showWindow(WindowViewModel::WindowType::standaloneWindow());
    else if (command == QLatin1String("close-window") && delegate.mainWindowController)
        delegate.mainWindowController->close();
    else if (command == QLatin1String("hide-panel"))
        delegate.hideFloatPanel(false);
    else if (command == QLatin1String("open-database"))
        delegate.onOpenDatabase();
    else if (command == QLatin1String("edit-text"))
        Q_EMIT delegate.windowViewModel->showWindow(WindowViewModel::WindowType::editText(firstSelectedItem(delegate)));
    else if (command == QLatin1String("save-image") && floatingItemList(delegate))
        floatingItemList(delegate)->onSaveImage();
    else if (command == QLatin1String("edit-image") && floatingItemList(delegate))
        floatingItemList(delegate)->onEditImage();
    else if (command == QLatin1String("inspect") && floatingShell(delegate) && firstSelectedItem(delegate))
        inspector = floatingShell(delegate)->showItemInDebug(firstSelectedItem(delegate));
    else if (command.startsWith(QLatin1String("save-panel-accept ")) && floatingItemList(delegate)) {
        // As the user would name the file and press Save.
        if (auto *panel = qobject_cast<QFileDialog *>(floatingItemList(delegate)->saveImagePanel())) {
            // Takes everything behind the prefix instead of a word, so a path with spaces
            // survives: "save-panel-accept /tmp/my shot.png" names "/tmp/my shot.png".
            panel->selectFile(command.mid(int(qstrlen("save-panel-accept "))));
            // QFileDialog declares accept() protected, but it is still a slot that can be called
            // by name. On the same thread the call runs at once.
            QMetaObject::invokeMethod(panel, "accept");
        }
    } else if (command == QLatin1String("state"))
        writeState(delegate, statePath);
    else if (command.startsWith(QLatin1String("choose-layout ")) && floatPanelItemList(delegate))
        floatPanelItemList(delegate)->onChangeLayout(PasteListStyle(command.section(u' ', 1).toInt()));
    else if (command == QLatin1String("begin-title-editing") && floatPanelItemList(delegate))
        floatPanelItemList(delegate)->beginTitleEditing();
    else if (command.startsWith(QLatin1String("import-into ")) && floatPanelListsBar(delegate)) {
        // As Import Content in the tab's menu opens it.
        PasteListViewController *bar = floatPanelListsBar(delegate);
        // "import-into 2" takes the "2" behind the first space as the tab's number. Text that is
        // not a number becomes 0 and so means the first tab.
        bar->importContent(bar->pasteList(command.section(u' ', 1).toInt()));
    } else if (command.startsWith(QLatin1String("import-panel-accept ")) && floatPanelListsBar(delegate)) {
        // As the user would pick the file and press Open.
        // (selectFile leaves the name field alone while it has the keyboard, as it has in an open panel).
        QFileDialog *panel = floatPanelListsBar(delegate)->importPanel();
        // Depends on the object name that Qt's own file dialog gives its name field. A native
        // dialog has no such child, and then nothing is accepted.
        if (auto *name = panel ? panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr) {
            name->setText(command.mid(int(qstrlen("import-panel-accept "))));
            QMetaObject::invokeMethod(panel, "accept");
        }
    } else if (command == QLatin1String("close-import-message")) {
        // Goes by the object name alone, so it closes each such box, and does nothing when there
        // is none.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("import-failed"))
                window->close();
    } else if (command == QLatin1String("palette dark"))
        QApplication::setPalette(darkPalette());
    else if (command == QLatin1String("palette light"))
        QApplication::setPalette(QApplication::style()->standardPalette());
}

} // namespace

// The order is that of a real launch, with the control pipe added at the end. Returns 2 when the
// pipe cannot be listened to, otherwise the exit code of the event loop.
int main(int argc, char *argv[])
{
    // Stands before QApplication because Qt reads its environment variables, such as the choice of
    // platform plugin, while that object is built. Later changes would come too late.
    HarnessControl::prepareEnvironment();
    QApplication application(argc, argv);
    HarnessControl control(application);
    EnglishStringTable::install();
    const QString statePath = control.statePath();

    // The platform has to be in place before the delegate is constructed, and the two launch calls
    // follow in the order their names say: will, then did.
    AppDelegate::setUpPlatform();
    AppDelegate delegate;
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();

    // Listening starts after the launch has finished, so no command meets a half-built
    // application. The lambda holds the delegate and the path by reference, which works because
    // both live in main until exec() returns.
    if (!control.listen([&](const QString &line) { run(delegate, line, statePath); }))
        return 2;
    return application.exec();
}
