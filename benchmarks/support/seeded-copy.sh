# Shared by the benchmarks that change their store: seeds a store of 100,000 items (1,000 of them images) once
# under the build's benchmark-data/NAME, then runs the benchmark program on a fresh copy of it, with private XDG
# folders, under a private X server of 1280 x 800. Source it, then: run_on_seeded_copy BUILD NAME PROGRAM [ARGS...]
# BENCH_TOOL runs the program under a tool, e.g. BENCH_TOOL="perf record -g".
#
# seeded_store BUILD NAME COUNT IMAGES seeds a store of COUNT items (IMAGES of them images) once under the build's
# benchmark-data/NAME and prints its path.
seeded_store() {
    local seeded="$1/benchmark-data/$2/Tavrelin.sqlite"
    if [ ! -s "$seeded" ]; then
        mkdir -p "$(dirname "$seeded")"
        echo "Seeding $seeded (a few minutes, once)" >&2
        "$1/bin/tavrelin-seed-store" --store "$seeded" --count "$3" --images "$4" >&2
    fi
    # The store's journal may still hold the last saves; copies take only the file, so fold it in.
    if [ -s "$seeded-wal" ]; then
        sqlite3 "$seeded" 'PRAGMA wal_checkpoint(TRUNCATE);' >/dev/null
    fi
    printf '%s\n' "$seeded"
}

run_on_seeded_copy() {
    local build=$1 name=$2 program=$3
    shift 3
    local seeded
    seeded=$(seeded_store "$build" "$name" 100000 1000)
    work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/data/tavrelin" "$work/config/tavrelin" "$work/runtime" "$work/cache"
    chmod 700 "$work/runtime" "$work/data/tavrelin"
    cp "$seeded" "$work/data/tavrelin/Tavrelin.sqlite"
    printf '[General]\nfirstLaunched=true\n' >"$work/config/tavrelin/group.app.tavrelin.ini"
    export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
    export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_LOGGING_RULES="${QT_LOGGING_RULES:-}"
    xvfb-run -a -s "-screen 0 1280x800x24" ${BENCH_TOOL:-} "$build/bin/$program" "$@"
}
