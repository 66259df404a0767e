#!/usr/bin/env bash
# Sync without a sync server, as most machines start: the Sync pane's failure line and its link, the alert it
# leads to and the next step, the address handled only when it is exactly the program's, the help menu's commands,
# and capture, lists and paste working as ever with no sync indicator and no alert popping up by itself.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_SYNC_HARNESS:-$BIN_DIR/tavrelin-sync-harness}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"
log="$E2E_TMP/tavrelin.log"
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}
service_file="$E2E_TMP/pg/service.conf"
mkdir -p "$E2E_TMP/pg"

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/paste_lib.sh"

# xdg-open as the desktop's: it records every address, and hands the program's own scheme back to the running
# program (through the harness's pipe, as the desktop entry's handler forwards it).
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >>"$E2E_TMP/opened"
case "\$1" in tavrelin:*) printf 'url %s\n' "\$1" >"$control" ;; esac
SCRIPT
chmod +x "$E2E_TMP/bin/xdg-open"
opened() { cat "$E2E_TMP/opened" 2>/dev/null; }
opened_count() { opened | wc -l; }

copy() { printf '%s' "$1" | xclip -selection clipboard; }
# The whole screen: alerts and menus are windows of their own.
shoot() {
    sleep 0.5
    screenshot "$shots/sync-$1.png"
}
click_at() { xdotool mousemove ${1% *} ${1#* } click 1; }
# Clicks the status line's link as the user does, where the label lays it out.
click_status_link() {
    local at
    at=$(field status.linkAt)
    [ -n "$at" ] || return 1
    click_at "$at"
}
alert_shown() { [ "$(field alerts)" = "$1" ]; }

launch_harness PATH="$E2E_TMP/bin:$PATH" TZ=UTC LANG=en_US.UTF-8 PGSERVICEFILE="$service_file" \
    QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
wait_for -t 15 field_is storeLoaded 1
check_eq "without a server the service says none is configured" "0" "$(field hasServer)"
check_eq "the status is a stop with the not-authenticated error" "stop 9" "$(field syncStatus) $(field syncError)"

# --- Capture, lists and paste work as ever
copy "copied without a server"
check "a copy is captured" wait_for -t 10 query_is "select count(*) from PasteItem where text = 'copied without a server'" 1
check "the first-run lists exist" wait_until -t 10 \
    "[ \"\$(store_query 'select name from PasteList order by name' | tr '\n' '|')\" = 'All|Image|Link|Text|Today|📌|' ]"
check_eq "the first-run lists are made once" "1" "$(store_query 'select count(*) from PasteList where name = "Text"')"
start_receiver
command paste copied without a server
check "the stored item pastes into the window in front" wait_for -t 10 received_is "copied without a server"

command show-panel
check "the float panel opens" wait_until "[ \"\$(field panelVisible)\" = 1 ]"
check_eq "the item list shows no busy sync indicator" "0" "$(field syncProgressVisible)"
check_eq "the item list shows no sync error button" "0" "$(field syncErrorVisible)"
sleep 0.5
screenshot "$shots/sync-no-server-panel.png"
command hide-panel
check_eq "no alert popped up by itself" "" "$(field alerts)"

# --- The Sync pane's status line
command settings sync
check "the Sync pane is shown" wait_until "[ \"\$(field pane)\" = sync ]"
check_eq "the status line says sync failed" "⚠️ Sync Failed, Check Detail." "$(field status.text)"
check_eq "the line links Check Detail" "Check Detail" "$(field status.linkText)"
check_eq "the link is the sync-status address" "tavrelin://show-sync-status" "$(field status.link)"
check_eq "the link is in the link blue" "#ff017cff" "$(field status.linkColor)"
check_eq "the link is not underlined" "0" "$(field status.linkUnderline)"
check_eq "the rest of the line is in the secondary colour" "$(field status.secondaryColor)" "$(field status.restColor | sort -u)"
check_eq "the line can be selected" "1" "$(field status.selectable)"
shoot no-server-pane

# --- The link, the no-account alert and the next step
click_status_link
check "the link opens the address through the desktop" wait_until "opened | grep -qx 'tavrelin://show-sync-status'"
check "the address shows the no-account alert" wait_until "alert_shown syncFailedAlert"
alert=$(field alert.syncFailedAlert)
check_eq "its title is Sync Failed" "Sync Failed" "${alert%% | *}"
check "its text says no sync server is configured" grep -q "none is configured" <<<"$alert"
check "its text tells how to configure one" grep -q "cloudDatabase.*sync-server.md" <<<"$alert"
check_eq "it offers to open the settings or cancel" "Open Preferences|Cancel" "$(field alert.syncFailedAlert.buttons)"
check_eq "it is a warning" "2" "$(field alert.syncFailedAlert.icon)"
check_eq "it sits on the Settings window" "1" "$(field alert.syncFailedAlert.onSettings)"
shoot no-account-alert

before=$(opened_count)
command press syncFailedAlert Cancel
check "Cancel closes the alert" wait_until "alert_shown ''"
sleep 0.5
check_eq "Cancel opens nothing" "$before" "$(opened_count)"

click_status_link
wait_until "alert_shown syncFailedAlert"
command press syncFailedAlert Open Preferences
check "the first button shows the next step" wait_until "alert_shown syncNextActionAlert"
check_eq "the next step's texts" 'Next Action | After configuring the sync server, click the "Sync Now" button.' \
    "$(field alert.syncNextActionAlert)"
check_eq "its one button" "OK" "$(field alert.syncNextActionAlert.buttons)"
check_eq "without a service file its folder is opened" "file://$E2E_TMP/pg" "$(opened | tail -n 1)"
shoot next-action
command press syncNextActionAlert OK
check "OK closes the next step" wait_until "alert_shown ''"

printf '[tavrelin]\nhost=127.0.0.1\n' >"$service_file"
click_status_link
wait_until "alert_shown syncFailedAlert"
command press syncFailedAlert Open Preferences
wait_until "alert_shown syncNextActionAlert"
check_eq "an existing service file is opened itself" "file://$service_file" "$(opened | tail -n 1)"
command press syncNextActionAlert OK
wait_until "alert_shown ''"

# --- The address: only the exact one
for address in tavrelin://show-sync-status-x tavrelin://x/show-sync-status Tavrelin://show-sync-status; do
    command url "$address"
    sleep 0.3
    check_eq "$address shows nothing" "" "$(field alerts)"
done
command close-settings
wait_until "[ \"\$(field settingsVisible)\" = 0 ]"
command url tavrelin://show-sync-status
check "without the Settings window the alert is application-modal" wait_until "alert_shown syncFailedAlert"
check_eq "and stands on its own" "0" "$(field alert.syncFailedAlert.onSettings)"
command press syncFailedAlert Cancel
wait_until "alert_shown ''"

# --- Sync Now and the help menu
command settings sync
wait_until "[ \"\$(field pane)\" = sync ]"
command click syncNowButton
sleep 1.5
check_eq "Sync Now without a server changes nothing" "stop 9 " "$(field syncStatus) $(field syncError) $(field alerts)"

command click syncHelpButton
check "the help menu opens" wait_until "[ \"\$(field menuName)\" = syncHelpMenu ]"
check_eq "the help menu's entries" "Fetch all Changes|Resync Data|Reset Sync Server Data|-|Reveal Database|Reset Database" \
    "$(field menuEntries)"
shoot help-menu
xdotool key Escape
check "Escape closes the help menu" wait_until "[ -z \"\$(field menuName)\" ]"
choose_entry() {
    command click syncHelpButton
    wait_until "[ -n \"\$(field menu.$1)\" ]" || return 1
    click_at "$(field "menu.$1")"
}
for entry in 0 1; do
    choose_entry $entry
    check "help entry $entry fetches and logs its result" wait_until \
        "[ \"\$(grep -c 'Manually trigger sync result: .*no sync server is configured' '$log')\" = $((entry + 1)) ]"
done

choose_entry 2
check "the reset entry asks the purge question" wait_until "alert_shown syncPurgePrompt"
check_eq "the purge question's buttons" "Sync Local Data|Purge Local Data|Cancel" "$(field alert.syncPurgePrompt.buttons)"
check_eq "the purge question is application-modal" "0" "$(field alert.syncPurgePrompt.onSettings)"
shoot purge-question
command press syncPurgePrompt Cancel
wait_until "alert_shown ''"

choose_entry 4
# Without a file manager on the bus the folder that holds the store's folder is opened.
check "Reveal Database shows the store's folder" wait_until "opened | tail -n 1 | grep -qx 'file://$XDG_DATA_HOME'"
choose_entry 5
check "Reset Database asks first" wait_until "alert_shown reset-database"
command press reset-database Cancel
wait_until "alert_shown ''"
check_eq "a cancelled reset keeps the items" "1" "$(store_query 'select count(*) from PasteItem')"

# --- The switch shows the stored setting
command click enableSyncButton
check "switching off stores enableSync false" wait_until "grep -q '^enableSync=false' '$suite'"
command close-settings
command settings sync
wait_until "[ \"\$(field pane)\" = sync ]"
check_eq "the switch shows the stored setting when the pane comes back" "0" "$(field switch)"

stop_harness
check "copied texts never reach the log" test -z "$(grep -F 'copied without a server' "$log")"
e2e_finish
