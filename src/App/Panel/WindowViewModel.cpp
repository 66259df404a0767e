/*
 * Holds the panel's shared state and sends its commands as signals. State changes go through
 * setters that share one helper, which stores the value and then announces it if it differs. The
 * WindowType factories build the requests that showWindow carries, each filling in only the
 * payload its kind needs. The reset methods change no state themselves: they emit commands and
 * leave the work to whoever is connected.
 */
#include "App/Panel/WindowViewModel.h"

#include "App/Core/Settings.h"
#include "Platform/Dispatch.h"
#include "TavrelinKit/ObjectID.h"
#include "TavrelinKit/PasteList.h"

#include <QWidget>

using WindowType = WindowViewModel::WindowType;

WindowType WindowType::close(QWidget *window)
{
    WindowType request;
    request.kind = Kind::close;
    // Kept in a QPointer, which turns null if the widget is destroyed before a receiver reads the
    // request.
    request.window = window;
    return request;
}

WindowType WindowType::preferences(PreferenceTab tab)
{
    WindowType request;
    request.kind = Kind::preferences;
    request.preferenceTab = tab;
    return request;
}

WindowType WindowType::editSmartList(PasteList *list)
{
    WindowType request;
    request.kind = Kind::editSmartList;
    request.list = list;
    return request;
}

WindowType WindowType::editText(PasteItem *item)
{
    WindowType request;
    request.kind = Kind::editText;
    request.item = item;
    return request;
}

// This is also the default kind, so a WindowType made without setting one is a request for the
// float panel.
WindowType WindowType::floatPanel()
{
    WindowType request;
    request.kind = Kind::floatPanel;
    return request;
}

WindowType WindowType::welcome()
{
    WindowType request;
    request.kind = Kind::welcome;
    return request;
}

WindowType WindowType::standaloneWindow()
{
    WindowType request;
    request.kind = Kind::standaloneWindow;
    return request;
}

// The settings go straight into the fields, so no change signal is sent for the starting values.
WindowViewModel::WindowViewModel(QObject *parent)
    : QObject(parent), m_hideStatusBar(sharedDefaults().boolForKey(SettingsKey::hideStatusBar)),
      m_enableNewPinFeature(sharedDefaults().boolForKey(SettingsKey::enableNewPinWindowFeature))
{
    // hideStatusBar is read once; only the pin feature follows the setting while the program runs.
    sharedDefaults().observe(SettingsKey::enableNewPinWindowFeature, this, [this](const UserDefaults::Change &) {
        // The setter asserts the main thread, so the change hops there first. The setting is read
        // inside the queued block, not taken from the change, so after several quick changes the
        // last block sets the latest value.
        MainQueue::async(this, [this] {
            setEnableNewPinFeature(sharedDefaults().boolForKey(SettingsKey::enableNewPinWindowFeature));
        });
    });
}

WindowViewModel::~WindowViewModel() = default;

namespace {
// Common body of the setters. An equal value returns early without a signal, so two parties that
// set each other's value don't loop. The field is written before the signal goes out, so a slot
// that calls the getter already sees the new value.
template <typename T, typename Signal> void assign(WindowViewModel *model, T &field, const T &value, Signal signal)
{
    Q_ASSERT(MainQueue::isCurrent());
    if (field == value)
        return;
    field = value;
    Q_EMIT(model->*signal)(value);
}
} // namespace

void WindowViewModel::setCoreDataIsReady(bool value)
{
    assign(this, m_coreDataIsReady, value, &WindowViewModel::coreDataIsReadyChanged);
}
void WindowViewModel::setMonitorPasteboard(bool value)
{
    assign(this, m_monitorPasteboard, value, &WindowViewModel::monitorPasteboardChanged);
}
void WindowViewModel::setIsStandaloneWindow(bool value)
{
    assign(this, m_isStandaloneWindow, value, &WindowViewModel::isStandaloneWindowChanged);
}
void WindowViewModel::setHideStatusBar(bool value)
{
    assign(this, m_hideStatusBar, value, &WindowViewModel::hideStatusBarChanged);
}
void WindowViewModel::setIsPinned(bool value)
{
    assign(this, m_isPinned, value, &WindowViewModel::isPinnedChanged);
}
void WindowViewModel::setEnableNewPinFeature(bool value)
{
    assign(this, m_enableNewPinFeature, value, &WindowViewModel::enableNewPinFeatureChanged);
}
void WindowViewModel::setSelectedList(PasteList *list)
{
    // Compares pointers: setting the same list again sends nothing, even if its contents have
    // changed.
    assign(this, m_selectedList, list, &WindowViewModel::selectedListChanged);
}
void WindowViewModel::setHasSelectedItems(bool value)
{
    assign(this, m_hasSelectedItems, value, &WindowViewModel::hasSelectedItemsChanged);
}
void WindowViewModel::setQueryText(const QString &text)
{
    assign(this, m_queryText, text, &WindowViewModel::queryTextChanged);
}
void WindowViewModel::setSearchTextFieldFocused(bool value)
{
    assign(this, m_searchTextFieldFocused, value, &WindowViewModel::searchTextFieldFocusedChanged);
}
void WindowViewModel::setInSearchMode(bool value)
{
    assign(this, m_inSearchMode, value, &WindowViewModel::inSearchModeChanged);
}
void WindowViewModel::setTitleTextFieldFocused(bool value)
{
    assign(this, m_titleTextFieldFocused, value, &WindowViewModel::titleTextFieldFocusedChanged);
}
void WindowViewModel::setQuickInsertMode(QuickInsertMode mode)
{
    assign(this, m_quickInsertMode, mode, &WindowViewModel::quickInsertModeChanged);
}

// Search is left first, whichever branch follows. With the All list already selected, resetState
// is sent because selecting it again would be no change; with another list or none, the first list
// is selected instead.
void WindowViewModel::resetToDefaultState()
{
    if (m_inSearchMode)
        Q_EMIT quitSearchMode();
    if (m_selectedList && m_selectedList->getPasteListType() == PasteListType::all) {
        Q_EMIT resetState();
        return;
    }
    Q_EMIT selectList(SelectionTarget::first);
}

// Unlike resetToDefaultState, this sends the same scroll and selection commands whatever list is
// showing. Emptying the item selection comes last, after the list has been chosen.
void WindowViewModel::resetForNewItems()
{
    if (m_inSearchMode)
        Q_EMIT quitSearchMode();
    Q_EMIT scrollList(ScrollDirection::top);
    Q_EMIT selectList(SelectionTarget::first);
    Q_EMIT selectItem(SelectionTarget::empty);
}

// False while no list is selected, as at startup before setSelectedList is first called.
bool WindowViewModel::isInDefaultState() const
{
    return !m_inSearchMode && m_selectedList && m_selectedList->getPasteListType() == PasteListType::all;
}
