#!/usr/bin/env bash
# Builds the rich-text fuzz targets into build-fuzz/ with clang. Run them by hand, for example:
#   build-fuzz/RtfReaderFuzzer -dict=fuzz/rtf.dict -max_total_time=600 corpus/rtf fuzz/seeds/rtf tests/TavrelinKit/fixtures/rtf
#   build-fuzz/HtmlFuzzer -dict=fuzz/html.dict -max_total_time=600 corpus/html fuzz/seeds/html
# The first folder collects the corpus; every crash or hang found becomes a regression test case.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))"
