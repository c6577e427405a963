#!/usr/bin/env bash
# Builds the codec benchmarks in a Release tree and runs them.
# usage: bench/run_codec_bench.sh [extra benchmark options, e.g. --benchmark_filter=Method11]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${WLX_BENCH_BUILD:-$src/build/bench}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWLX_BENCH=ON -DWLX_TESTS=OFF > /dev/null
cmake --build "$build" --target wlx_bench -j "$(nproc)"
exec "$build/bench/wlx_bench" "$@"
