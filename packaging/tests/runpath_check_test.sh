#!/usr/bin/env bash
# The run path check against libraries linked with known run paths: what it must pass and what it
# must refuse.
#   runpath_check_test.sh RUNPATH_CHECK
set -uo pipefail
check=$1
cc=${CC:-cc}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'int value(void) { return 1; }' > "$work/value.c"

failures=0
# case NAME EXPECTED(pass|fail) RUNPATH [CHECK OPTIONS...]: a library in $work/NAME/usr/lib.
case_() {
    local name=$1 expected=$2 runpath=$3
    shift 3
    mkdir -p "$work/$name/usr/lib"
    "$cc" -shared -fPIC -o "$work/$name/usr/lib/libvalue.so" "$work/value.c" -Wl,--enable-new-dtags \
        -Wl,-rpath,"$runpath" || exit 1
    local outcome=pass
    "$check" "$@" "$work/$name" > "$work/log" 2>&1 || outcome=fail
    if [ "$outcome" != "$expected" ]; then
        echo "FAIL $name (run path '$runpath'): expected $expected, got $outcome"
        cat "$work/log"
        failures=$((failures + 1))
    fi
}

case_ absolute pass /usr/lib/x86_64-linux-gnu/graphviz
case_ origin pass '$ORIGIN/../lib'
case_ origin_braces pass '${ORIGIN}/../lib'
case_ two_absolute pass /opt/a:/opt/b
case_ trailing_empty fail /opt/tavi/lib:
case_ leading_empty fail :/opt/tavi/lib
case_ inner_empty fail /opt/a::/opt/b
case_ relative fail lib
case_ dot fail .
case_ platform_token fail '$PLATFORM/lib'
case_ build_tree fail /build/tree/lib --forbid /build/tree
case_ origin_into_build_tree fail '$ORIGIN/../../../build/tree/lib' --forbid "$work/build"
case_ origin_inside_root pass '$ORIGIN/../lib' --root "$work/origin_inside_root"
case_ origin_out_of_root fail '$ORIGIN/../../..' --root "$work/origin_out_of_root/usr"

# Object files are not linked programs and carry no run path to read; an empty folder is an error.
mkdir -p "$work/objects" "$work/empty"
"$cc" -c -o "$work/objects/value.o" "$work/value.c"
"$check" "$work/objects" > /dev/null 2>&1 && { echo "FAIL: a folder without programs passed"; failures=$((failures + 1)); }
"$check" "$work/empty" > /dev/null 2>&1 && { echo "FAIL: an empty folder passed"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] && echo "all cases passed"
[ "$failures" -eq 0 ]
