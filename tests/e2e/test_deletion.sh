#!/usr/bin/env bash
# Deleting items in the float panel with undo and redo, and the quick-insert keys, with a receiver window in front:
# Delete hides an item of a list from the All list and removes an item in no list from the store; Ctrl+Z brings
# both back (the hidden one as the same row, the deleted one with everything it held); Ctrl+Shift+Z repeats
# exactly those deletions while searching; a capture clears Undo; Undo still works after the item list was
# replaced. Holding Ctrl labels the rows "Ctrl 1", "Ctrl 2", ...; Ctrl+2 pastes the second row; the grid's first
# row takes 1 and 2; with Option as the quick-paste modifier the labels read "Alt".
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteItemView.debug=true"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/paste_lib.sh"

q() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
id_of() { echo "PasteItem/$(q "select id from PasteItem where text = '$1'")"; }
count_of() { q "select count(*) from PasteItem where text = '$1'"; }
# Row, hidden from All, in a list.
state_of() { q "select id, removedFromAll, list is not null from PasteItem where text = '$1'"; }
# Everything an item holds but its row and sync fields.
contents_of() {
    q "select p.timestamp, p.text, p.title, hex(p.checksum), p.baseUniformType, p.secondaryUniformType, p.colorHex,
              p.copyCount, p.appBundleID, p.app, p.list, p.removedFromAll, hex(p.rtfData), hex(p.urlData),
              hex(d.pasteboardData)
       from PasteItem p left join PasteItemData d on d.id = p.itemData where p.text = '$1'"
}
start_harness() {
    : >"$log"
    launch_harness appearPosition=1 keepState=2 "$@"
    sleep 1
}
show_panel() {
    command show-panel
    wait_until "[ \"\$(field panelVisible)\" = 1 ]"
}
shown() { grep 'Paste item view shows' "$log" | tail -n 1; }
shows() { shown | grep -qF -- "$1"; }
logged() { grep -qF -- "$1" "$log"; }
# The ids at the top of the shown list, one per line.
top_ids() { shown | sed 's/.*top \[\([^]]*\)\].*/\1/' | tr -d ' ' | tr ',' '\n'; }
crop_panel() {
    read -r px py pw ph < <(field panelGeometry)
    screenshot "$E2E_TMP/screen.png"
    convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/$1" 2>/dev/null
    [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/$1" "$E2E_SCREENSHOT_DIR/$1"
    return 0
}

# --- the fixture: alpha in a list, bravo captured from the receiver with its application ---------------------
"$SEED" alpha charlie
start_receiver
start_harness
printf bravo | xclip -selection clipboard
check "the copy of bravo is captured" wait_for query_is "select count(*) from PasteItem where text = 'bravo'" 1
stop_harness
q "update PasteItem set list = (select id from PasteList where listType = 0 order by sortWeight limit 1)
   where text = 'alpha'"
q "update PasteItem set copyCount = 3, colorHex = 1122867, title = 'Bravo' where text = 'bravo'"
check "alpha is in a list" test "$(state_of alpha | cut -d'|' -f3)" = 1
check "bravo has a source application" test -n "$(q "select app from PasteItem where text = 'bravo'")"
alpha_row=$(q "select id from PasteItem where text = 'alpha'")
bravo_contents=$(contents_of bravo)
alpha=$(id_of alpha) bravo=$(id_of bravo) charlie=$(id_of charlie)

# --- Delete in the All list without search ------------------------------------------------------------------
start_harness
activate_receiver
show_panel
check "the list shows three items" wait_for shows "shows 3 items, top [$bravo, $charlie, $alpha], selected [$bravo]"
xdotool key Down Down
wait_for shows "selected [$alpha]"
xdotool key Delete
check "Delete keeps alpha's row, out of the All list and still in its list" \
    wait_for query_is "select id, removedFromAll, list is not null from PasteItem where text = 'alpha'" "$alpha_row|1|1"
check "the list shows the other two" wait_for shows "shows 2 items, top [$bravo, $charlie]"
xdotool key Up
wait_for shows "selected [$bravo]"
xdotool key BackSpace
check "Backspace removes bravo, which is in no list, from the store" wait_until "[ \"\$(count_of bravo)\" = 0 ]"

# --- Undo twice ---------------------------------------------------------------------------------------------
xdotool key ctrl+z ctrl+z
check "Ctrl+Z twice shows all three again" wait_for shows "shows 3 items"
check_eq "alpha is the same row again, back in the All list" "$alpha_row|0|1" "$(state_of alpha)"
check_eq "bravo is back with its time, text, types, data, copy count, colour, list and application" \
    "$bravo_contents" "$(contents_of bravo)"
bravo=$(id_of bravo)
check "both are back in their places" wait_for shows "top [$bravo, $charlie, $alpha]"

# --- Redo while searching -----------------------------------------------------------------------------------
xdotool type a
check "typing starts a search" wait_until "[ \"\$(field queryText)\" = a ]"
xdotool key Tab
wait_until "[ \"\$(field searchFocused)\" = 0 ]"
xdotool key ctrl+shift+z ctrl+shift+z
check "Ctrl+Shift+Z removes bravo from the store again" wait_until "[ \"\$(count_of bravo)\" = 0 ]"
check_eq "and only hides alpha, as the first deletion did" "$alpha_row|1|1" "$(state_of alpha)"
xdotool key Escape
wait_until "[ \"\$(field queryText)\" = \"\" ]"

# --- a capture clears Undo ----------------------------------------------------------------------------------
wait_for shows "top [$charlie]"
xdotool key Delete
check "charlie is deleted" wait_until "[ \"\$(count_of charlie)\" = 0 ]"
printf x | xclip -selection clipboard
check "the copy of x is captured" wait_for query_is "select count(*) from PasteItem where text = 'x'" 1
xdotool key ctrl+z
sleep 1
check_eq "after the capture Ctrl+Z brings nothing back" 0 "$(count_of charlie)"

# --- Undo after the item list was replaced ------------------------------------------------------------------
wait_for shows "top [$(id_of x)]"
xdotool key Delete
check "x is deleted" wait_until "[ \"\$(count_of x)\" = 0 ]"
deinits=$(grep -c 'PasteItemViewController deinit' "$log")
xdotool key ctrl+r
check "Ctrl+R replaces the item list" wait_until "[ \"\$(grep -c 'PasteItemViewController deinit' \"$log\")\" -gt \"$deinits\" ]"
sleep 0.5
xdotool key ctrl+z
check "Ctrl+Z in the new item list brings x back" wait_until "[ \"\$(count_of x)\" = 1 ]"
stop_harness

# --- quick insert -------------------------------------------------------------------------------------------
"$SEED" delta echo foxtrot
start_harness
activate_receiver
show_panel
wait_for shows "shows 4 items"
sleep 0.5
top=$(top_ids)
second=$(echo "$top" | sed -n 2p)
xdotool keydown ctrl
check "holding Ctrl labels the first row Ctrl 1" wait_for logged "Assign key code 1 to item: 0, label Ctrl 1"
check "and the second Ctrl 2" logged "Assign key code 2 to item: 1, label Ctrl 2"
sleep 0.4
crop_panel quick-insert-ctrl.png
hidings() { grep -c 'Toggle quick insert mode to 2' "$log"; }
hidden_before=$(hidings)
xdotool key 2
check "Ctrl+2 hides the labels while Ctrl is still held" wait_until "[ \"\$(hidings)\" -gt \"$hidden_before\" ]"
xdotool keyup ctrl
second_text=$(q "select text from PasteItem where id = ${second#PasteItem/}")
check "Ctrl+2 pastes the second row into the receiver" wait_for -t 5 received_is "$second_text"
check "and selects it" wait_for shows "selected [$second]"
stop_harness

start_harness defaultListStyle=2 quickPaste=524288
activate_receiver
show_panel
wait_for shows "shows 4 items"
sleep 0.5
: >"$log"
xdotool keydown alt
check "with Option the first label reads Alt 1" wait_for logged "Assign key code 1 to item: 0, label Alt 1"
check "and the second Alt 2" logged "Assign key code 2 to item: 1, label Alt 2"
sleep 0.4
crop_panel quick-insert-grid-alt.png
xdotool keyup alt
frame_y() { grep "Calculte item if visibie: row $1 at" "$log" | tail -n 1 | sed 's/.* at [0-9-]*,\([0-9-]*\) .*/\1/'; }
check_eq "in the grid the rows with keys 1 and 2 share the first line" "$(frame_y 0)" "$(frame_y 1)"
check "and key 3 starts the next one" test "$(frame_y 2)" -gt "$(frame_y 0)"
stop_harness

e2e_finish
