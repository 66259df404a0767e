#!/usr/bin/env bash
# The Sync pane on two machines of one sync server account: the idle and uploading lines, the switch as stored at
# every appearance (a machine started with sync off sends nothing until it is switched on, then syncs without a
# restart), Sync Now pressed twice making one pass, the help menu's fetches, the address doing nothing while sync
# works, a storage quota below the account's use (the line, its alert, the item list's error button; raised, Sync
# Now fetches, Sync Now again syncs) and a refused login (Sync Now sets up again).
source "$(dirname "$0")/sync_lib.sh"
source "$(dirname "$0")/sync_status_lib.sh"

sync_start_server
sync_add_machine A
sync_add_machine B
printf 'enableSync=false\n' >>"$(machine_dir B)/config/tavrelin/group.app.tavrelin.ini"
start_status_machine A
start_status_machine B
check "both machines load their stores" wait_until -t 20 "on A field_is storeLoaded 1 && on B field_is storeLoaded 1"

# --- Idle, and the line during an upload
on A command settings sync
check "A's first pass ends in the idle line" wait_until -t 20 "on A field_is status.text 'Last Synced: A few seconds ago'"
check "the line read \"In Syncing...\" while the first pass uploaded" \
    grep -qx 'In Syncing...' < <(on A field status.history | tr '|' '\n')
on A shoot A idle
on A command url tavrelin://show-sync-status
sleep 0.5
check_eq "the address while idle shows nothing" "" "$(on A field alerts)"

# --- Started with the switch off
on B command settings sync
check_eq "B's switch shows the stored setting: off" "0" "$(on B field switch)"
sync_copy A "copied on A"
check "A's copy reaches the server" wait_until -t 20 "[ \"\$(server_records PasteItem)\" = 1 ]"
sync_copy B "copied on B while sync is off"
check "B captures its copy" wait_until "[ \"\$(store_query B \"select count(*) from PasteItem where text = 'copied on B while sync is off'\")\" = 1 ]"
sleep 3
check_eq "with sync off B sends nothing" "1" "$(server_records PasteItem)"
check_eq "and runs no pass" "0" "$(grep -c 'Sync Operation Start' "$(machine_log B)")"
on B command click enableSyncButton
check "switching on stores enableSync" wait_until "grep -q '^enableSync=true' '$(machine_dir B)/config/tavrelin/group.app.tavrelin.ini'"
check "switched on, B sets up and uploads without a restart" wait_until -t 30 "[ \"\$(server_records PasteItem)\" = 2 ]"
check "and fetches what A sent" wait_until -t 30 \
    "[ \"\$(store_query B \"select count(*) from PasteItem where text = 'copied on A'\")\" = 1 ]"
check "B's line comes to the idle line" wait_until -t 20 "on B field_is status.text 'Last Synced: A few seconds ago'"
on B command close-settings
on B command settings sync
check_eq "the switch shows the stored setting when the pane comes back" "1" "$(on B field switch)"
on B command close-settings

# --- Sync Now twice within a second is one pass
passes=$(grep -c 'Sync Operation Start' "$(machine_log A)")
on A command click syncNowButton
on A command click syncNowButton
check "Sync Now runs a pass" wait_until -t 10 "[ \"\$(grep -c 'Sync Operation Start' '$(machine_log A)')\" = $((passes + 1)) ]"
sleep 2.5
check_eq "twice within a second is one pass" "$((passes + 1))" "$(grep -c 'Sync Operation Start' "$(machine_log A)")"

# --- The help menu's fetches
for entry in 0 1; do
    fetched=$(grep -c 'Manually trigger sync result: no error' "$(machine_log A)")
    on A choose_help_entry $entry
    check "help entry $entry fetches without an error" wait_until -t 10 \
        "[ \"\$(grep -c 'Manually trigger sync result: no error' '$(machine_log A)')\" = $((fetched + 1)) ]"
done

# --- Storage quota below the account's use
server_sql "SELECT set_quota('$SYNC_ROLE', 1)" >/dev/null
sync_copy A "over the quota"
check "a copy over the quota gives the storage-full line" wait_until -t 20 \
    "on A field_is status.text '⚠️ Sync server storage is full, Check Detail.'"
check_eq "its link is the sync-status address" "tavrelin://show-sync-status" "$(on A field status.link)"
check_eq "in the link blue" "#ff017cff" "$(on A field status.linkColor)"
check_eq "not underlined" "0" "$(on A field status.linkUnderline)"
on A shoot A storage-full
on A click_status_link
check "the link shows the storage-full alert" wait_until "on A field_is alerts syncFailedAlert"
check_eq "its texts" "Sync Failed | Your storage on the sync server is full. Please ask the server's owner for more room, then check your sync server settings." \
    "$(on A field alert.syncFailedAlert)"
check_eq "its buttons" "Open Preferences|Cancel" "$(on A field alert.syncFailedAlert.buttons)"
on A shoot A storage-full-alert
on A command press syncFailedAlert Open Preferences
check "its first button opens the service file" wait_until \
    "[ \"\$(tail -n 1 '$(machine_dir A)/opened')\" = 'file://$(machine_dir A)/pg_service.conf' ]"
check_eq "and shows no next step" "" "$(on A field alerts)"
on A command show-panel
check "the item list shows the sync error button" wait_until "on A field_is syncErrorVisible 1"
check_eq "and no busy indicator" "0" "$(on A field syncProgressVisible)"
on A shoot A storage-full-panel
on A command hide-panel

server_sql "SELECT set_quota('$SYNC_ROLE', NULL)" >/dev/null
fetched=$(grep -c 'Manually trigger sync result: no error' "$(machine_log A)")
on A command click syncNowButton
check "after the failure Sync Now fetches" wait_until -t 15 \
    "[ \"\$(grep -c 'Manually trigger sync result: no error' '$(machine_log A)')\" = $((fetched + 1)) ]"
check "the fetch brings back the idle line" wait_until -t 15 "on A field_is status.text 'Last Synced: A few seconds ago'"
on A command click syncNowButton
check "Sync Now again uploads the copy" wait_until -t 20 "[ \"\$(server_records PasteItem)\" = 3 ]"
check "and it reaches B" wait_until -t 30 \
    "[ \"\$(store_query B \"select count(*) from PasteItem where text = 'over the quota'\")\" = 1 ]"
on A command show-panel
check "the error button goes once sync works again" wait_until "on A field_is syncErrorVisible 0"
on A command hide-panel

# --- A refused login, then Sync Now sets up again
server_sql "ALTER ROLE $SYNC_ROLE PASSWORD 'not the one the machines have'" >/dev/null
# The machines' request connections end; their push listeners stay, so no push after a reconnect fetches (and
# clears the failure) before Sync Now is pressed.
server_sql "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '$SYNC_ROLE'
            AND query NOT LIKE 'LISTEN %'" >/dev/null
sync_copy A "while the login is refused"
check "a refused login gives the Sync Failed line" wait_until -t 30 \
    "on A field_is status.text '⚠️ Sync Failed, Check Detail.'"
check_eq "its error is not-authenticated" "9" "$(on A field syncError)"
server_sql "ALTER ROLE $SYNC_ROLE PASSWORD '$SYNC_ROLE_PASSWORD'" >/dev/null
setups=$(grep -c 'Queue for sync operation because of cusom zone ready' "$(machine_log A)")
on A command click syncNowButton
check "Sync Now after a refused login sets the zone up again" wait_until -t 20 \
    "[ \"\$(grep -c 'Queue for sync operation because of cusom zone ready' '$(machine_log A)')\" = $((setups + 1)) ]"
check "and the copy reaches the server" wait_until -t 30 "[ \"\$(server_records PasteItem)\" = 4 ]"
check "A's line is idle again" wait_until -t 20 "on A field_is status.text 'Last Synced: A few seconds ago'"
check "and it reaches B, whose ended connection is replaced" wait_until -t 30 \
    "[ \"\$(store_query B \"select count(*) from PasteItem where text = 'while the login is refused'\")\" = 1 ]"
check_eq "both machines hold the same items" "$(store_dump A PasteItem)" "$(store_dump B PasteItem)"

sync_stop A
sync_stop B
e2e_finish
