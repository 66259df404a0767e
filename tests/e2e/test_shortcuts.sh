#!/usr/bin/env bash
# Global shortcuts and the local key monitor: Ctrl+Alt+V shows and hides the panel, Ctrl+Shift+V stays free for
# terminals unless it is recorded, a shortcut recorded again
# takes over at once, the quick-paste modifier, a key equivalent and Escape in the panel, the empty-clipboard
# shortcut, and a key stroke another program holds is reported.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_SHORTCUTS_HARNESS:-$BIN_DIR/tavrelin-shortcuts-harness}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
start_receiver_window

start_harness() {
    launch_harness QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
    wait_for -t 15 field_is storeLoaded 1
}
field_stays() { sleep 1; field_is "$1" "$2"; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# Records a shortcut as the Shortcuts settings do and waits until its hot key is registered again.
registrations() { grep -c "Registered hot key $1\$" "$E2E_TMP/tavrelin.log"; }
record() {
    local before
    before=$(registrations "$1")
    command record "$@"
    wait_until "[ \"\$(registrations \"$1\")\" -gt \"$before\" ]"
}

# Modifier masks as the settings store them.
COMMAND=1048576 OPTION=524288 SHIFT=131072

start_harness
check "capture runs, so the local key monitor does" field_is localMonitor 1
check "nothing of ours grabs Ctrl+Shift+V" "$BIN_DIR/GrabKey" 55 5 --once

# --- the show shortcut ------------------------------------------------------------------------------------
xdotool key ctrl+alt+v
check "Ctrl+Alt+V opens the panel" wait_for field_is panelVisible 1
check "the panel has the keyboard" field_is panelKey 1
xdotool key ctrl+alt+v
check "Ctrl+Alt+V again hides it" wait_for field_is panelVisible 0

# --- holding the quick-paste modifier (Command, here Ctrl) --------------------------------------------------
xdotool key ctrl+alt+v
wait_for field_is panelKey 1
check_eq "quick insert starts off" "2" "$(field quickInsertMode)"
xdotool keydown ctrl
check "holding Ctrl turns quick insert on" wait_for field_is quickInsertMode 0
xdotool keyup ctrl
check "releasing Ctrl turns it off" wait_for field_is quickInsertMode 2

# --- a key equivalent of the panel: Ctrl+R resets the panel, which leaves the search ------------------------
xdotool type k
wait_for field_is inSearchMode 1
xdotool key ctrl+r
check "Ctrl+R resets the panel" wait_for field_is inSearchMode 0

# --- Escape walks back ------------------------------------------------------------------------------------
xdotool type k
check "a typed letter starts a search" wait_for field_is inSearchMode 1
xdotool key Escape
check "Escape first leaves the search" wait_for field_is inSearchMode 0
check "and the panel stays" field_is panelVisible 1
xdotool key Escape
check "Escape then hides the panel" wait_for field_is panelVisible 0

# --- recording the show shortcut again ----------------------------------------------------------------------
record shortcuts-select-interface 11 $((COMMAND + OPTION))
xdotool key ctrl+alt+v
check "the old key stroke does nothing" field_stays panelVisible 0
xdotool key ctrl+alt+b
check "the new one opens the panel without a restart" wait_for field_is panelVisible 1
xdotool key ctrl+alt+b
check "and hides it" wait_for field_is panelVisible 0
record shortcuts-select-interface 9 $((COMMAND + SHIFT))
xdotool key shift+ctrl+v
check "a recorded Shift+Ctrl+V opens the panel" wait_for field_is panelVisible 1
xdotool key shift+ctrl+v
wait_for field_is panelVisible 0

# --- emptying the clipboard ----------------------------------------------------------------------------------
record shortcuts-empty-clipboard 8 $((COMMAND + SHIFT))
printf 'e2e-to-be-emptied' | xclip -selection clipboard
wait_until -t 5 "[ \"\$(clipboard)\" = e2e-to-be-emptied ]"
xdotool key shift+ctrl+c
check "the empty-clipboard shortcut says so" wait_for field_is lastHudText "Clipboard is Emptied"
check_eq "and the clipboard holds nothing" "" "$(clipboard)"
stop_harness
start_harness
xdotool key shift+ctrl+v
check "a stored Shift+Ctrl+V is kept over the default and still opens the panel" wait_for field_is panelVisible 1
stop_harness

# --- a key stroke another program holds -------------------------------------------------------------------
# X keycode 55 is V; 5 is Shift with Control.
"$BIN_DIR/GrabKey" 55 5 >"$E2E_TMP/grab.out" 2>&1 &
E2E_PIDS+=($!)
check "another program grabs Shift+Ctrl+V" wait_for grep -q grabbed "$E2E_TMP/grab.out"
start_harness
check "the taken shortcut is listed" wait_for field_is unavailable shortcuts-select-interface
check "the user is told" wait_for field_is alerts shortcuts-unavailable
check "the alert is on screen" wait_for has_window_named "Shortcut Not Available"
check "the log says which action lost its key" \
    grep -q "The shortcut of shortcuts-select-interface is used by another program" "$E2E_TMP/tavrelin.log"
stop_harness

check "no key text reaches the log" test -z "$(grep -E 'Key char|e2e-to-be-emptied' "$E2E_TMP/tavrelin.log")"
e2e_finish
