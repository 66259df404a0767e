#!/usr/bin/env bash
# The item context menu in the float panel with a receiver window in front: a right click on a text item offers
# the paste to the receiver, the other text forms, copy, title and text editing, the lists and delete; with three
# items selected it speaks of 3 items; with pasting off it starts with Copy. Paste As > Plain Text with Number
# Bullet puts the numbered lines into the receiver; Add To List moves the item between lists and None takes it
# out; a file item offers Show in Finder and Open File with the application of a fixture mimeapps.list; Ctrl+O
# opens a link or a file through xdg-open with one argument, and a javascript: link or a desktop file only after a
# question; Share > Copy on an image puts its PNG on the clipboard.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteItemView.debug=true"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/paste_lib.sh"

# An xdg-open that records its arguments: the count, then one per line.
opened="$E2E_TMP/opened"
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$#" "\$@" >>"$opened"
EOF
chmod +x "$E2E_TMP/bin/xdg-open"
export PATH="$E2E_TMP/bin:$PATH"

q() { sqlite3 -cmd ".timeout 2000" "$(store_file)" "$1"; }
start_harness() {
    launch_harness appearPosition=1 keepState=2 "$@"
    sleep 1
}
show_panel() {
    command show-panel
    wait_for test "$(field panelVisible)" = 1
    # The panel takes the keyboard once it is on screen.
    sleep 0.5
}
menu_line() { grep 'Show context menu for row' "$log" | tail -n 1 | sed 's/.*selected: //'; }
menus_shown() { grep -c 'Show context menu for row' "$log"; }
menu_has() { menu_line | grep -qF -- "$1"; }
# Right-clicks the row (0 is the top one) of the panel's list and waits for its menu.
right_click_row() {
    local before
    before=$(menus_shown)
    read -r px py pw ph < <(field panelGeometry)
    xdotool mousemove $((px + pw / 2)) $((py + 145 + $1 * 90)) click 3
    wait_for test "$(menus_shown)" -gt "$before"
    # The menu takes the keyboard once it is on screen.
    sleep 0.5
}
crop_screen() {
    screenshot "$E2E_TMP/screen.png"
    [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/screen.png" "$E2E_SCREENSHOT_DIR/$1"
    return 0
}
# Selects the row (0 is the top one) by keyboard.
to_row() {
    xdotool key --delay 50 Up Up Up Up Up Up
    for ((i = 0; i < $1; i++)); do xdotool key Down; done
    sleep 0.3
}
list_of() { q "select ifnull((select name from PasteList where id = list), 'none') from PasteItem where text = '$1'"; }

# The application that opens text files, named by the user's mimeapps.list.
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\nMimeType=text/plain;\n' \
    >"$XDG_DATA_HOME/applications/viewer.desktop"
printf '[Default Applications]\ntext/plain=viewer.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# --- the fixture: an image, a text, a link, a file, a desktop file and a script link, captured from the receiver -------
printf '[Desktop Entry]\nType=Application\nName=Run\nExec=true\n' >"$E2E_TMP/run.desktop"
printf 'notes\n' >"$E2E_TMP/notes.txt"
"$SEED" "$(printf 'a\nb\nc')"
start_receiver
start_harness
# Each copy waits for its item, so the capture sees every one.
copy() {
    local text=$1
    shift
    printf '%s' "$text" | xclip -selection clipboard "$@"
    wait_for query_is "select count(*) from PasteItem where text like '%$(basename "$text" | tr -d '\r\n')%'" 1 ||
        e2e_log "the copy of $text was not stored"
}
convert -size 40x30 xc:teal "$E2E_TMP/image.png"
xclip -selection clipboard -t image/png -i "$E2E_TMP/image.png"
wait_for query_is "select count(*) from PasteItem where baseUniformType = 'public.png' or secondaryUniformType = 'public.png'" 1 ||
    e2e_log "the image was not stored"
copy 'https://example.com/script'
copy "$(printf 'file://%s/run.desktop\r\n' "$E2E_TMP")" -t text/uri-list
copy "$(printf 'file://%s/notes.txt\r\n' "$E2E_TMP")" -t text/uri-list
copy 'https://example.com/page'
stop_harness
check "the items are stored" query_is "select count(*) from PasteItem where text like '%example.com%' or text like '%notes%' or text like '%run%'" 4
q "update PasteItem set timestamp = (select min(timestamp) from PasteItem) - 10 where text is null or text = ''"
q "update PasteItem set urlData = cast('javascript:alert(1)' as blob) where text = 'https://example.com/script'"
# A second normal list beside the first one, and the text item newest.
q "insert into PasteList (id, name, listType, listStyle, sortWeight)
   select 900000, 'Second', 0, listStyle, sortWeight + 1 from PasteList where listType = 0 order by sortWeight limit 1"
q "update PasteItem set timestamp = (select max(timestamp) from PasteItem) + 10 where text = '$(printf 'a\nb\nc')'"
read -r list_a list_b < <(q "select name from PasteList where listType = 0 order by sortWeight limit 2" | tr '\n' ' ')
check "the store has two normal lists" test -n "$list_b"

# --- the menu of one text item -----------------------------------------------------------------------------
start_harness
activate_receiver
show_panel
right_click_row 0
crop_screen item-menu-text.png
check "the menu of a text item starts with the paste to the receiver" \
    sh -c "grep 'Show context menu' '$log' | tail -n 1 | grep -q 'selected: Paste to \"[^\"][^\"]*\" | Paste As \['"
check "Paste As offers plain text and the three bullet forms" menu_has \
    "Paste As [Plain Text, -, Plain Text with Dash Bullet, Plain Text with Star Bullet, Plain Text with Number Bullet]"
check "then copy, copy as, the title and the text" menu_has \
    "| Copy | Copy As [Plain Text, -, Plain Text with Dash Bullet, Plain Text with Star Bullet, Plain Text with Number Bullet] | - | Add Title | Edit Text | Add To List [None, -, $list_a"
check "and delete, preview and share" sh -c "grep 'Show context menu' '$log' | tail -n 1 | grep -q '| - | Delete | - | Preview | Share$'"
xdotool key Escape
sleep 0.5

# Paste As > Plain Text with Number Bullet, by keyboard: Paste As, its fourth entry.
clear_receiver
activate_receiver
show_panel
right_click_row 0
xdotool key Down Down Right Down Down Down Return
check "the numbered lines reach the receiver" wait_for received_is "1. a
2. b
3. c"

# --- the lists ---------------------------------------------------------------------------------------------
add_to_list() { # row, entries down from None
    show_panel
    to_row "$1"
    right_click_row "$1"
    local keys=(Down Down Down Down Down Down Down Right)
    for ((i = 0; i < $2; i++)); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
}
add_to_list 0 1
check "Add To List puts the item into the first list" wait_until "[ \"\$(list_of \$'a\\nb\\nc')\" = \"$list_a\" ]"
add_to_list 0 2
check "Add To List moves it on into the second list" wait_until "[ \"\$(list_of \$'a\\nb\\nc')\" = \"$list_b\" ]"
show_panel
right_click_row 0
check "the item's list carries the check mark" menu_has "$list_b (checked)"
xdotool key Escape
sleep 0.5
add_to_list 0 0
check "None takes the item out of its list" wait_until "[ \"\$(list_of \$'a\\nb\\nc')\" = none ]"

# --- three items selected ----------------------------------------------------------------------------------
show_panel
to_row 0
xdotool key shift+Down shift+Down
right_click_row 1
crop_screen item-menu-three.png
check "the menu speaks of 3 items" menu_has "Paste 3 Items to \""
check "copy and delete of 3 items" sh -c "grep 'Show context menu' '$log' | tail -n 1 | grep -q '| Copy 3 Items | - |.*| Delete 3 Items$'"
check "no title or text editing, no Copy As, no check mark" sh -c \
    "! grep 'Show context menu' '$log' | tail -n 1 | grep -qE 'Copy As|Add Title|Edit Text|checked'"
xdotool key Escape
sleep 0.5

# --- a file item ------------------------------------------------------------------------------------------
show_panel
to_row 2
right_click_row 2
crop_screen item-menu-file.png
check "a file item offers the file manager and the application of mimeapps.list" \
    menu_has "| - | Show in Finder | Open File with Viewer | - | Add Title |"
xdotool key Escape
sleep 0.5

# --- sharing an image --------------------------------------------------------------------------------------
show_panel
to_row 5
right_click_row 5
# The last entry is Share; its first service is Copy.
xdotool key Up Right
sleep 0.3
crop_screen item-menu-share.png
xdotool key Return
check "Share > Copy puts the image's PNG on the clipboard" \
    wait_for sh -c "xclip -o -selection clipboard -t image/png 2>/dev/null | cmp -s - '$E2E_TMP/image.png'"

# --- opening -----------------------------------------------------------------------------------------------
show_panel
to_row 1
xdotool key ctrl+o
check "Ctrl+O opens the link with one argument" wait_for test "$(cat "$opened" 2>/dev/null)" = "1
https://example.com/page"
: >"$opened"
show_panel
to_row 2
xdotool key ctrl+o
check "Ctrl+O opens the file with one argument" wait_for test "$(cat "$opened" 2>/dev/null)" = "1
file://$E2E_TMP/notes.txt"
: >"$opened"
asked() { grep -c 'Ask before opening item' "$log"; }
for row in 3 4; do
    show_panel
    to_row "$row"
    before=$(asked)
    xdotool key ctrl+o
    check "row $row asks before it opens" wait_for test "$(asked)" -gt "$before"
    sleep 1
    crop_screen "item-menu-confirm-$row.png"
    xdotool key Escape
sleep 0.5
    sleep 0.5
    check "row $row is not opened after Cancel" test ! -s "$opened"
done
stop_harness

# --- with pasting off the menu starts with Copy ------------------------------------------------------------
start_harness pasteToActiveApp=false
activate_receiver
show_panel
right_click_row 0
check "with pasting off the menu starts with Copy" sh -c "grep 'Show context menu' '$log' | tail -n 1 | grep -q 'selected: Copy | Copy As'"
xdotool key Escape
sleep 0.5
stop_harness

e2e_finish
