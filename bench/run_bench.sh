#!/usr/bin/env bash
# The side-by-side benchmark: our self-extractor against unzip, tar, compress
# and cp on one corpus of this machine's files, printed as one Markdown table
# of ratios (ours / theirs), followed by the in-process decoder throughput;
# then the same on three trees of their own (bench/trees.sh: source files,
# tiny files, large files), each comparison with its aim.
#
# usage: bench/run_bench.sh
#   WLX_BENCH_BUILD   the Release build tree to build or reuse (build/perf)
#   WLX_BENCH_RUNS    alternating runs per extraction timing (7)
#   WLX_BENCH_CORPUS  an existing corpus to reuse instead of assembling one ("none": no corpus)
#   WLX_BENCH_MB      corpus size in MB when assembling (24, at least 20)
#   WLX_BENCH_TREES   existing trees to reuse instead of assembling them ("none": no trees)
#   WLX_BENCH_BASELINE a git revision (main~3, a tag): its extractor is built too, and
#                     the trees are extracted on one core by both (taskset -c 0)
# Needs zip, unzip, tar, gzip, compress (Debian's ncompress, installed here
# when missing), strip, python3; Google Benchmark and zlib for the decoder
# figures (skipped when the benchmark library is missing), libdeflate
# (Debian's libdeflate-dev, installed here when missing) beside zlib.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${WLX_BENCH_BUILD:-$src/build/perf}
runs=${WLX_BENCH_RUNS:-7}

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! command -v compress > /dev/null; then
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq ncompress > /dev/null
fi
# libdeflate is the decoder benchmark's second peer (the benchmark build only).
if [ ! -e /usr/include/libdeflate.h ] && command -v apt-get > /dev/null; then
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq libdeflate-dev > /dev/null; } ||
        echo "run_bench.sh: libdeflate-dev could not be installed; the decoder figures are left out" >&2
fi
for tool in zip unzip tar gzip compress strip python3 diff sha256sum; do
    command -v "$tool" > /dev/null || { echo "run_bench.sh: $tool is missing" >&2; exit 2; }
done

bench_opt=OFF
if { [ -e /usr/include/benchmark/benchmark.h ] || [ -e /usr/local/include/benchmark/benchmark.h ]; } &&
    { [ -e /usr/include/libdeflate.h ] || [ -e /usr/local/include/libdeflate.h ]; }; then bench_opt=ON; fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWLX_TESTS=OFF -DWLX_BENCH=$bench_opt > /dev/null
targets="--target wlx wlxpack"
[ $bench_opt = ON ] && targets="$targets wlx_bench"
cmake --build "$build" $targets -j "$(nproc)" > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/wlx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus=${WLX_BENCH_CORPUS:-}
if [ "$corpus" = none ]; then
    corpus=""
elif [ -z "$corpus" ]; then
    corpus=$work/corpus
    echo "assembling the corpus ..." >&2
    "$src/bench/corpus.sh" "$corpus" "${WLX_BENCH_MB:-24}"
fi
trees=${WLX_BENCH_TREES:-}
if [ -z "$trees" ]; then
    trees=$work/trees
    echo "assembling the trees ..." >&2
    "$src/bench/trees.sh" "$trees"
fi
[ "$trees" != none ] || trees=""

baseline_args=()
if [ -n "${WLX_BENCH_BASELINE:-}" ]; then
    echo "building the extractor of $WLX_BENCH_BASELINE ..." >&2
    mkdir "$work/baseline-src"
    git -C "$src" archive "$WLX_BENCH_BASELINE" | tar -x -C "$work/baseline-src"
    cmake -S "$work/baseline-src" -B "$work/baseline" -DCMAKE_BUILD_TYPE=Release -DWLX_TESTS=OFF -DWLX_DOS=OFF > /dev/null
    cmake --build "$work/baseline" --target wlx -j "$(nproc)" > /dev/null
    baseline_args=(--baseline "$work/baseline/run/wlx")
fi

decode_args=()
if [ $bench_opt = ON ]; then
    n=0
    for inputs in $corpus $trees; do
        n=$((n + 1))
        echo "decoder throughput on $inputs ..." >&2
        json=$work/decode$n.json
        if WLX_BENCH_CORPUS=$inputs "$build/bench/wlx_bench" --benchmark_filter='^CorpusDecode/' \
            --benchmark_format=json --benchmark_out="$json" > "$work/decode.log" 2>&1; then
            decode_args+=(--decode-json "$json")
        else
            echo "decoder benchmark failed (see below); its rows are left out" >&2
            cat "$work/decode.log" >&2
        fi
    done
fi

python3 "$src/bench/run_extract.py" --build "$build" ${corpus:+--corpus "$corpus"} --work "$work" --runs "$runs" \
    ${trees:+--trees "$trees"} "${baseline_args[@]}" "${decode_args[@]}"
