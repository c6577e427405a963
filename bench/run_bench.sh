#!/usr/bin/env bash
# The side-by-side benchmark: our self-extractor against unzip, tar, compress
# and cp on one corpus of this machine's files, printed as one Markdown table
# of ratios (ours / theirs), followed by the in-process decoder throughput.
#
# usage: bench/run_bench.sh
#   WLX_BENCH_BUILD   the Release build tree to build or reuse (build/perf)
#   WLX_BENCH_RUNS    alternating runs per extraction timing (7)
#   WLX_BENCH_CORPUS  an existing corpus to reuse instead of assembling one
#   WLX_BENCH_MB      corpus size in MB when assembling (24, at least 20)
# Needs zip, unzip, tar, gzip, compress (Debian's ncompress, installed here
# when missing), strip, python3; Google Benchmark and zlib for the decoder
# figures (skipped when the benchmark library is missing).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${WLX_BENCH_BUILD:-$src/build/perf}
runs=${WLX_BENCH_RUNS:-7}

if ! command -v compress > /dev/null; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq ncompress > /dev/null
fi
for tool in zip unzip tar gzip compress strip python3 diff sha256sum; do
    command -v "$tool" > /dev/null || { echo "run_bench.sh: $tool is missing" >&2; exit 2; }
done

bench_opt=OFF
if [ -e /usr/include/benchmark/benchmark.h ] || [ -e /usr/local/include/benchmark/benchmark.h ]; then bench_opt=ON; fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWLX_TESTS=OFF -DWLX_BENCH=$bench_opt > /dev/null
targets="--target wlx wlxpack"
[ $bench_opt = ON ] && targets="$targets wlx_bench"
cmake --build "$build" $targets -j "$(nproc)" > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/wlx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${WLX_BENCH_CORPUS:-}
if [ -z "$corpus" ]; then
    corpus=$work/corpus
    echo "assembling the corpus ..." >&2
    "$src/bench/corpus.sh" "$corpus" "${WLX_BENCH_MB:-24}"
fi

decode_json=""
if [ $bench_opt = ON ]; then
    echo "decoder throughput ..." >&2
    decode_json=$work/decode.json
    WLX_BENCH_CORPUS=$corpus "$build/bench/wlx_bench" --benchmark_filter='^CorpusDecode/' \
        --benchmark_format=json --benchmark_out="$decode_json" > "$work/decode.log" 2>&1 \
        || { echo "decoder benchmark failed (see below); its rows are left out" >&2; cat "$work/decode.log" >&2; decode_json=""; }
fi

python3 "$src/bench/run_extract.py" --build "$build" --corpus "$corpus" --work "$work" --runs "$runs" \
    ${decode_json:+--decode-json "$decode_json"}
