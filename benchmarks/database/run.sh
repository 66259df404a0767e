#!/usr/bin/env bash
# Seeds a store of 100,000 items (1,000 of them images) once and times the list table under a private X server:
# from the request to the first painted rows, and from a click on the Text column to the re-sorted rows.
# Usage: benchmarks/database/run.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
seeded="$build/benchmark-data/database/Tavrelin.sqlite"
if [ ! -s "$seeded" ]; then
    mkdir -p "$(dirname "$seeded")"
    echo "Seeding $seeded (a few minutes, once)"
    "$build/bin/tavrelin-seed-store" --store "$seeded" --count 100000 --images 1000
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/tavrelin" "$work/config/tavrelin" "$work/runtime" "$work/cache"
chmod 700 "$work/runtime" "$work/data/tavrelin"
cp "$seeded" "$work/data/tavrelin/Tavrelin.sqlite"
printf '[General]\nfirstLaunched=true\n' >"$work/config/tavrelin/group.app.tavrelin.ini"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-}"
xvfb-run -a -s "-screen 0 1280x800x24" ${BENCH_TOOL:-} "$build/bin/DatabaseViewBenchmark" "$@"
