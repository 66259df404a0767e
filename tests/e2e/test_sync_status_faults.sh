#!/usr/bin/env bash
# What two machines of one sync server account show and do when the server's side goes wrong: the account's zone
# deleted (the purge question instead of a failure alert; A syncs its local data, B purges its own, both end with
# all of A's), a text too large for one record (its alert; Delete removes that item only), the server stopped in
# the middle of an upload and started again 20 s later, and the change log compacted.
source "$(dirname "$0")/sync_lib.sh"
source "$(dirname "$0")/sync_status_lib.sh"

texts() { store_query "$1" "select text from PasteItem where length(text) < 100 order by text" | tr '\n' '|'; }
same_texts() { [ "$(texts A)" = "$(texts B)" ]; }
records_locked() {
    [ "$(server_sql "SELECT count(*) FROM pg_locks WHERE relation = 'records'::regclass AND granted
                     AND mode = 'AccessExclusiveLock'")" = 1 ]
}
has_text() { [ "$(store_query "$1" "select count(*) from PasteItem where text = '$2'")" = 1 ]; }

sync_start_server
sync_add_machine A
sync_add_machine B
start_status_machine A
start_status_machine B
check "both machines load their stores" wait_until -t 20 "on A field_is storeLoaded 1 && on B field_is storeLoaded 1"
on A command settings sync
on B command settings sync
sync_copy A "first on A"
wait_until "has_text A 'first on A'"
sync_copy A "second on A"
sync_copy B "first on B"
check "the first copies reach both machines" wait_until -t 40 \
    "has_text B 'second on A' && has_text B 'first on A' && has_text A 'first on B'"

# --- The zone deleted on the server
server_reset_zone
sync_copy A "on A after the reset"
sync_copy B "on B after the reset"
for machine in A B; do
    check "$machine shows the database-deleted line" wait_until -t 30 \
        "on $machine field_is status.text '⚠️ Sync Server Database Deleted, Check Detail.'"
done
on A shoot A zone-deleted
# Each machine's user follows the link while the line shows the reset.
for machine in A B; do
    on $machine click_status_link
    check "$machine's link asks the purge question" wait_until "on $machine field_is alerts syncPurgePrompt"
done
check_eq "and shows no Sync Failed alert" "syncPurgePrompt" "$(on A field alerts)"
check_eq "its buttons" "Sync Local Data|Purge Local Data|Cancel" "$(on A field alert.syncPurgePrompt.buttons)"
on A shoot A purge-question
a_items=$(texts A)
on A command press syncPurgePrompt Sync Local Data
check "after Sync Local Data A's line is idle again" wait_until -t 30 \
    "on A field_is status.text 'Last Synced: A few seconds ago'"
check "A's items are on the server again" wait_until -t 30 \
    "[ \"\$(server_records PasteItem)\" -ge $(tr -cd '|' <<<"$a_items" | wc -c) ]"
on B command press syncPurgePrompt Purge Local Data
check "after Purge Local Data both hold the same items" wait_until -t 40 \
    "same_texts && on B field_is status.text 'Last Synced: A few seconds ago'"
# B's copy made after the reset may have gone up before B purged; everything else is A's, once.
check_eq "nothing of A's was lost" "$a_items" "$(texts A | tr '|' '\n' | grep -vx 'on B after the reset' | tr '\n' '|')"
check_eq "both hold the same objects" "$(store_dump A PasteItem PasteItemData)" "$(store_dump B PasteItem PasteItemData)"
for machine in A B; do
    check_eq "$machine has one All list" "1" "$(store_query $machine "select count(*) from PasteList where recordID = 'PasteList.all'")"
done
check_eq "the server has one All list" "1" "$(server_sql "SELECT count(*) FROM records WHERE owner = '$SYNC_ROLE' AND NOT deleted AND record_name = 'PasteList.all'")"

# --- A text too large for one record, copied with three small ones
large=$(head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' 'x')
sync_copy A "$large"
check "the 2 MiB text is captured" wait_until -t 20 \
    "[ \"\$(store_query A 'select count(*) from PasteItem where length(text) = 2097152')\" = 1 ]"
for small in "small one" "small two" "small three"; do
    sync_copy A "$small"
    wait_until "has_text A '$small'"
done
check "the pass fails with a large-item line" wait_until -t 30 "on A field_is status.text '⚠️ Sync Failed, Check Detail.'"
on A click_status_link
check "the link shows the large-item alert" wait_until "on A field_is alerts syncFailedAlert"
check_eq "its texts" "Sync Failed | Synchronization encountered too large clipboard item and could not be completed. Do you want to delete this item to complete the synchronization?" \
    "$(on A field alert.syncFailedAlert)"
check_eq "its buttons" "Delete|Cancel" "$(on A field alert.syncFailedAlert.buttons)"
on A shoot A large-item-alert
on A command press syncFailedAlert Delete
check "Delete removes the large item" wait_until -t 20 \
    "[ \"\$(store_query A 'select count(*) from PasteItem where length(text) = 2097152')\" = 0 ]"
check_eq "and only it" "small one|small three|small two|" "$(texts A | tr '|' '\n' | grep small | tr '\n' '|')"
check "the three small ones reach B" wait_until -t 40 "has_text B 'small one' && has_text B 'small two' && has_text B 'small three'"
check "A's line is idle again" wait_until -t 30 "on A field_is status.text 'Last Synced: A few seconds ago'"

# --- The server stopped during an upload, started again 20 s later
# The owner holds the records table, so A's upload waits at the server until the server stops.
owner_psql -c "BEGIN" -c "LOCK TABLE $SYNC_SCHEMA.records IN ACCESS EXCLUSIVE MODE" -c "SELECT pg_sleep(120)" \
    >/dev/null 2>&1 &
E2E_PIDS+=($!)
wait_until records_locked
sync_copy A "during the outage"
check "A's upload is under way" wait_until -t 20 "on A field_is status.text 'In Syncing...'"
on A command url tavrelin://show-sync-status
sleep 0.5
check_eq "the address while syncing shows nothing" "" "$(on A field alerts)"
server_pause
sleep 7
check_eq "past its first retry A is still syncing" "In Syncing..." "$(on A field status.text)"
on A command url tavrelin://show-sync-status
sleep 0.5
check_eq "the address while the server is down shows nothing" "" "$(on A field alerts)"
sleep 13
server_resume
check "the pass ends by itself" wait_until -t 60 "on A field_is status.text 'Last Synced: A few seconds ago'"
check "the copy reaches B" wait_until -t 40 "has_text B 'during the outage'"
check "both converge" wait_until -t 20 same_texts

# --- The change log compacted
server_compact
sync_copy A "after compaction on A"
sync_copy B "after compaction on B"
check "after compaction both converge" wait_until -t 60 \
    "has_text A 'after compaction on B' && has_text B 'after compaction on A' && same_texts"
check_eq "with the same items" "$(store_dump A PasteItem PasteItemData PasteList)" "$(store_dump B PasteItem PasteItemData PasteList)"

sync_stop A
sync_stop B
e2e_finish
