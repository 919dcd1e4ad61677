#!/usr/bin/env bash
# tavi-thumbnailer as file managers run it: from another working directory, with a path or a file://
# URI; every failure exits non-zero and leaves no file.
# Usage: command_line_test.sh TAVI_THUMBNAILER
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs dir" "$work/out" "$work/elsewhere"
printf '# Notes\n\nSome text.\n' > "$work/docs dir/notes.md"
head -c 2000000 /dev/zero > "$work/docs dir/huge.md"
cd "$work/elsewhere"

failures=0
check() {  # check NAME EXPECTED_STATUS EXPECTED_SIZE ARGS... ; size "-" means no file may be written
    local name=$1 expected=$2 size=$3
    shift 3
    local output="$work/out/$name.png"
    "$program" "$@" > "$work/log" 2>&1
    local status=$?
    if { [ "$expected" = ok ] && [ "$status" -ne 0 ]; } || { [ "$expected" = fail ] && [ "$status" -eq 0 ]; }; then
        echo "FAIL $name: exit status $status"; cat "$work/log"; failures=$((failures + 1)); return
    fi
    if [ "$size" = - ]; then
        if [ -n "$(ls -A "$work/out")" ]; then
            echo "FAIL $name: left $(ls -A "$work/out")"; failures=$((failures + 1))
        fi
    elif ! file "$output" | grep -q "PNG image data, $size x $size"; then
        echo "FAIL $name: $(file "$output")"; failures=$((failures + 1))
    fi
    rm -f "$work"/out/* "$work"/out/.[!.]* 2> /dev/null
}

doc="$work/docs dir/notes.md"
uri="file://$(printf '%s' "$work/docs dir/notes.md" | sed 's/ /%20/g')"
check path ok 128 -s 128 "$doc" "$work/out/path.png"
check uri ok 256 -s 256 "$uri" "$work/out/uri.png"
check large ok 1024 -s 1024 "$uri" "$work/out/large.png"
check relative ok 64 -s 64 "../docs dir/notes.md" "$work/out/relative.png"
check missing fail - -s 128 "$work/docs dir/missing.md" "$work/out/missing.png"
check folder fail - -s 128 "$work/docs dir" "$work/out/folder.png"
check huge fail - -s 128 "$work/docs dir/huge.md" "$work/out/huge.png"
check remote fail - -s 128 "sftp://host/notes.md" "$work/out/remote.png"
check unwritable fail - -s 128 "$doc" "$work/out/no/such/folder.png"
check zero_size fail - -s 0 "$doc" "$work/out/zero_size.png"
check no_size fail - "$doc" "$work/out/no_size.png"
check no_output fail - -s 128 "$doc"

# File managers start a thumbnailer for every file they show: it draws with the graphics toolkit
# alone, neither linking the widget toolkit nor loading it later.
if ldd "$program" | grep -q 'libQt6Widgets'; then
    echo "FAIL links the widget toolkit"; failures=$((failures + 1))
fi
if LD_DEBUG=files "$program" -s 128 "$doc" "$work/out/loaded.png" 2>&1 | grep -q 'file=[^ ]*libQt6Widgets'; then
    echo "FAIL loads the widget toolkit"; failures=$((failures + 1))
fi
rm -f "$work"/out/*

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
