#!/usr/bin/env bash
# Installs a build tree into a scratch folder (DESTDIR) and checks it there with installed_check.sh.
#   install_and_check.sh BUILD_DIR SOURCE_DIR PREFIX DOCUMENT
set -uo pipefail
here=$(dirname "$(realpath "$0")")
build_dir=$1 source_dir=$2 prefix=$3 document=$4
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build_dir" > "$root.log" 2>&1 || { cat "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
"$here/installed_check.sh" "$root" "$prefix" "$document" "$source_dir" "$build_dir"
