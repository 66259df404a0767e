# Helpers of the end-to-end tests that drive a harness program (the program as it starts for real, with a control
# pipe for commands and a state file it writes on request). Source after lib.sh, with HARNESS naming the program;
# HARNESS_FIELD_TIMEOUT (seconds, default 10) bounds the wait for a fresh state file.
control="$E2E_TMP/control"
state="$E2E_TMP/state"
mkfifo "$control"

# Starts a small window of another client, the application in front, and activates it; its id is in $receiver.
start_receiver_window() {
    xmessage -title receiver -geometry +40+600 "receiver" >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    wait_for xdotool search --name '^receiver$'
    receiver=$(xdotool search --name '^receiver$' | head -n 1)
    xdotool windowactivate --sync "$receiver"
}

# Starts the harness in the background with environment assignments (VAR=value ...), its output in
# $E2E_TMP/tavrelin.log.
launch_harness() {
    env "$@" "$HARNESS" --control "$control" --state "$state" >>"$E2E_TMP/tavrelin.log" 2>&1 &
    HARNESS_PID=$!
    E2E_PIDS+=($HARNESS_PID)
}
stop_harness() {
    kill "$HARNESS_PID" 2>/dev/null
    wait "$HARNESS_PID" 2>/dev/null
    return 0
}

command() { echo "$*" >"$control"; }
# Asks for a fresh state file and prints the value of one of its keys.
field() {
    rm -f "$state"
    command state
    wait_for -t "${HARNESS_FIELD_TIMEOUT:-10}" test -s "$state" || return 1
    sed -n "s/^$1=//p" "$state"
}
field_is() { [ "$(field "$1")" = "$2" ]; }
