#pragma once
// The status menu: the monitoring switch, the capture interval, the list table window, settings, start at login,
// about, feedback and quit. Built afresh each time it is shown, from the state of that moment; its commands go
// to the application delegate.
#include <QString>

class AppDelegate;
class QMenu;
class QWidget;

class StatusMenu
{
public:
    // The capture intervals of the submenu, by item tag.
    static constexpr double intervals[] = {0.1, 0.5, 1.0};

    // A new menu owned by the caller. Reads WindowViewModel::monitorPasteboard, the stored
    // monitorPasteboardInterval and the launch-at-login state now.
    static QMenu *make(AppDelegate *delegate, QWidget *parent = nullptr);

    // Each action's object name is its command's name ("onTogglePauseAndResumeTavrelin", ...), so that the
    // menu can be read back; the interval actions carry their tag as data.
    static constexpr const char *togglePauseAndResume = "onTogglePauseAndResumeTavrelin";
    static constexpr const char *setMonitorPasteboardInterval = "onSetMonitorPasteboardInterval";
    static constexpr const char *openDatabase = "onOpenDatabase";
    static constexpr const char *openSettingsWindow = "onOpenSettingsWindow";
    static constexpr const char *toggleStartAtLogin = "onToggleStartAtLogin";
    static constexpr const char *about = "onAbout";
    static constexpr const char *sendFeedback = "onSendFeedback";
    static constexpr const char *quit = "terminate";
};
