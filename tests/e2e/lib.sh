# Shared harness of the end-to-end tests: a private X server with a window manager and a tray,
# a private session bus and private XDG folders, the real program, and a pass/fail tally.
# Source it, call e2e_start_session, then use the helpers below; e2e_finish prints the summary.
set -u

E2E_PASSED=0
E2E_FAILED=0
E2E_PIDS=()
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-e2e.XXXXXX")
chmod 700 "$E2E_TMP"
TAVRELIN_BIN=${TAVRELIN_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/bin/tavrelin}

e2e_cleanup() {
    local pid
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${E2E_PIDS[i]}
        kill "$pid" 2>/dev/null
    done
    sleep 0.2
    for pid in "${E2E_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
    [ -n "${E2E_KEEP:-}" ] || rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

e2e_log() { printf '# %s\n' "$*"; }

# Polls a command until it succeeds or the timeout (seconds, default 10) runs out.
wait_for() {
    local timeout=10
    if [ "$1" = "-t" ]; then timeout=$2; shift 2; fi
    local deadline=$((SECONDS + timeout))
    while ! "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# Like wait_for, for a condition written as shell text: it is evaluated again on every try, so what it reads
# (fields of the harness, counts in the store) is read afresh each time. Escape the command substitutions
# (\$(...)) so they run at each try; plain variables may expand at the call.
wait_until() {
    local timeout=10
    if [ "$1" = "-t" ]; then timeout=$2; shift 2; fi
    local deadline=$((SECONDS + timeout))
    while ! eval "$1" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

check() {
    local what=$1
    shift
    if "$@"; then
        E2E_PASSED=$((E2E_PASSED + 1))
        printf 'ok - %s\n' "$what"
    else
        E2E_FAILED=$((E2E_FAILED + 1))
        printf 'not ok - %s\n' "$what"
    fi
}

check_eq() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" = "$actual" ]; then
        check "$what" true
    else
        printf '#   expected: %q\n#   actual:   %q\n' "$expected" "$actual"
        check "$what" false
    fi
}

e2e_finish() {
    printf '%d passed, %d failed\n' "$E2E_PASSED" "$E2E_FAILED"
    [ "$E2E_FAILED" -eq 0 ]
}

# Starts Xvfb on a free display (extra Xvfb arguments may be given), openbox, trayer and a session bus,
# and points the XDG folders into the test's private folder.
e2e_start_session() {
    local fifo="$E2E_TMP/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp "$@" 3>"$fifo" >"$E2E_TMP/xvfb.log" 2>&1 &
    E2E_PIDS+=($!)
    local display
    read -r -t 15 display <"$fifo" || { echo "Xvfb did not start" >&2; cat "$E2E_TMP/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$display"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb

    export XDG_CONFIG_HOME="$E2E_TMP/config" XDG_DATA_HOME="$E2E_TMP/data" XDG_CACHE_HOME="$E2E_TMP/cache"
    export XDG_RUNTIME_DIR="$E2E_TMP/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"

    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -n 1)
    E2E_PIDS+=($(echo "$bus" | sed -n 2p))

    # Our own configuration: openbox's default one takes Alt-held clicks and several chords for itself. The path is
    # absolute: openbox reads it after leaving the folder a test was started from.
    openbox --sm-disable --config-file "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/openbox-rc.xml" >"$E2E_TMP/openbox.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; exit 1; }
    trayer --edge top --align right --widthtype request --height 24 --transparent false >"$E2E_TMP/trayer.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_for has_window_named panel || true
}

has_window_named() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
# True when the program's icon is embedded in the tray's panel.
has_tray_icon() { xwininfo -root -tree 2>/dev/null | grep -A4 '"panel": ("panel" "trayer")' | grep -q '("tavrelin" "tavrelin")'; }

# Starts the program in the background with its output in $E2E_TMP/tavrelin.log; arguments and
# environment assignments (VAR=value ...) may be given before the program arguments.
e2e_start_app() {
    env "$@" "$TAVRELIN_BIN" >>"$E2E_TMP/tavrelin.log" 2>&1 &
    E2E_APP_PID=$!
    E2E_PIDS+=($E2E_APP_PID)
}

e2e_stop_app() {
    kill "$E2E_APP_PID" 2>/dev/null
    wait "$E2E_APP_PID" 2>/dev/null
    return 0
}

settings_file() { echo "$XDG_CONFIG_HOME/tavrelin/tavrelin.ini"; }
store_file() { echo "$XDG_DATA_HOME/tavrelin/Tavrelin.sqlite"; }

# Writes a screenshot of the whole screen to the given PNG path.
screenshot() { import -window root "$1" 2>/dev/null; }
