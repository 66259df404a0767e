#!/usr/bin/env bash
# The Shortcuts, Advanced, Labs and About panes of the Settings window, opened from the tray menu: each pane on a
# fresh profile, then every control's setting and its effect on the running program without a restart.
source "$(dirname "$0")/lib.sh"
BIN_DIR=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PREFERENCES_HARNESS:-$BIN_DIR/tavrelin-preferences-harness}
e2e_start_session
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$suite"
log="$E2E_TMP/tavrelin.log"
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}

# A recording xdg-open first in PATH: the addresses the program opens, one per line.
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >>"$E2E_TMP/opened"
SCRIPT
chmod +x "$E2E_TMP/bin/xdg-open"

HARNESS_FIELD_TIMEOUT=5
source "$(dirname "$0")/harness.sh"
start_receiver_window

start_harness() {
    launch_harness PATH="$E2E_TMP/bin:$PATH" TZ=UTC LANG=en_US.UTF-8 QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true"
    wait_for -t 15 field_is storeLoaded 1
}
setting() { sed -n "s/^$1=//p" "$suite"; }
setting_is() { [ "$(setting "$1")" = "$2" ]; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
copy() { printf '%s' "$1" | xclip -selection clipboard; }
sql() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1" 2>/dev/null; }
stored_is() { [ "$(sql "SELECT count(*) FROM PasteItem WHERE text = '$1';")" = "$2" ]; }

# The tray icon's window, as "x y" of its top-left corner.
tray_icon() { xwininfo -root -tree | awk '/\("tavrelin[-a-z]*" "[^"]*"\)  22x22/ {split($NF, p, "+"); print p[2], p[3]; exit}'; }
icon_in_tray() { [ -n "$(tray_icon)" ]; }
# Opens the tray menu with a right click and clicks its entry of that name; keys given after it are held for the
# click (xdotool key names).
choose_from_tray() {
    local entry=$1 held=${2:-} ix iy position
    read -r ix iy < <(tray_icon)
    sleep 0.6
    xdotool mousemove $((ix + 11)) $((iy + 11)) click 3
    wait_until "[ -n \"\$(field menu.$entry)\" ]" || return 1
    position=$(field "menu.$entry")
    [ -n "$held" ] && xdotool keydown "$held"
    sleep 0.2
    xdotool mousemove ${position% *} ${position#* } click 1
    sleep 0.3
    [ -n "$held" ] && xdotool keyup "$held"
    return 0
}
shoot() {
    sleep 0.5
    import -window "$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)" "$shots/preferences-$2.png" 2>/dev/null
}
# The pane's texts as shown: labels, check boxes, pop-ups, recorders and buttons.
pane_texts() {
    rm -f "$state"
    command state
    wait_for test -s "$state" && grep -E '^(text|selected|items|recorder|button)\.' "$state" | sed 's/^[^=]*=//'
}
# A text that still reads like a key of the string table ("days-choices.manually") never reaches the user.
no_keys_shown() { ! pane_texts | grep -qE '(^|[ |])[a-z]+(-[a-z]+)*\.[a-z%@-]+'; }

start_harness
check "a tray icon appears" wait_for -t 15 icon_in_tray

# --- every pane on a fresh profile ---------------------------------------------------------------------------
choose_from_tray onOpenSettingsWindow
check "Settings opens from the tray menu" wait_for field_is pane general
for pane in shortcuts advanced labs about; do
    command pane $pane
    wait_for field_is pane $pane
    title=$(field windowTitle)
    shoot "$title" "$pane"
    check "the $pane pane shows English texts, no keys" no_keys_shown
done
command pane labs
wait_for field_is pane labs
check_eq "Labs: the new pin window is off" 0 "$(field checked.enableNewPinWindowFeature)"
check_eq "Labs: link titles are off" 0 "$(field checked.fetchTitleForLinkItemsAutomatically)"
check_eq "Labs: colour recognition is off" 0 "$(field checked.hexColorAutomaticRecognitionButton)"
command pane advanced
wait_for field_is pane advanced
check_eq "Advanced: history is kept one month" "After One Month" "$(field selected.removeItemsChoicesPopButton)"
check_eq "Advanced: with the tip on lists" "Items added to normal list won't be removed" "$(field text.databaseSizeLabel)"
check_eq "Advanced: the plain-text tip names Alt" "Hold Alt Key to Paste Plain Text" "$(field text.pasteTextOptionTipLabel)"

# --- Shortcuts ----------------------------------------------------------------------------------------------
command pane shortcuts
wait_for field_is pane shortcuts
recording() { field_is recording.$1 1; }
command record shortcuts-empty-clipboard
check "a click starts recording" wait_for recording shortcuts-empty-clipboard
xdotool key ctrl+shift+e
check "Ctrl+Shift+E is stored under its key" \
    wait_until "grep -q '^shortcuts-empty-clipboard=.*keyCode.*14' \"$suite\""
e2e_log "stored: $(grep '^shortcuts-empty-clipboard=' "$suite")"
check_eq "and shown as this system names it" "Ctrl+Shift+E" "$(field recorder.shortcuts-empty-clipboard)"
copy e2e-to-be-emptied
wait_until -t 5 "[ \"\$(clipboard)\" = e2e-to-be-emptied ]"
xdotool key ctrl+shift+e
check "the new hot key empties the clipboard at once" wait_until -t 5 "[ -z \"\$(clipboard)\" ]"
check "and says so" wait_for field_is lastHudText "Clipboard is Emptied"

command record shortcuts-reset-state
wait_for recording shortcuts-reset-state
xdotool key ctrl+alt+v
check "the Activate shortcut is refused for Reset State" wait_for field_is alerts shortcutRefused
check "with the already-used reason" grep -q "it's already used. To use this shortcut" "$state"
check_eq "on the Settings window" 1 "$(field alert.shortcutRefused.modality)"
check "the refusal is logged" grep -q "Check .* is token, error: it's already used" "$log"
check_eq "Reset State keeps its shortcut" "Ctrl+R" "$(field recorder.shortcuts-reset-state)"
command close-alerts
command record shortcuts-quick-select-list
wait_for recording shortcuts-quick-select-list
xdotool key ctrl+shift+v
check "Ctrl+Shift+V is taken for Quick Select List" wait_for field_is recorder.shortcuts-quick-select-list Ctrl+Shift+V
command record shortcuts-reset-state
wait_for recording shortcuts-reset-state
xdotool key ctrl+shift+v
check "then Ctrl+Shift+V is refused for Reset State" wait_for field_is alerts shortcutRefused
check "as already used" grep -q "it's already used. To use this shortcut" "$state"
check_eq "and Reset State still holds Ctrl+R" "Ctrl+R" "$(field recorder.shortcuts-reset-state)"
command close-alerts

# X keycode 42 is G; 12 is Control with Mod1 (Alt).
"$BIN_DIR/GrabKey" 42 12 >"$E2E_TMP/grab.out" 2>&1 &
grabber=$!
E2E_PIDS+=($grabber)
wait_for grep -q grabbed "$E2E_TMP/grab.out"
command record shortcuts-empty-items
wait_for recording shortcuts-empty-items
xdotool key ctrl+alt+g
check "a chord another program holds reaches the recorder and is refused" wait_for field_is alerts shortcutRefused
check "because another program uses it" grep -q "another program of this session uses it" "$state"
check_eq "Empty Saved Items stays empty" "Record Shortcut" "$(field recorder.shortcuts-empty-items)"
command close-alerts
kill "$grabber"

command record shortcuts-paste-as-plain-text
wait_for recording shortcuts-paste-as-plain-text
xdotool key F5
check "F5 alone is taken" wait_for field_is recorder.shortcuts-paste-as-plain-text F5
check "and stored" wait_until "grep -q '^shortcuts-paste-as-plain-text=.*keyCode.*96' \"$suite\""

command record shortcuts-empty-clipboard
wait_for recording shortcuts-empty-clipboard
xdotool key BackSpace
check "Backspace stores an empty dictionary" wait_until "! grep -q '^shortcuts-empty-clipboard=.*keyCode' \"$suite\""
e2e_log "stored: $(grep '^shortcuts-empty-clipboard=' "$suite")"
copy e2e-stays
wait_until -t 5 "[ \"\$(clipboard)\" = e2e-stays ]"
xdotool key ctrl+shift+e
sleep 1
check_eq "and the hot key is gone" e2e-stays "$(clipboard)"

command choose quickPastePopUpButton 3
check "Hold Shift Key for Quick Paste stores 131072" wait_for setting_is quickPaste 131072
xdotool key ctrl+alt+v
wait_for field_is panelVisible 1
xdotool keydown shift
check "holding Shift shows the quick-insert labels" wait_for field_is quickInsertMode 0
xdotool keyup shift
check "releasing it hides them" wait_for field_is quickInsertMode 2
xdotool key Escape
wait_for field_is panelVisible 0

# --- Advanced -----------------------------------------------------------------------------------------------
choose_from_tray onOpenSettingsWindow
wait_for field_is pane general
command pane advanced
wait_for field_is pane advanced
command click showStatusItemButton
check "Show Status Icon off stores false" wait_for setting_is showStatusItem false
check "the tray icon goes" wait_until "! icon_in_tray"
check "the pop-up no longer offers the status icon" \
    wait_for field_is items.appearPositionPopButton "Appears Near Cursor|Appears at Last Position"
check "and the panel appears near the cursor" setting_is appearPosition 1
xdotool mousemove 700 450
xdotool key ctrl+alt+v
wait_for field_is panelVisible 1
read -r panel_x panel_y < <(field panelGeometry)
e2e_log "pointer at 700 450, panel at $panel_x $panel_y"
check "Appears Near Cursor opens the panel at the pointer" \
    test $((panel_x - 700)) -le 40 -a $((700 - panel_x)) -le 400 -a $((panel_y - 450)) -le 40 -a $((450 - panel_y)) -le 600
xdotool key Escape
wait_for field_is panelVisible 0
command click showStatusItemButton
check "Show Status Icon on brings the icon back" wait_for -t 10 icon_in_tray

copy e2e-first
wait_for -t 10 stored_is e2e-first 1
copy e2e-second
wait_for -t 10 stored_is e2e-second 1
command click pasteToActiveAppButton
check "Paste to Active app off stores false" wait_for setting_is pasteToActiveApp false
command click navigationByVimKeysButton
check "HJKL navigation stores true" wait_for setting_is navigationByVimKey true
xdotool windowactivate --sync "$receiver"
xdotool key ctrl+alt+v
wait_for field_is panelVisible 1
sleep 0.5
xdotool key j
sleep 0.3
xdotool key Return
check "a paste becomes a copy with the on-screen message" wait_for field_is lastHudText "1 Items Copied"
check_eq "j moved the selection to the second item" e2e-first "$(clipboard)"

choose_from_tray onOpenSettingsWindow
wait_for field_is pane general
command pane advanced
wait_for field_is pane advanced
command choose removeItemsChoicesPopButton 10
check "Manually stores 0" wait_for setting_is removeHistoryItemsAfter 0
check "and the store's size is shown" \
    wait_until "field text.databaseSizeLabel | grep -qE '^Current database size: [0-9.,]+ (bytes|KiB|MiB|kB|MB)$'"
e2e_log "$(field text.databaseSizeLabel)"

command click useDvorakKeyboardLayoutButton
check "under a US layout Dvorak asks first" wait_for field_is alerts dvorakNotDetected
command click cancelButton
check "Cancel leaves the key unset" wait_until "[ -z \"\$(field alerts)\" ] && ! grep -q '^useDvorakKeyboardLayout=' \"$suite\""
check_eq "and the box off" 0 "$(field checked.useDvorakKeyboardLayoutButton)"
command click useDvorakKeyboardLayoutButton
wait_for field_is alerts dvorakNotDetected
command click continueButton
check "Continue stores true" wait_for setting_is useDvorakKeyboardLayout true
command click useDvorakKeyboardLayoutButton
wait_for setting_is useDvorakKeyboardLayout false
setxkbmap us -variant dvorak
command click useDvorakKeyboardLayoutButton
check "under a Dvorak layout it stores true" wait_for setting_is useDvorakKeyboardLayout true
check_eq "silently" "" "$(field alerts)"
setxkbmap us

# --- Labs ---------------------------------------------------------------------------------------------------
command pane labs
wait_for field_is pane labs
command click enableNewPinWindowFeature
check "the new pin window switch stores true" wait_for setting_is enableNewPinWindowFeature true
command click fetchTitleForLinkItemsAutomatically
check "the link-title switch stores true" wait_for setting_is enableLinkPreview true
command click fetchTitleForLinkItemsAutomatically
wait_for setting_is enableLinkPreview false
colour_of() { sql "SELECT coalesce(secondaryUniformType, '') FROM PasteItem WHERE text = '$1';"; }
command click hexColorAutomaticRecognitionButton
check "the colour switch stores true" wait_for setting_is enableHexColorAutomaticRecognition true
copy '#ff8800'
check "with it on a copied #ff8800 is stored" wait_for -t 10 stored_is '#ff8800' 1
check_eq "as a colour" com.apple.cocoa.pasteboard.color "$(colour_of '#ff8800')"
command click hexColorAutomaticRecognitionButton
check "switched off it stores false" wait_for setting_is enableHexColorAutomaticRecognition false
copy '#0088ff'
check "then a copied #0088ff is stored" wait_for -t 10 stored_is '#0088ff' 1
check_eq "as text" "" "$(colour_of '#0088ff')"

# --- About --------------------------------------------------------------------------------------------------
command pane about
wait_for field_is pane about
title=$(field text.titleLabel)
e2e_log "About title: $title"
check "About shows \"Tavrelin \" and the version" grep -qE '^Tavrelin [0-9]+\.[0-9]+' <<<"$title"
: >"$E2E_TMP/opened"
crumbs=$(grep -c "Breadcrumb About" "$log")
command click homepageButton
check "Homepage reaches xdg-open with its address" wait_until "grep -qx 'https://tavrelin.app/' \"$E2E_TMP/opened\""
command click privacyPolicyButton
check "Privacy Policy too" wait_until "grep -qx 'https://tavrelin.app/privacy' \"$E2E_TMP/opened\""
check_eq "nothing else was opened" 2 "$(wc -l <"$E2E_TMP/opened")"
check_eq "one About breadcrumb, for Homepage" $((crumbs + 1)) "$(grep -c "Breadcrumb About" "$log")"
stop_harness

# Two statistics, stored newer first: the store's own, made the newer, and an older one (dates in milliseconds).
sql "UPDATE PasteStats SET firstLaunchDate = 1780797550000, totalCopyCount = 5, totalPasteCount = 4, totalItemCount = 3;"
sql "INSERT INTO PasteStats (totalItemCount, totalPasteCount, totalCopyCount, firstLaunchDate, defaultListCreated,
     defaultExcludeRulesCreated, synced, updateDate) VALUES (30, 7, 12, 1735787045000, 1, 1, 0, 1735787045000);"
check_eq "two statistics are seeded" 2 "$(sql 'SELECT count(*) FROM PasteStats;')"
start_harness
wait_for -t 15 icon_in_tray
choose_from_tray onAbout alt
check "Alt held while choosing About opens the About pane" wait_for field_is pane about
# 2025-01-02 03:04:05 and 2026-06-07 01:59:10 UTC, in the locale's short date and medium time (whose AM follows a
# narrow no-break space).
nnbsp=$(printf '\xe2\x80\xaf')
older="1/2/25, 3:04:05${nnbsp}AM: Total Copy Count: 12, Total Paste Count: 7,  Total Item Count: 30"
newer="6/7/26, 1:59:10${nnbsp}AM: Total Copy Count: 5, Total Paste Count: 4,  Total Item Count: 3"
check_eq "and lists both statistics, older first, in the exact text" "$older|$newer" "$(field stats)"
shoot About about-statistics
command delete-stats 0
check "Delete removes one from the store" wait_until "[ \"\$(sql 'SELECT count(*) FROM PasteStats;')\" = 1 ]"
check_eq "the older one" 5 "$(sql 'SELECT totalCopyCount FROM PasteStats;')"
check_eq "and its row" "$newer" "$(field stats)"
stop_harness
e2e_finish
