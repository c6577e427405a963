#!/usr/bin/env bash
# Assembles the benchmark corpus from real files of this machine into DIR:
#   TEXT/   licences and documentation (compressed changelogs unpacked)
#   SRC/    system headers
#   BIN/    programs
#   LIB/    shared libraries
#   BIG/    one large single file
#   SMALL/  a tree of many small files (SMALL/Dnn/...)
# Every name is already an upper-case 8.3 name, so that every tool, our
# self-extractor included, writes the very same tree and can be compared with
# the corpus byte for byte. The choice is by sorted path, so the same machine
# gives the same corpus on every run.
#
# usage: corpus.sh DIR [MEGABYTES]   (default 24; at least 20)
set -eu  # no pipefail: a list cut short by a full budget is not an error
out=$1
total_mb=${2:-24}
[ "$total_mb" -ge 20 ] || { echo "corpus.sh: at least 20 MB" >&2; exit 2; }
mkdir -p "$out"/{TEXT,SRC,BIN,LIB,BIG,SMALL}

# Budgets in bytes per group; the big file takes what it is.
unit=$((total_mb * 1024 * 1024 / 24))
text_budget=$((unit * 5))
src_budget=$((unit * 5))
bin_budget=$((unit * 4))
lib_budget=$((unit * 3))
small_budget=$((unit * 2))
big_limit=$((unit * 8))

. "$(dirname "$0")/dos_name.sh"

# take GROUP BUDGET MIN MAX < list of paths: copies regular, readable files
# of MIN..MAX bytes until the budget is spent.
take() {
    local group=$1 budget=$2 min=$3 max=$4 used=0 n=0 path size
    while IFS= read -r path; do
        [ -f "$path" ] && [ -r "$path" ] && [ ! -L "$path" ] || continue
        size=$(stat -c %s "$path")
        [ "$size" -ge "$min" ] && [ "$size" -le "$max" ] || continue
        n=$((n + 1))
        cp "$path" "$out/$group/$(dos_name $n "$path")"
        used=$((used + size))
        [ "$used" -lt "$budget" ] || break
    done
    echo "$group: $n files, $used bytes" >&2
}

# Text: the licences, the plain documentation files, then unpacked changelogs.
{
    find /usr/share/common-licenses -type f | LC_ALL=C sort
    find /usr/share/doc -type f ! -name '*.gz' ! -name '*.html' | LC_ALL=C sort
} | take TEXT $((text_budget / 2)) 200 2000000
n=1000
used=0
while IFS= read -r gz; do
    n=$((n + 1))
    zcat "$gz" > "$out/TEXT/F$(printf %05d $n).TXT" 2>/dev/null || true
    used=$((used + $(stat -c %s "$out/TEXT/F$(printf %05d $n).TXT")))
    [ "$used" -lt $((text_budget / 2)) ] || break
done < <(find /usr/share/doc -type f -name 'changelog*.gz' | LC_ALL=C sort)
echo "TEXT: $((n - 1000)) unpacked changelogs, $used bytes" >&2

find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.tcc' \) | LC_ALL=C sort \
    | take SRC "$src_budget" 4096 400000
find /usr/bin -type f | LC_ALL=C sort | take BIN "$bin_budget" 8192 2000000
find /usr/lib /usr/lib64 -type f -name '*.so*' 2>/dev/null | LC_ALL=C sort | take LIB "$lib_budget" 16384 3000000

# The largest file that fits the budget and the format's size limit.
big=$(find /usr/lib /usr/bin -type f -size +1M -printf '%s %p\n' 2>/dev/null \
      | awk -v lim="$big_limit" '$1 <= lim' | LC_ALL=C sort -k1,1n -k2 | tail -n 1 | cut -d' ' -f2-)
cp "$big" "$out/BIG/$(dos_name 1 "$big")"
echo "BIG: $big, $(stat -c %s "$big") bytes" >&2

# Many small files, 100 to a directory.
n=0
used=0
while IFS= read -r path; do
    [ -f "$path" ] && [ -r "$path" ] || continue
    size=$(stat -c %s "$path")
    [ "$size" -ge 64 ] && [ "$size" -le 4096 ] || continue
    dir=$out/SMALL/D$(printf %02d $((n / 100)))
    mkdir -p "$dir"
    n=$((n + 1))
    cp "$path" "$dir/$(dos_name $n "$path")"
    used=$((used + size))
    [ "$used" -lt "$small_budget" ] || break
done < <(find /usr/include /usr/share/doc -type f ! -name '*.gz' | LC_ALL=C sort)
echo "SMALL: $n files, $used bytes" >&2

# Stable dates for every tool: the DOS date keeps two-second steps.
find "$out" -exec touch -d '2020-01-02 03:04:06' {} +
du -sb "$out" | cut -f1 >&2
