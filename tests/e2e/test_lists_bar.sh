#!/usr/bin/env bash
# The lists bar in the float panel and the detached window: the default tabs of a fresh profile, a click that
# switches the item list, the list keys wrapping around, the quick-select menu reaching both windows, a list saved
# by another process showing as a tab, creating, renaming and deleting lists through the dialogs, and Empty Items
# asking first.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteItemView.debug=true;app.tavrelin.Tavrelin.PasteListView.debug=true"
source "$(dirname "$0")/harness.sh"
start_receiver_window

db() { sqlite3 "$(store_file)" "$1" 2>/dev/null; }
id_of() { echo "PasteItem/$(db "select rowid from PasteItem where text = '$1'")"; }
shown() { grep 'Paste item view shows' "$log" | tail -n 1; }
shows() { shown | grep -qF -- "$1"; }
tabs_are() { field_is panelTabs "$1"; }
# The centre of a tab (by position) or of the add button, on the screen, from a bar's state ("panel" or "window").
tab_centre() { field "${1}TabCentres" | tr ' ' '\n' | sed -n "$(($2 + 1))p" | tr ',' ' '; }
click_at() { xdotool mousemove "$1" "$2" click "${3:-1}"; }
click_tab() { click_at $(tab_centre panel "$1") "${2:-1}"; }
selected_tab_name() { field panelTabs | tr '|' '\n' | sed -n "$(($(field panelSelectedTab) + 1))p"; }
modal_is() { field_is modal "$1"; }
# The position of the tab with this name.
tab_index() { field panelTabs | tr '|' '\n' | grep -nxF -- "$1" | head -n 1 | cut -d: -f1 | awk '{ print $1 - 1 }'; }
has_tab() { [ -n "$(tab_index "$1")" ]; }
# A dialog takes the keyboard from the float panel, which then hides as it does whenever it stops being key.
reopen_panel() {
    wait_for modal_is ""
    command show-panel
    wait_until "[ \"\$(field panelVisible)\" = 1 ]"
    sleep 0.3
}
# Opens the add menu and chooses Create Normal List.
open_create_dialog() {
    click_at $(field panelAddButton | tr ',' ' ')
    sleep 0.3
    xdotool key Down Return
    wait_for modal_is create-list-dialog
}

launch_harness appearPosition=1 keepState=2
xdotool mousemove 400 100
command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"

# --- a fresh profile ---------------------------------------------------------------------------------------------
check "a fresh profile shows All, the pin list and the four default smart lists" \
    wait_for -t 15 tabs_are "All|📌|Today|Text|Image|Link"
check "the All tab is selected" wait_for field_is panelSelectedTab 0
sleep 0.5
read -r px py pw ph < <(field panelGeometry)
screenshot "$E2E_TMP/screen.png"
convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/lists-bar.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/lists-bar.png" "$E2E_SCREENSHOT_DIR/lists-bar.png"
# On a dark palette the names take the text colour, selected or not.
command palette dark
sleep 0.5
screenshot "$E2E_TMP/screen.png"
convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/lists-bar-dark.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/lists-bar-dark.png" "$E2E_SCREENSHOT_DIR/lists-bar-dark.png"
command palette light

# Items saved by another process while the program runs: two texts and an image.
"$SEED" alpha beta
"$SEED" --count 1 --images 1
alpha=$(id_of alpha) beta=$(id_of beta)
check_eq "the seeder and the program share one All list" "All" "$(db 'select group_concat(name) from PasteList where listType = -1')"
"$SEED" --store "$E2E_TMP/seeded.sqlite" alpha
check_eq "a store the seeder makes names its All list All" "All" \
    "$(sqlite3 "$E2E_TMP/seeded.sqlite" 'select name from PasteList where listType = -1')"
check "the All list shows the three items" wait_for shows "shows 3 items"

# --- a click on Text ---------------------------------------------------------------------------------------------
click_tab 3
check "clicking Text selects it" wait_for field_is selectedList Text
check "the Text tab is selected" field_is panelSelectedTab 3
check "the item list shows only the text items" wait_for shows "shows 2 items, top [$beta, $alpha]"

# --- the list keys -----------------------------------------------------------------------------------------------
click_tab 5
wait_for field_is selectedList Link
xdotool key ctrl+shift+bracketright
check "from the last tab Ctrl+Shift+] selects All" wait_for field_is panelSelectedTab 0
check_eq "the panel shows the All list" "All" "$(field selectedList)"
xdotool key ctrl+shift+bracketleft
check "from All Ctrl+Shift+[ selects the last tab" wait_for field_is panelSelectedTab 5
check_eq "the panel shows the Link list" "Link" "$(field selectedList)"

# --- the quick-select menu, in both windows ----------------------------------------------------------------------
# Ctrl+Shift+L: key code 37, Command and Shift.
command record shortcuts-quick-select-list 37 1179648
sleep 0.5
xdotool key ctrl+shift+l
sleep 0.5
xdotool key Down Down Down Return
check "the quick-select menu's third entry selects the third tab" wait_for field_is panelSelectedTab 2
check_eq "the panel shows the Today list" "Today" "$(field selectedList)"
command show-window
wait_for field_is windowVisible 1
check "the detached window's bar shows the same tabs" field_is windowTabs "All|📌|Today|Text|Image|Link"
check "the detached window's bar selects the same tab" field_is windowSelectedTab 2
xdotool key ctrl+shift+bracketright
check "the list keys move the tabs of both windows" wait_for field_is windowSelectedTab 3
check "and the float panel's" field_is panelSelectedTab 3
xdotool key ctrl+shift+l
sleep 0.5
xdotool key Down Down Down Return
check "the quick-select menu in the detached window selects its third tab" wait_for field_is windowSelectedTab 2
check "and the float panel's third tab" field_is panelSelectedTab 2
command close-window
wait_for field_is windowVisible 0
command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"

# --- a list saved by another process -----------------------------------------------------------------------------
"$SEED" --list Work
saved=$(date +%s%N)
wait_for tabs_are "All|📌|Work|Today|Text|Image|Link"
check_eq "a list saved by another process appears as a tab" "All|📌|Work|Today|Text|Image|Link" "$(field panelTabs)"
e2e_log "the new tab showed $(( ($(date +%s%N) - saved) / 1000000 )) ms after its save"
check_eq "the selected list stays selected" "Today" "$(selected_tab_name)"

# --- creating a normal list --------------------------------------------------------------------------------------
open_create_dialog
xdotool type ' x'
xdotool key Return
check "Save closes the dialog" wait_for modal_is ""
reopen_panel
check "the list is stored untrimmed as a normal rich list of weight 0" \
    wait_until "[ \"\$(db \"select listType || '|' || listStyle || '|' || sortWeight from PasteList where name = ' x'\")\" = \"0|1|0\" ]"
# Lists of equal weight keep the order the store gives them.
check "its tab appears among the lists of weight 0" wait_for has_tab " x"
check "before the smart lists" test "$(tab_index " x")" -lt "$(tab_index Today)"
check_eq "the created list is not selected" "Today" "$(selected_tab_name)"

open_create_dialog
xdotool key Return
check "an empty name is refused" wait_for modal_is empty-name-alert
xdotool key Return
reopen_panel

lists_before=$(db 'select count(*) from PasteList')
open_create_dialog
xdotool type Work
xdotool key Return
check "an existing name shows the duplicate alert" wait_for modal_is duplicated-name-alert
xdotool key Return
reopen_panel
open_create_dialog
xdotool type other
xdotool key Escape
reopen_panel
check_eq "the duplicate and Cancel store nothing" "$lists_before" "$(db 'select count(*) from PasteList')"

# --- renaming a list to its own name -----------------------------------------------------------------------------
click_tab "$(tab_index " x")" 3
sleep 0.3
xdotool key Down Return
check "Edit List on a normal list opens the rename dialog" wait_for modal_is rename-list-dialog
xdotool key Return
check "keeping the name shows no alert" wait_for modal_is ""
sleep 0.5
check_eq "and changes nothing" "" "$(field modal)"
reopen_panel

# --- deleting the selected list ----------------------------------------------------------------------------------
"$SEED" --into " x" gamma
gamma=$(id_of gamma)
click_tab "$(tab_index " x")"
check "the new list is selected" wait_for field_is selectedList " x"
check "it shows its item" wait_for shows "shows 1 items, top [$gamma]"
click_tab "$(tab_index " x")" 3
sleep 0.3
xdotool key Down Down Return
check "Delete List asks first" wait_for modal_is delete-list-confirm
xdotool key Return
reopen_panel
wait_for tabs_are "All|📌|Work|Today|Text|Image|Link"
check_eq "the tab is gone" "All|📌|Work|Today|Text|Image|Link" "$(field panelTabs)"
check "All is selected" wait_for field_is panelSelectedTab 0
check_eq "the panel shows the All list" "All" "$(field selectedList)"
check "the item list shows All's items" wait_for shows "shows 4 items"
check_eq "the list is deleted from the store" "0" "$(db "select count(*) from PasteList where name = ' x'")"

# --- Empty Items asks first --------------------------------------------------------------------------------------
click_tab 0 3
sleep 0.3
xdotool key Down Return
check "Empty Items asks before it empties the list" wait_for modal_is clean-items
xdotool key Escape
reopen_panel
check_eq "Cancel keeps every item" "4" "$(db 'select count(*) from PasteItem')"

stop_harness
e2e_finish
