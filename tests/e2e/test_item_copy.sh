#!/usr/bin/env bash
# Ctrl+C in the item list copies the selected item whole through the program's own write: a 3,000-character
# text comes back with every character, and the copy is not captured as a new item.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"

long=$(head -c 3000 /dev/zero | tr '\0' 'x')
long="start-${long:12}-end"
"$SEED" "$long"
count() { sqlite3 -cmd ".timeout 2000" "$(store_file)" 'select count(*) from PasteItem'; }
check_eq "the fixture seeds one item of 3,000 characters" 1 "$(count)"
copies() { sqlite3 -cmd ".timeout 2000" "$(store_file)" 'select copyCount from PasteItem'; }
copies_before=$(copies)

source "$(dirname "$0")/harness.sh"
start_receiver_window
: >"$log"
launch_harness appearPosition=1 keepState=2
wait_for -t 15 grep -q "Start check pasteboard timer" "$log"
xdotool mousemove 400 100
command show-panel
wait_for test "$(field panelVisible)" = 1
check "the item is selected" wait_for grep -q 'selected \[PasteItem/' "$log"
sleep 0.5

xdotool key ctrl+c
clipboard_is_the_item() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$long" ]; }
check "the clipboard holds all 3,000 characters" wait_for -t 10 clipboard_is_the_item
sleep 2 # several capture ticks
check_eq "no new item is captured" 1 "$(count)"
check_eq "the copy is counted once on the item" $((copies_before + 1)) "$(copies)"
stop_harness
e2e_finish
