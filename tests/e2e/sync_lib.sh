# Two (or more) machines syncing through one PostgreSQL server, for the sync end-to-end tests. Source it instead of
# lib.sh (it sources lib.sh and harness.sh); every machine has its own Xvfb display, window manager, tray, session
# bus, XDG folders, libpq service and password files, and runs the program as it starts for real.
#
#   sync_start_server             a throwaway cluster (tests/support/pg-cluster), the database "tavrelin" with the
#                                 schema script loaded, and one role ($SYNC_ROLE) every machine logs in as
#   sync_add_machine NAME         the desktop session and files of one machine (its folder: $(machine_dir NAME))
#   sync_start NAME [--app] [VAR=value...]
#                                 starts the machine's program: the panel harness (the program with a control pipe,
#                                 so `on NAME command ...` and `on NAME field ...` work), or with --app the program
#                                 itself (build/bin/tavrelin); the assignments go into its environment, and a restart
#                                 uses them again. Its output goes to $(machine_log NAME)
#   sync_stop NAME                ends it as a user quits (SIGTERM) and waits for it
#   sync_kill NAME                kill -9, no chance to clean up
#   sync_restart NAME             sync_stop, then sync_start with the same program and assignments
#   on NAME CMD [ARG...]          runs CMD (a program or a function of this shell, such as the harness's command,
#                                 field and field_is) with NAME's display, bus, XDG folders and harness pipes
#   sync_copy NAME TEXT           puts the text on NAME's clipboard as another program's copy does
#   store_query NAME SQL          a read-only query of NAME's store (sqlite3, | between columns)
#   store_dump NAME [ENTITY...]   every synced object of NAME's store (default: the six synced entities) as one line
#                                 "Entity recordID field=value ...": the fields that travel, relations as the
#                                 target's record name, bytes in hex, without row ids and the server's system fields;
#                                 sorted, so two machines that agree print the same text
#   server_sql SQL                a query as the server's owner (psql, unaligned, | between columns)
#   server_records [TYPE]         live records per type ("type|count"), or the count of one type
#   server_record_names [TYPE]    the live record names, sorted
#   server_deletions              the records deleted by a client (all time, until compacted)
#   server_quota                  the role's quota in bytes (empty: none)
#   server_reset_zone             deletes the role's zone as a reset of its cloud data does
#   server_compact                compact_change_log for the role: old tokens stop working
#   server_pause / server_resume  stops the server (keeping its files) / starts it again on the same port
#   wait_until [-t S] 'COND'      (lib.sh) COND, shell text evaluated afresh on every try, until true or S seconds
#   elapsed_since T0              seconds (two decimals) since T0=$(now)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/harness.sh"

SYNC_ROOT=$E2E_TMP
SYNC_E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SYNC_PG_CLUSTER="$SYNC_E2E_DIR/../support/pg-cluster"
SYNC_SCHEMA_SCRIPT="$SYNC_E2E_DIR/../../resources/sync/cloud-database.sql"
SYNC_BIN_DIR=$(dirname "$TAVRELIN_BIN")
SYNC_HARNESS=${TAVRELIN_PANEL_HARNESS:-$SYNC_BIN_DIR/tavrelin-panel-harness}
# The schema the program's container uses (the last part of the build's container identifier, in lower case) and the
# zone its engine keeps the records in.
sync_container=$(sed -n 's/^TAVRELIN_CLOUD_CONTAINER:[A-Z]*=//p' "$SYNC_BIN_DIR/../CMakeCache.txt" 2>/dev/null)
sync_container=${sync_container##*.}
SYNC_SCHEMA=${SYNC_SCHEMA:-$(echo "${sync_container:-tavrelin}" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9_]/_/g')}
SYNC_ZONE=Tavrelin
SYNC_ROLE=sync_user
SYNC_CLUSTER_DIR=
declare -A SYNC_PID=() SYNC_ARGS=()

# A libpq environment of our own only: a variable of the caller's (a password above all) would override the files.
unset PGHOST PGHOSTADDR PGPORT PGUSER PGPASSWORD PGDATABASE PGSERVICE PGSERVICEFILE PGPASSFILE PGSSLMODE

sync_cleanup() {
    e2e_cleanup
    if [ -n "$SYNC_CLUSTER_DIR" ]; then
        if [ -n "${E2E_KEEP:-}" ]; then
            bash "$SYNC_PG_CLUSTER" pause "$SYNC_CLUSTER_DIR" >/dev/null 2>&1
            echo "# the server's folder is kept: $SYNC_CLUSTER_DIR" >&2
        else
            bash "$SYNC_PG_CLUSTER" stop "$SYNC_CLUSTER_DIR" >/dev/null 2>&1
        fi
    fi
}
trap sync_cleanup EXIT

now() { date +%s.%N; }
elapsed_since() { echo "$1 $(now)" | awk '{ printf "%.2f", $2 - $1 }'; }

# --- the server -------------------------------------------------------------------------------------------------
sync_start_server() {
    local vars
    vars=$(bash "$SYNC_PG_CLUSTER" start) || { echo "the sync server did not start" >&2; exit 1; }
    SYNC_CLUSTER_DIR=$(sed -n 's/^CLUSTER_DIR=//p' <<<"$vars")
    SYNC_PORT=$(sed -n 's/^PGPORT=//p' <<<"$vars")
    local admin_password role_password
    admin_password=$(sed -n 's/^ADMIN_PASSWORD=//p' <<<"$vars")
    role_password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    SYNC_ROLE_PASSWORD=$role_password
    mkdir -p "$SYNC_ROOT/server"
    SYNC_OWNER_SERVICES="$SYNC_ROOT/server/pg_service.conf"
    SYNC_OWNER_PASSWORDS="$SYNC_ROOT/server/pgpass"
    printf '[owner]\nhost=127.0.0.1\nport=%s\nuser=admin\ndbname=tavrelin\nconnect_timeout=5\n' "$SYNC_PORT" \
        >"$SYNC_OWNER_SERVICES"
    (umask 077 && printf '127.0.0.1:%s:*:admin:%s\n' "$SYNC_PORT" "$admin_password" >"$SYNC_OWNER_PASSWORDS")
    owner_psql dbname=postgres -c "CREATE DATABASE tavrelin" >/dev/null || { echo "no database" >&2; exit 1; }
    owner_psql -v schema="$SYNC_SCHEMA" -f "$SYNC_SCHEMA_SCRIPT" >/dev/null || { echo "no schema" >&2; exit 1; }
    owner_psql -c "CREATE ROLE $SYNC_ROLE LOGIN PASSWORD '$role_password' IN ROLE tavrelin_users" >/dev/null ||
        { echo "no role" >&2; exit 1; }
}

# psql as the server's owner; a first argument naming another database (dbname=...) replaces "tavrelin".
owner_psql() {
    local database="dbname=tavrelin"
    case "${1:-}" in dbname=*) database=$1; shift ;; esac
    PGSERVICEFILE="$SYNC_OWNER_SERVICES" PGPASSFILE="$SYNC_OWNER_PASSWORDS" \
        psql "service=owner $database" -X -q -v ON_ERROR_STOP=1 "$@"
}
server_sql() { owner_psql -At -c "SET search_path TO $SYNC_SCHEMA" -c "$1"; }
server_records() {
    if [ $# -gt 0 ]; then
        server_sql "SELECT count(*) FROM records WHERE owner = '$SYNC_ROLE' AND NOT deleted AND record_type = '$1'"
    else
        server_sql "SELECT record_type, count(*) FROM records WHERE owner = '$SYNC_ROLE' AND NOT deleted
                    GROUP BY record_type ORDER BY record_type"
    fi
}
server_record_names() {
    server_sql "SELECT record_name FROM records WHERE owner = '$SYNC_ROLE' AND NOT deleted
                ${1:+AND record_type = '$1'} ORDER BY record_name COLLATE \"C\""
}
server_deletions() { server_sql "SELECT count(*) FROM records WHERE owner = '$SYNC_ROLE' AND deleted"; }
server_quota() { server_sql "SELECT quota_bytes FROM accounts WHERE owner = '$SYNC_ROLE'"; }
server_reset_zone() { server_sql "SELECT reset_zone('$SYNC_ROLE', '$SYNC_ZONE')" >/dev/null; }
server_compact() { server_sql "SELECT compact_change_log('$SYNC_ROLE')" >/dev/null; }
server_pause() { bash "$SYNC_PG_CLUSTER" pause "$SYNC_CLUSTER_DIR"; }
server_resume() { bash "$SYNC_PG_CLUSTER" resume "$SYNC_CLUSTER_DIR"; }

# --- the machines -----------------------------------------------------------------------------------------------
machine_dir() { echo "$SYNC_ROOT/machine-$1"; }
machine_log() { echo "$(machine_dir "$1")/tavrelin.log"; }

sync_add_machine() {
    local name=$1 dir
    dir=$(machine_dir "$name")
    mkdir -p "$dir"
    # lib.sh's session set-up works in $E2E_TMP and exports what it made: run it in the machine's folder, then keep
    # what it exported in the machine's environment file.
    local saved_tmp=$E2E_TMP
    E2E_TMP=$dir
    e2e_start_session
    E2E_TMP=$saved_tmp
    {
        printf 'export DISPLAY=%q DBUS_SESSION_BUS_ADDRESS=%q QT_QPA_PLATFORM=xcb\n' "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS"
        printf 'export XDG_CONFIG_HOME=%q XDG_DATA_HOME=%q XDG_CACHE_HOME=%q XDG_RUNTIME_DIR=%q\n' \
            "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
        printf 'export PGSERVICEFILE=%q PGPASSFILE=%q\n' "$dir/pg_service.conf" "$dir/pgpass"
        printf 'control=%q state=%q E2E_TMP=%q\n' "$dir/control" "$dir/state" "$dir"
    } >"$dir/env"
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
    mkfifo "$dir/control"
    # What a user sets up on each machine: a service naming the server and role, the role's password.
    printf '[tavrelin]\nhost=127.0.0.1\nport=%s\ndbname=tavrelin\nuser=%s\nconnect_timeout=5\n' "$SYNC_PORT" \
        "$SYNC_ROLE" >"$dir/pg_service.conf"
    (umask 077 && printf '127.0.0.1:%s:tavrelin:%s:%s\n' "$SYNC_PORT" "$SYNC_ROLE" "$SYNC_ROLE_PASSWORD" >"$dir/pgpass")
    # Past the welcome window; sync on, through that service.
    mkdir -p "$dir/config/tavrelin"
    printf '[General]\nfirstLaunched=true\n' >"$dir/config/tavrelin/group.app.tavrelin.ini"
}

on() {
    local name=$1
    shift
    (
        source "$(machine_dir "$name")/env"
        "$@"
    )
}

sync_start() {
    local name=$1
    shift
    SYNC_ARGS[$name]=
    [ $# -eq 0 ] || SYNC_ARGS[$name]=$(printf '%q ' "$@")
    local program=$SYNC_HARNESS
    if [ "${1:-}" = "--app" ]; then
        program=$TAVRELIN_BIN
        shift
    fi
    local dir
    dir=$(machine_dir "$name")
    (
        source "$dir/env"
        if [ "$program" = "$SYNC_HARNESS" ]; then
            exec env cloudDatabase=tavrelin "$@" "$program" --control "$control" --state "$state"
        else
            exec env cloudDatabase=tavrelin "$@" "$program"
        fi
    ) >>"$dir/tavrelin.log" 2>&1 &
    SYNC_PID[$name]=$!
    E2E_PIDS+=($!)
}
sync_stop() {
    kill "${SYNC_PID[$1]}" 2>/dev/null
    wait "${SYNC_PID[$1]}" 2>/dev/null
    return 0
}
sync_kill() {
    kill -9 "${SYNC_PID[$1]}" 2>/dev/null
    wait "${SYNC_PID[$1]}" 2>/dev/null
    return 0
}
sync_restart() {
    local name=$1
    sync_stop "$name"
    eval "sync_start $(printf '%q' "$name") ${SYNC_ARGS[$name]}"
}

copy_text_here() { printf "%s" "$1" | xclip -selection clipboard 2>/dev/null; }
sync_copy() { on "$1" copy_text_here "$2"; }

# --- the stores ---------------------------------------------------------------------------------------------------
machine_store() { echo "$(machine_dir "$1")/data/tavrelin/Tavrelin.sqlite"; }
store_query() { sqlite3 -readonly -cmd ".timeout 5000" "$(machine_store "$1")" "$2"; }

SYNC_ENTITIES=(PasteItem PasteItemData PasteList PasteStats Application ExcludeRule)
# Columns that never travel: the row, the server's system fields, and what the store derives for its search.
SYNC_LOCAL_COLUMNS=" id recordData textFolded titleFolded "
store_dump() {
    local name=$1
    shift
    local entities=("$@")
    [ ${#entities[@]} -gt 0 ] || entities=("${SYNC_ENTITIES[@]}")
    local entity column type select references
    for entity in "${entities[@]}"; do
        # The relations: column -> the table it names.
        references=$(store_query "$name" "SELECT \"from\" || '=' || \"table\" FROM pragma_foreign_key_list('$entity')")
        select="'$entity ' || ifnull(recordID, '?')"
        while IFS='|' read -r column type; do
            case "$SYNC_LOCAL_COLUMNS" in *" $column "*) continue ;; esac
            [ "$column" = recordID ] && continue
            local target
            target=$(sed -n "s/^$column=//p" <<<"$references")
            if [ -n "$target" ]; then
                select+=" || ' $column=' || ifnull((SELECT t.recordID FROM \"$target\" t WHERE t.id = e.\"$column\"), '')"
            elif [ "$type" = BLOB ]; then
                select+=" || ' $column=' || ifnull(hex(e.\"$column\"), '')"
            else
                select+=" || ' $column=' || ifnull(quote(e.\"$column\"), '')"
            fi
        done < <(store_query "$name" "SELECT name, type FROM pragma_table_info('$entity')")
        store_query "$name" "SELECT $select FROM \"$entity\" e"
    done | LC_ALL=C sort
}
