#!/usr/bin/env bash
# The monitoring actions from outside: over D-Bus and as command-line verbs. Stopping answers 4 (also twice),
# leaves later copies unrecorded, dims the icon and turns the menu's entry into Resume; resuming records again;
# a misspelt verb fails with status 2 and changes nothing; a verb with nothing running starts the program with
# the action taken. The notch check at start warns of nothing on these screens.
source "$(dirname "$0")/lib.sh"
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
touch "$log"
store=$(store_file)

items_with_text() { sqlite3 "$store" "SELECT count(*) FROM PasteItem WHERE text = '$1';" 2>/dev/null; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }
intent() {
    dbus-send --session --print-reply --dest=app.tavrelin.Tavrelin /app/tavrelin/Tavrelin \
        "app.tavrelin.Tavrelin.Intents.$1" 2>&1 | sed -n 2p | tr -s ' ' | sed 's/^ //'
}
tray_icon() { xwininfo -root -tree | awk '/\("tavrelin" "tavrelin"\)  22x22/ {split($NF, p, "+"); print p[2], p[3]; exit}'; }
tray_icon_shown() { [ -n "$(tray_icon)" ]; }
# How much the tray icon stands out from the tray (the spread of its grey levels); a dimmed icon blends in.
icon_contrast() {
    screenshot "$E2E_TMP/icon.png"
    convert "$E2E_TMP/icon.png" -crop "22x22+$ix+$iy" +repage -colorspace Gray -format '%[fx:standard_deviation]' info:
}
contrast_below() { awk -v a="$(icon_contrast)" -v b="$1" 'BEGIN { exit !(a < b) }'; }
log_count() { grep -c -F "$1" "$log"; }
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }

e2e_start_app QT_LOGGING_RULES='app.tavrelin.Tavrelin.*.debug=true'
check "the tray icon appears" wait_for -t 15 tray_icon_shown
read -r ix iy < <(tray_icon)
# The notch check runs a second after the icon shows; X11 screens have no notch, so it warns of nothing.
sleep 1.5
check "no notch warning is shown" test -z "$(xdotool search --name 'covered by the notch' 2>/dev/null)"
wait_for -t 15 grep -q "Starting check pasteboard timer" "$log"
copy_text "copied-while-monitoring"
check "a copy is recorded while monitoring" wait_until "[ \"\$(items_with_text copied-while-monitoring)\" = 1 ]"
contrast=$(icon_contrast)
e2e_log "icon contrast while monitoring: $contrast at $ix,$iy"

# --- stop over D-Bus --------------------------------------------------------------------------------------
check_eq "StopMonitoringClipboard answers int64 4" "int64 4" "$(intent StopMonitoringClipboard)"
check_eq "a second stop answers int64 4 again" "int64 4" "$(intent StopMonitoringClipboard)"
check "the capture timer stops" wait_for grep -q "Stop check pasteboard timer" "$log"
copy_text "copied-while-stopped"
sleep 2
check_eq "a copy while stopped is not recorded" "0" "$(items_with_text copied-while-stopped)"
check "the icon is dimmed" wait_for contrast_below "$(awk -v c="$contrast" 'BEGIN { print c * 0.6 }')"
e2e_log "icon contrast while stopped: $(icon_contrast)"
menus=$(log_count "Status menu built")
xdotool mousemove $((ix + 11)) $((iy + 11)) click 3
check "the menu offers to resume" wait_for log_count_above "Status menu built: Resume Monitoring Clipboard" 0
xdotool key Escape

# --- resume and a misspelt verb from the command line -----------------------------------------------------
"$TAVRELIN_BIN" resume-monitoring >>"$E2E_TMP/verb.log" 2>&1
check_eq "tavrelin resume-monitoring exits 0" "0" "$?"
copy_text "copied-after-resume"
check "a copy after resuming is recorded" wait_until "[ \"\$(items_with_text copied-after-resume)\" = 1 ]"

"$TAVRELIN_BIN" stop-monitorin >"$E2E_TMP/typo.out" 2>"$E2E_TMP/typo.err"
check_eq "a misspelt verb exits 2" "2" "$?"
check "it says the command is unknown" grep -q "unknown command" "$E2E_TMP/typo.err"
check "the running instance heard nothing of it" test "$(log_count "Handle stop intent")" -eq 2
copy_text "copied-after-typo"
check "capture still runs after the misspelt verb" wait_until "[ \"\$(items_with_text copied-after-typo)\" = 1 ]"
e2e_stop_app

# --- a verb with nothing running --------------------------------------------------------------------------
env QT_LOGGING_RULES='app.tavrelin.Tavrelin.*.debug=true' "$TAVRELIN_BIN" stop-monitoring >>"$log" 2>&1 &
E2E_APP_PID=$!
E2E_PIDS+=($E2E_APP_PID)
check "stop-monitoring with nothing running starts the program" wait_for -t 15 tray_icon_shown
check "the started program takes the action" wait_for -t 15 grep -q "Handle stop intent" <(tail -n 200 "$log")
sleep 1
copy_text "copied-after-cold-stop"
sleep 2
check_eq "the program started by stop-monitoring records nothing" "0" "$(items_with_text copied-after-cold-stop)"
"$TAVRELIN_BIN" resume-monitoring >>"$E2E_TMP/verb.log" 2>&1
check_eq "resuming it exits 0" "0" "$?"
copy_text "copied-after-cold-resume"
check "then copies are recorded again" wait_until "[ \"\$(items_with_text copied-after-cold-resume)\" = 1 ]"
e2e_stop_app
e2e_finish
