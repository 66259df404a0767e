#!/usr/bin/env bash
# Capture from another program's clipboard to the store: while an owner never answers, drips its data or offers
# garbage targets the program answers D-Bus calls, opens its panel on the hot key and stores the next copy;
# copies with the desktop in front are stored without an application; a copy made right before a switch of
# windows belongs to the application it was made in (and its exclusion rule); rich text copied without plain
# text shows, is found and pastes as plain text; polling intervals out of range are held to their bounds.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
FRONT_ID=app.tavrelin.e2e.CaptureFront
OTHER_ID=app.tavrelin.e2e.OtherFront
LOG="$E2E_TMP/tavrelin.log"
RECEIVED="$E2E_TMP/received"
touch "$LOG"

e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin" "$XDG_DATA_HOME/applications"
printf '[General]\nfirstLaunched=true\n' >"$suite"

desktop_file() {
    cat >"$XDG_DATA_HOME/applications/$1.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=$2
Exec=$3
StartupWMClass=$2
DESKTOP
}
desktop_file "$FRONT_ID" CaptureFront "$BIN_DIR/CaptureFront"
desktop_file "$OTHER_ID" OtherFront "$BIN_DIR/CaptureFront OtherFront"
desktop_file tavrelin-receiver tavrelin-receiver "$BIN_DIR/tavrelin-receiver"

# Two front clients driven through pipes: fds 5/6 for CaptureFront, 7/8 for OtherFront.
mkfifo "$E2E_TMP/front.in" "$E2E_TMP/front.out" "$E2E_TMP/other.in" "$E2E_TMP/other.out"
"$BIN_DIR/CaptureFront" <"$E2E_TMP/front.in" >"$E2E_TMP/front.out" 2>"$E2E_TMP/front.log" &
E2E_PIDS+=($!)
"$BIN_DIR/CaptureFront" OtherFront <"$E2E_TMP/other.in" >"$E2E_TMP/other.out" 2>"$E2E_TMP/other.log" &
E2E_PIDS+=($!)
exec 5>"$E2E_TMP/front.in" 6<"$E2E_TMP/front.out" 7>"$E2E_TMP/other.in" 8<"$E2E_TMP/other.out"
read -r -t 10 _ front_window <&6 || { echo "the front window did not start" >&2; exit 1; }
read -r -t 10 _ other_window <&8 || { echo "the other window did not start" >&2; exit 1; }
"$BIN_DIR/tavrelin-receiver" --output "$RECEIVED" >>"$E2E_TMP/receiver.log" 2>&1 &
E2E_PIDS+=($!)
wait_for -t 10 has_window_named "Tavrelin Receiver"
receiver_window=$(xdotool search --name "^Tavrelin Receiver$" | head -n 1)

is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    wait_for -t 5 is_active "$1"
}
# Has a client copy and, in the same breath, ask the window manager for another window. The program has seen
# the client come to the front (it reads the window manager's answer when told of it, and a later switch would
# already show there).
copy_then_switch() {
    local in=$1 out=$2 text=$3 next=$4
    sleep 0.2
    printf 'copy UTF8_STRING=%s\nswitch %s\n' "$text" "$next" >&"$in"
    read -r -t 10 _ <&"$out"
    read -r -t 10 _ <&"$out"
}
copy_text() { printf '%s' "$1" | xclip -selection clipboard; }

query() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
query_is() { [ "$(query "$1")" = "$2" ]; }
stored() { query_is "SELECT count(*) FROM PasteItem WHERE text = '$1'" 1; }
log_count() { grep -cF -- "$1" "$LOG"; }
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }
received_is() { [ "$(cat "$RECEIVED" 2>/dev/null)" = "$1" ]; }

start_capture() {
    local started
    started=$(log_count "Start check pasteboard timer")
    e2e_start_app QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true" "$@"
    wait_for -t 20 log_count_above "Start check pasteboard timer" "$started" || {
        echo "capture did not start" >&2
        exit 1
    }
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

# A method the program answers on its main thread; the address is one it ignores.
activate_call() {
    dbus-send --session --print-reply --reply-timeout=10000 --dest=app.tavrelin.Tavrelin \
        /app/tavrelin/Tavrelin/SingleInstance app.tavrelin.Tavrelin.SingleInstance.Activate \
        array:string:"tavrelin:ignored" >/dev/null 2>&1
}
calls_answered() {
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do
        activate_call || return 1
    done
}

start_capture
activate "$front_window"
copy_text warm-up
check "capture runs" wait_for -t 10 stored warm-up

# ---- clipboard owners that misbehave ----
for mode in never drip garbage; do
    activate "$front_window"
    skipped=$(log_count "did not hand over its copy")
    coproc OWNER { exec "$BIN_DIR/HostileOwner" "$mode"; }
    owner_pid=$OWNER_PID
    E2E_PIDS+=($owner_pid)
    read -r -t 10 _ <&"${OWNER[0]}"
    check "while an owner ($mode) holds the copy, D-Bus calls to the main thread are answered" calls_answered
    xdotool key ctrl+alt+v
    check "and the panel opens on its hot key ($mode)" wait_for -t 10 panel_shown
    xdotool key ctrl+alt+v
    wait_for -t 10 panel_hidden
    if [ "$mode" != garbage ]; then
        check "the owner ($mode) is skipped for this copy once over its budget, and logged" \
            wait_for -t 10 log_count_above "did not hand over its copy" "$skipped"
    fi
    kill "$owner_pid" 2>/dev/null
    wait "$owner_pid" 2>/dev/null
    activate "$front_window"
    copy_text "after-$mode"
    check "the next normal copy is stored ($mode)" wait_for -t 10 stored "after-$mode"
done
check "a target list over the bound is cut and logged" log_count_above "offers more than 1024 targets" 0

# ---- the desktop in front ----
xdotool windowminimize --sync "$front_window" >/dev/null 2>&1
xdotool windowminimize --sync "$other_window" >/dev/null 2>&1
xdotool windowminimize --sync "$receiver_window" >/dev/null 2>&1
no_active_window() { xprop -root _NET_ACTIVE_WINDOW | grep -qE '(0x0|window id # 0x0)$'; }
check "no window is active" wait_for -t 5 no_active_window
for i in $(seq 1 20); do
    copy_text "desktop-$i"
    wait_for -t 10 stored "desktop-$i"
done
check_eq "20 copies with the desktop in front are 20 items" 20 \
    "$(query "SELECT count(*) FROM PasteItem WHERE text LIKE 'desktop-%'")"
check_eq "none of them has a source application" 0 \
    "$(query "SELECT count(*) FROM PasteItem WHERE text LIKE 'desktop-%' AND (app IS NOT NULL OR ifnull(appBundleID, '') != '')")"

# ---- a copy right before a switch of windows ----
activate "$other_window"
copy_text other-seed
wait_for -t 10 stored other-seed
e2e_stop_app
other_pk=$(query "SELECT id FROM Application WHERE bundleID = '$OTHER_ID'")
query "INSERT INTO ExcludeRule (enabled, app, updateDate, synced) VALUES (1, $other_pk, 0, 0)"
start_capture
# The program has settled in: its tray icon is in place and it has seen the windows come and go.
activate "$front_window"
copy_text after-restart
wait_for -t 10 stored after-restart
for i in $(seq 1 20); do
    activate "$other_window"
    copy_then_switch 7 8 "excluded-$i" "$receiver_window"
    wait_for -t 5 is_active "$receiver_window"
done
activate "$front_window"
copy_text after-excluded
wait_for -t 10 stored after-excluded
# Each stored one would be listed with the application it was recorded under.
check_eq "copies in an excluded application followed by a switch are not stored" "" \
    "$(query "SELECT group_concat(p.text || ':' || ifnull(a.bundleID, '-'), ' ') FROM PasteItem p
              LEFT JOIN Application a ON p.app = a.id WHERE p.text LIKE 'excluded-%'")"
for i in $(seq 1 20); do
    activate "$front_window"
    copy_then_switch 5 6 "normal-$i" "$receiver_window"
    wait_for -t 5 is_active "$receiver_window"
done
check "copies in a normal application followed by a switch are all stored" wait_for -t 10 \
    query_is "SELECT count(*) FROM PasteItem WHERE text LIKE 'normal-%'" 20
check_eq "all under the application they were made in" "" \
    "$(query "SELECT group_concat(p.text || ':' || ifnull(a.bundleID, '-'), ' ') FROM PasteItem p
              LEFT JOIN Application a ON p.app = a.id WHERE p.text LIKE 'normal-%' AND ifnull(a.bundleID, '') != '$FRONT_ID'")"

# ---- rich text without plain text ----
activate "$receiver_window"
printf '<b>Bold words</b> and more' | xclip -selection clipboard -t text/html
check "an HTML-only copy is stored with the text of its rich text" wait_for -t 10 stored "Bold words and more"
xdotool key ctrl+alt+v
wait_for -t 10 panel_shown
sleep 0.5
screenshot "$E2E_TMP/html-only.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/html-only.png" "$E2E_SCREENSHOT_DIR/capture-html-only.png"
xdotool type --delay 50 bold
sleep 1
xdotool key Return
check "searching for bold finds it and Return pastes its text into a plain-text field" \
    wait_for -t 10 received_is "Bold words and more"

# ---- polling intervals out of range ----
for interval in 1e-06 1e+12; do
    e2e_stop_app
    printf '[General]\nfirstLaunched=true\nmonitorPasteboardInterval=%s\n' "$interval" >"$suite"
    start_capture
    activate "$front_window"
    copy_text "interval-$interval"
    check "with the interval $interval in the settings a copy is stored" wait_for -t 10 stored "interval-$interval"
done
check "the short interval is held at 0.05 s" log_count_above "using 0.050000" 0
check "the long interval is held at 5 s" log_count_above "using 5.000000" 0
check "the program is still running" kill -0 "$E2E_APP_PID"

e2e_stop_app
exec 5>&- 6<&- 7>&- 8<&-
e2e_finish
