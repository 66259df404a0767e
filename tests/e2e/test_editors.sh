#!/usr/bin/env bash
# The text editor, Save Image, the markup editor, the item inspector and the support e-mail, driven through the
# panel harness on items the program captured: Save follows every edit, a plain and a rich save reach the store
# with the checksum of the new content, links stay plain; Save Image proposes the item's file name and writes
# its own type; a rectangle drawn and Done changes the image, Cancel nothing; the inspector lists the item and
# copies its RTF as Base64; xdg-email (a recording stand-in) gets the feedback mails, the log only with Alt.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
READ="python3 $(dirname "$0")/helpers/store-read.py"
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
store=$(store_file)

# xdg-email as a recorder: each run leaves its arguments, NUL-separated, in $mails/call-<n>.
mails="$E2E_TMP/mails"
mkdir -p "$E2E_TMP/bin" "$mails"
cat >"$E2E_TMP/bin/xdg-email" <<SCRIPT
#!/bin/sh
n=\$(ls "$mails" | wc -l)
for a in "\$@"; do printf '%s\\0' "\$a"; done >"$mails/.tmp" && mv "$mails/.tmp" "$mails/call-\$((n + 1))"
SCRIPT
chmod 700 "$E2E_TMP/bin/xdg-email"
mail_count() { ls "$mails" | wc -l; }

source "$(dirname "$0")/harness.sh"
start_receiver_window
launch_harness PATH="$E2E_TMP/bin:$PATH" appearPosition=1 keepState=2 soundEffectName= enableLinkPreview=false
wait_for -t 15 test -s "$store"
sleep 1

count() { sqlite3 "$store" 'select count(*) from PasteItem' 2>/dev/null; }
stored_at_least() { [ "$(count)" -ge "$1" ]; }
mails_more_than() { [ "$(mail_count)" -gt "$1" ]; }
captured=0
# Copies standard input under the given target and waits until the program has stored it (not in a pipeline:
# the count of copies lives in this shell).
copy_as() {
    xclip -selection clipboard -t "$1"
    captured=$((captured + 1))
    wait_for -t 10 stored_at_least "$captured" || e2e_log "copy $captured ($1) was not stored"
}
newest() { sqlite3 "$store" "select $1 from PasteItem order by timestamp desc, rowid desc limit 1"; }
# Shows the panel with the newest item selected (Up until it is).
panel_on_newest() {
    local newest_id i
    newest_id="PasteItem/$(newest rowid)"
    command hide-panel
    command show-panel
    wait_for field_is panelVisible 1
    sleep 0.5
    for i in 1 2 3 4 5 6 7 8; do
        field_is selectedItems "$newest_id" && return 0
        xdotool key Up
        sleep 0.3
    done
    e2e_log "the panel did not select $newest_id"
}
editor_key() {
    xdotool windowactivate --sync "$(field editTextWindow)" 2>/dev/null
    xdotool key --clearmodifiers "$@"
}

# --- plain text: Save follows the edits; a save stores the text with its checksum -----------------------------
copy_as UTF8_STRING < <(printf 'old text')
plain=$(newest rowid)
panel_on_newest
command edit-text
check "Edit Text opens the editor" wait_for field_is editTextVisible 1
check_eq "a plain item opens in plain mode" 0 "$(field editTextRich)"
check_eq "Save starts disabled" 0 "$(field editTextSaveEnabled)"
editor_key ctrl+End
xdotool type --delay 50 x
check "typing a character enables Save" wait_for field_is editTextSaveEnabled 1
editor_key BackSpace
check "deleting it disables Save again" wait_for field_is editTextSaveEnabled 0
editor_key ctrl+a
xdotool type --delay 30 'new text'
editor_key ctrl+s
text_of() { sqlite3 "$store" "select text from PasteItem where rowid = $1"; }
text_is() { [ "$(text_of "$1")" = "$2" ]; }
check "Save writes the new text" wait_for text_is "$plain" 'new text'
check_eq "the checksum is the SHA-1 of the new text" "$(printf 'new text' | sha1sum | cut -c1-40)" \
    "$(sqlite3 "$store" "select lower(hex(checksum)) from PasteItem where rowid = $plain")"
check "Save is disabled after saving" wait_for field_is editTextSaveEnabled 0
copy_as UTF8_STRING < <(printf 'old text')
check_eq "copying the old text again makes a new item" 2 "$(count)"
check_eq "the edited item keeps its text" 'new text' "$(text_of "$plain")"

# --- rich text: its bold run, a word made italic, then the inspector -----------------------------------------
copy_as text/rtf < <(printf '{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 plain {\\b bold} word}')
rich=$(newest rowid)
panel_on_newest
command edit-text
check "a rich item opens in rich mode" wait_for field_is editTextRich 1
check_eq "with its bold run" bold "$(field editTextBold)"
check_eq "and the format bar" 1 "$(field editTextFormatBar)"
editor_key ctrl+End ctrl+shift+Left ctrl+i
check "ctrl+I makes the word italic" wait_for field_is editTextItalic word
editor_key ctrl+s
check "Save stores RTF with the word in italic" wait_for bash -c \
    "$READ bytes '$store' 'select rtfData from PasteItem where rowid = $rich' | grep -qE '\\\\i[^a-z0-9][^}]*word'"
check "and keeps the bold run" bash -c \
    "$READ bytes '$store' 'select rtfData from PasteItem where rowid = $rich' | grep -qE '\\\\b[^a-z0-9][^}]*bold'"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && import -window "$(field editTextWindow)" "$E2E_SCREENSHOT_DIR/edit-text.png" 2>/dev/null

panel_on_newest
command inspect
check "Inspect opens the inspector" wait_for field_is inspectorVisible 1
inspection="$state.inspector"
check "it lists the base attributes" grep -q '^Base Attributes:$' "$inspection"
check "and the relation attributes" grep -q '^Relation Attributes:$' "$inspection"
check "with the item's values" grep -qx 'baseUniformType = public.text' "$inspection"
check "and nil for absent ones" grep -qx 'title = nil' "$inspection"
check "data by its length and ends only" bash -c "grep -q '^rtfData = {length = [0-9]*, bytes = 0x[0-9a-f]* \\.\\.\\. [0-9a-f]*}$' '$inspection'"
read -r bx by < <(field inspectorCopy)
xdotool mousemove "$bx" "$by" click 1
# The Base64 text on the clipboard is a copy like any other.
captured=$((captured + 1))
wait_for stored_at_least "$captured"
check_eq "Copy as Base64 puts the stored RTF on the clipboard" \
    "$($READ bytes "$store" "select rtfData from PasteItem where rowid = $rich" hex)" \
    "$(xclip -o -selection clipboard | base64 -d | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F)"
read -r fx fy < <(field inspectorFeedback)
before=$(mail_count)
xdotool mousemove "$fx" "$fy" click 1
check "Feedback runs xdg-email" wait_for mails_more_than "$before"
call="$mails/call-$(mail_count)"
check_eq "with the subject of the inspector" "Tavrelin Feedback: Inspect" "$($READ mail "$call" subject)"
check "a body that starts with the inspection text" bash -c "$READ mail '$call' body | head -c $(stat -c %s "$inspection") | cmp -s - '$inspection'"
check "and ends with the diagnostics" bash -c "$READ mail '$call' body | tail -n 4 | grep -qE '^Device: ' && $READ mail '$call' body | tail -n 1 | grep -qxE 'UUID: [0-9a-f]{40}'"
check "the settings file goes along" bash -c "$READ mail '$call' attachments | grep -qx '.*/AppSettings.txt'"
check_eq "addressed to support" "support@tavrelin.app" "$($READ mail "$call" address)"

# --- a link stays plain ---------------------------------------------------------------------------------------
copy_as UTF8_STRING < <(printf 'https://example.org/page')
panel_on_newest
command edit-text
check "a link opens in plain mode" wait_for field_is editTextText 'https://example.org/page'
check_eq "in plain mode" 0 "$(field editTextRich)"
check_eq "with the mode switch disabled" 0 "$(field editTextModeEnabled)"

# --- Save Image and the markup editor on a PNG ----------------------------------------------------------------
convert -size 120x80 xc:'#2060c0' "$E2E_TMP/blue.png"
copy_as image/png <"$E2E_TMP/blue.png"
png=$(newest rowid)
panel_on_newest
command save-image
check "Save Image opens a save panel" wait_for field_is savePanelVisible 1
check "an untitled PNG proposes its date and time" bash -c "[[ '$(field savePanelFile)' =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9]{2}\.[0-9]{2}\.[0-9]{2}\.png$ ]]"
mkdir -p "$E2E_TMP/out"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$E2E_TMP/out/saved.png"
xdotool key Return
check "it writes the image" wait_for test -s "$E2E_TMP/out/saved.png"
check_eq "as a PNG" PNG "$(identify -format %m "$E2E_TMP/out/saved.png" 2>/dev/null)"

thumbnail_hex() { sqlite3 "$store" "select hex(thumbnailImage) from PasteItem where rowid = $png"; }
image_hex() { $READ image "$store" "$png" "$E2E_TMP/image.bin" && od -An -tx1 -v "$E2E_TMP/image.bin" | tr -d ' \n'; }
checksum_of_png() { sqlite3 "$store" "select lower(hex(checksum)) from PasteItem where rowid = $png"; }
image_before=$(image_hex) thumbnail_before=$(thumbnail_hex) checksum_before=$(checksum_of_png)
# Drags a rectangle across the middle of the markup editor's canvas.
draw_rectangle() {
    local cx cy
    read -r cx cy < <(field markupCanvas)
    xdotool mousemove $((cx - 60)) $((cy - 30)) mousedown 1 mousemove $((cx - 20)) $((cy)) \
        mousemove $((cx + 40)) $((cy + 25)) mouseup 1
    sleep 0.3
}
panel_on_newest
command edit-image
check "Edit Image opens the markup editor" wait_for field_is markupVisible 1
choose_rectangle() {
    local rx ry
    read -r rx ry < <(field markupRectangle)
    xdotool mousemove "$rx" "$ry" click 1
    sleep 0.2
}
choose_rectangle
draw_rectangle
import -window "$(field markupWindow)" "$E2E_TMP/markup-dialog.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/markup-dialog.png" "$E2E_SCREENSHOT_DIR/markup.png"
read -r cx cy < <(field markupCancel)
xdotool mousemove "$cx" "$cy" click 1
check "Cancel closes the editor" wait_for field_is markupVisible 0
sleep 0.5
check_eq "Cancel leaves the image" "$image_before" "$(image_hex)"
check_eq "Cancel leaves the checksum" "$checksum_before" "$(checksum_of_png)"

panel_on_newest
command edit-image
wait_for field_is markupVisible 1
choose_rectangle
draw_rectangle
read -r dx dy < <(field markupDone)
xdotool mousemove "$dx" "$dy" click 1
wait_for field_is markupVisible 0
checksum_changed() { [ "$(checksum_of_png)" != "$checksum_before" ]; }
wait_for checksum_changed
image_after=$(image_hex)
check "Done changes the stored image" test "$image_after" != "$image_before"
check "and the thumbnail" test "$(thumbnail_hex)" != "$thumbnail_before"
check_eq "the checksum is the SHA-1 of the new bytes" "$(sha1sum "$E2E_TMP/image.bin" | cut -c1-40)" "$(checksum_of_png)"
check "the rectangle is in the image in the markup colour" bash -c \
    "convert '$E2E_TMP/image.bin' -fuzz 10% -fill black +opaque '#ff3b30' -format '%[fx:mean]' info: | awk '{ exit !(\$1 > 0.005) }'"

# --- Save Image on a JPEG titled Logo -------------------------------------------------------------------------
convert -size 60x40 xc:'#c06020' "$E2E_TMP/logo.jpg"
copy_as image/jpeg <"$E2E_TMP/logo.jpg"
# Titled as the user titles an item: the title editor of its row, typed and confirmed.
panel_on_newest
command begin-title-editing
wait_for field_is titleEditing 1
xdotool type --delay 20 Logo
xdotool key Return
titled_logo() { [ "$(newest title)" = Logo ]; }
wait_for titled_logo
panel_on_newest
command save-image
check "a JPEG titled Logo proposes Logo.jpeg" wait_for field_is savePanelFile Logo.jpeg
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "$E2E_TMP/out/Logo.png"
xdotool key Return
check "it writes the file" wait_for test -s "$E2E_TMP/out/Logo.png"
check_eq "in JPEG under a .png name" JPEG "$(identify -format %m "$E2E_TMP/out/Logo.png" 2>/dev/null)"
panel_on_newest
command save-image
wait_for field_is savePanelVisible 1
# A read-only folder; for root, to whom permissions do not apply, a "folder" that is a regular file.
mkdir -p "$E2E_TMP/read-only"
chmod 500 "$E2E_TMP/read-only"
target="$E2E_TMP/read-only/Logo.png"
if [ "$(id -u)" = 0 ]; then
    : >"$E2E_TMP/not-a-folder"
    target="$E2E_TMP/not-a-folder/Logo.png"
fi
command save-panel-accept "$target"
check "a folder that cannot be written shows an error" wait_for field_is saveImageErrorVisible 1
check "and nothing is written" test ! -e "$target"
xdotool key Return

# --- Send Feedback in the status menu, and with Alt held --------------------------------------------------------
command hide-panel
# The harness's icon window inside the tray, as "x y" of its top-left corner.
tray_icon() { xwininfo -root -tree | awk '/\("tavrelin[-a-z]*" "[^"]*"\)  22x22/ {split($NF, p, "+"); print p[2], p[3]; exit}'; }
wait_for tray_icon
read -r ix iy < <(tray_icon)
# Opens the status menu and chooses Send Feedback, the entry above Quit; with "alt", Alt is held from the moment
# the entry is reached until Return has chosen it.
send_feedback() {
    sleep 0.6
    xdotool mousemove $((ix + 11)) $((iy + 11)) click 3
    sleep 0.8
    xdotool key Up Up
    if [ "${1:-}" = alt ]; then
        xdotool keydown alt
        sleep 0.3
        xdotool key Return
        xdotool keyup alt
    else
        xdotool key Return
    fi
}
before=$(mail_count)
send_feedback
check "Send Feedback runs xdg-email" wait_for mails_more_than "$before"
call="$mails/call-$(mail_count)"
check_eq "with the subject Tavrelin Feedback" "Tavrelin Feedback" "$($READ mail "$call" subject)"
check "and only the diagnostics as body" bash -c "$READ mail '$call' body | head -c 14 | cmp -s - <(printf '\n\n\n\nTavrelin (')"
check_eq "and the settings file alone" 1 "$($READ mail "$call" attachments | wc -l)"
before=$(mail_count)
send_feedback alt
check "Send Feedback with Alt runs xdg-email" wait_for mails_more_than "$before"
call="$mails/call-$(mail_count)"
applog=$($READ mail "$call" attachments | grep '/AppLog.txt$')
check "with the log attached" test -s "$applog"
check "the log holds the program's lines" grep -q '\[AppDelegate\]' "$applog"
check "but no copied text" bash -c "! grep -qE 'old text|new text|plain bold|example.org' '$applog'"
stop_harness
e2e_finish
