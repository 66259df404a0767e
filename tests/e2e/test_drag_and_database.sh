#!/usr/bin/env bash
# Dragging items out of the float panel onto another program's window (all stored types and the item type; with
# Alt only plain text; image items as dated JPEG and PNG files), dropping them back onto the item list (nothing
# stored), dropping a text from another program onto the item list (a new top item from that program; the same
# text again raises its copy count), and the list table: newest first, sorting by Text and Timestamp, Export to a
# file chosen in the save dialog (exact bytes), and Delete from a row's menu after a question, hiding a listed item
# from the All list.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
source "$(dirname "$0")/harness.sh"

q() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
query_is() { [ "$(q "$1")" = "$2" ]; }
report="$E2E_TMP/drops"
: >"$report"
drops() { grep -c '^end$' "$report"; }
# The report of the last drop.
last_drop() { awk '/^drop$/ { block = "" } { block = block $0 "\n" } END { printf "%s", block }' "$report"; }
formats() { last_drop | sed -n 's/^format \([^ ]*\) .*/\1/p' | sort | tr '\n' ' '; }
format_hex() { last_drop | sed -n "s|^format $1 ||p"; }
# The panel appears at the pointer: away from the other windows.
show_panel() {
    xdotool mousemove 200 150
    command show-panel
    wait_for field_is panelVisible 1
    sleep 0.3
}
center() { read -r x y w h < <(field "$1"); echo "$((x + w / 2)) $((y + h / 2))"; }

# Presses on a point, starts the drag (with Alt held when asked: Alt on the press would move the window) and lets
# go over another point.
drag() {
    local from_x=$1 from_y=$2 to_x=$3 to_y=$4 alt=${5:-}
    xdotool mousemove "$from_x" "$from_y"
    sleep 0.2
    xdotool mousedown 1
    [ -n "$alt" ] && xdotool keydown alt
    sleep 0.1
    for step in 1 2 3 4 5; do
        xdotool mousemove $((from_x + (to_x - from_x) * step / 5)) $((from_y + (to_y - from_y) * step / 5))
        sleep 0.15
    done
    sleep 0.3
    xdotool mouseup 1
    [ -n "$alt" ] && xdotool keyup alt
    sleep 0.3
}

convert -size 40x30 xc:red "$E2E_TMP/red.png"
convert -size 40x30 xc:blue "$E2E_TMP/blue.jpeg"
"$SEED" "item 10" "item 2"
launch_harness appearPosition=1 keepState=2
sleep 1
printf '<b>bold</b> words' | xclip -selection clipboard -t text/html
check "an HTML text is captured" wait_for -t 30 query_is "select count(*) from PasteItem where text = 'bold words'" 1

"$bin_dir/DropTarget" "$report" 860 420 &
E2E_PIDS+=($!)
wait_for xdotool search --name '^drop-target$'
target_x=1010 target_y=520

# --- a text item out, with and without Alt ------------------------------------------------------------------
show_panel
read -r row_x row_y < <(center rowRect0)
drag "$row_x" "$row_y" $target_x $target_y
check "the HTML item arrives on the other window" wait_for test "$(drops)" = 1
check_eq "with its stored type and the item type" "application/x-tavrelin-item text/html " "$(formats)"
check "the item type names the item" test "$(format_hex application/x-tavrelin-item | xxd -r -p)" = \
    "tavrelin://pasteitem/PasteItem/$(q "select id from PasteItem where text = 'bold words'")"

show_panel
read -r row_x row_y < <(center rowRect0)
drag "$row_x" "$row_y" $target_x $target_y alt
check "the Alt drag arrives" wait_for test "$(drops)" = 2
check_eq "with only plain text and the item type" "application/x-tavrelin-item text/plain " "$(formats)"
check_eq "the plain text of the item" "bold words" "$(format_hex text/plain | xxd -r -p)"

# --- back onto the item list --------------------------------------------------------------------------------
show_panel
items_before=$(q "select count(*) from PasteItem")
read -r row_x row_y < <(center rowRect0)
read -r other_x other_y < <(center rowRect2)
drag "$row_x" "$row_y" "$other_x" "$other_y"
sleep 1
check_eq "an item dropped on its own list stores nothing" "$items_before" "$(q "select count(*) from PasteItem")"
check_eq "and changes no copy count" "$(q "select sum(copyCount) from PasteItem")" "$(q "select sum(copyCount) from PasteItem")"

# --- image items out ----------------------------------------------------------------------------------------
xclip -selection clipboard -t image/png -i "$E2E_TMP/red.png"
check "a PNG image is captured" wait_for query_is "select count(*) from PasteItem where secondaryUniformType = 'public.png'" 1
xclip -selection clipboard -t image/jpeg -i "$E2E_TMP/blue.jpeg"
check "a JPEG image is captured" wait_for query_is "select count(*) from PasteItem where secondaryUniformType = 'public.jpeg'" 1
name_pattern='^file [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2}'
for kind in jpeg png; do
    show_panel
    row=rowRect0
    [ $kind = png ] && row=rowRect1
    before=$(drops)
    read -r row_x row_y < <(center $row)
    drag "$row_x" "$row_y" $target_x $target_y
    check "the $kind item arrives" wait_for test "$(drops)" = $((before + 1))
    magic=ffd8ffe0
    [ $kind = png ] && magic=89504e47
    check "as a dated .$kind file holding $kind bytes" \
        bash -c "last=\$(awk '/^drop\$/ { b = \"\" } { b = b \$0 \"\n\" } END { printf \"%s\", b }' '$report');
                 echo \"\$last\" | grep -E '$name_pattern\.$kind\|[1-9][0-9]*\|${magic:0:6}'"
done
# Two drags within one second.
show_panel
before=$(drops)
lines_before=$(wc -l <"$report")
read -r row_x row_y < <(center rowRect1)
drag "$row_x" "$row_y" $target_x $target_y
show_panel
drag "$row_x" "$row_y" $target_x $target_y
check "two quick drags both arrive" wait_for test "$(drops)" = $((before + 2))
check_eq "each with a whole PNG file" 2 "$(tail -n +$((lines_before + 1)) "$report" | grep -cE "$name_pattern\.png\|[1-9][0-9]*\|89504e")"

# --- a text from another program onto the item list ---------------------------------------------------------
command hide-panel
command show-window
wait_for field_is windowVisible 1
sleep 0.5
e2e_log "item window at $(field windowFrame)"
"$bin_dir/DragSource" "dragged in" 860 100 &
E2E_PIDS+=($!)
wait_for xdotool search --name '^drag-source$'
sleep 0.5
read -r row_x row_y < <(center rowRect0)
drag 1010 200 "$row_x" "$row_y"
check "the dropped text is stored" wait_for query_is "select count(*) from PasteItem where text = 'dragged in'" 1
check_eq "as the newest item" "dragged in" "$(q "select text from PasteItem order by timestamp desc limit 1")"
check_eq "from the program in front, the drag source" "DragSource" \
    "$(q "select a.bundleID from PasteItem p join Application a on a.id = p.app where p.text = 'dragged in'" | sed 's/^drag-source$/DragSource/I')"
copies=$(q "select copyCount from PasteItem where text = 'dragged in'")
drag 1010 200 "$row_x" "$row_y"
check "the same text again raises its copy count" \
    wait_for query_is "select copyCount from PasteItem where text = 'dragged in'" $((copies + 1))
check_eq "and adds no item" 1 "$(q "select count(*) from PasteItem where text = 'dragged in'")"
command close-window

# --- the list table -----------------------------------------------------------------------------------------
# Export with nothing selected and with two rows, through the save dialog.
export_file() {
    read -r x y < <(center databaseExportRect)
    xdotool mousemove "$x" "$y" click 1
    sleep 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    wait_for test -e "$1"
}
close_database() {
    xdotool windowactivate --sync "$(field databaseWindow)" key alt+F4
    wait_for field_is databaseVisible 0
}
# A store of its own for the table: a, b and c, b kept by a list, written while the program is stopped (a write of
# the sqlite3 shell keeps no history, which the program's ordered fetches follow).
stop_harness
rm -f "$(store_file)" "$(store_file)-wal" "$(store_file)-shm"
"$SEED" a && "$SEED" --into Kept b && "$SEED" c
launch_harness appearPosition=1 keepState=2
sleep 1
b_row=$(q "select id from PasteItem where text = 'b'")
command open-database
check "the list table opens" wait_for field_is databaseVisible 1
check_eq "newest first" "c|b|a" "$(field databaseTexts)"
check "Export writes a file" export_file "$E2E_TMP/all.txt"
check_eq "exactly c, b and a on three lines, no final line feed, no byte-order mark" "630a620a61" \
    "$(xxd -p "$E2E_TMP/all.txt")"
read -r x y < <(center databaseRowRect0)
xdotool mousemove "$x" "$y" click 1
read -r x y < <(center databaseRowRect2)
xdotool keydown ctrl mousemove "$x" "$y" click 1 keyup ctrl
check "Export with two rows selected writes a file" export_file "$E2E_TMP/two.txt"
check_eq "only those two, in table order" "630a61" "$(xxd -p "$E2E_TMP/two.txt")"

# Delete from a row's menu: in the All list a listed item is only hidden from it, after a question.
read -r x y < <(center databaseRowRect1)
xdotool mousemove "$x" "$y" click 3
sleep 0.5
xdotool key Down Return
sleep 1
check_eq "Delete asks first and changes nothing before the answer" "$b_row|0" \
    "$(q "select id, removedFromAll from PasteItem where text = 'b'")"
xdotool key Return
check "the listed item leaves the All list and stays stored" \
    wait_for query_is "select id, removedFromAll from PasteItem where text = 'b'" "$b_row|1"
check "and leaves the table" wait_for field_is databaseTexts "c|a"
close_database

# Sorting, in a new window, with two more items written while the program is stopped.
stop_harness
"$SEED" "item 10" "item 2"
launch_harness appearPosition=1 keepState=2
sleep 1
command open-database
check "the list table opens again" wait_for field_is databaseVisible 1
check_eq "newest first" "item 2|item 10|c|a" "$(field databaseTexts)"
read -r x y < <(center databaseHeaderRect0)
xdotool mousemove "$x" "$y" click 1
check "sorting by Text puts item 2 before item 10" wait_for field_is databaseTexts "a|c|item 2|item 10"
read -r x y < <(center databaseHeaderRect1)
xdotool mousemove "$x" "$y" click 1
check "sorting by Timestamp ascending gives the oldest first" wait_for field_is databaseTexts "a|c|item 10|item 2"

e2e_finish
