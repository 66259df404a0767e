#!/usr/bin/env bash
# A screen smaller than our windows: at twice the scale a 1920x1080 screen has 960x540 logical pixels, less than
# the taller Settings panes need; the window stays inside the screen, its pane scrolling, on every pane.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_SHORTCUTS_HARNESS:-$BIN_DIR/tavrelin-shortcuts-harness}
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}
e2e_start_session -screen 0 1920x1080x24
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
launch_harness QT_SCALE_FACTOR=2
wait_for -t 15 field_is storeLoaded 1
command exclusion-rules
wait_for field_is preferencesPane excludeRules
sleep 1
# The window manager's frame, in device pixels, must lie on the screen too.
inside_screen() {
    local id x y w h
    id=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)
    [ -n "$id" ] || return 1
    read -r x y w h < <(xwininfo -id "$(xwininfo -id "$id" -children | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')" |
        awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
    e2e_log "$1 frame at $x,$y ${w}x$h"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1920 ] && [ $((y + h)) -le 1080 ]
}
for pane in sync advanced labs about general shortcuts excludeRules; do
    xdotool key ctrl+Tab
    wait_for field_is preferencesPane "$pane"
    sleep 0.5
    title=$(xdotool getactivewindow getwindowname 2>/dev/null)
    check "the $pane pane fits the screen" inside_screen "$title"
    [ "$pane" = advanced ] && check "the tall Advanced pane scrolls" field_is preferencesScrolls 1
    screenshot "$shots/screens-scale2-$pane.png"
done
e2e_finish
