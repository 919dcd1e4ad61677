#!/usr/bin/env bash
# An installed Tavi preview as its users meet it: the files in place, the library's name and exports,
# run paths, no library taken from the working directory, and the programs, the thumbnailer and the C
# example at work from an unrelated working directory.
#   installed_check.sh ROOT PREFIX DOCUMENT SOURCE_DIR BUILD_DIR
# ROOT is where the files were put (DESTDIR, a `dpkg -x` folder, or / for a real installation) and
# PREFIX the installation prefix inside it. Extra compiler flags for the C example (a sanitizer build's)
# come in EXAMPLE_CFLAGS, and its sanitizer options in EXAMPLE_ASAN_OPTIONS.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(realpath "$1")
prefix=$2
document=$(realpath "$3")
source_dir=$(realpath "$4")
build_dir=$(realpath "$5")
cc=${CC:-cc}
read -ra example_cflags <<< "${EXAMPLE_CFLAGS:-}"
example_asan_options=${EXAMPLE_ASAN_OPTIONS:-${ASAN_OPTIONS:-}}

top=$(realpath -m "$root/$prefix")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/elsewhere"
cd "$work/elsewhere" || exit 1

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
pass() { echo "ok   $*"; }

# The files.
library=$(find "$top" -name 'libtavi_quick_look.so.0.*' -type f | head -n 1)
libdir=$(dirname "${library:-$top/lib/none}")
for path in bin/tavi-preview bin/tavi-thumbnailer bin/tavi-mermaid bin/mathset include/tavi_quick_look.h \
    share/applications/tavi-preview.desktop share/thumbnailers/tavi-preview.thumbnailer \
    share/icons/hicolor/scalable/apps/tavi-preview.svg share/icons/hicolor/48x48/apps/tavi-preview.png \
    share/icons/hicolor/256x256/apps/tavi-preview.png share/man/man1/tavi-preview.1.gz \
    share/man/man1/tavi-thumbnailer.1.gz share/man/man1/tavi-mermaid.1.gz share/man/man1/mathset.1.gz; do
    [ -e "$top/$path" ] || fail "missing $prefix/$path"
done
for path in "$library" "$libdir/libtavi_quick_look.so.0" "$libdir/libtavi_quick_look.so" \
    "$libdir/pkgconfig/tavi-quick-look.pc" "$libdir/cmake/TaviQuickLook/TaviQuickLookConfig.cmake" \
    "$libdir/tavi-preview/tavi-preview-window.so" "$libdir/tavi-preview/tavi-pictures.so"; do
    [ -e "$path" ] || fail "missing ${path#"$root"}"
done

# The library: its SONAME, and its C interface as the only exports.
soname=$(LC_ALL=C readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ "$soname" = libtavi_quick_look.so.0 ] && pass "SONAME $soname" || fail "SONAME '$soname'"
exports=$(nm -D --defined-only "$library" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort | tr '\n' ' ')
[ "$exports" = "tavi_preview_create tavi_preview_free " ] && pass "exports: $exports" || fail "exports: $exports"

# Run paths, and the working directory's libraries.
"$here/runpath_check.sh" --root "$root" --forbid "$source_dir" --forbid "$build_dir" "$top" ||
    fail "run paths"
"$here/injection_check.sh" "$top"/bin/* || fail "libraries from the working directory"

# The programs, from here.
export QT_QPA_PLATFORM=offscreen
if "$top/bin/tavi-preview" --tokens "$document" > tokens.json && grep -q '^{"events":\[' tokens.json; then
    pass "tavi-preview --tokens"
else
    fail "tavi-preview --tokens: $(head -c 300 tokens.json)"
fi
# Formulas are drawn by the library's picture module, which it finds beside itself.
printf 'A formula $x^2$\n' > formula.md
if "$top/bin/tavi-preview" --tokens formula.md | grep -q '"kind":"raster"'; then
    pass "tavi-preview --tokens draws a formula"
else
    fail "tavi-preview --tokens draws no formula"
fi
if "$top/bin/tavi-preview" --snapshot snapshot.png --height 800 --light "$document" &&
    file snapshot.png | grep -q 'PNG image data, 760 x 800'; then
    pass "tavi-preview --snapshot"
else
    fail "tavi-preview --snapshot"
fi
if "$top/bin/tavi-thumbnailer" -s 256 "file://$document" thumbnail.png &&
    file thumbnail.png | grep -q 'PNG image data, 256 x 256'; then
    pass "tavi-thumbnailer"
else
    fail "tavi-thumbnailer"
fi
printf 'graph TD\n  A[Start] --> B[End]\n' > diagram.mmd
"$top/bin/tavi-mermaid" diagram.mmd | grep -q '<svg' && pass "tavi-mermaid" || fail "tavi-mermaid"
"$top/bin/mathset" svg 'x^2' | grep -q '<svg' && pass "mathset" || fail "mathset"
grep -q '^Exec=tavi-thumbnailer -s %s %u %o$' "$top/share/thumbnailers/tavi-preview.thumbnailer" ||
    fail "thumbnailer entry"

# The C example against the installed library: through pkg-config, and through CMake's find_package.
# The run path points at the library only because it is not in the system's folders here.
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
[ "$root" = / ] || export PKG_CONFIG_SYSROOT_DIR=$root
read -ra flags <<< "$(pkg-config --cflags --libs tavi-quick-look)"
if "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "${example_cflags[@]}" -o tavi-tokens \
    "$source_dir/examples/c/tavi_tokens.c" "${flags[@]}" -Wl,-rpath,"$libdir" &&
    ASAN_OPTIONS=$example_asan_options ./tavi-tokens "$document" > kinds.txt && grep -qx heading kinds.txt && grep -qx paragraph_end kinds.txt; then
    pass "C example through pkg-config ($(wc -l < kinds.txt) tokens)"
else
    fail "C example through pkg-config (flags: ${flags[*]})"
fi
unset PKG_CONFIG_SYSROOT_DIR
if cmake -S "$source_dir/examples/c" -B example-build -G Ninja -DCMAKE_PREFIX_PATH="$top" \
    -DCMAKE_C_FLAGS="${EXAMPLE_CFLAGS:-}" > cmake.log 2>&1 && cmake --build example-build >> cmake.log 2>&1 &&
    ASAN_OPTIONS=$example_asan_options example-build/tavi-tokens "$document" > kinds-cmake.txt &&
    grep -qx heading kinds-cmake.txt && grep -qx paragraph_end kinds-cmake.txt; then
    pass "C example through find_package(TaviQuickLook)"
else
    fail "C example through find_package(TaviQuickLook)"
    cat cmake.log
fi

[ "$failures" -eq 0 ] && echo "installed tree at $top: all checks passed"
[ "$failures" -eq 0 ]
