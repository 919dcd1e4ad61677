#!/usr/bin/env bash
# Starts each PROGRAM from a working directory that holds, under the name of every library the program
# needs, a library whose constructor prints a marker. The loader must take none of them: no marker
# and no loader error may appear. A program linked with an empty run path entry is run first to show
# that the trap springs.
#   injection_check.sh PROGRAM...
set -uo pipefail
cc=${CC:-cc}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/trap" "$work/ok"
cat > "$work/src/trap.c" << 'C'
#include <unistd.h>
__attribute__((constructor)) static void announce(void) {
    static const char marker[] = "INJECTED LIBRARY RAN\n";
    write(2, marker, sizeof marker - 1);
}
C
"$cc" -shared -fPIC -o "$work/trap.so" "$work/src/trap.c" || exit 1

failures=0
# run_trapped NAME PROGRAM ARGS...: runs PROGRAM in the trap folder filled for PROGRAM's own needs.
run_trapped() {
    local name=$1
    shift
    rm -f "$work"/trap/*
    local needed
    needed=$(LC_ALL=C readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    if [ -z "$needed" ]; then
        echo "FAIL $name: no needed libraries read from $1"
        return 2
    fi
    for lib in $needed; do
        cp "$work/trap.so" "$work/trap/$lib"
    done
    (cd "$work/trap" && timeout 60 "$@" < /dev/null > "$work/out" 2>&1)
    if grep -q -e "INJECTED LIBRARY RAN" -e "error while loading shared libraries" -e "symbol lookup error" \
        -e "$work/trap" "$work/out"; then
        return 1
    fi
    return 0
}

# The trap springs for a program whose run path has an empty entry: the helper library is looked for
# in the working directory before the folder that holds it.
cat > "$work/src/helper.c" << 'C'
int helper(void) { return 0; }
C
cat > "$work/src/main.c" << 'C'
int helper(void);
int main(void) { return helper(); }
C
"$cc" -shared -fPIC -o "$work/ok/libtavihelper.so" "$work/src/helper.c" &&
    "$cc" -o "$work/ok/control" "$work/src/main.c" -L"$work/ok" -ltavihelper -Wl,-rpath,":$work/ok" || exit 1
rm -f "$work"/trap/*
cp "$work/trap.so" "$work/trap/libtavihelper.so"
(cd "$work/trap" && "$work/ok/control" > "$work/out" 2>&1)
if ! grep -q "INJECTED LIBRARY RAN" "$work/out"; then
    echo "FAIL: the library in the working directory did not run for a program with an empty run path entry"
    exit 1
fi

for program in "$@"; do
    run_trapped "$(basename "$program")" "$program"
    case $? in
        0) echo "ok   $(basename "$program")" ;;
        1) echo "FAIL $(basename "$program") loaded a library from its working directory:"; cat "$work/out"
           failures=$((failures + 1)) ;;
        *) failures=$((failures + 1)) ;;
    esac
done
[ "$failures" -eq 0 ]
