#!/usr/bin/env bash
# Two machines on one account of a sync server: copies, an edited text, a new list with items dropped on it, a
# renamed list and deletions made on A reach B, then the same made on B reach A; afterwards both stores hold the
# same synced objects and the server one record for each, with one All list, one statistics and one of each
# first-run list. A restarted machine sends no deletion again. A machine killed in the middle of uploading a
# seeded history makes no second records and loses nothing once it runs again.
source "$(dirname "$0")/sync_lib.sh"
SEED=${TAVRELIN_SEED_STORE:-$SYNC_BIN_DIR/tavrelin-seed-store}
# The product's figure for a change to reach another machine is 5 s; the checks allow more for a loaded machine
# and report what they measured.
REACH_TIMEOUT=${SYNC_REACH_TIMEOUT:-20}
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.DeletionOperation.debug=true;app.tavrelin.Tavrelin.CloudManager.debug=true"

sync_start_server
sync_add_machine A
sync_add_machine B
sync_start A appearPosition=1 keepState=2 soundEffectName= enableLinkPreview=false
sync_start B appearPosition=1 keepState=2 soundEffectName= enableLinkPreview=false

# --- drivers of one machine (run through `on NAME ...`) -----------------------------------------------------------
q_here() { sqlite3 -readonly -cmd ".timeout 5000" "$XDG_DATA_HOME/tavrelin/Tavrelin.sqlite" "$1"; }
show_panel() {
    if [ "$(field panelVisible)" != 1 ]; then
        xdotool mousemove 200 120
        command show-panel
        wait_until "[ \"\$(field panelVisible)\" = 1 ]"
        sleep 0.4
    fi
}
tab_centre() { field panelTabCentres | tr ' ' '\n' | sed -n "$(($1 + 1))p" | tr ',' ' '; }
tab_index() { field panelTabs | tr '|' '\n' | grep -nxF -- "$1" | head -n 1 | cut -d: -f1 | awk '{ print $1 - 1 }'; }
row_centre() { read -r x y w h < <(field "rowRect$1"); echo "$((x + w / 2)) $((y + h / 2))"; }
item_id() { echo "PasteItem/$(q_here "select id from PasteItem where text = '$1'")"; }
# Shows the All list and clicks rows until the item with this text is the one selected; its row is in $picked_row.
select_item() {
    local id
    id=$(item_id "$1")
    show_panel
    xdotool mousemove $(tab_centre 0) click 1
    wait_until "[ \"\$(field selectedList)\" = All ]"
    sleep 0.3
    for picked_row in 0 1 2 3 4 5 6 7; do
        xdotool mousemove $(row_centre "$picked_row") click 1
        sleep 0.2
        [ "$(field selectedItems)" = "$id" ] && return 0
    done
    e2e_log "could not select \"$1\""
    return 1
}
edit_text() {
    select_item "$1" || return 1
    command edit-text
    wait_until "[ \"\$(field editTextVisible)\" = 1 ]" || return 1
    xdotool windowactivate --sync "$(field editTextWindow)" 2>/dev/null
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "$2"
    xdotool key --clearmodifiers ctrl+s
    wait_until "[ \"\$(field editTextSaveEnabled)\" = 0 ]"
}
create_list() {
    show_panel
    xdotool mousemove $(field panelAddButton | tr ',' ' ') click 1
    sleep 0.3
    xdotool key Down Return
    wait_until "[ \"\$(field modal)\" = create-list-dialog ]" || return 1
    xdotool type "$1"
    xdotool key Return
    wait_until "[ -z \"\$(field modal)\" ]"
}
# Opens the menu of the list's tab and picks its entry number N (1: Edit List, 2: Delete List).
tab_menu() {
    show_panel
    xdotool mousemove $(tab_centre "$(tab_index "$1")") click 3
    sleep 0.3
    local keys=()
    for ((i = 0; i < $2; i++)); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
}
rename_list() {
    tab_menu "$1" 1
    wait_until "[ \"\$(field modal)\" = rename-list-dialog ]" || return 1
    xdotool key ctrl+a
    xdotool type "$2"
    xdotool key Return
    wait_until "[ -z \"\$(field modal)\" ]"
}
delete_list() {
    tab_menu "$1" 2
    wait_until "[ \"\$(field modal)\" = delete-list-confirm ]" || return 1
    xdotool key Return
    wait_until "[ -z \"\$(field modal)\" ]"
}
# Selects the two items (their rows next to each other, the second one lower) and drops them on the list's tab.
drop_on_list() {
    local list=$1 first=$2 second=$3 first_row
    select_item "$first" || return 1
    first_row=$picked_row
    select_item "$second" || return 1
    read -r x1 y1 < <(row_centre "$first_row")
    read -r x2 y2 < <(row_centre "$picked_row")
    xdotool mousemove "$x1" "$y1" click 1
    sleep 0.2
    xdotool keydown shift mousemove "$x2" "$y2" click 1 keyup shift
    sleep 0.3
    read -r to_x to_y < <(tab_centre "$(tab_index "$list")")
    xdotool mousemove "$x2" "$y2"
    sleep 0.2
    xdotool mousedown 1
    sleep 0.1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((x2 + (to_x - x2) * step / 8)) $((y2 + (to_y - y2) * step / 8))
        sleep 0.12
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
}
delete_item() {
    select_item "$1" || return 1
    xdotool key Delete
}

# --- what a machine's store says ----------------------------------------------------------------------------------
has_item() { [ "$(store_query "$1" "select count(*) from PasteItem where text = '$2'")" = 1 ]; }
lacks_item() { [ "$(store_query "$1" "select count(*) from PasteItem where text = '$2'")" = 0 ]; }
has_list() { [ "$(store_query "$1" "select count(*) from PasteList where name = '$2'")" = 1 ]; }
lacks_list() { [ "$(store_query "$1" "select count(*) from PasteList where name = '$2'")" = 0 ]; }
items_of() {
    store_query "$1" "select group_concat(text, ',') from (select p.text from PasteItem p join PasteList l on l.id = p.list
                      where l.name = '$2' order by p.text)"
}

# Waits until CONDITION (a command) holds for the source machine, then until it holds for the target, and reports
# the time between the two.
REACH_TIMES=()
reaches() {
    local what=$1 from=$2 to=$3
    shift 3
    wait_until -t 15 "$(printf '%q ' "$@" "$from")" || { check "$what is stored on $from" false; return; }
    local t0
    t0=$(now)
    if wait_until -t "$REACH_TIMEOUT" "$(printf '%q ' "$@" "$to")"; then
        local took
        took=$(elapsed_since "$t0")
        REACH_TIMES+=("$took")
        check "$what reaches $to (in ${took} s)" true
    else
        check "$what reaches $to" false
    fi
}
# The condition with its arguments reordered so the machine comes first: cond MACHINE ARGS...
on_item() { has_item "$2" "$1"; }
off_item() { lacks_item "$2" "$1"; }
on_list() { has_list "$2" "$1"; }
off_list() { lacks_list "$2" "$1"; }
list_holds() { [ "$(items_of "$3" "$2")" = "$1" ]; }

both_ready() { on A field_is panelVisible 0 && on B field_is panelVisible 0; }
wait_for -t 30 both_ready
ready() { [ "$(server_records PasteList)" -ge 6 ] && grep -q 'Subscribe change succeed' "$(machine_log "$1")"; }
check "both machines set up their zone and the first-run lists reach the server" \
    wait_until -t 30 "ready A && ready B"

# --- changes made on A, then the same kinds on B --------------------------------------------------------------
make_changes() {
    local from=$1 to=$2 tag=$3 list=$4 renamed=$5
    for word in alpha bravo charlie; do
        sync_copy "$from" "$word $tag"
        reaches "a copy \"$word $tag\" made on $from" "$from" "$to" on_item "$word $tag"
    done
    on "$from" edit_text "alpha $tag" "alpha $tag edited"
    reaches "the edited text of \"alpha $tag\"" "$from" "$to" on_item "alpha $tag edited"
    check "the old text is gone on $to" lacks_item "$to" "alpha $tag"
    on "$from" create_list "$list"
    reaches "the new list $list" "$from" "$to" on_list "$list"
    on "$from" drop_on_list "$list" "bravo $tag" "charlie $tag"
    reaches "the two items dropped on $list" "$from" "$to" list_holds "bravo $tag,charlie $tag" "$list"
    on "$from" rename_list "$list" "$renamed"
    reaches "the rename of $list to $renamed" "$from" "$to" on_list "$renamed"
    check "no list $list is left on $to" lacks_list "$to" "$list"
    on "$from" delete_item "alpha $tag edited"
    reaches "the deletion of \"alpha $tag edited\"" "$from" "$to" off_item "alpha $tag edited"
}
make_changes A B "from A" Trip Journey
make_changes B A "from B" Work Office
on B delete_list Journey
reaches "the deletion of the list Journey made on B" B A off_list Journey
on A command hide-panel
on B command hide-panel

# --- both stores and the server agree -------------------------------------------------------------------------
all_synced() {
    local entity
    for entity in "${SYNC_ENTITIES[@]}"; do
        [ "$(store_query "$1" "select count(*) from $entity where synced = 0 or recordID is null")" = 0 ] || return 1
    done
}
agree() { all_synced A && all_synced B && [ "$(store_dump A)" = "$(store_dump B)" ]; }
check "every object of both machines is synced and both stores hold the same objects" wait_until -t 30 agree
if ! agree; then
    diff <(store_dump A) <(store_dump B) | cut -c1-300 | head -n 20 | sed 's/^/# /'
fi
store_names() { store_dump "$1" | awk '{ print $2 }' | LC_ALL=C sort; }
check_eq "the server holds one record for each object, no more" "$(store_names A)" "$(server_record_names)"
check_eq "one All list on each machine" "1|1" \
    "$(store_query A "select count(*) from PasteList where listType = -1")|$(store_query B "select count(*) from PasteList where listType = -1")"
check_eq "the server holds one statistics record" 1 "$(server_records PasteStats)"
first_run_lists=$(server_record_names PasteList | grep -c -e '^PasteList\.all$' -e '^PasteList\.default\.')
check_eq "and the All list and the five first-run lists once each, by their own names" 6 "$first_run_lists"
check_eq "the first-run lists are there once on each machine" "5|5" \
    "$(store_query A "select count(*) from PasteList where recordID like 'PasteList.default.%'")|$(store_query B "select count(*) from PasteList where recordID like 'PasteList.default.%'")"
# What B's float panel shows of it all, kept with the screenshots.
panel_picture() {
    show_panel
    read -r px py pw ph < <(field panelGeometry)
    screenshot "$E2E_TMP/screen.png"
    convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/$1" 2>/dev/null
    [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/$1" "$E2E_SCREENSHOT_DIR/$1"
    return 0
}
on B panel_picture sync-two-machines-panel.png
on B command hide-panel
max=$(printf '%s\n' "${REACH_TIMES[@]}" | sort -g | tail -n 1)
e2e_log "changes reached the other machine in: ${REACH_TIMES[*]} s (at most $max s)"

# --- a restart restores the history token and sends no deletion again ----------------------------------------------
deletions=$(server_deletions)
log_a=$(machine_log A)
sync_stop A
lines_before=$(wc -l <"$log_a")
restarted_at=$(date +%Y-%m-%dT%H:%M:%S.%3N)
sync_restart A
restarted_log() { tail -n +"$((lines_before + 1))" "$log_a"; }
wait_until -t 30 "restarted_log | grep -q 'Subscribe change succeed'"
sync_copy A "after the restart"
reaches "a copy made after the restart" A B on_item "after the restart"
check "the restarted machine runs a deletion pass" \
    wait_until -t 30 "restarted_log | grep -q 'Deletion Operation Finished'"
read_before=$(restarted_log | sed -n 's/.*Filter for transaction timestamp: //p' | awk -v t="$restarted_at" '$0 < t' | wc -l)
check_eq "which reads only what was saved after the restart (the token was restored)" 0 "$read_before"
check_eq "and sends no deletion" "" "$(restarted_log | grep -e 'Will delete item' -e 'Deleting [0-9]* records')"
check_eq "the server's deletions stay as they were" "$deletions" "$(server_deletions)"

# --- kill -9 in the middle of uploading a long history, then a restart ----------------------------------------------
# A runs the program itself from here on.
SEEDED=${SYNC_SEEDED_ITEMS:-5000}
sync_stop A
on A "$SEED" --count "$SEEDED" --images 20 >/dev/null
total=$(store_query A "select count(*) from PasteItem")
check_eq "A's store holds the seeded history, not uploaded yet" "$SEEDED" \
    "$(store_query A "select count(*) from PasteItem where recordID is null")"
lines_before=$(wc -l <"$log_a")
sync_start A --app
uploaded() { server_records PasteItem; }
# Killed as soon as the first batch is on the server: the log is followed, not polled, so the kill comes in time.
timeout 120 tail -n +"$((lines_before + 1))" -F "$log_a" 2>/dev/null | grep -q -m 1 'Save and sync records'
sync_kill A
at_kill=$(uploaded)
e2e_log "A was killed with $at_kill of its $total items on the server"
check "A is killed in the middle of its upload" test "$at_kill" -lt "$total"
# Whatever reached the server had its record name stored first, so the restart sends it again under that name.
stored_names() { store_query A "select recordID from $1 where recordID is not null" | LC_ALL=C sort; }
unnamed_on_server() { LC_ALL=C comm -23 <(server_record_names "$1" | LC_ALL=C sort) <(stored_names "$1") | wc -l; }
check_eq "every item on the server had its record name stored before it went up" 0 "$(unnamed_on_server PasteItem)"
check_eq "and every item's data" 0 "$(unnamed_on_server PasteItemData)"
sync_start A --app
item_names() { store_query "$1" "select recordID from PasteItem order by recordID"; }
data_total=$(store_query A "select count(*) from PasteItemData")
settled() {
    [ "$(uploaded)" = "$total" ] && all_synced A && [ "$(store_query B "select count(*) from PasteItem")" = "$total" ] &&
        [ "$(store_query B "select count(*) from PasteItemData")" = "$data_total" ]
}
check "after the restart every item and its data reach the server and B" wait_until -t 180 settled
# Long lists are compared as files, and only their differences are shown.
same_lines() {
    local what=$1
    if diff <(echo "$2") <(echo "$3") >"$E2E_TMP/difference"; then
        check "$what" true
    else
        e2e_log "$(grep -c '^[<>]' "$E2E_TMP/difference") lines differ, the first:"
        grep '^[<>]' "$E2E_TMP/difference" | head -n 5 | cut -c1-160 | sed 's/^/#   /'
        check "$what" false
    fi
}
same_lines "the server holds one record for each of A's items" "$(item_names A)" "$(server_record_names PasteItem)"
same_lines "B holds each item once, under the same record names" "$(item_names A)" "$(item_names B)"
item_contents() {
    store_query "$1" "select p.recordID || ' ' || hex(p.checksum) || ' ' || length(p.text) || ' ' || ifnull(d.recordID, '-') ||
                      ' ' || ifnull(length(d.pasteboardData), '-') from PasteItem p left join PasteItemData d on d.id = p.itemData
                      order by p.recordID"
}
same_lines "with the same contents, each with its data" "$(item_contents A)" "$(item_contents B)"
check_eq "none is lost: A still holds all of them" "$total" "$(store_query A "select count(*) from PasteItem")"

e2e_finish
