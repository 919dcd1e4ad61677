#!/usr/bin/env bash
# The program and library copied without their private modules: documents still convert, formulas and
# diagrams come back as their source with one line on standard error saying why, and the modes that
# draw end with exit status 2 and a message instead of a crash.
#   missing_module_check.sh PROGRAM LIBRARY_DIR
set -uo pipefail
program=$1
libdir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same layout as the build tree and an installation (programs one level below the prefix, the
# library under the library folder's relative path), without the module folder.
relative=$(realpath --relative-to="$(dirname "$program")" "$libdir")
mkdir -p "$work/bin" "$work/bin/$relative"
cp "$program" "$work/bin/"
cp -P "$libdir"/libtavi_quick_look.so* "$work/bin/$relative/"
copy="$work/bin/$(basename "$program")"
printf 'A formula $x^2$ and a diagram:\n\n```mermaid\ngraph TD\n  A --> B\n```\n' > "$work/pictures.md"

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

"$copy" --tokens "$work/pictures.md" > "$work/tokens.json" 2> "$work/err"
status=$?
[ "$status" -eq 0 ] || fail "--tokens: exit status $status"
grep -q '"kind":"inline_code","text":"\$x^2\$"' "$work/tokens.json" || fail "formula not kept as its source: $(cat "$work/tokens.json")"
grep -q '"kind":"code_start","text":"mermaid"' "$work/tokens.json" || fail "diagram not kept as code: $(cat "$work/tokens.json")"
grep -q 'raster' "$work/tokens.json" && fail "a picture was drawn without the module"
lines=$(grep -c 'formulas and diagrams are shown as source: .*tavi-pictures.so' "$work/err")
[ "$lines" -eq 1 ] || fail "expected one line about the missing module, got: $(cat "$work/err")"

QT_QPA_PLATFORM=offscreen "$copy" --snapshot "$work/out.png" "$work/pictures.md" 2> "$work/err"
status=$?
[ "$status" -eq 2 ] || fail "--snapshot without the window module: exit status $status"
grep -q 'cannot load the window module: .*tavi-preview-window.so' "$work/err" || fail "no message: $(cat "$work/err")"

[ "$failures" -eq 0 ] && echo "without modules: formulas and diagrams as source, drawing modes refused"
[ "$failures" -eq 0 ]
