#!/usr/bin/env bash
# Pasting into terminal emulators: with two items copied, the panel opened on Ctrl+Alt+V over a terminal waiting
# in `read line`, Down and Return paste the older item into xterm and into lxterminal (VTE), while a graphical
# receiver still takes Ctrl+V; none of these pastes is stored as a new item; and lxterminal's own paste key,
# Ctrl+Shift+V, keeps working while the program runs.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
LOG="$E2E_TMP/tavrelin.log"
RECEIVED="$E2E_TMP/received"
touch "$LOG"

for terminal in xterm lxterminal; do
    command -v "$terminal" >/dev/null || { echo "$terminal is not installed (scripts/install-deps)" >&2; exit 1; }
done

e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"

query() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
item_count() { query "SELECT count(*) FROM PasteItem"; }
stored() { [ "$(query "SELECT count(*) FROM PasteItem WHERE text = '$1'")" = 1 ]; }
log_count() { grep -cF -- "$1" "$LOG"; }
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }
file_is() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    wait_for -t 5 is_active "$1"
}
panel_shown() {
    local w
    for w in $(xdotool search --onlyvisible --class tavrelin 2>/dev/null); do
        xwininfo -id "$w" | grep -q 'Width: 360' && return 0
    done
    return 1
}
panel_hidden() { ! panel_shown; }

# A terminal window titled $2 whose shell reads one line into the file $3. Answers the window id.
start_terminal() {
    local terminal=$1 title=$2 out=$3 script
    script="read -r line; printf '%s' \"\$line\" >'$out'; sleep 600"
    case $terminal in
    xterm) xterm -T "$title" -e bash -c "$script" >>"$E2E_TMP/$title.log" 2>&1 & ;;
    lxterminal) lxterminal --no-remote -t "$title" -e bash -c "$script" >>"$E2E_TMP/$title.log" 2>&1 & ;;
    esac
    E2E_PIDS+=($!)
    wait_for -t 15 has_window_named "$title" || return 1
    # The shell is in `read` once the window maps and the terminal has started it.
    sleep 1
    xdotool search --name "^$title\$" | head -n 1
}

# Opens the panel over the window, moves to the second item and pastes it.
paste_older_into() {
    activate "$1"
    xdotool key ctrl+alt+v
    wait_for -t 10 panel_shown || return 1
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Return
    wait_for -t 10 panel_hidden
}

started=$(log_count "Start check pasteboard timer")
e2e_start_app QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
wait_for -t 20 eval '[ "$(log_count "Start check pasteboard timer")" -gt "$started" ]' || {
    echo "capture did not start" >&2
    exit 1
}

copy_text e2e-older-item
check "the first copy is stored" wait_for -t 10 stored e2e-older-item
sleep 0.5
copy_text e2e-newer-item
check "the second copy is stored" wait_for -t 10 stored e2e-newer-item
items=$(item_count)

# --- xterm pastes the selection on Shift+Insert ----------------------------------------------------------
xterm_window=$(start_terminal xterm e2e-xterm "$E2E_TMP/xterm.out")
check "xterm runs" [ -n "$xterm_window" ]
paste_older_into "$xterm_window"
xdotool key Return
check "xterm's line is the older item" wait_for -t 10 file_is "$E2E_TMP/xterm.out" e2e-older-item

# --- lxterminal (VTE) does the same ------------------------------------------------------------------------
lx_window=$(start_terminal lxterminal e2e-lxterminal "$E2E_TMP/lxterminal.out")
check "lxterminal runs" [ -n "$lx_window" ]
paste_older_into "$lx_window"
xdotool key Return
check "lxterminal's line is the older item" wait_for -t 10 file_is "$E2E_TMP/lxterminal.out" e2e-older-item

# --- a graphical program still gets Ctrl+V ---------------------------------------------------------------
"$BIN_DIR/tavrelin-receiver" --output "$RECEIVED" >>"$E2E_TMP/receiver.log" 2>&1 &
E2E_PIDS+=($!)
wait_for -t 10 has_window_named "Tavrelin Receiver"
receiver_window=$(xdotool search --name "^Tavrelin Receiver$" | head -n 1)
paste_older_into "$receiver_window"
check "the receiver's field holds the item pasted last" wait_for -t 10 file_is "$RECEIVED" e2e-older-item

sleep 1
check_eq "no paste is stored as a new item" "$items" "$(item_count)"

# --- lxterminal's own paste key is nobody else's -----------------------------------------------------------
lx_own=$(start_terminal lxterminal e2e-lxterminal-own "$E2E_TMP/lxterminal-own.out")
copy_text e2e-shift-v
wait_for -t 10 stored e2e-shift-v
activate "$lx_own"
xdotool key ctrl+shift+v
sleep 0.5
xdotool key Return
check "Ctrl+Shift+V in lxterminal pastes the clipboard" \
    wait_for -t 10 file_is "$E2E_TMP/lxterminal-own.out" e2e-shift-v
check "the program is still running" kill -0 "$E2E_APP_PID"

e2e_stop_app
e2e_finish
