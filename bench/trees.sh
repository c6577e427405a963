#!/usr/bin/env bash
# Assembles the three per-tree benchmark inputs from real files of this
# machine into DIR (nothing of it is kept or committed):
#   SOURCES/Dnn/  a few thousand system headers, 100 to a folder
#   TINY/Dnn/     thousands of tiny files (at most 1 KB) in a few dozen folders
#   LARGE/        four large files: shared libraries, programs, text and
#                 headers, each a concatenation of this machine's files
# Every name is an upper-case 8.3 name, so that every tool writes the same
# tree; the choice is by sorted path, so one machine gives the same trees on
# every run.
#
# usage: trees.sh DIR [SOURCE_FILES TINY_FILES LARGE_MB]   (4000 5000 25)
set -eu  # no pipefail: a list cut short by a full budget is not an error
out=$1
source_files=${2:-4000}
tiny_files=${3:-5000}
large_mb=${4:-25}
mkdir -p "$out"/{SOURCES,TINY,LARGE}

. "$(dirname "$0")/dos_name.sh"

# spread GROUP COUNT PER_FOLDER < "size path" lines: copies COUNT regular
# files, PER_FOLDER to a folder.
spread() {
    local group=$1 count=$2 per=$3 n=0 used=0 size path dir
    while read -r size path; do
        [ -r "$path" ] || continue
        dir=$out/$group/D$(printf %02d $((n / per)))
        [ $((n % per)) -ne 0 ] || mkdir -p "$dir"
        n=$((n + 1))
        cp "$path" "$dir/$(dos_name $n "$path")"
        used=$((used + size))
        [ "$n" -lt "$count" ] || break
    done
    echo "$group: $n files in $(( (n + per - 1) / per )) folders, $used bytes" >&2
}

find /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.tcc' -o -name '*.c' \) -size -100k \
    -printf '%s %p\n' | LC_ALL=C sort -k2 | spread SOURCES "$source_files" 100
find /usr/share /usr/include -type f -size -1025c ! -size 0 ! -name '*.gz' ! -name '* *' -printf '%s %p\n' \
    2>/dev/null | LC_ALL=C sort -k2 | spread TINY "$tiny_files" $(( (tiny_files + 24) / 25 ))

# concat FILE < paths: appends whole files (gzip ones unpacked) until FILE
# holds large_mb megabytes, then cuts it there.
concat() {
    local file=$1 limit=$((large_mb * 1024 * 1024)) path
    : > "$file"
    while IFS= read -r path; do
        [ -f "$path" ] && [ -r "$path" ] && [ ! -L "$path" ] || continue
        case $path in
            *.gz) zcat "$path" >> "$file" 2>/dev/null || true ;;
            *) cat "$path" >> "$file" ;;
        esac
        [ "$(stat -c %s "$file")" -lt "$limit" ] || break
    done
    truncate -s "$limit" "$file"
    echo "LARGE: ${file##*/}, $(stat -c %s "$file") bytes" >&2
}
find /usr/lib /usr/lib64 -type f -name '*.so*' -size +64k 2>/dev/null | LC_ALL=C sort | concat "$out/LARGE/LIBS.BIN"
find /usr/bin /usr/sbin -type f -size +16k 2>/dev/null | LC_ALL=C sort | concat "$out/LARGE/PROGS.BIN"
{ find /usr/share/common-licenses -type f; find /usr/share/doc -type f \( -name 'changelog*' -o -name 'README*' \);
} 2>/dev/null | LC_ALL=C sort | concat "$out/LARGE/TEXT.TXT"
find /usr/include -type f -name '*.h' | LC_ALL=C sort | concat "$out/LARGE/HEADERS.TXT"

# Stable dates for every tool: the DOS date keeps two-second steps.
find "$out" -exec touch -d '2020-01-02 03:04:06' {} +
