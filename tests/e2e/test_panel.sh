#!/usr/bin/env bash
# The float panel and the detached window: placement near the pointer, the size kept per screen height,
# Ctrl+W, typing into the search field while the window in front keeps its place, the detached window's frame.
source "$(dirname "$0")/lib.sh"
HARNESS=${TAVRELIN_PANEL_HARNESS:-$(dirname "$TAVRELIN_BIN")/tavrelin-panel-harness}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
standard="$XDG_CONFIG_HOME/tavrelin/app.tavrelin.Tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

source "$(dirname "$0")/harness.sh"
start_receiver_window

start_harness() {
    launch_harness appearPosition=1
    sleep 1
}
start_harness

# --- placement near the pointer ---------------------------------------------------------------------------
read -r wx wy ww wh _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
xdotool mousemove 500 400
command show-panel
check "the panel shows" wait_for field_is panelVisible 1
read -r px py pw ph < <(field panelGeometry)
panel=$(field panelWindow)
# 20 right of and below the pointer, lifted so its bottom stays 20 above the visible frame's bottom.
expected_x=$((500 + 20 < wx + ww - pw - 20 ? 500 + 20 : wx + ww - pw - 20))
expected_y=$((400 + 20 < wy + wh - 20 - ph ? 400 + 20 : wy + wh - 20 - ph))
check_eq "the panel opens 20 right of the pointer" "$expected_x" "$px"
check_eq "the panel opens 20 below the pointer or lifted above the bottom inset" "$expected_y" "$py"
check_eq "the first panel is 360 wide and 0.8 of the visible height" "360 $((wh * 8 / 10))" "$pw $ph"
check "the panel lies fully inside the visible frame" \
    test "$px" -ge "$wx" -a "$py" -ge "$wy" -a $((px + pw)) -le $((wx + ww)) -a $((py + ph)) -le $((wy + wh))
read -r xx xy < <(xwininfo -id "$panel" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
check_eq "the X server has the panel where the program put it" "$px $py" "$xx $xy"
check_eq "the window in front stays active when the panel shows" "$receiver" "$(xdotool getactivewindow)"
xprop -id "$panel" _NET_WM_STATE >"$E2E_TMP/wmstate"
check "the panel stays above other windows" grep -q _NET_WM_STATE_ABOVE "$E2E_TMP/wmstate"
check_eq "the panel asks to be on every desktop" "_NET_WM_DESKTOP(CARDINAL) = 4294967295" \
    "$(xprop -id "$panel" _NET_WM_DESKTOP)"

# --- typing while the panel shows --------------------------------------------------------------------------
xdotool type k
check "a typed letter starts the search" wait_for field_is searchText k
check_eq "the search field has the keyboard" "1" "$(field searchFocused)"
check_eq "the caret stands after the letter" "1" "$(field searchCursor)"
check_eq "the search text is the letter" "k" "$(field queryText)"
check_eq "the window in front is still the active window" "$receiver" "$(xdotool getactivewindow)"

# --- the header ---------------------------------------------------------------------------------------------
check_eq "the header has the float panel's height" "90" "$(field headerHeight)"
screenshot "$E2E_TMP/screen.png"
convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/panel.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/panel.png" "$E2E_SCREENSHOT_DIR/panel-header.png"

# --- Ctrl+W, and the size kept per screen height -------------------------------------------------------------
# The panel has no frame: its edges resize it.
read -r px py pw ph < <(field panelGeometry)
xdotool mousemove --sync $((px + pw - 2)) $((py + ph / 2)) mousedown 1
xdotool mousemove --sync $((px + pw + 20)) $((py + ph / 2))
xdotool mousemove --sync $((px + pw + 38)) $((py + ph / 2)) mouseup 1
check "dragging the right edge widens the panel" wait_for field_is panelGeometry "$px $py $((pw + 40)) $ph"
xdotool windowsize "$panel" 400 600
check "the panel takes the new size" wait_for field_is panelGeometry "$px $py 400 600"
check "float-panel-size holds the size under the visible height" \
    wait_for grep -q "\"$wh\", \"{400, 600}\"\|$wh=\"{400, 600}\"\|\"$wh\":\"{400, 600}\"\|{400, 600}" "$standard"
grep '^float-panel-size' "$standard" >"$E2E_TMP/sizes"
check "the saved size is keyed by the visible height" grep -q "$wh" "$E2E_TMP/sizes"

xdotool key ctrl+shift+w
sleep 0.5
check_eq "Ctrl+Shift+W leaves the panel on screen" "1" "$(field panelVisible)"
xdotool key ctrl+w
check "Ctrl+W hides the panel" wait_for field_is panelVisible 0
check_eq "the window in front is active after the panel hid" "$receiver" "$(xdotool getactivewindow)"

command show-panel
check "the panel shows again" wait_for field_is panelVisible 1
read -r _ _ pw2 ph2 < <(field panelGeometry)
check_eq "the panel keeps its size after hiding and showing" "400 600" "$pw2 $ph2"

# Dragging the header, between its row of controls and the lists bar, moves the panel.
read -r px py pw ph < <(field panelGeometry)
xdotool mousemove --sync $((px + 150)) $((py + 38)) mousedown 1
xdotool mousemove --sync $((px + 165)) $((py + 48))
xdotool mousemove --sync $((px + 180)) $((py + 58)) mouseup 1
check "dragging the header moves the panel" wait_for field_is panelGeometry "$((px + 30)) $((py + 20)) $pw $ph"

# --- the detached window --------------------------------------------------------------------------------------
# Room below the panel, so that the window made from its frame needs no keeping on screen.
xdotool windowmove "$panel" 300 100
wait_for field_is panelGeometry "300 100 400 600"
read -r px py pw ph < <(field panelGeometry)
command show-window
check "the detached window opens" wait_for field_is windowVisible 1
check_eq "the panel is ordered out when the detached window opens" "0" "$(field panelVisible)"
check_eq "the header of the detached window is taller" "110" "$(field headerHeight)"
wait_for field_is windowFrame "$px $((py + 20)) $pw $((ph + 20))"
check_eq "the first detached window opens 20 lower and 20 taller than the panel" \
    "$px $((py + 20)) $pw $((ph + 20))" "$(field windowFrame)"
window=$(field windowId)
xdotool windowmove "$window" 150 90
xdotool windowsize "$window" 480 500
sleep 1
closed_frame=$(field windowFrame)
command close-window
check "the detached window closes" wait_for field_is windowVisible 0
read -r fx fy fw fh <<<"$closed_frame"
check_eq "detachedWindowRect holds the frame it closed with" "detachedWindowRect=\"{{$fx, $fy}, {$fw, $fh}}\"" \
    "$(grep '^detachedWindowRect=' "$suite")"
check_eq "isStandaloneWindow is false once it closed" "0" "$(field isStandaloneWindow)"

command show-window
check "the detached window opens again" wait_for field_is windowVisible 1
wait_for field_is windowFrame "$closed_frame"
check_eq "the detached window reopens at the frame it closed with" "$closed_frame" "$(field windowFrame)"
command close-window
wait_for field_is windowVisible 0

# --- another window becoming active takes the panel away ----------------------------------------------------
command show-panel
check "the panel shows once more" wait_for field_is panelVisible 1
xmessage -title other -geometry +700+650 "other" >/dev/null 2>&1 &
E2E_PIDS+=($!)
wait_for xdotool search --name '^other$'
xdotool windowactivate --sync "$(xdotool search --name '^other$' | head -n 1)"
check "the panel hides when another window becomes active" wait_for field_is panelVisible 0

# --- under the status item ----------------------------------------------------------------------------------
# The icon: the smallest window of the program, embedded in the tray.
tray_icon=$(xwininfo -root -tree | grep '"tavrelin": ("' |
    sed -n 's/^ *\(0x[0-9a-f]*\) .*)  *\([0-9]*\)x\([0-9]*\)+.*/\2 \3 \1/p' | sort -n | head -n 1 | awk '{print $3}')
read -r ix iy iw ih < <(xwininfo -id "$tray_icon" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF} /Height/ {h=$NF} END {print x, y, w, h}')
xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
check "a click on the tray icon shows the panel" wait_for field_is panelVisible 1
read -r px py pw ph < <(field panelGeometry)
# Hanging one pixel below the icon from its left edge, kept 20 from the right edge of the visible frame.
expected_x=$((ix < wx + ww - pw - 20 ? ix : wx + ww - pw - 20))
check_eq "the panel hangs under the status item" "$expected_x $((iy + ih + 1))" "$px $py"

# --- a frame saved on a monitor that is gone ---------------------------------------------------------------------
stop_harness
sed -i '/^detachedWindowRect=/d' "$suite"
printf 'detachedWindowRect="{{3000, 2000}, {400, 500}}"\n' >>"$suite"
start_harness
command show-window
check "the detached window opens on a screen that is there" wait_for field_is windowVisible 1
sleep 0.5
read -r dx dy dw dh < <(field windowFrame)
check "a frame from a gone monitor is moved onto the screen" \
    test "$dx" -ge "$wx" -a "$dy" -ge "$wy" -a $((dx + dw)) -le $((wx + ww)) -a $((dy + dh)) -le $((wy + wh))

e2e_finish
