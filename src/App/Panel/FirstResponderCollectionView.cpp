/*
 * Turns key presses into callbacks, selection changes and scrolling for a list, and lets callbacks
 * take over its drags and drops. keyPress reduces a Qt event to flags, characters and a key code;
 * handleKeyPress then tries copy, plain keys and modified keys in that order, and what is left
 * goes to QListView through inheritedKeyPress. Selection changes arrive in selectionChanged, which
 * emits the signals only while the m_quietSelection counter is zero; withoutSelectionReports
 * raises that counter around its work.
 */
#include "App/Panel/FirstResponderCollectionView.h"

#include "App/Core/Settings.h"
#include "Platform/KeyTable.h"
#include "Platform/Logger.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

const Logger &collectionLog()
{
    static const Logger logger(QStringLiteral("NSCollectionView"));
    return logger;
}

// Compared with KeyPress::keyCode, so these must stay in the numbering of the key table's
// macKeyCode, not Qt's or X's.
constexpr int kDownArrowKeyCode = 125;
constexpr int kUpArrowKeyCode = 126;
constexpr int kPageUpKeyCode = 116;
constexpr int kPageDownKeyCode = 121;
constexpr int kHomeKeyCode = 115;
constexpr int kEndKeyCode = 119;

// The private-use characters the platform gives its function keys.
constexpr char16_t kUpArrowFunctionKey = 0xF700;
constexpr char16_t kDownArrowFunctionKey = 0xF701;
constexpr char16_t kLeftArrowFunctionKey = 0xF702;
constexpr char16_t kRightArrowFunctionKey = 0xF703;
constexpr char16_t kF1FunctionKey = 0xF704;
constexpr char16_t kInsertFunctionKey = 0xF727;
constexpr char16_t kDeleteFunctionKey = 0xF728;
constexpr char16_t kHomeFunctionKey = 0xF729;
constexpr char16_t kEndFunctionKey = 0xF72B;
constexpr char16_t kPageUpFunctionKey = 0xF72C;
constexpr char16_t kPageDownFunctionKey = 0xF72D;

const QStringList &vimKeys()
{
    // Matched as whole, case-sensitive strings: Shift+J gives "J", which is no vim key and starts
    // a search instead.
    static const QStringList keys = {u"j"_qs, u"k"_qs, u"h"_qs, u"l"_qs, u"/"_qs};
    return keys;
}

// Not alphanumeric, yet they start a search. The backslash and the vertical bar are not among them.
const QStringList &searchSymbols()
{
    static const QStringList symbols = {u"~"_qs, u"`"_qs, u"!"_qs, u"@"_qs, u"#"_qs, u"$"_qs, u"%"_qs, u"^"_qs,
                                        u"&"_qs, u"*"_qs, u"("_qs, u")"_qs, u"-"_qs, u"="_qs, u"_"_qs, u"+"_qs,
                                        u"["_qs, u"]"_qs, u"{"_qs, u"}"_qs, u";"_qs, u":"_qs, u"'"_qs, u"\""_qs,
                                        u","_qs, u"<"_qs, u"."_qs, u">"_qs, u"/"_qs, u"?"_qs};
    return symbols;
}

bool isAlphanumeric(const QString &text)
{
    // Goes by code points, so a letter outside the 16-bit range counts as one letter and not as
    // two surrogates. Marks pass too, which keeps a letter with a combining accent whole. Empty
    // text would answer true, but keyPress leaves the characters unset rather than empty.
    for (char32_t scalar : text.toUcs4()) {
        if (!QChar::isLetterOrNumber(scalar) && !QChar::isMark(scalar))
            return false;
    }
    return true;
}

// What the special keys give as characters, as the platform reports them.
std::optional<QString> specialKeyCharacters(int key)
{
    auto single = [](char16_t c) { return std::optional<QString>(QString(QChar(c))); };
    switch (key) {
    case Qt::Key_Return:
        return single(u'\r');
    case Qt::Key_Enter:
        return FirstResponderCollectionView::keypadAreaEnterChar;
    // Backspace gives the character that handleKeyPress takes for deletion. Forward Delete gives
    // 0xF728 below and so does not reach onDeleteAction.
    case Qt::Key_Backspace:
        return single(u'\x7f');
    case Qt::Key_Tab:
        return single(u'\t');
    case Qt::Key_Backtab:
        return single(u'\x19');
    case Qt::Key_Escape:
        return single(u'\x1b');
    case Qt::Key_Space:
        return single(u' ');
    case Qt::Key_Up:
        return single(kUpArrowFunctionKey);
    case Qt::Key_Down:
        return single(kDownArrowFunctionKey);
    case Qt::Key_Left:
        return single(kLeftArrowFunctionKey);
    case Qt::Key_Right:
        return single(kRightArrowFunctionKey);
    case Qt::Key_Insert:
        return single(kInsertFunctionKey);
    case Qt::Key_Delete:
        return single(kDeleteFunctionKey);
    case Qt::Key_Home:
        return single(kHomeFunctionKey);
    case Qt::Key_End:
        return single(kEndFunctionKey);
    case Qt::Key_PageUp:
        return single(kPageUpFunctionKey);
    case Qt::Key_PageDown:
        return single(kPageDownFunctionKey);
    default:
        break;
    }
    // Qt numbers its F keys in sequence, as the characters do: F5 is 0xF704 + 4 = 0xF708, and F35
    // ends at 0xF726, just below Insert.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return single(char16_t(kF1FunctionKey + (key - Qt::Key_F1)));
    return std::nullopt;
}

// The arrow, page, Home, End, insert, forward-delete and F keys carry the function-key flag; the arrows the
// numeric-pad flag as well.
quint64 functionKeyFlags(int key)
{
    // These flags are part of the key itself, so even an arrow pressed alone has non-zero flags
    // and is normally not a plain key in handleKeyPress.
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return ModifierFlags::function | ModifierFlags::numericPad;
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return ModifierFlags::function;
    default:
        return key >= Qt::Key_F1 && key <= Qt::Key_F35 ? ModifierFlags::function : 0;
    }
}

} // namespace

const QString FirstResponderCollectionView::keypadAreaEnterChar = QString(QChar(u'\x03'));

FirstResponderCollectionView::KeyPress FirstResponderCollectionView::keyPress(const QKeyEvent *event)
{
    KeyPress press;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Caps Lock never reaches the flags: it changes the letters typed, not the meaning of the key.
    press.modifierFlags = (KeyTable::modifierFlags(modifiers) | functionKeyFlags(event->key())) &
                          ModifierFlags::deviceIndependentFlagsMask;

    // Special keys come first, whatever modifiers are held: Return must still read as \r under Alt
    // for the Option-Return test in handleKeyPress.
    if (auto special = specialKeyCharacters(event->key())) {
        press.characters = special;
    } else if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!event->text().isEmpty())
            press.characters = event->text();
    } else {
        // With Ctrl, Alt or Super the event's text is a control character or nothing: take the key's symbol
        // instead, which already carries the Shift level.
        const int key = event->key();
        // Qt's letter codes are those of the capitals, so the letter is lowered unless Shift is
        // held. Ctrl+N thus gives "n", which handleKeyPress looks for, and Ctrl+Shift+N gives "N".
        if (key >= Qt::Key_A && key <= Qt::Key_Z) {
            const QChar letter(key);
            press.characters = QString(modifiers & Qt::ShiftModifier ? letter : letter.toLower());
        } else if (key >= 0x20 && key < Qt::Key_Escape && QChar::isPrint(char32_t(key))) {
            // Below Qt::Key_Escape a key's number is its Unicode code point, so it converts to
            // text directly; from there on the numbers are Qt's own and name no character.
            press.characters = QString::fromUcs4(reinterpret_cast<const char32_t *>(&key), 1);
        }
    }

    std::optional<KeyTableEntry> entry;
    // The physical key is looked up first. An event without a scan code, such as a synthesized
    // one, or one the table doesn't know falls back to the Qt key, where the keypad bit is passed
    // along. If both fail, keyCode stays -1 and matches none of the codes above.
    if (event->nativeScanCode() != 0)
        entry = KeyTable::entryForXKeycode(int(event->nativeScanCode()));
    if (!entry)
        entry = KeyTable::entryForQtKey(event->key(), modifiers & Qt::KeypadModifier);
    if (entry)
        press.keyCode = entry->macKeyCode;
    return press;
}

FirstResponderCollectionView::FirstResponderCollectionView(QWidget *parent) : QListView(parent)
{
    setAccessibleName(QStringLiteral("PasteItemCollectionView"));
}

void FirstResponderCollectionView::keyPressEvent(QKeyEvent *event)
{
    handleKeyPress(event, keyPress(event));
}

void FirstResponderCollectionView::handleKeyPress(QKeyEvent *event, const KeyPress &key)
{
    using Target = WindowViewModel::SelectionTarget;
    // Accepted up front, so a key that is swallowed or whose callback is unset doesn't travel on
    // to the parent widget. The inherited handling may still change this.
    event->accept();
    const quint64 flags = key.modifierFlags;
    const quint64 plainTextMode = quint64(sharedDefaults().integerForKey(SettingsKey::plainTextMode));
    // Shift counts as plain because it only picks the character: Shift+1 arrives as "!" and starts
    // a search. The stored plainTextMode value is compared as a modifier mask, so holding exactly
    // that modifier leaves Return, Space and the others working as they do alone.
    const bool plain = flags == 0 || flags == ModifierFlags::shift || flags == plainTextMode;
    const std::optional<QString> &chars = key.characters;
    auto call = [](const auto &callback, auto... args) {
        if (callback)
            callback(args...);
    };

    // Has to come before the fall-through at the end, where QListView would do its own copy.
    if (event->matches(QKeySequence::Copy)) {
        call(onCopyAction);
        return;
    }

    if (plain) {
        // Tested before the search, which would take these letters as well. With the setting off
        // they go on to the search as typed text.
        if (chars && vimKeys().contains(*chars) && sharedDefaults().boolForKey(SettingsKey::navigationByVimKey)) {
            if (*chars == u"j")
                call(onSelectItemAction, Target::next);
            else if (*chars == u"k")
                call(onSelectItemAction, Target::previous);
            else if (*chars == u"h")
                call(onSelectListAction, Target::previous);
            else if (*chars == u"l")
                call(onSelectListAction, Target::next);
            else
                call(onEnterSearchAction, std::optional<QString>(QString()));
            return;
        }
        // Needs no selection, so it stands before the selection test. Space is in neither set and
        // is left for onSpaceAction.
        if (chars && (isAlphanumeric(*chars) || searchSymbols().contains(*chars))) {
            call(onEnterSearchAction, chars);
            return;
        }
        // From here on the plain keys act on selected rows; with none selected, Return, Space and
        // Backspace do nothing.
        if (!hasSelection())
            return;
        if (!chars)
            return inheritedKeyPress(event);
        if (*chars == u"\x7f")
            call(onDeleteAction);
        else if (*chars == u" ")
            call(onSpaceAction);
        else if (*chars == u"\r" || *chars == keypadAreaEnterChar)
            call(onReturnAction);
        else
            inheritedKeyPress(event);
        return;
    }

    const bool controlVertical = flags == ModifierFlags::control && chars && (*chars == u"p" || *chars == u"n");
    if (key.keyCode == kDownArrowKeyCode || key.keyCode == kUpArrowKeyCode || controlVertical) {
        // With nothing selected there is no row to move from, so a vertical move picks row 0 and
        // reports it; an empty list stays as it is. With a selection the key runs on to the
        // inherited handling below.
        if (!hasSelection()) {
            if (model() && model()->rowCount(rootIndex()) > 0)
                selectItemManually(0, ScrollPosition::none, true);
            return;
        }
    }
    const bool isReturn = chars && (*chars == u"\r" || *chars == keypadAreaEnterChar);
    // Option must be the only flag here, whereas the keypad's Enter below acts under any flags.
    // Neither asks for a selection, unlike Return in the plain branch, so onReturnAction can run
    // with no row selected.
    if (flags == ModifierFlags::option && isReturn) {
        call(onReturnAction);
        return;
    }
    if (chars && *chars == keypadAreaEnterChar) {
        call(onReturnAction);
        return;
    }
    // These keys only scroll. Returning here keeps QListView from moving the current row, and the
    // selection with it.
    switch (key.keyCode) {
    case kPageDownKeyCode:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case kPageUpKeyCode:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case kHomeKeyCode:
        scrollToTop();
        return;
    case kEndKeyCode:
        scrollToBottom();
        return;
    default:
        break;
    }
    if (controlVertical) {
        // The platform's own handling moves the selection for Control-P and Control-N as for the arrows.
        QKeyEvent arrow(QEvent::KeyPress, *chars == u"p" ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        // The list answers the temporary arrow event, so the original stays accepted whatever the
        // list makes of it.
        return inheritedKeyPress(&arrow);
    }
    inheritedKeyPress(event);
}

void FirstResponderCollectionView::inheritedKeyPress(QKeyEvent *event)
{
    QListView::keyPressEvent(event);
}

bool FirstResponderCollectionView::hasSelection() const
{
    return selectionModel() && selectionModel()->hasSelection();
}

void FirstResponderCollectionView::selectItemManually(int row, ScrollPosition scrollPosition, bool notifyDelegate)
{
    if (!model() || !selectionModel() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // Done quietly so that a caller asking for notification gets one signal, not two. Select
    // without Clear leaves the rows already selected as they are.
    withoutSelectionReports([&] { selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select); });
    if (scrollPosition == ScrollPosition::centeredVertically)
        scrollTo(index, QAbstractItemView::PositionAtCenter);
    highlightItems({row});
    // Sent by hand because the change above was silent; it therefore also comes, with count 1,
    // when the row was selected before.
    if (notifyDelegate)
        Q_EMIT didSelectItems(1);
    collectionLog().debug(u"selectItemManually at indexPath %1-%2", 0, row);
}

void FirstResponderCollectionView::highlightItems(const QList<int> &rows)
{
    if (!model())
        return;
    for (int row : rows) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        // A row for which the model has no valid index is passed over, so the list of rows may be
        // out of date.
        if (!index.isValid())
            continue;
        update(index);
    }
}

void FirstResponderCollectionView::selectQuietly(const QItemSelection &selection,
                                                 QItemSelectionModel::SelectionFlags flags)
{
    if (!selectionModel())
        return;
    withoutSelectionReports([&] { selectionModel()->select(selection, flags); });
}

void FirstResponderCollectionView::withoutSelectionReports(const std::function<void()> &work)
{
    // A counter rather than a flag, so calls can nest: an inner call goes from 1 to 2 and back to
    // 1, and reports stay off until the outermost ends. Changes made after work returns are
    // reported again.
    ++m_quietSelection;
    work();
    --m_quietSelection;
}

QList<int> FirstResponderCollectionView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    rows.reserve(indexes.size());
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    // The selection model lists indexes by selection range, not by position: choosing row 5 and
    // then row 2 needs the sort to give 2, 5.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FirstResponderCollectionView::scrollToTop()
{
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

void FirstResponderCollectionView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void FirstResponderCollectionView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Runs even in quiet mode, since the base class repaints the changed items.
    QListView::selectionChanged(selected, deselected);
    if (m_quietSelection > 0)
        return;
    // Both arguments hold only the differences. Moving the selection from row 2 to row 3 emits
    // didSelectItems(1) first and didDeselectItems(1) after it.
    if (!selected.isEmpty())
        Q_EMIT didSelectItems(int(selected.indexes().size()));
    if (!deselected.isEmpty())
        Q_EMIT didDeselectItems(int(deselected.indexes().size()));
}

void FirstResponderCollectionView::startDrag(Qt::DropActions supportedActions)
{
    if (onStartDrag)
        onStartDrag(supportedActions);
    else
        QListView::startDrag(supportedActions);
}

void FirstResponderCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!onValidateDrop)
        return QListView::dragEnterEvent(event);
    if (onValidateDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FirstResponderCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    // With a callback set, QListView's handler is bypassed, and with it the drop indicator and
    // auto-scrolling it would start.
    if (!onValidateDrop)
        return QListView::dragMoveEvent(event);
    // The drop position plays no part, so the whole view answers alike.
    if (onValidateDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FirstResponderCollectionView::dropEvent(QDropEvent *event)
{
    if (!onAcceptDrop)
        return QListView::dropEvent(event);
    // Unlike the enter and move handlers, this one neither accepts nor ignores the event; that is
    // left to the callback.
    onAcceptDrop(event);
}
