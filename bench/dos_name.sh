# Sourced by the corpus scripts. dos_name N PATH: an 8.3 name for file number
# N with the original's extension (letters and digits only, at most three,
# upper case), without starting a process.
dos_name() {
    local n=$1 src=$2 ext=""
    local base=${src##*/}
    if [[ $base == *.* && ${base%%.*} != "" ]]; then
        ext=${base##*.}
        ext=${ext//[^A-Za-z0-9]/}
        ext=${ext^^}
        ext=${ext:0:3}
    fi
    if [ -n "$ext" ]; then printf 'F%05d.%s' "$n" "$ext"; else printf 'F%05d' "$n"; fi
}
