#!/usr/bin/env bash
# The program starts under a real X session.
source "$(dirname "$0")/lib.sh"
e2e_start_session
e2e_start_app
sleep 1
check "the program is still running after start" kill -0 "$E2E_APP_PID"
e2e_finish
