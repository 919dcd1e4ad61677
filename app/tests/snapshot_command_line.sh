#!/usr/bin/env bash
# The snapshot mode's command line: sizes whose picture would be too large are refused with the usage
# message, and a normal snapshot — without a runtime folder in the environment, with a diagram and a
# TIFF picture whose directory holds a tag nobody knows — writes nothing to standard error but the
# one line about the diagram font, when that font is missing.
# Usage: snapshot_command_line.sh TAVI_PREVIEW
set -uo pipefail

app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

printf '# Sizes\n' > "$work/doc.md"
for size in "--width 16385" "--height 16385" "--width 32000 --height 32000" "--width 99999999999"; do
  rm -f "$work/out.png"
  # shellcheck disable=SC2086
  timeout 120 "$app" --snapshot "$work/out.png" $size "$work/doc.md" > /dev/null 2> "$work/err"
  status=$?
  if [ "$status" -ne 2 ] || ! grep -q '^usage: ' "$work/err"; then
    fail "$size: exit status $status, expected 2 with the usage message"
  elif [ -e "$work/out.png" ]; then
    fail "$size: a picture was written"
  fi
done

# A 1 x 1 grey TIFF with an unknown tag (65000) in its directory.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
entry() { le16 "$1"; le16 "$2"; le32 1; if [ "$2" -eq 3 ]; then le16 "$3"; le16 0; else le32 "$3"; fi; }
{
  printf 'II*\0'; le32 8; le16 10
  entry 256 3 1; entry 257 3 1; entry 258 3 8; entry 259 3 1; entry 262 3 1
  entry 273 4 134; entry 277 3 1; entry 278 3 1; entry 279 4 1; entry 65000 3 0
  le32 0; printf '\x80'
} > "$work/odd.tiff"
printf '# Quiet\n\n![odd](odd.tiff)\n\n```mermaid\ngraph TD\nA-->B\n```\n' > "$work/quiet.md"
env -u XDG_RUNTIME_DIR timeout 120 "$app" --snapshot "$work/quiet.png" "$work/quiet.md" > /dev/null 2> "$work/err"
status=$?
if [ "$status" -ne 0 ]; then
  fail "snapshot: exit status $status"
fi
if grep -v '^Mermaid 字体' "$work/err" | grep -q .; then
  fail "snapshot: standard error holds more than the diagram font line:"
  cat "$work/err"
fi
exit $((failures > 0))
