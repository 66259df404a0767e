#!/usr/bin/env bash
# Where key events cannot reach other applications (an X server without XTEST), a paste is refused with the
# guide: nothing is written to the clipboard and nothing is counted.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/paste_lib.sh"
e2e_start_session -extension XTEST

start_paste_harness firstLaunched=true enableSync=false
start_receiver
printf 'before the paste' | xclip -selection clipboard
harness seed a stored text
wait_for -t 5 query_is "select count(*) from PasteItem where text = 'a stored text'" 1

harness paste plainText a stored text
check "the guide appears" wait_for -t 5 has_window_named "Paste operation requires the accessibility feature"
check_eq "the guide is the program's modal alert" "AccessibilityPermissionAlert" "$(state_value modal)"
screenshot "$E2E_TMP/guide.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/guide.png" "$E2E_SCREENSHOT_DIR/paste-guide.png"
check_eq "the clipboard is unchanged" "before the paste" "$(clipboard)"
check_eq "a refused paste is not counted" "0" "$(store_query 'select totalPasteCount from PasteStats')"
check "nothing arrives in the window in front" received_is ""
e2e_finish
