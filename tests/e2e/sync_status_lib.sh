# Helpers of the sync-status end-to-end tests, over sync_lib.sh (source it first): each machine runs the sync
# harness (the program with a control pipe that reads the Sync pane, the alerts and the item list's indicator),
# with an xdg-open of its own that records what it is asked to open and hands the program's own addresses back
# through the machine's pipe, as the desktop does for the running program. Functions that drive one machine run
# through `on NAME ...`.
#
#   start_status_machine NAME [VAR=value...]   starts NAME's harness with debug logs, English texts and its opener
#   click_status_link                          clicks the status line's link where the label lays it out
#   choose_help_entry N                        opens the help menu at Sync Now and clicks its entry N
#   shoot NAME WHAT                            a screenshot of NAME's screen, kept as sync-<NAME>-<WHAT>.png
SYNC_HARNESS=${TAVRELIN_SYNC_HARNESS:-$SYNC_BIN_DIR/tavrelin-sync-harness}
shots=${E2E_SCREENSHOT_DIR:-$E2E_TMP}

start_status_machine() {
    local name=$1 dir
    shift
    dir=$(machine_dir "$name")
    mkdir -p "$dir/bin"
    cat >"$dir/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >>"$dir/opened"
case "\$1" in tavrelin:*) printf 'url %s\n' "\$1" >"$dir/control" ;; esac
SCRIPT
    chmod +x "$dir/bin/xdg-open"
    sync_start "$name" PATH="$dir/bin:$PATH" TZ=UTC LANG=en_US.UTF-8 \
        QT_LOGGING_RULES="app.tavrelin.Tavrelin.*.debug=true" "$@"
}

click_status_link() {
    local at
    at=$(field status.linkAt)
    [ -n "$at" ] || return 1
    xdotool mousemove ${at% *} ${at#* } click 1
}

choose_help_entry() {
    local at
    command click syncHelpButton
    wait_until "[ -n \"\$(field menu.$1)\" ]" || return 1
    at=$(field "menu.$1")
    xdotool mousemove ${at% *} ${at#* } click 1
}

shoot() {
    sleep 0.5
    screenshot "$shots/sync-$1-$2.png"
}
