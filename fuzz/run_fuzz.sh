#!/usr/bin/env bash
# Builds every fuzz target and runs them all at once for SECONDS each, then
# prints executions, coverage and findings per target.
#   fuzz/run_fuzz.sh SECONDS
# Environment: FUZZ_SOURCE_DIR (the tree to build, default this checkout),
# FUZZ_BUILD_DIR (default build/fuzz), FUZZ_LOG_DIR (default build/fuzz-logs),
# FUZZ_TARGETS (a subset, blank-separated), FUZZ_NO_BUILD=1 to use what is built,
# FUZZ_WORK_DIR and FUZZ_FINDINGS_DIR.
# New inputs go to build/fuzz-work/<target>, findings to build/fuzz-findings/<target>;
# the seed corpora in fuzz/corpus are only read.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: run_fuzz.sh SECONDS}"
source_dir="${FUZZ_SOURCE_DIR:-$here}"
build_dir="${FUZZ_BUILD_DIR:-$here/build/fuzz}"
log_dir="${FUZZ_LOG_DIR:-$here/build/fuzz-logs}"
work_dir="${FUZZ_WORK_DIR:-$here/build/fuzz-work}"
findings_dir="${FUZZ_FINDINGS_DIR:-$here/build/fuzz-findings}"
targets="${FUZZ_TARGETS:-method10_splits method11_splits header_reader ext_records whole_run round_trip host_records}"

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DWLX_FUZZ=ON -DWLX_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  jobs="$(nproc 2>/dev/null || echo 2)"
  targets_to_build=""
  for t in $targets; do targets_to_build="$targets_to_build --target fuzz_$t"; done
  cmake --build "$build_dir" -j"$jobs" $targets_to_build >/dev/null || { echo "fuzz build failed"; exit 1; }
fi

# The longest input worth trying, per target: archives and streams of a few
# kilobytes reach every path, and keep each run short.
max_len() {
  case "$1" in
    method10_splits) echo 32768 ;;  # room to fill the dictionary and reuse its slots
    method11_splits) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p "$log_dir"
pids=()
for t in $targets; do
  mkdir -p "$work_dir/$t" "$findings_dir/$t"
  "$build_dir/fuzz/fuzz_$t" "$work_dir/$t" "$source_dir/fuzz/corpus/$t" \
    -max_total_time="$seconds" -timeout=30 -max_len="$(max_len "$t")" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings_dir/$t/" >"$log_dir/$t.log" 2>&1 &
  pids+=("$!")
done

status=0
i=0
printf '%-16s %12s %8s %8s  %s\n' target executions cov ft findings
for t in $targets; do
  wait "${pids[$i]}"
  rc=$?
  i=$((i + 1))
  log="$log_dir/$t.log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
  cov="$(echo "$last" | sed -n 's/.*cov: \([0-9]*\).*/\1/p')"
  ft="$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')"
  found="$(ls "$findings_dir/$t" 2>/dev/null | grep -cE '^(crash|leak|timeout|oom|slow-unit)-' || true)"
  verdict="none"
  if [ "$rc" -eq 72 ]; then
    verdict="interrupted"
  elif [ "$rc" -ne 0 ]; then
    verdict="FAILED (exit $rc, see $log)"
    status=1
  elif [ "$found" -gt 0 ]; then
    verdict="$found kept in $findings_dir/$t"
  fi
  printf '%-16s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$verdict"
done
exit "$status"
