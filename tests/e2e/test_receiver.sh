#!/usr/bin/env bash
# The receiver test tool: without an output file it reports what reaches its field on standard output and
# leaves every file alone, its own program included; with one it keeps the field's whole text there.
source "$(dirname "$0")/lib.sh"
RECEIVER=$(dirname "$TAVRELIN_BIN")/tavrelin-receiver
e2e_start_session
before=$(sha256sum "$RECEIVER" | cut -d' ' -f1)

"$RECEIVER" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
E2E_PIDS+=($!)
wait_for -t 10 has_window_named "Tavrelin Receiver"
xdotool search --name "^Tavrelin Receiver$" windowactivate --sync >/dev/null 2>&1
xdotool type --delay 30 ab
check "each change is a line on standard output" wait_until "[ \"\$(tail -n 1 \"$E2E_TMP/stdout\")\" = ab ]"
check_eq "the program file is untouched" "$before" "$(sha256sum "$RECEIVER" | cut -d' ' -f1)"
kill "${E2E_PIDS[-1]}"

"$RECEIVER" --output "$E2E_TMP/received" >>"$E2E_TMP/stderr" 2>&1 &
E2E_PIDS+=($!)
wait_until "[ \$(xdotool search --name '^Tavrelin Receiver\$' | wc -l) -ge 1 ] && [ -e \"$E2E_TMP/received\" ]"
xdotool search --name "^Tavrelin Receiver$" windowactivate --sync >/dev/null 2>&1
xdotool type --delay 30 xyz
check "with --output the file holds the whole text" wait_until "[ \"\$(cat \"$E2E_TMP/received\")\" = xyz ]"
check "a stray argument is refused" test "$("$RECEIVER" stray 2>/dev/null; echo $?)" = 2
e2e_finish
