#!/usr/bin/env bash
# A store of the previous version: its migration shows a progress window before anything else, Quit there stops
# it with the store left as it was, and the next start completes it and goes on to a program that records copies.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin" "$XDG_DATA_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
touch "$log"

query() { sqlite3 -cmd ".timeout 5000" "$(store_file)" "$1"; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }
stored() { [ "$(query "SELECT count(*) FROM PasteItem WHERE text = '$1'")" = 1 ]; }
# The program's visible windows other than its tray icon, one id a line.
windows() {
    local w
    for w in $(xdotool search --onlyvisible --class tavrelin 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 22$' || echo "$w"
    done
}
window_count_is() { [ "$(windows | wc -l)" -eq "$1" ]; }
app_ended() { ! kill -0 "$E2E_APP_PID" 2>/dev/null; }
no_tray_icon() { ! has_tray_icon; }
newer_than_previous() { [ "$(query 'PRAGMA user_version')" -gt 1 ]; }

# Enough items that the migration lasts a while.
"$BIN_DIR/tavrelin-seed-store" --store "$E2E_TMP/previous.sqlite" --count 60000 --previous-version >/dev/null
check_eq "the seeded store is of the previous version" 1 "$(sqlite3 "$E2E_TMP/previous.sqlite" 'PRAGMA user_version')"
cp "$E2E_TMP/previous.sqlite" "$(store_file)"
changes_before=$(sqlite3 "$E2E_TMP/previous.sqlite" 'SELECT count(*) FROM HistoryChange')
last_transaction=$(sqlite3 "$E2E_TMP/previous.sqlite" 'SELECT max(id) FROM HistoryTransaction')
before=$(sha256sum <"$(store_file)")

# ---- Quit during the migration ----
e2e_start_app
check "the migration window appears" wait_for -t 20 window_count_is 1
screenshot "$E2E_TMP/migration.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/migration.png" "$E2E_SCREENSHOT_DIR/store-migration.png"
check "no tray icon while it migrates" no_tray_icon
w=$(windows | head -n 1)
xdotool windowactivate --sync "$w" >/dev/null 2>&1
sleep 0.3
# Quit is the window's one button, so it holds the focus.
xdotool key space
check "Quit ends the program" wait_for -t 20 app_ended
check_eq "the stopped migration left the store as it was" 1 "$(query 'PRAGMA user_version')"
check_eq "nothing of it stays in the file" "$before" "$(sqlite3 "$(store_file)" 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null; sha256sum <"$(store_file)")"

# ---- the next start completes it ----
e2e_start_app
check "the migration window appears again" wait_for -t 20 window_count_is 1
sleep 1.5
screenshot "$E2E_TMP/migrating.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/migrating.png" "$E2E_SCREENSHOT_DIR/store-migration-progress.png"
check "the launch goes on once it is done" wait_for -t 180 has_tray_icon
check "the window is gone at its end" wait_for window_count_is 0
check "the store is of a newer version" newer_than_previous
check_eq "every item is there" 60000 "$(query 'SELECT count(*) FROM PasteItem')"
check_eq "every change of the history is there, its entity named" "$changes_before" \
    "$(query "SELECT count(*) FROM HistoryChange JOIN HistoryEntity ON HistoryEntity.id = HistoryChange.entity
              WHERE transactionID <= $last_transaction")"
copy_text "after the migration"
check "a copy is recorded after the migration" wait_for -t 15 stored "after the migration"
check_eq "the store is sound" ok "$(query 'PRAGMA integrity_check')"
e2e_stop_app
e2e_finish
