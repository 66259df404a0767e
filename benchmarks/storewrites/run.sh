#!/usr/bin/env bash
# Times the store's saves on two fresh copies of a seeded store of 100,000 items (1,000 of them images): once as
# the store is, once with the triggers that keep the text prefixes and guard the item order dropped.
# Usage: benchmarks/storewrites/run.sh [build-dir]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build}
[ $# -gt 0 ] && shift
source "$(dirname "$0")/../support/seeded-copy.sh"
for variant in "" --without-triggers; do
    (run_on_seeded_copy "$build" storewrites StoreWriteBenchmark $variant "$@")
done
