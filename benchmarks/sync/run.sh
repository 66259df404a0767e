#!/usr/bin/env bash
# Times the first upload pass of a seeded history of 10,000 and of 50,000 items (1 % of them images) to a sync
# server on a throwaway loopback PostgreSQL cluster, the store's file in the page cache and evicted from it, and
# the fetch that follows each pass.
# Usage: benchmarks/sync/run.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
[ $# -gt 0 ] && shift
source "$root/benchmarks/support/seeded-copy.sh"
small=$(seeded_store "$build" sync-10000 10000 100)
large=$(seeded_store "$build" sync-50000 50000 500)
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="${QT_LOGGING_RULES:-app.tavrelin.Tavrelin.*.debug=false}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelin-bench.XXXXXX")
# The runtime folder, where the upload's asset files live, is in memory as a desktop session's is
# (/run/user/UID); a folder on the disk would time the disk's deletions instead.
runtime=$(mktemp -d /dev/shm/tavrelin-bench-runtime.XXXXXX 2>/dev/null || mktemp -d "$work/runtime.XXXXXX")
trap 'rm -rf "$work" "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$runtime"
"$root/tests/support/pg-cluster" run ${BENCH_TOOL:-} "$build/bin/SyncBenchmark" "$small" "$large" "$@"
