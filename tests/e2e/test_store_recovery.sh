#!/usr/bin/env bash
# Crash recovery, twenty times over: the program killed during a stream of copies, its store checked by the
# sqlite3 shell, started again, an item copied at once and one later, then Quit from the tray. Every item stored
# is still there after Quit and after the next start.
source "$(dirname "$0")/lib.sh"
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
touch "$log"

query() { sqlite3 -cmd ".timeout 5000" "$(store_file)" "$1"; }
stored() { [ "$(query "SELECT count(*) FROM PasteItem WHERE text = '$1'")" = 1 ]; }
log_count() { grep -cF -- "$1" "$log"; }
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }

start_capture() {
    local started
    started=$(log_count "Start check pasteboard timer")
    e2e_start_app QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
    wait_for -t 20 log_count_above "Start check pasteboard timer" "$started" || {
        echo "capture did not start; the program's last lines:" >&2
        tail -n 15 "$log" >&2
        exit 1
    }
}

tray_icon() { xwininfo -root -tree | awk '/\("tavrelin" "tavrelin"\)  22x22/ {split($NF, p, "+"); print p[2], p[3]; exit}'; }
quit_from_tray() {
    local menus ix iy
    wait_for tray_icon || return 1
    read -r ix iy < <(tray_icon)
    menus=$(log_count "Status menu built")
    xdotool mousemove $((ix + 11)) $((iy + 11)) click 3
    wait_for log_count_is_above_menus "$menus" || return 1
    sleep 0.3
    xdotool key Up Return
    wait_for -t 10 bash -c "! kill -0 $E2E_APP_PID 2>/dev/null"
}
log_count_is_above_menus() { log_count_above "Status menu built" "$1"; }

kept=()
lost=0
for round in $(seq 1 20); do
    start_capture
    # A stream of copies, killed in the middle.
    for n in $(seq 1 12); do
        copy_text "stream-$round-$n"
        sleep 0.15
    done
    kill -9 "$E2E_APP_PID"
    wait "$E2E_APP_PID" 2>/dev/null
    [ "$(sqlite3 "$(store_file)" 'PRAGMA integrity_check')" = ok ] || { echo "round $round: damaged store" >&2; lost=1; }
    # Each stored item came with its insert in the history, in the same commit.
    unrecorded=$(query "SELECT count(*) FROM PasteItem WHERE id NOT IN (SELECT objectID FROM HistoryChange WHERE
        changeType = 0 AND entity = (SELECT id FROM HistoryEntity WHERE name = 'PasteItem'))")
    [ "$unrecorded" = 0 ] || { echo "round $round: $unrecorded items without their history" >&2; lost=1; }
    for n in $(seq 1 12); do stored "stream-$round-$n" && kept+=("stream-$round-$n"); done

    start_capture
    copy_text "first-$round"
    wait_for -t 10 stored "first-$round" && kept+=("first-$round")
    sleep 1
    copy_text "later-$round"
    wait_for -t 10 stored "later-$round" && kept+=("later-$round")
    quit_from_tray || { echo "round $round: Quit did not end the program" >&2; lost=1; e2e_stop_app; }
    wait "$E2E_APP_PID" 2>/dev/null
    for text in "${kept[@]}"; do
        stored "$text" || { echo "round $round: $text is gone after Quit" >&2; lost=1; }
    done
done
check "every item stored is there after each Quit" test "$lost" -eq 0
check "the rounds stored their items" test "${#kept[@]}" -ge 40

start_capture
missing=0
for text in "${kept[@]}"; do stored "$text" || missing=$((missing + 1)); done
check_eq "every item is there after the next start" 0 "$missing"
e2e_stop_app
e2e_finish
