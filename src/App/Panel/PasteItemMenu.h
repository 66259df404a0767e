#pragma once
// The item context menu as rows (which commands a right click offers for the clicked item and the selection,
// with their titles and keys), the enabling and titling of the item commands of the panel windows, and the
// QMenu made from the rows. The rows and the validation are pure, so the menu's rules are testable without
// windows; the item list fills in what it knows and carries the chosen command out.
#include "App/Panel/WindowViewModel.h"

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

// Every command of the item menu and of the panel windows' item keys.
enum class ItemCommand
{
    none,
    pasteToFrontmostApp,
    pasteAsPlainText,
    pasteAsOriginal,
    pasteAsMarkdown,
    pasteWithoutBullet,
    pasteWithDashBullet,
    pasteWithStarBullet,
    pasteWithNumberedBullet,
    copy,
    copyAsPlainText,
    copyAsOriginal,
    copyAsMarkdown,
    copyWithoutBullet,
    copyWithDashBullet,
    copyWithStarBullet,
    copyWithNumberedBullet,
    paste, // the standard paste of the window (Ctrl+V)
    editImage,
    saveImage,
    openItemWithApp,
    showInFinder,
    editItemTitle,
    editText,
    editItem, // the window's edit key: the image editor for an image, else the text editor
    removeFromList,
    addToList, // the row's tag is the list's position among the normal lists
    deleteSelectedItems,
    inspectItem,
    previewItem,
    share, // the Share submenu, filled with the services for the selection
};

// The request a copy or paste command sends; none for the other commands.
std::optional<std::pair<CopyPasteAction::Action, PreferTextType>> copyPasteRequest(ItemCommand command);

struct MenuRow
{
    enum class Kind
    {
        action,
        submenu,
        separator,
    };
    Kind kind = Kind::action;
    ItemCommand command = ItemCommand::none;
    QString title;
    // The key shown beside the title (Return, Alt+Return, Backspace, Space, Ctrl+C, ...); empty for none.
    QKeySequence key;
    int tag = -1;
    bool checked = false;
    QList<MenuRow> submenu;

    static MenuRow separator() { return MenuRow{Kind::separator, ItemCommand::none, {}, {}, -1, false, {}}; }
};

// What the menu is built from, read when the user right-clicks.
struct MenuInput
{
    int selectedCount = 0;
    // The clicked item's kind, by the store's type tests.
    bool isURL = false;
    bool isImage = false;
    bool isText = false;
    // The clicked item's plain text; none when it has none.
    std::optional<QString> plainText;
    // The name of the application a paste goes to; none leaves the paste section out.
    std::optional<QString> pasteTargetName;
    int pasteTextOption = 0;
    QStringList normalListNames;
    // The position of the clicked item's list among the normal lists, for a single selection.
    int checkedList = -1;
    bool optionHeld = false;
    std::optional<QString> openWithTitle;
    std::optional<QString> openFileWithTitle;
    QString editTitleTitle;
};

// The rows of the context menu, top to bottom.
QList<MenuRow> contextMenuRows(const MenuInput &input);
// The Add To List submenu: None, then each normal list (tag = its position), checkedList carrying the check.
MenuRow addToListRow(const QStringList &listNames, int checkedList);

// What the item commands of a panel window know of the selection when their keys are pressed.
struct SelectionState
{
    int selectedCount = 0;
    // The selected items that are still in the store.
    int selectedItemCount = 0;
    bool isImage = false;
    std::optional<QString> openWithTitle;
    std::optional<QString> openFileWithTitle;
    QString editTitleTitle;
};

struct MenuValidation
{
    bool enabled = true;
    // A new title for the command, when it has one for this selection.
    std::optional<QString> title;
    friend bool operator==(const MenuValidation &, const MenuValidation &) = default;
};

// Enabling and titling of a panel window's item command: nothing without a selection, only copy with several
// items, and the open, edit and title commands named after the one selected item.
MenuValidation validateMenuItem(ItemCommand command, const SelectionState &selection);

// The titles the rows and the validation use.
QString itemsTitle(int count);

// A menu of the rows; choosing an entry calls perform with its command and tag. fillShareMenu fills the Share
// submenu when it is about to be shown.
QMenu *makeItemMenu(const QList<MenuRow> &rows, QWidget *parent,
                    const std::function<void(ItemCommand, int tag)> &perform,
                    const std::function<void(QMenu *)> &fillShareMenu = {});
