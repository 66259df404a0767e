#!/usr/bin/env bash
# Times Delete and Undo of 1,000 items in the float panel on a copy of a seeded store of 100,000 items (1,000 of
# them images; the benchmark changes its rows) under a private X server.
# Usage: benchmarks/deletion/run.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
source "$(dirname "$0")/../support/seeded-copy.sh"
run_on_seeded_copy "$build" deletion DeletionBenchmark "$@"
