#!/usr/bin/env bash
# The packing benchmark: wlxpack create against zip -9 -r, tar -czf and tar
# with pigz on four trees assembled at run time from this machine's files,
# printed as one Markdown table of ratios (ours / theirs).
#
#   SRC     a few thousand source files (system headers, with their folders)
#   TINY    thousands of tiny files (under 2 KB, 200 to a folder)
#   LARGE   a few large files (programs and libraries of 3 to 25 MB)
#   CORPUS  the extraction benchmark's corpus (bench/corpus.sh)
#
# usage: bench/run_pack_bench.sh
#   WLX_BENCH_BUILD   the Release build tree to build or reuse (build/perf)
#   WLX_BENCH_RUNS    alternating runs per timing (3)
#   WLX_BENCH_CORPUS  an existing corpus to reuse instead of assembling one
#   WLX_BENCH_MEMORY_MB  size of the text file whose packing memory is measured (1024; 0: none)
# Needs tar, gzip and python3; installs zip and pigz (Debian's packages) when
# they are missing, and leaves pigz's rows out when that fails.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${WLX_BENCH_BUILD:-$src/build/perf}
runs=${WLX_BENCH_RUNS:-3}

# zip is the peer every aim is measured against; pigz only adds rows.
missing=""
for tool in zip pigz; do command -v "$tool" > /dev/null || missing="$missing $tool"; done
if [ -n "$missing" ]; then
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq $missing; } > /dev/null 2>&1 || true
fi
for tool in zip tar gzip python3; do
    command -v "$tool" > /dev/null || { echo "run_pack_bench.sh: $tool is missing" >&2; exit 2; }
done

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWLX_TESTS=OFF > /dev/null
cmake --build "$build" --target wlx wlxpack -j "$(nproc)" > /dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/wlx-pack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "assembling the trees ..." >&2
mkdir -p "$work"/{SRC,TINY,LARGE}
# Each list is sorted into a file first: a reader that stops early must not
# cut the search short under pipefail.
find /usr/include -type f -name '*.h' | LC_ALL=C sort > "$work/src.list"
head -n 4000 "$work/src.list" | while IFS= read -r f; do
    rel=${f#/usr/include/}
    mkdir -p "$work/SRC/$(dirname "$rel")"
    cp "$f" "$work/SRC/$rel"
done
find /usr/share /usr/include -type f -size -2k -size +0 2>/dev/null | LC_ALL=C sort > "$work/tiny.list" || true
n=0
head -n 5000 "$work/tiny.list" | while IFS= read -r f; do
    n=$((n + 1))
    mkdir -p "$work/TINY/D$((n / 200))"
    cp "$f" "$work/TINY/D$((n / 200))/$n-${f##*/}"
done
find /usr/lib /usr/bin -type f -size +3M -size -25M 2>/dev/null | LC_ALL=C sort > "$work/large.list" || true
head -n 4 "$work/large.list" | while IFS= read -r f; do cp "$f" "$work/LARGE/"; done
corpus=${WLX_BENCH_CORPUS:-}
if [ -z "$corpus" ]; then
    corpus=$work/CORPUS
    "$src/bench/corpus.sh" "$corpus" 24 2> /dev/null
fi

mkdir -p "$work/out"
python3 "$src/bench/run_pack.py" --wlxpack "$build/pack/wlxpack" --runs "$runs" --work "$work/out" \
    --memory-mb "${WLX_BENCH_MEMORY_MB:-1024}" \
    --tree "SRC=$work/SRC" --tree "TINY=$work/TINY" --tree "LARGE=$work/LARGE" --tree "CORPUS=$corpus"
