#!/usr/bin/env bash
# Times the list table on a copy of a seeded store of 100,000 items (1,000 of them images) under a private X
# server: from the request to the first painted rows, and from a click on the Text column to the re-sorted rows.
# Usage: benchmarks/database/run.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
source "$(dirname "$0")/../support/seeded-copy.sh"
run_on_seeded_copy "$build" database DatabaseViewBenchmark "$@"
