#!/usr/bin/env bash
# The Exclusion Rules pane: a rule added from the chooser for the application in front stops its copies from
# being stored, removing the rule lets them through again, and the pane's switches and size field write their
# settings.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_SHORTCUTS_HARNESS:-$BIN_DIR/tavrelin-shortcuts-harness}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

# The receiver is an installed application: its desktop file names its window class.
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$XDG_DATA_HOME/applications/tavrelin-receiver.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Receiver
Exec=$BIN_DIR/tavrelin-receiver
StartupWMClass=tavrelin-receiver
EOF
"$BIN_DIR/tavrelin-receiver" --output "$E2E_TMP/received" >>"$E2E_TMP/receiver.log" 2>&1 &
E2E_PIDS+=($!)
wait_for -t 10 has_window_named "Tavrelin Receiver"
activate_receiver() {
    xdotool search --name "^Tavrelin Receiver$" windowactivate --sync >/dev/null 2>&1
    wait_until -t 5 "[ \"\$(xdotool getactivewindow getwindowname 2>/dev/null)\" = \"Tavrelin Receiver\" ]"
}

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
launch_harness
wait_for -t 15 field_is storeLoaded 1

stored() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "SELECT count(*) FROM PasteItem WHERE text = '$1';" 2>/dev/null; }
stored_is() { [ "$(stored "$1")" = "$2" ]; }
# Copies the text while the receiver is the application in front.
copy_from_receiver() {
    activate_receiver
    printf '%s' "$1" | xclip -selection clipboard
}
setting() { sed -n "s/^$1=//p" "$suite"; }
setting_is() { [ "$(setting "$1")" = "$2" ]; }

# A copy before any rule is stored, so capture and the receiver's identity work.
copy_from_receiver e2e-before-rule
check "a copy from the receiver is stored" wait_for -t 10 stored_is e2e-before-rule 1

# --- adding a rule from the chooser ------------------------------------------------------------------------
command exclusion-rules
check "the pane shows no rule" wait_for field_is rules ""
command click addRuleButton
check "the chooser opens" wait_for field_is chooserVisible 1
command focus filterField
sleep 0.5
xdotool type --delay 50 Receiver
xdotool key Return
check "the receiver is listed as excluded" wait_for field_is rules Receiver

copy_from_receiver e2e-excluded-copy
sleep 2
check_eq "its copies are not stored" "0" "$(stored e2e-excluded-copy)"

# --- removing it lets copies through ----------------------------------------------------------------------
command exclusion-rules
command select-rule 0
command click removeRuleButton
check "the rule leaves the list" wait_for field_is rules ""
check_eq "the rule stays stored, disabled" "0" \
    "$(sqlite3 -cmd ".timeout 2000" "$(store_file)" "SELECT enabled FROM ExcludeRule;" 2>/dev/null)"
copy_from_receiver e2e-allowed-copy
check "its copies are stored again" wait_for -t 10 stored_is e2e-allowed-copy 1

# --- the other rules ----------------------------------------------------------------------------------------
command exclusion-rules
command tab 1
command click ignoreConcealledClipboardData
check "the concealed switch writes its setting" wait_for setting_is ignoreConcealledClipboardData false
command click savePlainTextForExcelContentOver100K
check "the spreadsheet switch writes its setting" wait_for setting_is savePlainTextForExcelContentOver100K false
command focus ignoreClipboardDataLargerThan
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 50 2.5
check "the size field writes the typed limit" wait_for setting_is ignoreClipboardDataLargerThan 2.5
xdotool key ctrl+a BackSpace
sleep 0.5
check "an emptied size field keeps the limit" setting_is ignoreClipboardDataLargerThan 2.5
check "and shows it is no number" wait_for field_is sizeLimitInvalid 1
xdotool type --delay 50 0
check "zero stores no limit" wait_for setting_is ignoreClipboardDataLargerThan 0.0

check "copied text never reaches the log" test -z "$(grep -F e2e- "$E2E_TMP/tavrelin.log")"
e2e_finish
