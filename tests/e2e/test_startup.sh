#!/usr/bin/env bash
# Start-up: settings from the environment, the tray icon, one instance per session, no copied text in the log.
source "$(dirname "$0")/lib.sh"
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"

# A value stored earlier that the empty override removes again.
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nsoundEffectName="Bell"\nfirstLaunched=true\n' >"$suite"

e2e_start_app removeHistoryItemsAfter=7 enableSync=false soundEffectName= PATH="$PATH"
check "the program writes its settings file" wait_for -t 15 test -s "$suite"
wait_for -t 10 grep -q '^removeHistoryItemsAfter=' "$suite"
check_eq "an integer override is stored as an integer" "removeHistoryItemsAfter=7" "$(grep '^removeHistoryItemsAfter=' "$suite")"
check_eq "a Boolean override is stored as a Boolean" "enableSync=false" "$(grep '^enableSync=' "$suite")"
check "an empty override removes the key" test -z "$(grep '^soundEffectName=' "$suite")"
check "PATH is no setting" test -z "$(grep -i '^PATH=' "$suite")"
check_eq "the settings file is private" "600" "$(stat -c %a "$suite")"

check "a tray icon appears in the tray" wait_for -t 15 has_tray_icon
screenshot "$E2E_TMP/tray.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/tray.png" "$E2E_SCREENSHOT_DIR/startup-tray.png"

# A second instance hands over and exits at once; the first keeps running.
start=$SECONDS
env "$TAVRELIN_BIN" >>"$E2E_TMP/second.log" 2>&1
second_status=$?
check_eq "a second instance exits with success" "0" "$second_status"
check "a second instance exits at once" test $((SECONDS - start)) -lt 10
check "the first instance keeps running" kill -0 "$E2E_APP_PID"

printf 'e2e-secret-%s' "$RANDOM" | tee "$E2E_TMP/copied" | xclip -selection clipboard
sleep 1.5
e2e_stop_app

# The next start without overrides keeps what was stored, and "Frog" is the sound again (nothing stored).
e2e_start_app
check "the program starts again" wait_for -t 15 has_tray_icon
check_eq "the stored integer survives a restart" "removeHistoryItemsAfter=7" "$(grep '^removeHistoryItemsAfter=' "$suite")"
check "the removed sound stays removed" test -z "$(grep '^soundEffectName=' "$suite")"
e2e_stop_app
check "copied text never reaches the log" test -z "$(grep -F "$(cat "$E2E_TMP/copied")" "$E2E_TMP/tavrelin.log" "$E2E_TMP/second.log")"
e2e_finish
