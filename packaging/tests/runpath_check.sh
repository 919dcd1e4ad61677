#!/usr/bin/env bash
# Reads the run paths (DT_RUNPATH and DT_RPATH) of every ELF program and shared library in the given
# folders and fails on an entry the loader could resolve against the working directory: an empty
# entry, or one that starts with neither / nor $ORIGIN.
#   runpath_check.sh [--root ROOT] [--forbid DIR]... FOLDER...
# --root ROOT: the files are installed under ROOT; every $ORIGIN entry must lead to a folder in ROOT.
# --forbid DIR: no entry may name DIR or a folder inside it (the build and source trees).
set -uo pipefail

root=""
forbidden=()
while [ $# -gt 0 ]; do
    case $1 in
        --root) root=$(realpath -m "$2"); shift 2 ;;
        --forbid) forbidden+=("$(realpath -m "$2")"); shift 2 ;;
        *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: runpath_check.sh [--root ROOT] [--forbid DIR]... FOLDER..." >&2
    exit 2
fi

problems=0
checked=0
report() {
    echo "$1: run path entry '$2': $3"
    problems=$((problems + 1))
}

check_entry() {  # check_entry FILE ENTRY
    local file=$1 entry=$2 resolved=""
    case $entry in
        "") report "$file" "$entry" "empty, so the loader searches the working directory"; return ;;
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*)
            local rest=${entry#\$ORIGIN}
            rest=${rest#\$\{ORIGIN\}}
            resolved=$(realpath -m "$(dirname "$file")/$rest") ;;
        /*) resolved=$(realpath -m "$entry") ;;
        *) report "$file" "$entry" "relative, so the loader resolves it against the working directory"; return ;;
    esac
    for dir in "${forbidden[@]}"; do
        if [ "$resolved" = "$dir" ] || [[ $resolved == "$dir"/* ]]; then
            report "$file" "$entry" "names the build or source tree $dir"
        fi
    done
    if [ -n "$root" ] && [[ $entry == *ORIGIN* ]] && [ "$resolved" != "$root" ] && [[ $resolved != "$root"/* ]]; then
        report "$file" "$entry" "leads out of the installed tree to $resolved"
    fi
}

while IFS= read -r -d '' file; do
    [ "$(od -An -c -N4 "$file" | tr -d ' ')" = 177ELF ] || continue
    case $(LC_ALL=C readelf -h "$file" 2> /dev/null | awk '/^ *Type:/ {print $2}') in
        EXEC | DYN) ;;
        *) continue ;;
    esac
    checked=$((checked + 1))
    while IFS= read -r value; do
        # Every entry, the empty ones included: "a:" holds "a" and "".
        rest="$value:"
        while [ -n "$rest" ]; do
            check_entry "$file" "${rest%%:*}"
            rest=${rest#*:}
        done
    done < <(LC_ALL=C readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)) *[^[]*\[\(.*\)\]$/\2/p')
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)

if [ "$checked" -eq 0 ]; then
    echo "no ELF program or library found in $*"
    exit 1
fi
echo "$checked ELF files read, $problems bad run path entries"
[ "$problems" -eq 0 ]
