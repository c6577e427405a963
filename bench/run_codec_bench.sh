#!/usr/bin/env bash
# Builds the codec benchmarks in a Release tree and runs them.
# usage: bench/run_codec_bench.sh [benchmark options, e.g. --benchmark_filter=Method11VsZlib]
# The Method11VsZlib lines carry the ratios: speed_m11/inflate (decode
# throughput, method 11 over zlib inflate of level-9 data), speed_m11/libdeflate
# (the same against libdeflate) and size_m11/gzip9. libdeflate-dev is installed
# when missing.
set -euo pipefail
if [ ! -e /usr/include/libdeflate.h ] && command -v apt-get > /dev/null; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq libdeflate-dev > /dev/null
fi
src=$(cd "$(dirname "$0")/.." && pwd)
build=${WLX_BENCH_BUILD:-$src/build/bench}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWLX_BENCH=ON -DWLX_TESTS=OFF > /dev/null
cmake --build "$build" --target wlx_bench -j "$(nproc)"
exec "$build/bench/wlx_bench" "$@"
