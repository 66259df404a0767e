#!/usr/bin/env bash
# A fresh store gets its default lists and first-run flags once; a second start creates nothing.
source "$(dirname "$0")/lib.sh"
e2e_start_session
store=$(store_file)
lists() { sqlite3 "$store" "SELECT name, listType, listStyle, sortWeight FROM PasteList ORDER BY sortWeight, name;" 2>/dev/null; }
flags() { sqlite3 "$store" "SELECT defaultListCreated FROM PasteStats;" 2>/dev/null; }
lists_created() { test "$(flags)" = 1; }

e2e_start_app firstLaunched=true
check "the first-run lists are created" wait_for -t 15 lists_created
first=$(lists)
expected=$(printf '%s\n' "All|-1|-1" "📌|0|1|0" "Image|1|2|3" "Link|1|1|4" "Text|1|0|2" "Today|1|1|1")
# The All list is compared by its name, kind and place; its layout follows a setting.
normalized=$(echo "$first" | sed -e 's/^\([^|]*\)|-1|[^|]*|/\1|-1|/' | sort)
check_eq "the default lists have their names, kinds, styles and places" "$(echo "$expected" | sort)" "$normalized"
e2e_stop_app

e2e_start_app firstLaunched=true
sleep 3
check_eq "a second start creates no lists" "$first" "$(lists)"
e2e_stop_app
e2e_finish
