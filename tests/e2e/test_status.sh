#!/usr/bin/env bash
# The tray icon and its menu: a click opens and hides the panel, the menu pauses and resumes capture with the icon
# dimmed meanwhile, the interval submenu stores the interval and restarts the timer, Settings opens the
# preferences window, whose panes keep its top edge; only the exact tavrelin: address reaches the program; one
# Quit ends it, also with the panel open.
source "$(dirname "$0")/lib.sh"
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
printf '[General]\nfirstLaunched=true\n' >"$suite"
log="$E2E_TMP/tavrelin.log"

e2e_start_app QT_LOGGING_RULES='app.tavrelin.Tavrelin.*.debug=true'
check "a tray icon appears" wait_for -t 15 has_window_named Tavrelin

# The icon's window inside the tray, as "x y" of its top-left corner.
tray_icon() { xwininfo -root -tree | awk '/\("tavrelin" "tavrelin"\)  22x22/ {split($NF, p, "+"); print p[2], p[3]; exit}'; }
wait_for tray_icon
read -r ix iy < <(tray_icon)
click_icon() {
    sleep 0.6 # farther apart than a double click
    xdotool mousemove $((ix + 11)) $((iy + 11)) click "$1"
}
# The panel: the program's visible window 360 points wide.
panel_shown() {
    local w
    for w in $(xdotool search --onlyvisible --class tavrelin 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 360' && return 0
    done
    return 1
}
panel_hidden() { ! panel_shown; }
# How much the tray icon stands out from the tray (the spread of its grey levels); a faded icon blends in.
icon_contrast() {
    screenshot "$E2E_TMP/icon.png"
    convert "$E2E_TMP/icon.png" -crop "22x22+$ix+$iy" +repage -colorspace Gray -format '%[fx:standard_deviation]' info:
}
contrast_below() { awk -v a="$(icon_contrast)" -v b="$1" 'BEGIN { exit !(a < b) }'; }
contrast_above() { awk -v a="$(icon_contrast)" -v b="$1" 'BEGIN { exit !(a > b) }'; }
log_count() { grep -c -F "$1" "$log"; }
log_count_is() { [ "$(log_count "$1")" -eq "$2" ]; }
# Opens the menu and walks it with the keyboard: the keys given, then Return.
choose_from_menu() {
    local menus
    menus=$(log_count "Status menu built")
    click_icon 3
    wait_for log_count_is "Status menu built" $((menus + 1)) || return 1
    sleep 0.3
    xdotool key "$@" Return
}

# --- the panel from the icon ---------------------------------------------------------------------------------
wait_for grep -q "Starting check pasteboard timer" "$log"
click_icon 1
check "a click on the icon opens the panel" wait_for panel_shown
click_icon 1
check "the next click hides it" wait_for panel_hidden
click_icon 1
check "a third click opens it again" wait_for panel_shown
click_icon 1
wait_for panel_hidden

# --- the capture interval ------------------------------------------------------------------------------------
timers=$(log_count "Starting check pasteboard timer")
choose_from_menu Down Down Right Down Down
check "choosing Normal stores one second" wait_for grep -qE '^monitorPasteboardInterval=1(\.0)?$' "$suite"
check "the timer restarts with it" wait_for grep -qE "Starting check pasteboard timer, interval: 1(\.0+)?$" "$log"
check_eq "one restart for one choice" "$((timers + 1))" "$(log_count "Starting check pasteboard timer")"

# --- pause and resume ----------------------------------------------------------------------------------------
check "the menu offers to stop monitoring" grep -q "Status menu built: Stop Monitoring Clipboard" "$log"
contrast=$(icon_contrast)
e2e_log "icon contrast while monitoring: $contrast"
choose_from_menu Down
check "stopping stops the capture timer" wait_for grep -q "Stop check pasteboard timer" "$log"
check "the icon is dimmed while paused" wait_for contrast_below "$(awk -v c="$contrast" 'BEGIN { print c * 0.6 }')"
e2e_log "icon contrast while paused: $(icon_contrast)"
click_icon 3
check "the menu then offers to resume" wait_for grep -q "Status menu built: Resume Monitoring Clipboard" "$log"
sleep 0.3
xdotool key Down Return
check "resuming starts the timer again" wait_for log_count_is "Starting check pasteboard timer" $((timers + 2))
check "the icon stands out again" wait_for contrast_above "$(awk -v c="$contrast" 'BEGIN { print c * 0.9 }')"

# --- the preferences window ----------------------------------------------------------------------------------
choose_from_menu Down Down Down Down
# The window is named after its pane (the title shown adds the program's name).
check "Settings opens the preferences at the General pane" wait_for -t 5 xdotool search --onlyvisible --name '^General$'
prefs=$(xdotool search --onlyvisible --name '^General$' | head -n 1)
sleep 1
general=$(xdotool getwindowname "$prefs")
geometry() { xwininfo -id "$prefs" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF} END {print x, y, w, h}'; }
read -r px py pw ph < <(geometry)
# Along the toolbar until another pane comes up.
for ((dx = 10; dx < pw; dx += 15)); do
    xdotool mousemove $((px + dx)) $((py + 14)) click 1
    sleep 0.3
    name=$(xdotool getwindowname "$prefs")
    [ "$name" != "$general" ] && break
done
check "a toolbar item brings up another pane" test "$name" != "$general"
sleep 1
read -r qx qy qw qh < <(geometry)
e2e_log "$general ${pw}x${ph}+${px}+${py}, $name ${qw}x${qh}+${qx}+${qy}"
check "the window takes the other pane's height" test "$qh" -ne "$ph"
check_eq "the top edge stays where it was" "$px $py" "$qx $qy"
screenshot "$E2E_TMP/prefs.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/prefs.png" "$E2E_SCREENSHOT_DIR/status-preferences.png"

# --- the tavrelin: address -----------------------------------------------------------------------------------
env "$TAVRELIN_BIN" 'tavrelin://show-sync-status-x' >>"$E2E_TMP/second.log" 2>&1
sleep 1
check "a longer address changes nothing" test "$(log_count "Show sync status requested")" -eq 0
env "$TAVRELIN_BIN" 'tavrelin://show-sync-status' >>"$E2E_TMP/second.log" 2>&1
check "the exact address reaches the handler" wait_for grep -q "Show sync status requested" "$log"
check "the program keeps running" kill -0 "$E2E_APP_PID"

# --- the database window and quitting ------------------------------------------------------------------------
database_window_shown() {
    local w
    for w in $(xdotool search --onlyvisible --class tavrelin 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 1024' && return 0
    done
    return 1
}
choose_from_menu Down Down Down
check "Database View opens the list table window" wait_for database_window_shown
# One Quit ends the program, also while the panel is open.
click_icon 1
check "the panel is open before Quit" wait_for panel_shown
choose_from_menu Up
check "Quit ends the program" wait_for -t 5 bash -c "! kill -0 $E2E_APP_PID 2>/dev/null"
wait "$E2E_APP_PID"
check_eq "the program ends with status 0" "0" "$?"
e2e_finish
