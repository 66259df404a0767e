#!/usr/bin/env bash
# Measures the quick preview of a 4000 x 3000 JPEG and PNG in the real program under a private X server of
# 1440 x 900 pixels, on a store of its own. Usage: benchmarks/quickpreview/run.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/tavrelin" "$work/data" "$work/runtime" "$work/cache"
chmod 700 "$work/runtime"
printf '[General]\nfirstLaunched=true\n' >"$work/config/tavrelin/group.app.tavrelin.ini"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1440x900x24" ${BENCH_TOOL:-} "$build/bin/QuickPreviewBenchmark" "$@"
