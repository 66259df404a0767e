// The item context menu's rows for each kind of item and selection, and the enabling and titles of the panel
// windows' item commands.
#include "App/Panel/PasteItemMenu.h"

#include "support/EnglishStrings.h"

#include <QCoreApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// The rows speak the English texts.
template <typename Base> class WithEnglishTexts : public Base
{
protected:
    // Base::SetUp is not called, so Base has to be a class whose SetUp does nothing, like the two
    // gtest classes used here. A fixture with a set-up of its own would be skipped.
    void SetUp() override { QCoreApplication::installTranslator(&m_strings); }
    // The translator is installed for the whole application, so it has to go before the next test,
    // which may expect the bare keys.
    void TearDown() override { QCoreApplication::removeTranslator(&m_strings); }

private:
    EnglishStrings m_strings;
};

using PasteItemMenuTest = WithEnglishTexts<::testing::Test>;

// The menu as text: one line per row, submenus indented, "-" for a separator, "[x]" for a checked row, the
// shown key after a tab.
void describe(const QList<MenuRow> &rows, const QString &indent, QStringList &lines)
{
    // Walks the rows depth first: a row's own line comes first, then its submenu, so the lines
    // read in the order of the opened menu.
    for (const MenuRow &row : rows) {
        if (row.kind == MenuRow::Kind::separator) {
            // A separator is finished here; its title, key and submenu are not looked at.
            lines.append(indent + u"-"_qs);
            continue;
        }
        // The indent comes before the check mark, so a checked list inside a submenu reads "  [x]
        // A".
        QString line = indent + (row.checked ? u"[x] "_qs : QString()) + row.title;
        if (!row.key.isEmpty())
            line += u"\t"_qs + row.key.toString();
        lines.append(line);
        // Each level adds two spaces. That is how "  Plain Text" in a submenu differs from a row
        // of the same title at the top.
        describe(row.submenu, indent + u"  "_qs, lines);
    }
}

QStringList describe(const QList<MenuRow> &rows)
{
    QStringList lines;
    describe(rows, QString(), lines);
    return lines;
}

// The starting point for the row tests: one selected text item with a paste target and two lists.
// Each case changes only what it is about.
MenuInput textItem()
{
    MenuInput input;
    input.selectedCount = 1;
    input.isText = true;
    // Lines without bullets, so the menu offers to add them and not to take them away.
    input.plainText = u"a\nb\nc"_qs;
    input.pasteTargetName = u"Receiver"_qs;
    input.normalListNames = {u"A"_qs, u"B"_qs};
    // An index into normalListNames, so list A is the checked one.
    input.checkedList = 0;
    input.editTitleTitle = u"Add Title"_qs;
    return input;
}

// Compares the complete menu, so a row that is added, moved or given another key fails here. The
// cases further down look only at single rows.
TEST_F(PasteItemMenuTest, ASingleTextItemOffersEveryCommandInOrder)
{
    // The same plain-text row appears in both submenus, but has a key only under Paste As.
    const QStringList expected =
        QStringList{u"Paste to \"Receiver\"\tReturn"_qs, u"Paste As"_qs, u"  Plain Text\tAlt+Return"_qs, u"  -"_qs} +
        QStringList{u"  Plain Text with Dash Bullet"_qs, u"  Plain Text with Star Bullet"_qs,
                    u"  Plain Text with Number Bullet"_qs} +
        QStringList{u"Copy\tCtrl+C"_qs, u"Copy As"_qs, u"  Plain Text"_qs, u"  -"_qs} +
        QStringList{u"  Plain Text with Dash Bullet"_qs, u"  Plain Text with Star Bullet"_qs,
                    u"  Plain Text with Number Bullet"_qs} +
        QStringList{u"-"_qs,
                    u"Add Title\tCtrl+T"_qs,
                    u"Edit Text\tCtrl+E"_qs,
                    u"Add To List"_qs,
                    u"  None"_qs,
                    u"  -"_qs,
                    u"  [x] A"_qs,
                    u"  B"_qs,
                    u"-"_qs,
                    u"Delete\tBackspace"_qs,
                    u"-"_qs,
                    u"Preview\tSpace"_qs,
                    u"Share"_qs};
    EXPECT_EQ(describe(contextMenuRows(textItem())), expected);
}

// How one kind of item or selection changes the menu of the text item: rows that must be there and rows that
// must not.
struct RowsCase
{
    const char *name;
    // Applied to a fresh textItem(), so the cases do not affect each other.
    std::function<void(MenuInput &)> change;
    QStringList present;
    QStringList absent;
};

// gtest finds this function by the type of its argument and uses it in failure messages. Without
// it the struct would be printed as raw bytes.
void PrintTo(const RowsCase &c, std::ostream *out)
{
    *out << c.name;
}

// The parameterised gtest class is the base of the template, so GetParam and the English texts are
// both at hand.
class PasteItemMenuRowsTest : public WithEnglishTexts<::testing::TestWithParam<RowsCase>>
{
};

TEST_P(PasteItemMenuRowsTest, ShowsTheRowsOfTheItemAndSelection)
{
    MenuInput input = textItem();
    GetParam().change(input);
    // Rows are compared as whole lines with indent and key. "  Plain Text" therefore does not
    // match "  Plain Text with Dash Bullet", nor the row with Alt+Return.
    const QStringList lines = describe(contextMenuRows(input));
    for (const QString &row : GetParam().present)
        EXPECT_TRUE(lines.contains(row)) << row.toStdString() << " missing from\n" << lines.join(u'\n').toStdString();
    for (const QString &row : GetParam().absent)
        EXPECT_FALSE(lines.contains(row)) << row.toStdString() << " unexpected in\n" << lines.join(u'\n').toStdString();
}

// A row named here has to be spelled with its indent and its key after a tab. A misspelled absent
// row would pass without testing anything.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PasteItemMenuRowsTest,
    ::testing::Values(
        RowsCase{"OptionHeld", [](MenuInput &in) { in.optionHeld = true; }, {u"Inspect"_qs}, {u"Preview\tSpace"_qs}},
        RowsCase{"Link",
                 [](MenuInput &in) {
                     // A link is no text item here but can still be edited as text; it also gains
                     // the Markdown form.
                     in.isText = false;
                     in.isURL = true;
                     in.openWithTitle = u"Open with Web"_qs;
                 },
                 {u"  Markdown"_qs, u"Open with Web\tCtrl+O"_qs, u"Edit Text\tCtrl+E"_qs},
                 {u"Show in Finder"_qs}},
        RowsCase{"Image",
                 [](MenuInput &in) {
                     in.isText = false;
                     in.isImage = true;
                     // Even without plain text the bullet rows stay in the menu, as the present
                     // rows show.
                     in.plainText.reset();
                 },
                 {u"Edit Image\tCtrl+E"_qs, u"Save Image"_qs, u"  Plain Text with Number Bullet"_qs},
                 {u"Edit Text\tCtrl+E"_qs, u"  Markdown"_qs}},
        RowsCase{"File",
                 [](MenuInput &in) {
                     // A title for opening the file is all that marks the item as a file; it also
                     // brings in Show in Finder.
                     in.isText = false;
                     in.openFileWithTitle = u"Open File with Viewer"_qs;
                 },
                 {u"Show in Finder"_qs, u"Open File with Viewer\tCtrl+O"_qs},
                 {u"Edit Text\tCtrl+E"_qs}},
        RowsCase{"LinkTitleWinsOverFile",
                 [](MenuInput &in) {
                     // With both titles set the link decides, and the file's rows disappear, Show
                     // in Finder included.
                     in.openWithTitle = u"Open with Web"_qs;
                     in.openFileWithTitle = u"Open File with Viewer"_qs;
                 },
                 {u"Open with Web\tCtrl+O"_qs},
                 {u"Show in Finder"_qs, u"Open File with Viewer\tCtrl+O"_qs}},
        RowsCase{"BulletedText",
                 [](MenuInput &in) { in.plainText = u"- a\n- b"_qs; },
                 {u"  Plain Text without Bullet"_qs},
                 {u"  Plain Text with Dash Bullet"_qs, u"  Plain Text with Number Bullet"_qs}},
        RowsCase{"OriginalTextOption",
                 [](MenuInput &in) { in.pasteTextOption = 1; },
                 {u"  Original Text\tAlt+Return"_qs, u"  Original Text"_qs},
                 {u"  Plain Text"_qs, u"  Plain Text\tAlt+Return"_qs}},
        RowsCase{"ThreeSelected",
                 [](MenuInput &in) { in.selectedCount = 3; },
                 {u"Paste 3 Items to \"Receiver\"\tReturn"_qs, u"  Plain Text\tAlt+Return"_qs,
                  u"Copy 3 Items\tCtrl+C"_qs, u"Delete 3 Items\tBackspace"_qs, u"  A"_qs, u"  B"_qs},
                 {u"Copy As"_qs, u"Add Title\tCtrl+T"_qs, u"Edit Text\tCtrl+E"_qs, u"Preview\tSpace"_qs, u"Inspect"_qs,
                  u"Share"_qs, u"  [x] A"_qs, u"  Plain Text with Dash Bullet"_qs}},
        RowsCase{"ThreeSelectedKeepTheClickedItemsRows",
                 [](MenuInput &in) {
                     // A selection of several still keeps the rows that depend on the kind of the
                     // clicked item, such as Edit Image. Edit Text, in the case above, goes away
                     // instead.
                     in.selectedCount = 3;
                     in.isImage = true;
                     in.openFileWithTitle = u"Open File with Viewer"_qs;
                 },
                 {u"Edit Image\tCtrl+E"_qs, u"Save Image"_qs, u"Show in Finder"_qs},
                 {}}),
    [](const ::testing::TestParamInfo<RowsCase> &info) { return std::string(info.param.name); });

// The paste rows depend on the target: without its name both the paste row and the Paste As
// submenu are left out, and Copy moves to the top.
TEST_F(PasteItemMenuTest, WithoutAPasteTargetTheMenuStartsWithCopy)
{
    MenuInput input = textItem();
    input.pasteTargetName.reset();
    const QStringList lines = describe(contextMenuRows(input));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), u"Copy\tCtrl+C"_qs);
    EXPECT_FALSE(lines.contains(u"Paste As"_qs));
}

// The index -1 means that no list is checked. With no lists the separator after None is left out
// as well.
TEST_F(PasteItemMenuTest, AddToListWithoutListsHasOnlyNone)
{
    EXPECT_EQ(describe({addToListRow({}, -1)}), (QStringList{u"Add To List"_qs, u"  None"_qs}));
}

// Each command maps to an action and a text form. The plain commands leave the form to the user's
// setting, while those from the submenus name one of their own.
TEST_F(PasteItemMenuTest, CommandsSendTheirTextForm)
{
    using Action = CopyPasteAction::Action;
    const QList<std::tuple<ItemCommand, Action, PreferTextType>> cases = {
        {ItemCommand::paste, Action::paste, PreferTextType::userDefaults},
        {ItemCommand::pasteToFrontmostApp, Action::paste, PreferTextType::userDefaults},
        {ItemCommand::pasteAsOriginal, Action::paste, PreferTextType::originText},
        {ItemCommand::pasteWithNumberedBullet, Action::paste, PreferTextType::plainTextWithNumberedBullet},
        {ItemCommand::pasteAsMarkdown, Action::paste, PreferTextType::markdownForURL},
        {ItemCommand::copy, Action::copy, PreferTextType::userDefaults},
        {ItemCommand::copyAsPlainText, Action::copy, PreferTextType::plainText},
        {ItemCommand::copyWithoutBullet, Action::copy, PreferTextType::plainTextWithoutBullet},
        {ItemCommand::copyWithStarBullet, Action::copy, PreferTextType::plainTextWithStarBullet},
    };
    for (const auto &[command, action, form] : cases) {
        const auto request = copyPasteRequest(command);
        // Stops here if there is no request, because the next lines read its value.
        ASSERT_TRUE(request) << int(command);
        EXPECT_EQ(request->first, action) << int(command);
        EXPECT_EQ(request->second, form) << int(command);
    }
    // A command that neither copies nor pastes has no request, which callers must check before
    // using the result.
    EXPECT_FALSE(copyPasteRequest(ItemCommand::openItemWithApp));
}

struct ValidationCase
{
    const char *name;
    SelectionState selection;
    ItemCommand command;
    // The enabled state and the title to show. An empty title means that validation supplies none.
    MenuValidation expected;
};

void PrintTo(const ValidationCase &c, std::ostream *out)
{
    *out << c.name;
}

class ValidateMenuItemTest : public WithEnglishTexts<::testing::TestWithParam<ValidationCase>>
{
};

// Validation depends only on the command and the selection state handed in, so no window or store
// is needed.
TEST_P(ValidateMenuItemTest, EnablesAndTitlesTheCommand)
{
    EXPECT_EQ(validateMenuItem(GetParam().command, GetParam().selection), GetParam().expected);
}

// One selected row that still has its item. By default it is a text item that nothing can open, so
// Open is disabled but still gets its plain title.
SelectionState one(bool image = false, std::optional<QString> openWith = {}, std::optional<QString> openFile = {})
{
    return SelectionState{1, 1, image, std::move(openWith), std::move(openFile), u"Edit Title"_qs};
}

// Rows selected, of which `items` still have their item in the store.
SelectionState rows(int count, int items)
{
    // The two counts are separate because an item can be gone while its row is still selected:
    // rows(1, 0) is such a row, and Edit is then disabled. The other fields keep their defaults.
    SelectionState state;
    state.selectedCount = count;
    state.selectedItemCount = items;
    return state;
}

// With two items Copy stays enabled while Paste and Open do not. If a link and a file title are
// both set, the file's title wins, the reverse of what the context menu rows do, so the two orders
// have to be kept apart when either is changed.
INSTANTIATE_TEST_SUITE_P(
    Selections, ValidateMenuItemTest,
    ::testing::Values(ValidationCase{"NoSelectionCopy", {}, ItemCommand::copy, {false, {}}},
                      ValidationCase{"NoSelectionPaste", {}, ItemCommand::paste, {false, {}}},
                      ValidationCase{"TwoItemsCopy", rows(2, 2), ItemCommand::copy, {true, {}}},
                      ValidationCase{"TwoItemsPaste", rows(2, 2), ItemCommand::paste, {false, {}}},
                      ValidationCase{"TwoItemsOpen", rows(2, 2), ItemCommand::openItemWithApp, {false, {}}},
                      ValidationCase{"SelectedRowWithoutItem", rows(1, 0), ItemCommand::editItem, {false, {}}},
                      ValidationCase{"TextPaste", one(), ItemCommand::paste, {true, {}}},
                      ValidationCase{"TextEdit", one(), ItemCommand::editItem, {true, u"Edit Text"_qs}},
                      ValidationCase{"TextTitle", one(), ItemCommand::editItemTitle, {true, u"Edit Title"_qs}},
                      ValidationCase{"TextOpen", one(), ItemCommand::openItemWithApp, {false, u"Open"_qs}},
                      ValidationCase{"ImageEdit", one(true), ItemCommand::editItem, {true, u"Edit Image"_qs}},
                      ValidationCase{"LinkOpen",
                                     one(false, u"Open with Web"_qs),
                                     ItemCommand::openItemWithApp,
                                     {true, u"Open with Web"_qs}},
                      ValidationCase{"FileOpenWinsOverLink",
                                     one(false, u"Open with Web"_qs, u"Open File with Viewer"_qs),
                                     ItemCommand::openItemWithApp,
                                     {true, u"Open File with Viewer"_qs}}),
    [](const ::testing::TestParamInfo<ValidationCase> &info) { return std::string(info.param.name); });

// Triggers the actions of a real QMenu without showing it and records what reaches the callback.
// The tag tells the callback which list was chosen.
TEST_F(PasteItemMenuTest, TheMenuCarriesOutTheChosenRowWithItsTag)
{
    QList<std::pair<ItemCommand, int>> performed;
    const QList<MenuRow> rows = {addToListRow({u"A"_qs, u"B"_qs}, 1)};
    // The menu has no parent, so the unique_ptr owns it. The callback refers to performed, which
    // is declared earlier and so outlives the menu.
    std::unique_ptr<QMenu> menu(makeItemMenu(rows, nullptr, [&](ItemCommand command, int tag) {
        performed.append({command, tag});
    }));
    QMenu *lists = menu->actions().first()->menu();
    ASSERT_TRUE(lists);
    const QList<QAction *> actions = lists->actions();
    // None, a separator, A and B. Index 3 is therefore B, which is checked because addToListRow
    // was given 1.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions.at(3)->isChecked());
    // The row of the list that is already checked is still carried out and passed on.
    actions.at(3)->trigger();
    actions.at(0)->trigger();
    // B sends its list index 1 with addToList. None is a command of its own, removeFromList, and
    // sends -1, as there is no list to name.
    EXPECT_EQ(performed,
              (QList<std::pair<ItemCommand, int>>{{ItemCommand::addToList, 1}, {ItemCommand::removeFromList, -1}}));
}

} // namespace
