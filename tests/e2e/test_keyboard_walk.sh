#!/usr/bin/env bash
# Keyboard only, with screenshots: the hot key opens the panel, Tab reaches every header button and Space presses
# it; Settings opened from the settings button's menu, every pane reached with Ctrl+Tab, the toolbar with Tab,
# and Escape closes the window.
source "$(dirname "$0")/lib.sh"
HARNESS=${TAVRELIN_PANEL_HARNESS:-$(dirname "$TAVRELIN_BIN")/tavrelin-panel-harness}
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

source "$(dirname "$0")/harness.sh"
start_receiver_window
launch_harness appearPosition=1
sleep 1
printf 'e2e-walk-item' | xclip -selection clipboard

# A picture of the panel (or of the whole screen when it is hidden) under the given name.
shot() {
    screenshot "$E2E_TMP/screen.png"
    local geometry
    geometry=$(field panelGeometry)
    if [ "$(field panelVisible)" = 1 ] && [ -n "$geometry" ]; then
        read -r px py pw ph <<<"$geometry"
        convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$shots/$1" 2>/dev/null
    else
        cp "$E2E_TMP/screen.png" "$shots/$1"
    fi
}
focus_is() { field_is focusWidget "$1"; }
# Checks that the keyboard comes to the named widget, and says where it is when it does not.
expect_focus() {
    wait_for focus_is "$2" || e2e_log "the keyboard is at: $(field focusWidget) (popup: $(field popup), modal: $(field modal))"
    check "$1" focus_is "$2"
}
# Opens the panel afresh with the hot key (Escape first hides one that shows).
open_panel() {
    if [ "$(field panelVisible)" = 1 ]; then
        xdotool key Escape
        wait_for field_is panelVisible 0
    fi
    xdotool mousemove 300 200
    xdotool key ctrl+alt+v
    wait_for field_is panelKey 1
}

# --- the panel header ----------------------------------------------------------------------------------------
open_panel
check "the hot key opens the panel with the keyboard" field_is panelKey 1
expect_focus "the item list has the keyboard" PasteItemCollectionView
for button in windowButton preferencesButton addListButton; do
    xdotool key Tab
    expect_focus "Tab reaches $button" "$button"
    shot "walk-focus-$button.png"
done
xdotool key Tab
expect_focus "Tab goes on to the search field" searchField
xdotool key Tab
expect_focus "and from there back to the list" PasteItemCollectionView

# Space on each button.
xdotool key shift+Tab
expect_focus "Shift+Tab walks back to the search field" searchField
xdotool key shift+Tab
expect_focus "and on to the new-list button" addListButton
xdotool key space
check "Space on the new-list button opens its menu" wait_until "[ -n \"\$(field popup)\" ]"
shot "walk-new-list.png"
xdotool key Escape
check "Escape closes the menu" wait_until "[ -z \"\$(field popup)\" ]"

open_panel
xdotool key Tab
wait_for focus_is windowButton
xdotool key space
check "Space on the window button opens the detached window" wait_for field_is windowVisible 1
expect_focus "its item list has the keyboard" PasteItemCollectionView
shot "walk-detached-window.png"
command close-window
wait_for field_is windowVisible 0

open_panel
xdotool key Tab Tab
wait_for focus_is preferencesButton
xdotool key space
check "Space on the settings button opens its menu" wait_until "[ -n \"\$(field popup)\" ]"
shot "walk-settings-menu.png"
# Down to "Settings...": monitoring, interval, list table, settings.
xdotool key Down Down Down Down Return
check "the menu opens Settings" wait_for field_is preferencesVisible 1

# --- Settings -------------------------------------------------------------------------------------------------
check_eq "Settings open at General" "general" "$(field preferencesPane)"
screenshot "$shots/walk-settings-general.png"
for pane in shortcuts excludeRules sync advanced labs about general; do
    xdotool key ctrl+Tab
    check "Ctrl+Tab shows $pane" wait_for field_is preferencesPane "$pane"
    screenshot "$shots/walk-settings-$pane.png"
done
xdotool key ctrl+shift+Tab
check "Ctrl+Shift+Tab goes back round to About" wait_for field_is preferencesPane about
xdotool key ctrl+Next
check "Ctrl+PageDown shows General" wait_for field_is preferencesPane general
xdotool key ctrl+Prior
check "Ctrl+PageUp shows About" wait_for field_is preferencesPane about
xdotool key Tab
expect_focus "Tab reaches the toolbar" QToolButton
xdotool key Escape
check "Escape closes Settings" wait_for field_is preferencesVisible 0
e2e_finish
