#!/usr/bin/env bash
# The smart-list editor opened from the lists bar's add menu: it starts with an empty name, "all" and one
# "Creation Date · is today" row; typing a name and saving stores the smart list with its rule, a tab for it
# appears, and the selected list stays as it was.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
source "$(dirname "$0")/harness.sh"
start_receiver_window

db() { sqlite3 "$(store_file)" "$1" 2>/dev/null; }
editor() { xdotool search --onlyvisible --name '^Edit Smart List' 2>/dev/null | head -n 1; }

launch_harness appearPosition=1 keepState=2
xdotool mousemove 400 100
command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"
check "the default tabs are there" wait_for -t 15 field_is panelTabs "All|📌|Today|Text|Image|Link"
selected_before=$(field panelSelectedTab)

# The add menu: Create Normal List, then Create Smart List.
xdotool mousemove $(field panelAddButton | tr ',' ' ') click 1
sleep 0.3
xdotool key Down Down Return
check "Create Smart List opens the editor" wait_until -t 5 '[ -n "$(editor)" ]'
window=$(editor)
sleep 0.5
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "ex=" $NF} /Absolute upper-left Y/ {print "ey=" $NF} /Width:/ {print "ew=" $NF} /Height:/ {print "eh=" $NF}')"
screenshot "$E2E_TMP/screen.png"
convert "$E2E_TMP/screen.png" -crop "${ew}x${eh}+${ex}+${ey}" +repage "$E2E_TMP/smart-list-editor.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/smart-list-editor.png" "$E2E_SCREENSHOT_DIR/smart-list-editor.png"
check_eq "nothing is stored before Save" "0" "$(db "select count(*) from PasteList where name = 'X'")"

# The name field has the keyboard; Save sits at the window's bottom-right corner.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool type --delay 50 X
sleep 0.3
xdotool mousemove $((ex + ew - 50)) $((ey + eh - 21)) click 1
check "Save stores the smart list" wait_until -t 5 "[ \"\$(db \"select count(*) from PasteList where name = 'X'\")\" = 1 ]"
check_eq "as a smart list in the rich-list style" "1|1" "$(db "select listType, listStyle from PasteList where name = 'X'")"
check_eq "with the rule it was given" \
    '{"composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}],"ruleName":"X"}' \
    "$(db "select cast(filterRuleData as text) from PasteList where name = 'X'")"
check "the editor closes" wait_until -t 5 '[ -z "$(editor)" ]'

command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"
check "a tab for the new list appears" wait_until -t 5 "field panelTabs | tr '|' '\\n' | grep -qx X"
check_eq "the selected list stays as it was" "$selected_before" "$(field panelSelectedTab)"

e2e_finish
