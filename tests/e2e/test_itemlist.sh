#!/usr/bin/env bash
# The item list in the float panel over a seeded store: newest first with its count, Down and Return ask for the
# second item to be pasted, an item saved by another process goes on top while the selection stays, the search
# folds case and diacritics and starts again at the first item, and the vim keys.
# The item list logs the ids it shows and selects (never their contents); the store maps ids to texts.
source "$(dirname "$0")/lib.sh"
bin_dir=$(dirname "$TAVRELIN_BIN")
HARNESS=${TAVRELIN_PANEL_HARNESS:-$bin_dir/tavrelin-panel-harness}
SEED=${TAVRELIN_SEED_STORE:-$bin_dir/tavrelin-seed-store}
e2e_start_session
mkdir -p "$XDG_CONFIG_HOME/tavrelin"
printf '[General]\nfirstLaunched=true\n' >"$XDG_CONFIG_HOME/tavrelin/group.app.tavrelin.ini"
log="$E2E_TMP/tavrelin.log"
export QT_LOGGING_RULES="app.tavrelin.Tavrelin.PasteItemView.debug=true"

"$SEED" alpha Beta gamma
check "the fixture seeds three items" test "$(sqlite3 "$(store_file)" 'select count(*) from PasteItem')" = 3
id_of() { echo "PasteItem/$(sqlite3 "$(store_file)" "select rowid from PasteItem where text = '$1'")"; }
alpha=$(id_of alpha) beta=$(id_of Beta) gamma=$(id_of gamma)

source "$(dirname "$0")/harness.sh"
start_receiver_window

start_harness() {
    : >"$log"
    launch_harness appearPosition=1 keepState=2 "$@"
    sleep 1
}
# The last line the item list logged about what it shows.
shown() { grep 'Paste item view shows' "$log" | tail -n 1; }
shows() { shown | grep -qF -- "$1"; }
requested() { grep 'Send copy paste action' "$log" | tail -n 1 | grep -qF -- "$1"; }

# --- newest first, the count, the first item selected -------------------------------------------------------
start_harness
xdotool mousemove 400 100
command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"
check "the list shows three items newest first" \
    wait_for shows "shows 3 items, top [$gamma, $beta, $alpha], selected [$gamma]"
sleep 0.5
read -r px py pw ph < <(field panelGeometry)
screenshot "$E2E_TMP/screen.png"
convert "$E2E_TMP/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$E2E_TMP/itemlist.png" 2>/dev/null
[ -n "${E2E_SCREENSHOT_DIR:-}" ] && cp "$E2E_TMP/itemlist.png" "$E2E_SCREENSHOT_DIR/itemlist.png"

# --- Down, Return: a paste request for the second item -------------------------------------------------------
xdotool key Down
check "Down selects the second item" wait_for shows "selected [$beta]"
xdotool key Return
check "Return asks to paste the second item alone" wait_for requested "action 1, text form 0, items [$beta]"
check_eq "Return sends one request" 1 "$(grep -c 'Send copy paste action' "$log")"

# --- an item saved by another process ------------------------------------------------------------------------
"$SEED" delta
saved=$(date +%s%N)
delta=$(id_of delta)
check "the new item goes on top while the selection stays" \
    wait_for shows "shows 4 items, top [$delta, $gamma, $beta, $alpha], selected [$beta]"
e2e_log "the new item showed $(( ($(date +%s%N) - saved) / 1000000 )) ms after its save"

# --- search --------------------------------------------------------------------------------------------------
"$SEED" café
cafe=$(id_of café)
wait_for shows "shows 5 items"
# The paste above hid the panel (it is not pinned); open it again to search.
command show-panel
wait_until "[ \"\$(field panelVisible)\" = 1 ]"
xdotool type be
check "typing be shows only Beta" wait_for shows "shows 1 items, top [$beta], selected [$beta]"
check_eq "the search text is be" "be" "$(field queryText)"
xdotool key BackSpace BackSpace
check "clearing the search shows every item with only the first selected" \
    wait_for shows "shows 5 items, top [$cafe, $delta, $gamma, $beta, $alpha], selected [$cafe]"
xdotool type e
check "e finds café (é), delta and Beta" wait_for shows "shows 3 items, top [$cafe, $delta, $beta], selected [$cafe]"
stop_harness

# --- vim keys ------------------------------------------------------------------------------------------------
for vim in true false; do
    start_harness navigationByVimKey=$vim
    command show-panel
    wait_until "[ \"\$(field panelVisible)\" = 1 ]"
    wait_for shows "selected [$cafe]"
    xdotool type j
    if [ "$vim" = true ]; then
        check "with vim keys j moves the selection" wait_for shows "selected [$delta]"
        check_eq "with vim keys j starts no search" "" "$(field queryText)"
    else
        check "without vim keys j starts a search" wait_until "[ \"\$(field queryText)\" = j ]"
    fi
    stop_harness
done

e2e_finish
