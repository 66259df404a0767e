#!/usr/bin/env bash
# Reordering the lists by dragging their tabs (new weights stored once, every list marked modified but the All
# list, kept over a restart; the All tab does not drag and nothing drops past the last tab), a list tab dragged in
# by another program with garbage, items of the item list dropped on a normal list's tab (joining it in one save;
# no highlight and no drop over a smart list, the All tab or between two tabs), and Import Content reading a text
# file into a list (one item per line at LF, CRLF or CR; stored lines refreshed where they are; a Latin-1 file
# refused with a message).
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteListView.debug=true;app.tavrelin.Tavrelin.PasteItemViewController.debug=true"
source "$(dirname "$0")/harness.sh"

q() { sqlite3 -cmd ".timeout 3000" "$(store_file)" "$1"; }
query_is() { [ "$(q "$1")" = "$2" ]; }
tabs_are() { field_is panelTabs "$1"; }
# The centre of the float panel's tab at a position, and its rectangle (x y w h), on the screen; with a second
# argument "window", of the detached window's tab.
tab_centre() { field "${2:-panel}TabCentres" | tr ' ' '\n' | sed -n "$(($1 + 1))p" | tr ',' ' '; }
tab_rect() { field "${2:-panel}TabRects" | tr ' ' '\n' | sed -n "$(($1 + 1))p" | tr ',' ' '; }
row_centre() { read -r x y w h < <(field "rowRect$1"); echo "$((x + w / 2)) $((y + h / 2))"; }
# Each list as name:weight:synced, in bar order.
weights() { q "select name || ':' || sortWeight || ':' || synced from PasteList order by sortWeight, rowid" | tr '\n' ' '; }
items_of() { q "select p.text from PasteItem p join PasteList l on l.rowid = p.list where l.name = '$1' order by p.rowid" | tr '\n' ' '; }
# A picture of the top of the float panel (its header and lists bar), kept with the screenshots.
bar_picture() {
    read -r px py pw ph < <(field panelGeometry)
    screenshot "$E2E_TMP/screen.png"
    convert "$E2E_TMP/screen.png" -crop "${pw}x120+${px}+${py}" +repage "$E2E_TMP/$1" 2>/dev/null
    [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/$1" "$E2E_SCREENSHOT_DIR/$1"
    return 0
}
show_panel() {
    xdotool mousemove 200 120
    command show-panel
    wait_until "[ \"\$(field panelVisible)\" = 1 ]"
    sleep 0.4
}
# Presses at a point, moves in steps to another (holding there with hold=1) and lets go unless asked not to.
drag() {
    local from_x=$1 from_y=$2 to_x=$3 to_y=$4 release=${5:-1}
    xdotool mousemove "$from_x" "$from_y"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((from_x + (to_x - from_x) * step / 8)) $((from_y + (to_y - from_y) * step / 8))
        sleep 0.12
    done
    sleep 0.3
    if [ "$release" = 1 ]; then
        xdotool mouseup 1
        sleep 0.5
    fi
}
# Keeps only the All list (and the lists named), as uploaded long ago, then adds normal lists of weight 0.
reset_lists() {
    local keep=$1
    shift
    q "delete from PasteList where listType != -1 and name not in ($keep)"
    local args=()
    for name in "$@"; do args+=(--list "$name"); done
    "$SEED" "${args[@]}" >/dev/null
    q "update PasteList set synced = 1"
}
start() {
    launch_harness appearPosition=1 keepState=2
    sleep 1
}
restart() {
    stop_harness
    "$@"
    start
    show_panel
}

# A first start makes the default lists; the tests set the lists up themselves.
start
show_panel
wait_for -t 15 tabs_are "All|📌|Today|Text|Image|Link"

# --- All (-1), A (1), B (2), C (3): C dragged onto position 1 ---------------------------------------------------
# The smart list Text waits in a file of its own while the bar holds only All, A, B and C.
lists_abc() {
    q "attach '$E2E_TMP/kept.sqlite' as kept; create table kept.list as select * from PasteList where name = 'Text'"
    reset_lists "" A B C
    q "update PasteList set sortWeight = case name when 'A' then 1 when 'B' then 2 when 'C' then 3 else -1 end"
}
restart lists_abc
check "the bar shows All, A, B, C" wait_for tabs_are "All|A|B|C"
check_eq "with the weights -1, 1, 2, 3, all uploaded" "All:-1:1 A:1:1 B:2:1 C:3:1 " "$(weights)"
transactions=$(q "select count(*) from HistoryTransaction")
read -r from_x from_y < <(tab_centre 3)
read -r to_x to_y < <(tab_centre 1)
drag "$from_x" "$from_y" "$to_x" "$to_y" 0
check "while dragging, the tab moves in the bar" wait_for tabs_are "All|C|A|B"
bar_picture tab-drag.png
check_eq "and nothing is stored yet" "All:-1:1 A:1:1 B:2:1 C:3:1 " "$(weights)"
xdotool mouseup 1
sleep 0.5
check "the drop stores C 1, A 2, B 3; the three are marked modified and All keeps -1 untouched" \
    wait_until "[ \"\$(weights)\" = 'All:-1:1 C:1:0 A:2:0 B:3:0 ' ]"
check_eq "in one save" $((transactions + 1)) "$(q "select count(*) from HistoryTransaction")"
check_eq "the bar shows the new order" "All|C|A|B" "$(field panelTabs)"
restart true
check "the order survives a restart" wait_for tabs_are "All|C|A|B"

# --- A (0) and B (0): B dragged onto position 1; the All tab and past the last tab ------------------------------
lists_ab_text() {
    q "attach '$E2E_TMP/kept.sqlite' as kept; insert into PasteList select * from kept.list"
    reset_lists "'Text'" A B
    q "update PasteList set sortWeight = 5 where name = 'Text'"
}
restart lists_ab_text
check "the bar shows All, A, B and the smart list Text" wait_for tabs_are "All|A|B|Text"
read -r from_x from_y < <(tab_centre 2)
read -r to_x to_y < <(tab_centre 1)
drag "$from_x" "$from_y" "$to_x" "$to_y"
check "lists of equal weight get their places: B 1, A 2" \
    wait_until "[ \"\$(weights)\" = 'All:-1:1 B:1:0 A:2:0 Text:3:0 ' ]"
check "the bar shows B before A" wait_for tabs_are "All|B|A|Text"
before=$(weights)
read -r from_x from_y < <(tab_centre 0)
read -r to_x to_y < <(tab_centre 2)
drag "$from_x" "$from_y" "$to_x" "$to_y"
check_eq "the All tab does not drag" "$before" "$(weights)"
check_eq "and the tabs stay" "All|B|A|Text" "$(field panelTabs)"
read -r x y w h < <(tab_rect 3)
read -r from_x from_y < <(tab_centre 1)
drag "$from_x" "$from_y" $((x + w + 25)) "$from_y"
check_eq "a tab dropped past the last tab is refused" "$before" "$(weights)"
check "and the bar shows the stored order again" wait_for tabs_are "All|B|A|Text"

# --- a list tab from another program, with garbage ---------------------------------------------------------------
# The float panel hides when another program takes the pointer; the detached window stays.
command hide-panel
command show-window
wait_until "[ \"\$(field windowVisible)\" = 1 ]"
sleep 0.5
"$bin_dir/DragSource" --mime application/x-tavrelin-list $'tavrelin://pastelist/PasteList/1\n\x01garbage' 860 100 &
E2E_PIDS+=($!)
wait_for xdotool search --name '^drag-source$'
sleep 0.5
read -r to_x to_y < <(tab_centre 1 window)
drag 1010 200 "$to_x" "$to_y"
check "a foreign list drop changes nothing" test "$(weights)" = "$before"
check "and the program goes on" field_is windowTabs "All|B|A|Text"
command close-window
wait_until "[ \"\$(field windowVisible)\" = 0 ]"

# --- items dropped on a list tab ----------------------------------------------------------------------------------
for text in one two three four; do
    printf '%s' "$text" | xclip -selection clipboard
    wait_until "[ \"\$(q \"select count(*) from PasteItem where text = '$text'\")\" = 1 ]" || break
done
check "four items are captured" query_is "select count(*) from PasteItem" 4
# Selects the three newest items (four, three, two) in the float panel; their middle row is at mid_x, mid_y.
select_three() {
    show_panel
    # The All list, whose items the rows show.
    xdotool mousemove $(tab_centre 0) click 1
    wait_until "[ \"\$(field selectedList)\" = All ]"
    sleep 0.3
    read -r first_x first_y < <(row_centre 0)
    read -r last_x last_y < <(row_centre 2)
    read -r mid_x mid_y < <(row_centre 1)
    xdotool mousemove "$first_x" "$first_y" click 1
    sleep 0.2
    xdotool keydown shift mousemove "$last_x" "$last_y" click 1 keyup shift
    sleep 0.3
}
select_three

# Over the smart list, then over A (tab 2), without letting go.
read -r smart_x smart_y < <(tab_centre 3)
drag "$mid_x" "$mid_y" "$smart_x" "$smart_y" 0
check_eq "over a smart list no tab is highlighted" "" "$(field panelTabHighlights)"
read -r a_x a_y < <(tab_centre 2)
xdotool mousemove $((a_x - 3)) "$a_y"
sleep 0.2
xdotool mousemove "$a_x" "$a_y"
check "over a normal list its tab alone is highlighted" wait_until "[ \"\$(field panelTabHighlights)\" = 2 ]"
bar_picture item-drop-target.png
read -r all_x all_y < <(tab_centre 0)
xdotool mousemove $((all_x + 3)) "$all_y"
sleep 0.2
xdotool mousemove "$all_x" "$all_y"
check "over the All tab no tab is highlighted" wait_until "[ -z \"\$(field panelTabHighlights)\" ]"
xdotool mouseup 1
sleep 0.5
check_eq "a drop on the All tab adds nothing to a list" "0" "$(q "select count(*) from PasteItem where list is not null")"

select_three
drag "$mid_x" "$mid_y" "$smart_x" "$smart_y"
check_eq "a drop on the smart list adds nothing" "0" "$(q "select count(*) from PasteItem where list is not null")"
# Between B (tab 1) and A (tab 2): the last pixel column of B's place, outside its drawn tab.
select_three
read -r x y w h < <(tab_rect 1)
drag "$mid_x" "$mid_y" $((x + w - 1)) $((y + h / 2))
check_eq "a drop between two tabs adds nothing to either" "0" "$(q "select count(*) from PasteItem where list is not null")"

select_three
transactions=$(q "select max(id) from HistoryTransaction")
read -r a_x a_y < <(tab_centre 2)
drag "$mid_x" "$mid_y" "$a_x" "$a_y"
check "three items dropped on tab A join A" wait_until "[ \"\$(items_of A)\" = 'two three four ' ]"
check_eq "in one save" 1 \
    "$(q "select count(distinct transactionID) from HistoryChange where entity = (select id from HistoryEntity where name = 'PasteItem') and transactionID > $transactions")"
check_eq "the fourth item stays out of lists" "" "$(q "select list from PasteItem where text = 'one'")"
check_eq "no tab stays highlighted" "" "$(field panelTabHighlights)"

# --- importing a text file -----------------------------------------------------------------------------------------
printf 'stored line' | xclip -selection clipboard
wait_until "[ \"\$(q \"select count(*) from PasteItem where text = 'stored line'\")\" = 1 ]"
import_file() {
    local tab=$1 path=$2
    show_panel
    command import-into "$tab"
    wait_until "[ \"\$(field panelImportPanelVisible)\" = 1 ]" || return 1
    command import-panel-accept "$path"
    wait_until "[ \"\$(field panelImportPanelVisible)\" = 0 ]"
}
# Import Content is in a tab's menu while Alt is held; it opens the panel for that list.
show_panel
read -r a_x a_y < <(tab_centre 2)
xdotool mousemove "$a_x" "$a_y" keydown alt click 3 keyup alt
check "with Alt the tab menu offers Import Content" \
    wait_until "[ \"\$(field menuEntries)\" = 'Edit List|Delete List|-|Import Content|-|Database View' ]"
xdotool key Down Down Down Return
check "choosing it opens the import panel" wait_until "[ \"\$(field panelImportPanelVisible)\" = 1 ]"
printf 'a\n\nb' >"$E2E_TMP/lines.txt"
command import-panel-accept "$E2E_TMP/lines.txt"
wait_until "[ \"\$(field panelImportPanelVisible)\" = 0 ]"
check "importing \"a, empty line, b\" into A adds a and b" wait_until "[ \"\$(items_of A)\" = 'two three four a b ' ]"
printf 'x\r\ny\r\n' >"$E2E_TMP/crlf.txt"
import_file 2 "$E2E_TMP/crlf.txt"
check "a file with CRLF line ends gives the items x and y" \
    wait_until "[ \"\$(items_of A)\" = 'two three four a b x y ' ]"
check_eq "with no carriage return left in them" "0" "$(q "select count(*) from PasteItem where instr(text, char(13)) > 0")"
copies=$(q "select copyCount from PasteItem where text = 'stored line'")
printf 'stored line\nfresh line\n' >"$E2E_TMP/stored.txt"
import_file 2 "$E2E_TMP/stored.txt"
check "a new line joins A" wait_until "[ \"\$(q \"select count(*) from PasteItem where text = 'fresh line'\")\" = 1 ]"
check_eq "a line already stored is refreshed" $((copies + 1)) "$(q "select copyCount from PasteItem where text = 'stored line'")"
check_eq "and not added to A" "" "$(q "select list from PasteItem where text = 'stored line'")"
count=$(q "select count(*) from PasteItem")
printf 'caf\xe9\n' >"$E2E_TMP/latin1.txt"
import_file 2 "$E2E_TMP/latin1.txt"
check "a Latin-1 file shows the encoding message" \
    wait_until "[ \"\$(field importMessage)\" = '\"latin1.txt\" is not a UTF-8 text file.' ]"
check_eq "and stores nothing" "$count" "$(q "select count(*) from PasteItem")"
screenshot "$E2E_TMP/import-message.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/import-message.png" "$E2E_SCREENSHOT_DIR/import-message.png"
command close-import-message

stop_harness
e2e_finish
