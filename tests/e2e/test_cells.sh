#!/usr/bin/env bash
# The item cells in the float panel over a store holding one item of each kind: screenshots of the three layout
# styles on a light and a dark palette, the style chosen from the layout menu stored for the All list and kept
# after a restart, a double click on the third row pasting that row once, and a title edited in place landing on
# its own item while a copy moves its row (Escape keeps the old title).
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
group_settings="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
printf '[General]\nfirstLaunched=true\n' >"$group_settings"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteItemView.debug=true"
RECEIVED="$E2E_TMP/received"
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}

"$SEED" --kinds
check "the fixture holds one item of each kind" test "$(sqlite3 "$(store_file)" 'select count(*) from PasteItem')" = 9
query() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
# For wait_for, which runs its test again each time: the query answers the value.
query_is() { [ "$(query "$1")" = "$2" ]; }
received_is() { [ "$(cat "$RECEIVED" 2>/dev/null)" = "$1" ]; }

source "$(dirname "$0")/harness.sh"
"$bin_dir/tavrelin-receiver" --output "$RECEIVED" >>"$E2E_TMP/receiver.log" 2>&1 &
E2E_PIDS+=($!)
wait_for -t 10 has_window_named "Tavrelin Receiver"
activate_receiver() { xdotool search --name "^Tavrelin Receiver$" windowactivate --sync >/dev/null 2>&1; }
activate_receiver

start_harness() {
    : >"$log"
    launch_harness appearPosition=1 keepState=2 "$@"
    sleep 1
}
show_panel() {
    xdotool mousemove 300 60
    command show-panel
    wait_for field_is panelVisible 1
    sleep 0.8
}
panel_shot() {
    read -r px py pw ph < <(field panelGeometry)
    screenshot "$E2E_TMP/screen.png"
    convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$shots/$1" 2>/dev/null
}
group_setting_is() { [ "$(sed -n "s/^$1=//p" "$group_settings")" = "$2" ]; }

# --- the three styles, light and dark --------------------------------------------------------------------
start_harness
show_panel
for palette in light dark; do
    command palette "$palette"
    for style in 0 1 2; do
        command choose-layout "$style"
        check "the layout menu's style $style shows" wait_for field_is cellStyle "$style"
        sleep 0.8
        panel_shot "cells-$palette-style$style.png"
        # The rest of the fixture, at the bottom of the list.
        xdotool key End
        sleep 0.8
        panel_shot "cells-$palette-style$style-end.png"
        xdotool key Home
        check "screenshots of style $style on the $palette palette" \
            test -s "$shots/cells-$palette-style$style.png" -a -s "$shots/cells-$palette-style$style-end.png"
    done
done
command palette light

# --- the choice is the All list's default style, kept after a restart ------------------------------------
# The layout button pops up the style menu: Plain Text, Rich List, Grid.
command choose-layout 1
wait_for field_is cellStyle 1
read -r bx by bw bh < <(field layoutButtonRect)
xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
sleep 0.5
screenshot "$E2E_TMP/menu.png"
cp "$E2E_TMP/menu.png" "$shots/cells-layout-menu.png" 2>/dev/null
xdotool key Up Return
check "Grid, the menu's last entry, switches the list to the grid" wait_for field_is cellStyle 2
check "choosing the grid in All stores defaultListStyle 2" wait_for group_setting_is defaultListStyle 2
stop_harness
start_harness
show_panel
check_eq "after a restart the All list is a grid" 2 "$(field cellStyle)"
command choose-layout 1
wait_for field_is cellStyle 1
stop_harness

# --- a double click pastes its row, once -----------------------------------------------------------------
third=$(query "select text from PasteItem order by timestamp desc limit 1 offset 2")
start_harness
activate_receiver
show_panel
read -r rx ry rw rh < <(field rowRect2)
xdotool mousemove $((rx + rw / 2)) $((ry + rh / 2)) click --repeat 2 --delay 80 1
check "a double click pastes the third row into the receiver" wait_for received_is "$third"
sleep 1
check_eq "the double click sends one request" 1 "$(grep -c 'Send copy paste action' "$log")"
stop_harness

# --- the title editor --------------------------------------------------------------------------------------
second_id=$(query "select rowid from PasteItem order by timestamp desc limit 1 offset 1")
start_harness
show_panel
xdotool key Down
sleep 0.3
command begin-title-editing
check "the title editor opens" wait_for field_is titleEditing 1
check_eq "the title field is focused" 1 "$(field titleTextFieldFocused)"
xdotool type T
sleep 0.3
panel_shot cells-title-editing.png
# A copy while the editor is open: the new item goes on top and the edited row moves down.
printf 'a copy made while editing' | xclip -selection clipboard
check "the copy is captured" wait_for query_is "select count(*) from PasteItem" 10
sleep 0.5
xdotool key Return
check "Return stores the title on the edited item" \
    wait_for query_is "select title from PasteItem where rowid = $second_id" T
check_eq "no other item gets the title" 1 "$(query "select count(*) from PasteItem where title = 'T'")"
check_eq "the editor closed" 0 "$(field titleEditing)"
check_eq "the title field lost focus" 0 "$(field titleTextFieldFocused)"

row=$(query "select count(*) from PasteItem where timestamp > (select timestamp from PasteItem where rowid = $second_id)")
command begin-title-editing
wait_for field_is titleEditing 1
xdotool type X
xdotool key Escape
check "Escape closes the editor" wait_for field_is titleEditing 0
sleep 0.3
check_eq "Escape leaves the old title" T "$(query "select title from PasteItem where rowid = $second_id")"
check_eq "the panel is still open after leaving the title field" 1 "$(field panelVisible)"
e2e_log "edited row $row"
stop_harness

e2e_finish
