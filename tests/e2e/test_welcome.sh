#!/usr/bin/env bash
# The welcome window of a first launch: shown until Continue is pressed (Return with Continue focused does it),
# closed by its title bar it leaves the first launch pending and returns at the next start; after Continue it
# stays away. On a 1920x1080 screen at twice the scale it fits, Continue in view and working.
source "$(dirname "$0")/lib.sh"
suite() { echo "$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"; }
welcome_window() { xdotool search --onlyvisible --name '^Welcome to Tavrelin$' 2>/dev/null | head -n 1; }
welcome_shown() { [ -n "$(welcome_window)" ]; }
welcome_gone() { ! welcome_shown; }
first_launch_over() { grep -q '^firstLaunched=true$' "$(suite)"; }
keep_screenshot() { [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$1" "$E2E_SCREENSHOT_DIR/$2"; return 0; }
# The welcome window's place on the screen (its contents, without the frame): X, Y, WIDTH, HEIGHT.
read_welcome_geometry() {
    local info
    info=$(xwininfo -id "$(welcome_window)")
    X=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *//p')
    Y=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *//p')
    WIDTH=$(echo "$info" | sed -n 's/.*Width: *//p')
    HEIGHT=$(echo "$info" | sed -n 's/.*Height: *//p')
}
# The box of the Continue fill (the accent purple) inside the window, in screen coordinates, as
# "width height x y"; nothing when none is seen.
continue_box() {
    read_welcome_geometry
    screenshot "$E2E_TMP/box.png"
    convert "$E2E_TMP/box.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -fuzz 4% -fill black +opaque '#8B5CF6' \
        -fill white -opaque '#8B5CF6' -format '%@' info: 2>/dev/null |
        sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk -v x="$X" -v y="$Y" '{ print $1, $2, $3 + x, $4 + y }'
}
continue_seen() { read -r w h _ _ < <(continue_box) && [ "${w:-0}" -ge 40 ] && [ "${h:-0}" -ge 15 ]; }

e2e_start_session

# --- a fresh profile -------------------------------------------------------------------------------------
e2e_start_app
check "a fresh profile shows the welcome window" wait_for -t 20 welcome_shown
sleep 1
screenshot "$E2E_TMP/welcome.png" && keep_screenshot "$E2E_TMP/welcome.png" welcome.png
check "its Continue button is drawn" continue_seen

# Closed by the close button of its title bar (the rightmost of openbox's title buttons).
read_welcome_geometry
xdotool mousemove $((X + WIDTH - 10)) $((Y - 10)) click 1
check "the title bar's close button closes it" wait_for welcome_gone
sleep 0.5
check "closing it so leaves the first launch pending" test -z "$(grep '^firstLaunched=' "$(suite)" 2>/dev/null)"
e2e_stop_app

# --- it returns; Return with Continue focused ends the first launch ------------------------------------------
e2e_start_app
check "the next start shows it again" wait_for -t 20 welcome_shown
xdotool windowactivate --sync "$(welcome_window)" >/dev/null 2>&1
sleep 0.5
xdotool key Return
check "Return presses Continue and closes it" wait_for welcome_gone
check "Continue stores firstLaunched=true" wait_for first_launch_over
e2e_stop_app

e2e_start_app
sleep 4
check "after Continue the next start shows none" welcome_gone
e2e_stop_app
passed=$E2E_PASSED failed=$E2E_FAILED
e2e_cleanup
trap - EXIT

# --- twice the scale on a 1920x1080 screen -----------------------------------------------------------------
source "$(dirname "$0")/lib.sh"
E2E_PASSED=$passed E2E_FAILED=$failed
e2e_start_session -screen 0 1920x1080x24
e2e_start_app QT_SCALE_FACTOR=2
check "at twice the scale the welcome window shows" wait_for -t 20 welcome_shown
sleep 1
read_welcome_geometry
e2e_log "the window at twice the scale: ${WIDTH}x${HEIGHT}+$X+$Y"
check "it fits the screen" test $((X + WIDTH)) -le 1920 -a $((Y + HEIGHT)) -le 1080 -a "$X" -ge 0 -a "$Y" -ge 0
screenshot "$E2E_TMP/welcome-2x.png" && keep_screenshot "$E2E_TMP/welcome-2x.png" welcome-2x.png
check "Continue is in view" continue_seen
read -r w h bx by < <(continue_box)
xdotool mousemove $((bx + w / 2)) $((by + h / 2)) click 1
check "a click on Continue closes it" wait_for welcome_gone
check "and ends the first launch" wait_for first_launch_over
e2e_stop_app
e2e_finish
