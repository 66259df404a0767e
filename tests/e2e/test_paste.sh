#!/usr/bin/env bash
# Paste and copy of stored items: into the window in front with the text form asked for, without the program
# capturing its own write, counted, moved to the top on request, with today's date for a date pattern, and as a
# copy with the on-screen message when pasting into the active application is off.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/paste_lib.sh"
e2e_start_session

start_paste_harness firstLaunched=true enableSync=false
check "the store is loaded" state_is storeLoaded 1
start_receiver
check "the receiver is the window in front" receiver_is_active

harness seed hello from the store
wait_for -t 5 query_is 'select count(*) from PasteItem' 1
check_eq "the seeded item is stored" "1" "$(store_query 'select count(*) from PasteItem')"

harness paste plainText hello from the store
check "the pasted text arrives in the window in front" wait_for -t 5 received_is "hello from the store"
check_eq "the clipboard holds the pasted text" "hello from the store" "$(clipboard)"
check_eq "the change count of our own write is kept" "$(state_value pasteboardChangeCount)" "$(state_value changeCount)"
check_eq "a paste is counted once" "1" "$(store_query 'select totalPasteCount from PasteStats')"
check_eq "and not as a copy" "0" "$(store_query 'select totalCopyCount from PasteStats')"
sleep 1.5
check_eq "the program does not capture its own write" "1" "$(store_query 'select count(*) from PasteItem')"
printf 'copied elsewhere' | xclip -selection clipboard
check "a copy of another program is still captured" wait_for -t 5 query_is 'select count(*) from PasteItem' 2

clear_receiver
harness paste plainTextWithDashBullet hello from the store
check "a text form is applied to what is pasted" wait_for -t 5 received_is "- hello from the store"

clear_receiver
harness set enableDynamicText true
harness seed yyyy-MM-dd
harness paste plainText yyyy-MM-dd
check "a date pattern pastes today's date" wait_for -t 5 received_is "$(date +%F)"

harness set moveItemsToTopAfterPasting true
harness paste plainText hello from the store
check "a pasted item becomes the newest" \
    wait_for -t 5 query_is 'select text from PasteItem order by timestamp desc limit 1' "hello from the store"

clear_receiver
harness set pasteToActiveApp false
copies=$(store_query 'select totalCopyCount from PasteStats')
harness paste plainText yyyy-MM-dd
check "with pasting off the item is copied" wait_for -t 5 clipboard_is "$(date +%F)"
check_eq "the message says what was copied" "1 Items Copied" "$(state_value hudText)"
check_eq "the message is on screen" "1" "$(state_value hudVisible)"
screenshot "$E2E_TMP/copied.png" && [ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/copied.png" "$E2E_SCREENSHOT_DIR/paste-copied.png"
check "the message is gone within a second" wait_for -t 2 state_is hudVisible 0
check_eq "a copy is counted as a copy" "$((copies + 1))" "$(store_query 'select totalCopyCount from PasteStats')"
check "nothing is typed into the window in front" received_is ""

e2e_stop_app
check "pasted texts never reach the log" test -z "$(grep -F -e 'hello from the store' -e 'copied elsewhere' "$E2E_TMP/tavrelin.log")"
e2e_finish
