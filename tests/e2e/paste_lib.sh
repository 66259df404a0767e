# Helpers of the paste end-to-end tests: the paste harness (the program with a control pipe) and the receiver
# window that stands for the application in front. Source after lib.sh.
BIN_DIR=$(dirname "$TAVRELIN_BIN")
PASTE_CONTROL="$E2E_TMP/paste-control"
PASTE_STATE="$E2E_TMP/paste-state"
RECEIVED="$E2E_TMP/received"

# Starts the harness with environment overrides (VAR=value ...) and waits for its store.
start_paste_harness() {
    mkfifo "$PASTE_CONTROL"
    env "$@" "$BIN_DIR/tavrelin-paste-harness" --control "$PASTE_CONTROL" --state "$PASTE_STATE" \
        >>"$E2E_TMP/tavrelin.log" 2>&1 &
    E2E_APP_PID=$!
    E2E_PIDS+=($E2E_APP_PID)
    wait_for -t 15 state_is storeLoaded 1
}

harness() { printf '%s\n' "$*" >"$PASTE_CONTROL"; }

# The value of a key in a fresh state file.
state_value() {
    rm -f "$PASTE_STATE"
    harness state
    wait_for -t 5 test -f "$PASTE_STATE" || return 1
    sed -n "s/^$1=//p" "$PASTE_STATE"
}
state_is() { [ "$(state_value "$1")" = "$2" ]; }

# Starts the receiver and makes it the active window.
start_receiver() {
    "$BIN_DIR/tavrelin-receiver" --output "$RECEIVED" >>"$E2E_TMP/receiver.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for -t 10 has_window_named "Tavrelin Receiver"
    activate_receiver
}
activate_receiver() {
    xdotool search --name "^Tavrelin Receiver$" windowactivate --sync >/dev/null 2>&1
    wait_for -t 5 receiver_is_active
}
receiver_is_active() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "Tavrelin Receiver" ]; }
received() { cat "$RECEIVED" 2>/dev/null; }
received_is() { [ "$(received)" = "$1" ]; }
# Empties the receiver's field (typed keys: needs XTEST).
clear_receiver() {
    activate_receiver
    xdotool key --clearmodifiers ctrl+a BackSpace >/dev/null 2>&1
    wait_for -t 5 received_is ""
}

store_query() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
# Whether the query answers the value (for wait_for, which runs the test again each time).
query_is() { [ "$(store_query "$1")" = "$2" ]; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
