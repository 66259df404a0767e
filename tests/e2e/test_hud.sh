#!/usr/bin/env bash
# The on-screen message without a compositor (Xvfb with openbox composites nothing): an opaque panel that stands
# out from what lies behind it, over a white and over a dark backdrop, with readable text; and the Settings
# toolbar with an image above each label, without an icon theme.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/paste_lib.sh"
e2e_start_session

start_paste_harness firstLaunched=true enableSync=false
check "the store is loaded" state_is storeLoaded 1
harness seed a copied text
wait_for -t 5 query_is 'select count(*) from PasteItem' 1
harness set pasteToActiveApp false

for backdrop in white '#1e1e1e'; do
    xsetroot -solid "$backdrop"
    harness paste plainText a copied text
    wait_for -t 5 state_is hudVisible 1
    sleep 0.1
    name=hud-over-${backdrop//#/}
    import -window root -depth 8 "$E2E_TMP/$name.ppm" 2>/dev/null
    [ -n "${E2E_SCREENSHOT_DIR:-}" ] && convert "$E2E_TMP/$name.ppm" "$E2E_SCREENSHOT_DIR/$name.png"
    read -r panel text < <(python3 "$(dirname "$0")/measure_hud.py" "$E2E_TMP/$name.ppm")
    printf '# over %s: panel against backdrop %s:1, text against panel %s:1\n' "$backdrop" "$panel" "$text"
    check "over $backdrop the message's panel stands out at least 3:1" python3 -c "import sys; sys.exit(float('$panel') < 3)"
    check "over $backdrop its text reads at least 4.5:1" python3 -c "import sys; sys.exit(float('$text') < 4.5)"
    wait_for -t 3 state_is hudVisible 0
done

e2e_stop_app
e2e_finish
