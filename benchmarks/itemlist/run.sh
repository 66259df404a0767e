#!/usr/bin/env bash
# Seeds a store of 100,000 items (1,000 of them images) once, then measures the item list on it under a private
# X server. Usage: benchmarks/itemlist/run.sh [build-dir]; BENCH_DATA=DIR measures the store DIR/tavrelin/Tavrelin.sqlite
# instead (e.g. one of a million items made by tavrelin-seed-store).
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
data=${BENCH_DATA:-$build/benchmark-data/itemlist}
store="${BENCH_DATA:-$data/data}/tavrelin/Tavrelin.sqlite"
if [ ! -s "$store" ]; then
    mkdir -p "$(dirname "$store")"
    echo "Seeding $store (a few minutes, once)"
    "$build/bin/tavrelin-seed-store" --store "$store" --count 100000 --images 1000
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/tavrelin" "$work/runtime" "$work/cache"
chmod 700 "$work/runtime"
printf '[General]\nfirstLaunched=true\n' >"$work/config/tavrelin/group.app.tavrelin.ini"
export XDG_DATA_HOME="${BENCH_DATA:-$data/data}" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
# BENCH_TOOL runs the benchmark under a tool, e.g. BENCH_TOOL="perf record -g".
xvfb-run -a -s "-screen 0 1280x800x24" ${BENCH_TOOL:-} "$build/bin/ItemListBenchmark" "$@"
