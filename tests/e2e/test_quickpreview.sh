#!/usr/bin/env bash
# The quick preview in the float panel on a 1440-pixel screen: Space opens it beside the selected row at the size
# of the content and closes it again, Escape closes it, Down moves it to the next item, a web page shows its text
# without loading what it points at, a large file is previewed without being read whole, and the hover bar copies
# the item, sends a link by e-mail and saves an image as a file through the share menu.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
e2e_start_session -screen 0 1440x900x24
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
source "$(dirname "$0")/harness.sh"
start_receiver_window

# A recording e-mail program first on the path: one argument a line.
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/xdg-email" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$E2E_TMP/mail.tmp"
mv "$E2E_TMP/mail.tmp" "$E2E_TMP/mail-arguments"
SCRIPT
chmod +x "$E2E_TMP/bin/xdg-email"

# keepState 0: every capture selects the new item.
launch_harness PATH="$E2E_TMP/bin:$PATH" appearPosition=1 keepState=0
wait_for test -p "$control"
sleep 1

items() { sqlite3 -cmd ".timeout 2000" "$(store_file)" 'select count(*) from PasteItem' 2>/dev/null || echo 0; }
more_items_than() { [ "$(items)" -gt "$1" ]; }
copy_image() { # width height
    convert -size "$1x$2" xc:teal "$E2E_TMP/image-$1x$2.png"
    local before
    before=$(items)
    xclip -selection clipboard -t image/png -i "$E2E_TMP/image-$1x$2.png"
    wait_for more_items_than "$before"
}
copy_text() {
    local before
    before=$(items)
    printf '%s' "$1" | xclip -selection clipboard -i
    wait_for more_items_than "$before"
}
open_panel() {
    xdotool mousemove 1000 300
    command show-panel
    wait_for field_is panelVisible 1
    sleep 0.3
}
preview_size() { field previewGeometry | awk '{print $3 "x" $4}'; }
preview_size_is() { [ "$(preview_size)" = "$1" ]; }
preview_text_starts() { [ "$(field previewText | cut -c1-${#1})" = "$1" ]; }
preview_open() { [ -n "$(field previewGeometry)" ]; }
preview_closed() { [ -z "$(field previewGeometry)" ] && field_is isDisplayingQuickPreview 0; }
click_center() { # x y w h
    xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}

# --- the size follows the content: 4000 x 3000 gives 720 x 540, 100 x 50 the default 600 x 400 --------------
check "a 4000 x 3000 image is captured" copy_image 4000 3000
check "a 100 x 50 image is captured" copy_image 100 50
open_panel
xdotool key space
check "Space opens the preview of the newest (small) image at 600 x 400" wait_for preview_size_is 600x400
read -r qx qy qw qh < <(field previewGeometry)
read -r px py pw ph < <(field panelGeometry)
# The list's rows start 15 pixels inside the panel.
check "the preview sits left of the row" test $((qx + qw)) -le $((px + 15))
check "the preview stays on the screen" test "$qx" -ge 0 -a "$qy" -ge 0 -a $((qy + qh)) -le 900
screenshot "$E2E_TMP/screen.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/screen.png" "$E2E_SCREENSHOT_DIR/quickpreview-small.png"

xdotool key Down
check "Down moves the preview to the large image, shown at 720 x 540" wait_for preview_size_is 720x540
screenshot "$E2E_TMP/screen.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/screen.png" "$E2E_SCREENSHOT_DIR/quickpreview-large.png"
xdotool key space
check "Space closes it" wait_for preview_closed
xdotool key space
wait_for preview_open
xdotool key Escape
check "Escape closes it" wait_for preview_closed
check_eq "Escape leaves the panel open while it closes the preview" 1 "$(field panelVisible)"

# --- a loopback page whose script and image would ask a second port ------------------------------------------
cat >"$E2E_TMP/pages.py" <<'PY'
import http.server, socket, sys, threading
out = sys.argv[1]
other = socket.socket(); other.bind(("127.0.0.1", 0)); other.listen(5)
other_port = other.getsockname()[1]
def watch():
    while True:
        conn, _ = other.accept()
        open(out + "/other-port-hit", "a").write("hit\n")
        conn.close()
threading.Thread(target=watch, daemon=True).start()
page = ("<html><head><script src='http://127.0.0.1:%d/s.js'></script></head><body>"
        "<p>Loopback page text</p><img src='http://127.0.0.1:%d/i.png'></body></html>" % (other_port, other_port)).encode()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        open(out + "/page-requests", "a").write(self.path + "\n")
        self.send_response(200); self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page))); self.end_headers(); self.wfile.write(page)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(out + "/port.tmp", "w").write(str(server.server_address[1]))
import os; os.rename(out + "/port.tmp", out + "/port")
server.serve_forever()
PY
python3 "$E2E_TMP/pages.py" "$E2E_TMP" &
E2E_PIDS+=($!)
wait_for test -s "$E2E_TMP/port"
page_url="http://127.0.0.1:$(cat "$E2E_TMP/port")/page?a=1&b=-2"
check "a link is captured" copy_text "$page_url"
open_panel
xdotool key space
check "the page's text is shown" wait_for preview_text_starts "Loopback page text"
screenshot "$E2E_TMP/screen.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/screen.png" "$E2E_SCREENSHOT_DIR/quickpreview-page.png"
check_eq "the page was fetched once" 1 "$(cat "$E2E_TMP/page-requests" 2>/dev/null | wc -l)"
sleep 1
check "the second port received nothing" test ! -e "$E2E_TMP/other-port-hit"

# --- Share > Send by E-mail passes the link as one argument -----------------------------------------------------
read -r qx qy qw qh < <(field previewGeometry)
xdotool mousemove $((qx + qw / 2)) $((qy + qh / 2))
sleep 0.2
xdotool mousemove $((qx + qw / 2 + 5)) $((qy + qh - 20))
button_shown() { [ -n "$(field "$1")" ]; }
check "the hover bar slides in under the pointer" wait_for button_shown shareButton
read -r bx by bw bh < <(field shareButton)
click_center "$bx" "$by" "$bw" "$bh"
sleep 0.5
screenshot "$E2E_TMP/screen.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/screen.png" "$E2E_SCREENSHOT_DIR/quickpreview-share-menu.png"
# Copy, then Send by E-mail.
xdotool key Down Down Return
check "the e-mail program is started" wait_for test -e "$E2E_TMP/mail-arguments"
encoded=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=":/?&="))' "$page_url")
check_eq "the link is the body, one argument" "--utf8|--body|$encoded" "$(paste -sd'|' "$E2E_TMP/mail-arguments")"

# --- Copy in the hover bar closes the preview and puts the item on the clipboard ------------------------------
# The clipboard holds the link; the small image below it is copied from the preview.
xdotool key Escape
wait_for preview_closed
xdotool key Down space
check "the image below the link is previewed" wait_for preview_size_is 600x400
read -r qx qy qw qh < <(field previewGeometry)
xdotool mousemove $((qx + qw / 2)) $((qy + qh / 2))
sleep 0.2
xdotool mousemove $((qx + qw / 2 + 5)) $((qy + qh - 20))
wait_for button_shown copyButton
read -r cx cy cw ch < <(field copyButton)
click_center "$cx" "$cy" "$cw" "$ch"
check "Copy closes the preview" wait_for preview_closed
clipboard_has_png() { xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -qx image/png; }
check "Copy puts the image on the clipboard" wait_for clipboard_has_png
xclip -selection clipboard -o -t image/png >"$E2E_TMP/copied.png" 2>/dev/null
check_eq "the copied image is the stored one" "100 50" "$(identify -format '%w %h' "$E2E_TMP/copied.png" 2>/dev/null)"

# --- Share > Save as File writes the image's PNG bytes ---------------------------------------------------------
open_panel
xdotool key space
check "the small image is previewed again" wait_for preview_size_is 600x400
read -r qx qy qw qh < <(field previewGeometry)
xdotool mousemove $((qx + qw / 2)) $((qy + qh / 2))
sleep 0.2
xdotool mousemove $((qx + qw / 2 + 5)) $((qy + qh - 20))
wait_for button_shown shareButton
read -r bx by bw bh < <(field shareButton)
click_center "$bx" "$by" "$bw" "$bh"
sleep 0.5
# Copy, then Save as File…
xdotool key Down Down Return
save_dialog() { xdotool search --name 'share.save-panel-title|Save as File' >/dev/null; }
check "Save as File asks where to save" wait_for save_dialog
sleep 0.5
xdotool key ctrl+a
xdotool type "$E2E_TMP/saved.png"
xdotool key Return
check "the file is written" wait_for test -s "$E2E_TMP/saved.png"
check "it holds the image's PNG bytes" cmp -s "$E2E_TMP/saved.png" "$E2E_TMP/image-100x50.png"
xdotool key Escape
wait_for preview_closed

# --- a 200 MB text file previews from its first mebibyte, in place ---------------------------------------------
yes 'a line of the large file' | head -c 200M >"$E2E_TMP/large.txt"
before=$(items)
printf 'file://%s\n' "$E2E_TMP/large.txt" | xclip -selection clipboard -t text/uri-list -i
check "the large file is captured" wait_for more_items_than "$before"
open_panel
rss() { awk '/^VmRSS/ {print $2}' "/proc/$HARNESS_PID/status"; }
rss_before=$(rss)
xdotool key space
check "the large file's text is shown" wait_for -t 20 preview_text_starts "a line of the large file"
rss_after=$(rss)
e2e_log "resident memory before $rss_before kB, after $rss_after kB"
check "resident memory rises by less than 20 MB" test $((rss_after - rss_before)) -lt 20480
check "nothing is copied into the private temporary folder" test -z "$(find "$XDG_RUNTIME_DIR" -name 'large.txt')"
xdotool key space
wait_for preview_closed

stop_harness
e2e_finish
