#!/usr/bin/env bash
# The size limit under a German locale: the field reads a decimal comma and a decimal point, shows the stored
# limit with the comma, refuses a word without storing it, and a copy over the limit is not stored.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_SHORTCUTS_HARNESS:-$BIN_DIR/tavrelin-shortcuts-harness}
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
german=(LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE=de)
# Capture's debug lines say why a copy was skipped.
launch_harness "${german[@]}" "QT_LOGGING_RULES=app.tavrelin.Tavrelin.*.debug=true"
wait_for -t 15 field_is storeLoaded 1

setting() { sed -n "s/^$1=//p" "$suite"; }
setting_is() { [ "$(setting "$1")" = "$2" ]; }
stored_size() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "SELECT count(*) FROM PasteItem WHERE length(text) $1;" 2>/dev/null; }
# Replaces the field's text by typing, as a user does.
type_limit() {
    command focus ignoreClipboardDataLargerThan
    sleep 0.3
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "$1"
}

command exclusion-rules
command tab 1
check "with nothing stored the field shows zero the German way" wait_for field_is sizeLimitText "0,0"

type_limit "1,5"
check "a decimal comma stores the limit" wait_for setting_is ignoreClipboardDataLargerThan 1.5
check "and the field is valid" field_is sizeLimitInvalid 0
type_limit "2"
wait_for setting_is ignoreClipboardDataLargerThan 2
type_limit "1.5"
check "a decimal point stores it too" wait_for setting_is ignoreClipboardDataLargerThan 1.5

type_limit "abc"
check "a word marks the field invalid" wait_for field_is sizeLimitInvalid 1
check_eq "and stores nothing" "1.5" "$(setting ignoreClipboardDataLargerThan)"
screenshot "$E2E_TMP/screen.png"
cp "$E2E_TMP/screen.png" "$shots/size-limit-invalid-de.png" 2>/dev/null

type_limit "1,5"
check "the limit is back at one and a half" wait_for setting_is ignoreClipboardDataLargerThan 1.5

# Copies over and under the limit, from no particular application.
head -c 2000000 /dev/zero | tr '\0' 'x' | xclip -selection clipboard
sleep 2
printf 'e2e-small-copy' | xclip -selection clipboard
check "a copy under the limit is stored" wait_until -t 10 "[ \"\$(stored_size '< 100')\" = 1 ]"
check_eq "the 2 MB copy is not" "0" "$(stored_size '> 1000000')"
check "it was skipped for its size" grep -q "larger than 1.500000 MB, auto ignore" "$E2E_TMP/tavrelin.log"

# The next start shows the stored limit in the user's locale.
stop_harness
launch_harness "${german[@]}"
wait_for -t 15 field_is storeLoaded 1
command exclusion-rules
command tab 1
check "the stored limit shows with a decimal comma" wait_for field_is sizeLimitText "1,5"
screenshot "$E2E_TMP/screen.png"
cp "$E2E_TMP/screen.png" "$shots/size-limit-de.png" 2>/dev/null
e2e_finish
