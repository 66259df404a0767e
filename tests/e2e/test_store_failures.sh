#!/usr/bin/env bash
# The store fails safely: a store with damaged pages brings up the alert, stays byte for byte as it was, and on
# the user's choice is kept beside a new store under a dated name; on a full disk the first failed copy brings one
# message, later ones none, and after a copy was stored again a new failure brings it again.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
touch "$log"
store_dir="$XDG_DATA_HOME/tavrelin"

query() { sqlite3 -cmd ".timeout 5000" "$(store_file)" "$1"; }
stored() { [ "$(query "SELECT count(*) FROM PasteItem WHERE text = '$1'")" = 1 ]; }
log_count() { grep -cF -- "$1" "$log"; }
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }
# The program's visible windows other than its tray icon (alerts and messages), one id a line.
dialogs() {
    local w
    for w in $(xdotool search --onlyvisible --class tavrelin 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 22$' || echo "$w"
    done
}
dialog_count_is() { [ "$(dialogs | wc -l)" -eq "$1" ]; }
# Brings the first dialog to the front and presses the keys given there.
press_in_dialog() {
    local w
    w=$(dialogs | head -n 1)
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    sleep 0.3
    xdotool key "$@"
}
start_app() {
    e2e_start_app QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
    wait_for -t 15 has_tray_icon
}
capture_running_again() { log_count_above "Start check pasteboard timer" "$1"; }

# ---- three pages inside the store overwritten ----
mkdir -p "$store_dir"
"$BIN_DIR/tavrelin-seed-store" --count 400 >/dev/null
# Everything into the file itself, so the pages overwritten are the ones read.
sqlite3 "$(store_file)" 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null
rm -f "$(store_file)-wal" "$(store_file)-shm"
pages=$(($(stat -c %s "$(store_file)") / 4096))
for page in $((pages * 4 / 10)) $((pages * 6 / 10)) $((pages * 8 / 10)); do
    head -c 4096 /dev/urandom | dd of="$(store_file)" bs=4096 seek="$page" conv=notrunc status=none
done
before=$(sha256sum <"$(store_file)")

start_app
check "the damage is found after the load" wait_for -t 45 grep -q "The store cannot be used" "$log"
check "the alert appears" wait_for dialog_count_is 1
screenshot "$E2E_TMP/damaged.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/damaged.png" "$E2E_SCREENSHOT_DIR/store-damaged.png"
check "capture stops" wait_for grep -q "Stop check pasteboard timer" "$log"
copy_text "not into the damaged store"
sleep 1.5
check_eq "the damaged file is left byte-identical" "$before" "$(sha256sum <"$(store_file)")"

started=$(log_count "Start check pasteboard timer")
press_in_dialog alt+m
check "choosing a new history starts capture again" wait_for -t 15 capture_running_again "$started"
moved=$(ls "$store_dir" | grep -E '^Tavrelin [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9.]+\.sqlite$' | head -n 1)
check "the damaged file is kept beside under a dated name" test -n "$moved"
check_eq "the kept file is byte-identical" "$before" "$(sha256sum <"$store_dir/$moved")"
copy_text "into the new history"
check "a copy goes into the new store" wait_for -t 10 stored "into the new history"
check_eq "the new store holds only the new copy" 1 "$(query 'SELECT count(*) FROM PasteItem')"
e2e_stop_app
rm -f "$store_dir"/Tavrelin*

# ---- a full disk ----
if ! mount -t tmpfs -o size=2m tmpfs "$store_dir" 2>/dev/null; then
    e2e_log "no tmpfs can be mounted here; the full-disk checks are left out"
    e2e_finish
    exit $?
fi
trap 'umount "$store_dir" 2>/dev/null; e2e_cleanup' EXIT
start_app
wait_for -t 15 capture_running_again 0
failures() { log_count "Could not store the copy"; }
# Copies of 300 KB until one cannot be stored.
fill_until_a_copy_fails() {
    local before n
    before=$(failures)
    for n in $(seq 1 30); do
        head -c 225000 /dev/urandom | base64 -w 0 | xclip -selection clipboard
        sleep 1.2
        [ "$(failures)" -gt "$before" ] && return 0
    done
    return 1
}
check "a full disk fails a copy" fill_until_a_copy_fails
check "one message tells it" wait_for dialog_count_is 1
copy_text "also lost"
sleep 1.5
copy_text "lost as well"
sleep 1.5
check "further failed copies bring no second message" dialog_count_is 1
press_in_dialog Return
wait_for dialog_count_is 0

mount -o remount,size=16m "$store_dir"
copy_text "stored again"
check "with space again a copy is stored" wait_for -t 10 stored "stored again"
check "a stored copy brings no message" dialog_count_is 0
mount -o remount,size=$(($(du -sk "$store_dir" | cut -f1) + 64))k "$store_dir"
check "filled again, a copy fails" fill_until_a_copy_fails
check "after a success the message comes again" wait_for dialog_count_is 1
e2e_stop_app
umount "$store_dir"
e2e_finish
