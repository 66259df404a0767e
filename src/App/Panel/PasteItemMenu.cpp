/*
 * Builds the context menu of the item list in two stages and interprets the commands it sends.
 * contextMenuRows decides from a MenuInput which rows appear and how they are titled, as plain
 * data without any widget; makeItemMenu then turns such rows into a QMenu whose actions call back
 * with a command and a tag. For a copy or paste command, copyPasteRequest tells which action and
 * which text form it stands for. validateMenuItem answers separately whether a command is
 * available for a selection. The functions keep no state between calls, so their results follow
 * from their arguments, the settings of the translation aside.
 */
#include "App/Panel/PasteItemMenu.h"

#include "App/Core/PasteItem+TextForms.h"

#include <QMenu>

namespace {

using Action = CopyPasteAction::Action;

const QKeySequence returnKey(Qt::Key_Return);
const QKeySequence optionReturnKey(Qt::AltModifier | Qt::Key_Return);
const QKeySequence backspaceKey(Qt::Key_Backspace);
const QKeySequence spaceKey(Qt::Key_Space);

// An empty key shows no shortcut. The tag is an index into the list names and is passed by
// addToListRow alone; other rows keep -1.
MenuRow row(ItemCommand command, const QString &title, const QKeySequence &key = {}, int tag = -1)
{
    MenuRow entry;
    entry.command = command;
    entry.title = title;
    entry.key = key;
    entry.tag = tag;
    return entry;
}

// The command keeps its default value, so a submenu that must be recognised later, like the one
// for sharing, has it set by the caller.
MenuRow submenu(const QString &title, QList<MenuRow> rows)
{
    MenuRow entry;
    entry.kind = MenuRow::Kind::submenu;
    entry.title = title;
    entry.submenu = std::move(rows);
    return entry;
}

// Only 1 stands for the original text; any other number gives plain text. textFormRows makes the
// same test for the command, and the two have to agree or the title would name another form than
// the one delivered.
QString textFormTitle(int pasteTextOption)
{
    if (pasteTextOption == 1) {
        //% "Original Text"
        return qtTrId("menu.original-text");
    }
    //% "Plain Text"
    return qtTrId("menu.plain-text");
}

// Bullet forms for the clicked item: only the removal when its lines are bulleted already.
QList<MenuRow> bulletRows(const MenuInput &input, bool paste)
{
    // Without a plain text, or without bulleted lines in it, the three forms that add bullets are
    // offered instead.
    if (input.plainText && hasBulletedLines(*input.plainText)) {
        //% "Plain Text without Bullet"
        return {row(paste ? ItemCommand::pasteWithoutBullet : ItemCommand::copyWithoutBullet,
                    qtTrId("menu.plain-text-without-bullet"))};
    }
    return {
        //% "Plain Text with Dash Bullet"
        row(paste ? ItemCommand::pasteWithDashBullet : ItemCommand::copyWithDashBullet,
            qtTrId("menu.plain-text-with-dash-bullet")),
        //% "Plain Text with Star Bullet"
        row(paste ? ItemCommand::pasteWithStarBullet : ItemCommand::copyWithStarBullet,
            qtTrId("menu.plain-text-with-star-bullet")),
        //% "Plain Text with Number Bullet"
        row(paste ? ItemCommand::pasteWithNumberedBullet : ItemCommand::copyWithNumberedBullet,
            qtTrId("menu.plain-text-with-number-bullet")),
    };
}

// Serves both Paste As and Copy As: paste picks the command of each pair, and only the paste form
// shows Alt+Return.
QList<MenuRow> textFormRows(const MenuInput &input, bool paste)
{
    QList<MenuRow> rows;
    const bool original = input.pasteTextOption == 1;
    if (paste)
        rows.append(row(original ? ItemCommand::pasteAsOriginal : ItemCommand::pasteAsPlainText,
                        textFormTitle(input.pasteTextOption), optionReturnKey));
    else
        rows.append(row(original ? ItemCommand::copyAsOriginal : ItemCommand::copyAsPlainText,
                        textFormTitle(input.pasteTextOption)));
    // What follows depends on the content of one item, so with three items selected the submenu
    // holds just the text form row.
    if (input.selectedCount != 1)
        return rows;
    if (input.isURL)
        rows.append(row(paste ? ItemCommand::pasteAsMarkdown : ItemCommand::copyAsMarkdown, u"Markdown"_qs));
    rows.append(MenuRow::separator());
    rows.append(bulletRows(input, paste));
    return rows;
}

} // namespace

// Gives nothing for a command that neither copies nor pastes, such as editText, so the caller has
// to handle those by other means. The two general paste commands give the same request, with the
// text form left to the user's settings.
std::optional<std::pair<CopyPasteAction::Action, PreferTextType>> copyPasteRequest(ItemCommand command)
{
    switch (command) {
    case ItemCommand::paste:
    case ItemCommand::pasteToFrontmostApp:
        return std::pair(Action::paste, PreferTextType::userDefaults);
    case ItemCommand::pasteAsPlainText:
        return std::pair(Action::paste, PreferTextType::plainText);
    case ItemCommand::pasteAsOriginal:
        return std::pair(Action::paste, PreferTextType::originText);
    case ItemCommand::pasteAsMarkdown:
        return std::pair(Action::paste, PreferTextType::markdownForURL);
    case ItemCommand::pasteWithoutBullet:
        return std::pair(Action::paste, PreferTextType::plainTextWithoutBullet);
    case ItemCommand::pasteWithDashBullet:
        return std::pair(Action::paste, PreferTextType::plainTextWithDashBullet);
    case ItemCommand::pasteWithStarBullet:
        return std::pair(Action::paste, PreferTextType::plainTextWithStarBullet);
    case ItemCommand::pasteWithNumberedBullet:
        return std::pair(Action::paste, PreferTextType::plainTextWithNumberedBullet);
    case ItemCommand::copy:
        return std::pair(Action::copy, PreferTextType::userDefaults);
    case ItemCommand::copyAsPlainText:
        return std::pair(Action::copy, PreferTextType::plainText);
    case ItemCommand::copyAsOriginal:
        return std::pair(Action::copy, PreferTextType::originText);
    case ItemCommand::copyAsMarkdown:
        return std::pair(Action::copy, PreferTextType::markdownForURL);
    case ItemCommand::copyWithoutBullet:
        return std::pair(Action::copy, PreferTextType::plainTextWithoutBullet);
    case ItemCommand::copyWithDashBullet:
        return std::pair(Action::copy, PreferTextType::plainTextWithDashBullet);
    case ItemCommand::copyWithStarBullet:
        return std::pair(Action::copy, PreferTextType::plainTextWithStarBullet);
    case ItemCommand::copyWithNumberedBullet:
        return std::pair(Action::copy, PreferTextType::plainTextWithNumberedBullet);
    // A copy or paste command added to the enum without a case here ends up in this branch and
    // gives no request, with no compiler warning because of the default.
    default:
        return std::nullopt;
    }
}

// The %d belongs to the translation id and is not filled in; the count replaces %1 in the
// translated text, so 3 gives "3 Items" in English.
QString itemsTitle(int count)
{
    //% "%1 Items"
    return qtTrId("menu.%d-items").arg(count);
}

MenuRow addToListRow(const QStringList &listNames, int checkedList)
{
    QList<MenuRow> rows;
    //% "None"
    rows.append(row(ItemCommand::removeFromList, qtTrId("common.none")));
    // With no lists the submenu holds only None, and a line under it would divide nothing.
    if (!listNames.isEmpty())
        rows.append(MenuRow::separator());
    for (int i = 0; i < listNames.size(); ++i) {
        // The index travels as the tag and comes back through perform, so the receiver has to look
        // it up in the same names in the same order. A checkedList of -1 equals no index and
        // leaves all the lists unchecked.
        MenuRow list = row(ItemCommand::addToList, listNames.at(i), {}, i);
        list.checked = i == checkedList;
        rows.append(list);
    }
    //% "Add To List"
    return submenu(qtTrId("menu.add-to-list"), rows);
}

// Titles and rows depend on the count separately: from two items on the titles carry the number,
// and exactly one item is needed for the rows that work on a single item. Three selected items
// give "Copy 3 Items" and "Delete 3 Items" but no Copy As, Edit Text, Preview or Share.
QList<MenuRow> contextMenuRows(const MenuInput &input)
{
    const int n = input.selectedCount;
    const bool single = n == 1;
    QList<MenuRow> rows;

    // Without a paste target both paste rows are missing and the menu begins with Copy.
    if (input.pasteTargetName) {
        //% "Paste to \"%1\""
        QString title = qtTrId("menu.paste-to-%@").arg(*input.pasteTargetName);
        if (n >= 2) {
            //% "Paste %1 to \"%2\""
            title = qtTrId("menu.paste-%@-to-%@").arg(itemsTitle(n), *input.pasteTargetName);
        }
        rows.append(row(ItemCommand::pasteToFrontmostApp, title, returnKey));
        //% "Paste As"
        rows.append(submenu(qtTrId("menu.paste-as"), textFormRows(input, true)));
    }

    const QKeySequence copyKey(Qt::ControlModifier | Qt::Key_C);
    //% "Copy"
    QString copyTitle = qtTrId("common.copy");
    if (n >= 2) {
        //% "Copy %1"
        copyTitle = qtTrId("menu.copy-%@").arg(itemsTitle(n));
    }
    rows.append(row(ItemCommand::copy, copyTitle, copyKey));
    // Paste As above appears for several items too, while Copy As needs exactly one.
    if (single) {
        //% "Copy As"
        rows.append(submenu(qtTrId("menu.copy-as"), textFormRows(input, false)));
    }
    rows.append(MenuRow::separator());

    if (input.isImage) {
        //% "Edit Image"
        rows.append(
            row(ItemCommand::editImage, qtTrId("menu.edit-image"), QKeySequence(Qt::ControlModifier | Qt::Key_E)));
        //% "Save Image"
        rows.append(row(ItemCommand::saveImage, qtTrId("menu.save-image")));
        rows.append(MenuRow::separator());
    }
    const QKeySequence openKey(Qt::ControlModifier | Qt::Key_O);
    // At most one of the two groups appears: when both titles are set, openWithTitle wins and Show
    // in Finder is left out.
    if (input.openWithTitle) {
        rows.append(row(ItemCommand::openItemWithApp, *input.openWithTitle, openKey));
        rows.append(MenuRow::separator());
    } else if (input.openFileWithTitle) {
        //% "Show in Finder"
        rows.append(row(ItemCommand::showInFinder, qtTrId("menu.show-in-finder")));
        rows.append(row(ItemCommand::openItemWithApp, *input.openFileWithTitle, openKey));
        rows.append(MenuRow::separator());
    }
    if (single)
        rows.append(
            row(ItemCommand::editItemTitle, input.editTitleTitle, QKeySequence(Qt::ControlModifier | Qt::Key_T)));
    // Ctrl+E is shown here and on Edit Image above; the rows differ in that this one needs a
    // single item of text or a link.
    if (single && (input.isText || input.isURL)) {
        //% "Edit Text"
        rows.append(
            row(ItemCommand::editText, qtTrId("menu.edit-text"), QKeySequence(Qt::ControlModifier | Qt::Key_E)));
    }
    // For several items no list is checked, as one mark could not speak for them all.
    rows.append(addToListRow(input.normalListNames, single ? input.checkedList : -1));
    rows.append(MenuRow::separator());

    //% "Delete"
    QString deleteTitle = qtTrId("common.delete");
    if (n >= 2) {
        //% "Delete %1"
        deleteTitle = qtTrId("menu.delete-%@").arg(itemsTitle(n));
    }
    rows.append(row(ItemCommand::deleteSelectedItems, deleteTitle, backspaceKey));
    if (single) {
        rows.append(MenuRow::separator());
        // The key state is taken from the input, so pressing or releasing the key while the menu
        // is open does not change this row.
        if (input.optionHeld) {
            //% "Inspect"
            rows.append(row(ItemCommand::inspectItem, qtTrId("common.inspect")));
        } else {
            //% "Preview"
            rows.append(row(ItemCommand::previewItem, qtTrId("preview"), spaceKey));
        }
        //% "Share"
        MenuRow share = submenu(qtTrId("common.share"), {});
        // The rows stay empty because the content comes from fillShareMenu; addRows knows the
        // submenu by this command.
        share.command = ItemCommand::share;
        rows.append(share);
    }
    return rows;
}

// Returns whether the command is available and, for some commands, the title that suits the
// selection. The tests run from the widest to the narrowest, so the switch deals only with a
// single selected item.
MenuValidation validateMenuItem(ItemCommand command, const SelectionState &selection)
{
    if (selection.selectedCount == 0)
        return {false, std::nullopt};
    // With three selected, or with a selection that counts no items, copy is available and every
    // other command is not.
    if (selection.selectedItemCount == 0 || selection.selectedCount > 1)
        return {command == ItemCommand::copy, std::nullopt};
    switch (command) {
    case ItemCommand::openItemWithApp:
        if (selection.openFileWithTitle)
            return {true, selection.openFileWithTitle};
        if (selection.openWithTitle)
            return {true, selection.openWithTitle};
        //% "Open"
        return {false, qtTrId("common.open")};
    // Any item that is not an image gets the title for editing text.
    case ItemCommand::editItem:
        return {true, selection.isImage ? qtTrId("menu.edit-image") : qtTrId("menu.edit-text")};
    case ItemCommand::editItemTitle:
        return {true, selection.editTitleTitle};
    default:
        return {true, std::nullopt};
    }
}

namespace {

// Adds the rows in order and calls itself for the rows of a submenu, so nesting can go to any
// depth. Both callbacks are handed down unchanged.
void addRows(QMenu *menu, const QList<MenuRow> &rows, const std::function<void(ItemCommand, int)> &perform,
             const std::function<void(QMenu *)> &fillShareMenu)
{
    for (const MenuRow &entry : rows) {
        switch (entry.kind) {
        case MenuRow::Kind::separator:
            menu->addSeparator();
            break;
        case MenuRow::Kind::submenu: {
            // Without a callback to fill it the share entry is left out, since it would open an
            // empty submenu. The break leaves the switch, and the loop goes on with the next row.
            if (entry.command == ItemCommand::share && !fillShareMenu)
                break;
            QMenu *sub = menu->addMenu(entry.title);
            // The command is stored on the action, here and for plain actions below, so code that
            // holds the menu can find an entry without going by its translated title.
            sub->menuAction()->setData(int(entry.command));
            if (entry.command == ItemCommand::share) {
                sub->setObjectName(QStringLiteral("shareMenu"));
                fillShareMenu(sub);
            } else {
                addRows(sub, entry.submenu, perform, fillShareMenu);
            }
            break;
        }
        case MenuRow::Kind::action: {
            QAction *action = menu->addAction(entry.title);
            action->setData(int(entry.command));
            // Shown only: the keys themselves belong to the item list and its window.
            action->setShortcut(entry.key);
            action->setShortcutContext(Qt::WidgetShortcut);
            // Desktops whose theme hides keys in context menus would leave the user without them.
            action->setShortcutVisibleInContextMenu(true);
            // Only a checked row is made checkable, so unchecked lists look like ordinary rows
            // with no empty box.
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            const ItemCommand command = entry.command;
            const int tag = entry.tag;
            // The callback, command and tag are captured by value because the rows may be gone by
            // the time the user chooses. With the menu as context the connection ends when the
            // menu is destroyed.
            QObject::connect(action, &QAction::triggered, menu, [perform, command, tag] { perform(command, tag); });
            break;
        }
        }
    }
}

} // namespace

// Only builds the menu; the caller shows it. perform is called without a test and so must be set,
// while fillShareMenu may be empty.
QMenu *makeItemMenu(const QList<MenuRow> &rows, QWidget *parent,
                    const std::function<void(ItemCommand, int tag)> &perform,
                    const std::function<void(QMenu *)> &fillShareMenu)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    // The menu deletes itself once closed, so the caller must not use the pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Neighbouring separators show as one and those at either end are hidden, so a row left out
    // never leaves a double line.
    menu->setSeparatorsCollapsible(true);
    addRows(menu, rows, perform, fillShareMenu);
    return menu;
}
