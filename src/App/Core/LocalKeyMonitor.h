#pragma once
// The application delegate's local key monitor: while a panel window has the keyboard, holding the quick-paste
// modifiers labels the items with keys, a labelled key pastes its item, and Escape walks back through search,
// the title field and the quick preview before it hides the panel. It never logs what was typed.
#include "Platform/KeyMonitor.h"

#include <QObject>
#include <QPointer>
#include <functional>

class WindowViewModel;

class LocalKeyMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int escapeKeyCode = 53;

    struct Hooks
    {
        // The float panel or the detached window is the key window.
        std::function<bool()> isPanelWindowKey;
        // Hides the float panel with its fade (a pinned panel stays).
        std::function<void()> hideFloatPanel;
        // The guide for a paste that key events cannot carry out; the modal guide when not set.
        std::function<void()> showAccessibilityPermissionAlert;
    };

    LocalKeyMonitor(WindowViewModel *windowViewModel, Hooks hooks, QObject *parent = nullptr);

    // Answers true to swallow the event.
    bool handleLocalKeyEvent(const KeyEvent &event);
    // A key-down while the quick-paste modifiers are held: true when it was taken as a quick-paste key.
    bool pasteByQuickInsertKey(const KeyEvent &event);

    // Every bit of the quick-paste mask is down among the flags (a mask of 0 always is). A negative mask is no
    // modifier combination at all and is never held, so Escape and typing keep working.
    static bool isQuickPasteHeld(quint64 modifierFlags, qint64 quickPaste);

private:
    QPointer<WindowViewModel> m_windowViewModel;
    Hooks m_hooks;
};
