#!/usr/bin/env bash
# The General pane, clicked with xdotool (Alt held where the command has a hidden variant): Start at Login writes
# the autostart entry, whose Exec starts the program from a folder with a space and a % in its name, takes it away,
# and fails with an alert in a read-only folder; the status menu's check follows. Send Feedback hands xdg-email a
# message that a MAILER script records: address, subject, the exact diagnostics body, AppSettings.txt and, with Alt,
# AppLog.txt without the text copied just before; other subjects and a body of shell text arrive as given. Check
# for Updates asks a feed server on the loopback address: a newer build, the beta question, equal builds, a
# truncated and an oversized feed, and a plain-http base elsewhere. The sound switch, the version line and Quit.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_GENERAL_HARNESS:-$bin_dir/tavrelin-general-harness}
cache="$bin_dir/../CMakeCache.txt"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
build=$(sed -n 's/^TAVRELIN_BUILD_NUMBER:STRING=//p' "$cache")
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
suite="$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
standard="$XDG_CONFIG_HOME/tavrelin/app.tavrelin.Tavrelin.ini"
printf '[General]\nfirstLaunched=true\nenableSync=false\n' >"$suite"
autostart="$XDG_CONFIG_HOME/autostart"
entry="$autostart/tavrelin.desktop"

# The program, as the autostart entry is to start it, in a folder whose name needs escaping.
program_dir="$E2E_TMP/Tav apps 100%"
mkdir -p "$program_dir"
ln "$TAVRELIN_BIN" "$program_dir/tavrelin" 2>/dev/null || cp "$TAVRELIN_BIN" "$program_dir/tavrelin"

# The mail program: each mailto address xdg-email hands over lands in $mails/mail-<n>.
mails="$E2E_TMP/mails"
mkdir -p "$mails"
cat >"$E2E_TMP/mailer" <<SCRIPT
#!/bin/sh
n=\$(ls "$mails" | wc -l)
printf '%s' "\$1" >"$mails/.tmp" && mv "$mails/.tmp" "$mails/mail-\$((n + 1))"
SCRIPT
chmod 700 "$E2E_TMP/mailer"
mail_count() { ls "$mails" | wc -l; }
mails_are() { [ "$(mail_count)" -eq "$1" ]; }
# A part of a recorded mailto address: to, subject, body (line breaks as line feeds) or attach (one a line).
mail_part() {
    python3 - "$mails/mail-$1" "$2" <<'PY'
import sys, urllib.parse
url = open(sys.argv[1]).read()
address, _, query = url[len('mailto:'):].partition('?')
fields = urllib.parse.parse_qs(query, keep_blank_values=True)
part = sys.argv[2]
if part == 'to':
    sys.stdout.write(urllib.parse.unquote(address))
elif part == 'attach':
    sys.stdout.write('\n'.join(fields.get('attach', [])))
else:
    sys.stdout.write(fields.get(part, [''])[0].replace('\r\n', '\n'))
PY
}

# The update feed server: files under $feed, each request's path and user agent in $requests.
feed="$E2E_TMP/feed"
requests="$E2E_TMP/requests.log"
mkdir -p "$feed/api/release_manager"
: >"$requests"
python3 - "$feed" "$requests" "$E2E_TMP/port" >"$E2E_TMP/server.log" 2>&1 <<'PY' &
import http.server, os, sys
root, log, port_file = sys.argv[1:4]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, 'a') as f:
            f.write('%s\t%s\n' % (self.path, self.headers.get('User-Agent', '')))
        path = os.path.join(root, self.path.split('?')[0].lstrip('/'))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        data = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/rss+xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
open(port_file + '.tmp', 'w').write(str(server.server_address[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
PY
E2E_PIDS+=($!)
wait_for test -s "$E2E_TMP/port"
port=$(cat "$E2E_TMP/port")
feed_file="$feed/api/release_manager/app.tavrelin.Tavrelin.xml"
serve_feed() {
    cat >"$feed_file" <<XML
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:tavrelin="https://tavrelin.app/xmlns/update">
  <channel>
    <title>Tavrelin</title>
    <item>
      <title>Tavrelin $2</title>
      <tavrelin:build>$1</tavrelin:build>
      <tavrelin:shortVersion>$2</tavrelin:shortVersion>
      <link>https://tavrelin.app/releases/$2</link>
    </item>
  </channel>
</rss>
XML
}
request_count() { wc -l <"$requests"; }
requests_are() { [ "$(request_count)" -eq "$1" ]; }

source "$(dirname "$0")/harness.sh"
start_receiver_window
launch_harness MAILER="$E2E_TMP/mailer" TAVRELIN_UPDATE_FEED_BASE="http://127.0.0.1:$port/" \
    TAVRELIN_E2E_PROGRAM="$program_dir/tavrelin" soundEffectName=Glass
wait_for -t 15 field_is storeLoaded 1
command general
wait_until -t 10 "[ -n \"\$(field at.autoStartButton)\" ]"
sleep 0.5

# Clicks a control of the pane at its centre; with "alt" the Alt key is held down around the click.
click_control() {
    local where
    where=$(field "at.$1")
    [ -n "$where" ] || return 1
    xdotool mousemove $where
    sleep 0.2
    if [ "${2:-}" = alt ]; then
        xdotool keydown alt
        sleep 0.2
        xdotool click 1
        sleep 0.2
        xdotool keyup alt
    else
        xdotool click 1
    fi
}
alert_shown() { field alerts | tr ',' '\n' | grep -qx "$1"; }
no_alert() { [ -z "$(field alerts)" ]; }
captured=0
stored_count() { sqlite3 -cmd ".timeout 2000" "$(store_file)" 'SELECT count(*) FROM PasteItem' 2>/dev/null; }
stored_at_least() { [ "$(stored_count)" -ge "$1" ]; }
copy_text() {
    xdotool windowactivate --sync "$receiver" 2>/dev/null
    printf '%s' "$1" | xclip -selection clipboard
    captured=$((captured + 1))
    wait_for -t 10 stored_at_least "$captured"
}

check_eq "the version line" "Current Version: $version ($build)" "$(field version)"

# --- Start at Login ---------------------------------------------------------------------------------------------
check "the box starts off" field_is autoStartChecked 0
click_control autoStartButton
check "on: the entry appears" wait_for test -f "$entry"
check "the menu's check follows it on" wait_for field_is menuStartAtLogin 1
check_eq "its Exec names the program, escaped" "Exec=\"$(printf '%s' "$program_dir" | sed 's/%/%%/g')/tavrelin\"" \
    "$(grep '^Exec=' "$entry")"
check "the entry passes the desktop-file validator" desktop-file-validate "$entry"
click_control autoStartButton
check "off: the entry is gone" wait_for test ! -e "$entry"
check "the menu's check follows it off" wait_for field_is menuStartAtLogin 0

# A folder nobody may write into, root included.
mkdir -p "$autostart"
chmod 555 "$autostart"
immutable=0
if [ "$(id -u)" -eq 0 ] && chattr +i "$autostart" 2>/dev/null; then immutable=1; fi
trap '[ "$immutable" = 1 ] && chattr -i "$autostart" 2>/dev/null; e2e_cleanup' EXIT
click_control autoStartButton
check "a read-only folder: the failure alert" wait_for alert_shown setAutoStartFailedAlert
check_eq "its title" "Set Auto Start Failed!" "$(field alert.setAutoStartFailedAlert.text)"
e2e_log "reason: $(field alert.setAutoStartFailedAlert.details)"
check "it gives the reason" test -n "$(field alert.setAutoStartFailedAlert.details)"
check "the box is back off" field_is autoStartChecked 0
check "no entry was written" test ! -e "$entry"
screenshot "$E2E_TMP/autostart-failed.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/autostart-failed.png" "$E2E_SCREENSHOT_DIR/general-autostart-failed.png"
xdotool key Return
check "OK closes the alert" wait_for no_alert
[ "$immutable" = 1 ] && chattr -i "$autostart"
immutable=0
chmod 755 "$autostart"
click_control autoStartButton
check "on again once the folder is writable" wait_for test -f "$entry"

# --- the copy sound ---------------------------------------------------------------------------------------------
check "another sound than Frog shows as on" field_is soundChecked 1
copy_text "general-pane-sound-one"
check "a capture plays it" wait_for field_is soundsPlayed 1
click_control enableSoundEffectButton
check "one click stores no sound" wait_for field_is soundEffectName '""'
check "the box shows off" field_is soundChecked 0
copy_text "general-pane-sound-two"
sleep 1
check "a capture is silent then" field_is soundsPlayed 1
click_control enableSoundEffectButton
check "the next click stores Frog" wait_for field_is soundEffectName '"Frog"'
check "in the settings suite" grep -q '^soundEffectName=.*Frog' "$suite"
click_control enableSoundEffectButton
check "and the next none again" wait_for field_is soundEffectName '""'

# --- Send Feedback ----------------------------------------------------------------------------------------------
device=$(cat /sys/class/dmi/id/product_name 2>/dev/null | tr -d '\n' | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
[ -n "$device" ] || device=$(uname -m)
pretty=$(sed -n 's/^PRETTY_NAME="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/os-release)
expected_body=$(printf '\n\n\n\nTavrelin (Official): %s (%s)\nSystem: %s, Linux %s\nDevice: %s\nUUID: ' \
    "$version" "$build" "$pretty" "$(uname -r)" "$device")
body_matches() {
    python3 -c 'import re, sys; body, prefix = sys.argv[1], sys.argv[2]
sys.exit(0 if body.startswith(prefix) and re.fullmatch("[0-9a-f]{40}", body[len(prefix):]) else 1)' "$1" "$2"
}

click_control sendFeedbackButton
check "Send Feedback hands over one mail" wait_for -t 15 mails_are 1
check_eq "to the support address" "support@tavrelin.app" "$(mail_part 1 to)"
check_eq "subject" "Tavrelin Feedback" "$(mail_part 1 subject)"
body=$(mail_part 1 body; printf x)
body=${body%x}
check "the body is exactly the diagnostics" body_matches "$body" "$expected_body"
[ "$E2E_FAILED" -eq 0 ] || e2e_log "body: $(printf '%q' "$body")"
attachments=$(mail_part 1 attach)
check_eq "one attachment, the settings in the private folder" "$XDG_RUNTIME_DIR/tavrelin/AppSettings.txt" "$attachments"
check_eq "readable by the user only" "600" "$(stat -c %a "$XDG_RUNTIME_DIR/tavrelin/AppSettings.txt")"
check "it holds the settings" grep -q '^showStatusItem: ' "$XDG_RUNTIME_DIR/tavrelin/AppSettings.txt"

secret="general-pane-secret-$RANDOM$RANDOM"
copy_text "$secret"
click_control sendFeedbackButton alt
check "Alt+click hands over another mail" wait_for -t 15 mails_are 2
log_file="$XDG_RUNTIME_DIR/tavrelin/AppLog.txt"
check_eq "with the log beside the settings" "$XDG_RUNTIME_DIR/tavrelin/AppSettings.txt
$log_file" "$(mail_part 2 attach)"
check_eq "the log is the user's only" "600" "$(stat -c %a "$log_file")"
check "the log has lines of date, category and message" \
    grep -qE '^[^ ].* \[(AppDelegate|AnyPasteboard|Updater|AutoStartKit|FeedbackMail)\] .+' "$log_file"
check "the text copied just before is not in it" bash -c "! grep -qF '$secret' '$log_file'"
check "the log ends without a line feed" test "$(tail -c 1 "$log_file" | od -An -c | tr -d ' ')" != '\n'

command "mail Sync Failed|\$(touch $E2E_TMP/ran)"
check "a mail with a caller's subject" wait_for -t 15 mails_are 3
check_eq "its subject" "Tavrelin Feedback: Sync Failed" "$(mail_part 3 subject)"
body=$(mail_part 3 body)
check "a body of shell text arrives as it was" test "${body%%$'\n'*}" = "\$(touch $E2E_TMP/ran)"
check "and runs nothing" test ! -e "$E2E_TMP/ran"
command "mail |"
check "a mail with an empty subject" wait_for -t 15 mails_are 4
check_eq "keeps the separator" "Tavrelin Feedback: " "$(mail_part 4 subject)"

# --- Check for Updates ------------------------------------------------------------------------------------------
update_text() { field alert.updateCheckResult.text; }
update_text_is() { [ "$(update_text)" = "$1" ]; }
# The result window sits over the pane; Escape closes it, as a user would before the next click.
close_update_alert() {
    xdotool key Escape
    wait_until -t 5 "! alert_shown updateCheckResult"
}
serve_feed 999999 9.9
click_control checkForUpdatesButton
check "a greater build is announced" wait_for -t 20 update_text_is "Tavrelin 9.9 (999999) is available."
details_contain() { field alert.updateCheckResult.details | grep -qF "$1"; }
check "with its release page" details_contain "https://tavrelin.app/releases/9.9"
IFS=$'\t' read -r path agent < <(tail -n 1 "$requests")
check_eq "the request's user agent" "Tavrelin $build" "$agent"
check_eq "the release feed's path" "/api/release_manager/app.tavrelin.Tavrelin.xml" "$path"
screenshot "$E2E_TMP/update.png"
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/update.png" "$E2E_SCREENSHOT_DIR/general-update.png"
close_update_alert

requests_before=$(request_count)
click_control checkForUpdatesButton alt
check "Alt+click asks about beta updates" wait_for alert_shown betaUpdatesAlert
check_eq "the question" "Would you like to check for beta updates?" "$(field alert.betaUpdatesAlert.text)"
check "nothing is asked of the server before the answer" requests_are "$requests_before"
xdotool key Return
check "OK stores the beta switch" wait_for grep -qx 'checksForBetaUpdates=true' "$standard"
check "the check follows" wait_for -t 20 requests_are $((requests_before + 1))
check "on the beta feed" bash -c "tail -n 1 '$requests' | cut -f1 | grep -qx '/api/release_manager/app.tavrelin.Tavrelin.xml?beta=1'"
wait_for -t 20 alert_shown updateCheckResult
close_update_alert

serve_feed "$build" "$version"
click_control checkForUpdatesButton
check "the same build is up to date" wait_for -t 20 update_text_is "Tavrelin is up to date."
close_update_alert
serve_feed 999999 9.9
head -c 300 "$feed_file" >"$feed_file.cut" && mv "$feed_file.cut" "$feed_file"
click_control checkForUpdatesButton
check "a truncated feed is an error" wait_for -t 20 update_text_is "Could not check for updates."
e2e_log "reason: $(field alert.updateCheckResult.details)"
close_update_alert
serve_feed 999999 9.9
{ head -c -16 "$feed_file"; head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' ' '; tail -c 16 "$feed_file"; } >"$feed_file.big"
mv "$feed_file.big" "$feed_file"
click_control checkForUpdatesButton
check "a 2 MiB feed is an error" wait_for -t 20 field_is alert.updateCheckResult.details "The update feed is larger than 1 MiB."
close_update_alert

# --- Quit ---------------------------------------------------------------------------------------------------------
click_control quitInTranslatorButton
check "Quit ends the program" wait_for -t 10 bash -c "! kill -0 $HARNESS_PID 2>/dev/null"
wait "$HARNESS_PID"
check_eq "with status 0" "0" "$?"

# --- the entry starts the program ---------------------------------------------------------------------------------
# Desktops built on GLib refuse an entry whose program path holds a % before they expand anything, whatever its
# escaping, so that entry is started by the rules of the Desktop Entry specification themselves (string escapes,
# then quoting, then %% for %); the entry of a path with a space alone is started by gio below.
launch_by_the_rules() {
    python3 - "$1" >>"$E2E_TMP/autostarted.log" 2>&1 <<'PY' &
import os, re, sys
exec_value = None
group = None
for line in open(sys.argv[1], encoding='utf-8'):
    line = line.rstrip('\n')
    if line.startswith('['):
        group = line
    elif group == '[Desktop Entry]' and line.startswith('Exec='):
        exec_value = line[len('Exec='):]
# The escapes of every string value.
value = re.sub(r'\\(.)', lambda m: {'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}.get(m.group(1), m.group(0)),
               exec_value)
# Arguments, whole ones quoted with " in which \ escapes ", `, $ and \.
args, current, quoted, i = [], None, False, 0
while i < len(value):
    c = value[i]
    if quoted:
        if c == '\\' and i + 1 < len(value) and value[i + 1] in '"`$\\':
            current += value[i + 1]
            i += 1
        elif c == '"':
            quoted = False
        else:
            current += c
    elif c == '"':
        quoted, current = True, current or ''
    elif c == ' ':
        if current is not None:
            args.append(current)
        current = None
    else:
        current = (current or '') + c
    i += 1
if current is not None:
    args.append(current)
args = [a.replace('%%', '%') for a in args]
os.execv(args[0], args)
PY
}
launch_by_the_rules "$entry"
started_pid() { pgrep -f -- "$1/tavrelin" | head -n 1; }
started_from() { local pid; pid=$(started_pid "$1"); [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$1/tavrelin" ]; }
stop_started() {
    local pid
    pid=$(started_pid "$1")
    [ -n "$pid" ] || return 0
    E2E_PIDS+=("$pid")
    kill "$pid"
    wait_until -t 10 "! kill -0 $pid 2>/dev/null"
}
check "the entry's Exec starts the program from the folder with a space and a %" \
    wait_until -t 15 "started_from '$program_dir'"
check "it comes up" wait_for -t 15 has_tray_icon
stop_started "$program_dir"

# --- a plain-http feed elsewhere, and the entry of a path with a space ------------------------------------------
spaced_dir="$E2E_TMP/Tav apps"
mkdir -p "$spaced_dir"
ln "$TAVRELIN_BIN" "$spaced_dir/tavrelin" 2>/dev/null || cp "$TAVRELIN_BIN" "$spaced_dir/tavrelin"
requests_before=$(request_count)
launch_harness MAILER="$E2E_TMP/mailer" TAVRELIN_UPDATE_FEED_BASE="http://updates.tavrelin.invalid/" \
    TAVRELIN_E2E_PROGRAM="$spaced_dir/tavrelin"
wait_for -t 15 field_is storeLoaded 1
command general
wait_until -t 10 "[ -n \"\$(field at.checkForUpdatesButton)\" ]"
sleep 0.5
check "the box shows the entry of before" field_is autoStartChecked 1
click_control checkForUpdatesButton
check "a plain-http base elsewhere is an error" wait_for -t 20 update_text_is "Could not check for updates."
e2e_log "reason: $(field alert.updateCheckResult.details)"
check "it names the address" details_contain "http://updates.tavrelin.invalid/"
check "and asks no server" requests_are "$requests_before"
close_update_alert
click_control autoStartButton
check "off again: the entry is gone" wait_for test ! -e "$entry"
click_control autoStartButton
check "on for the other program" wait_until "grep -qF 'Tav apps/tavrelin' '$entry'"
click_control quitInTranslatorButton
wait "$HARNESS_PID"
check_eq "quits with status 0 again" "0" "$?"
gio launch "$entry" >>"$E2E_TMP/autostarted.log" 2>&1 &
check "gio starts the program from the entry of the path with a space" wait_until -t 15 "started_from '$spaced_dir'"
stop_started "$spaced_dir"
e2e_finish
