#!/usr/bin/env bash
# tavi-preview --pdf: the showcase becomes a PDF with every heading as text, its pictures and its
# links; bad input gets the usual exit statuses. Exits 77 (skipped) without poppler's tools.
# Usage: pdf_command_line.sh TAVI_PREVIEW SHOWCASE.md
set -euo pipefail

app=$1
showcase=$2
for tool in pdftotext pdfinfo pdfimages; do
  if ! command -v "$tool" > /dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$app" --pdf "$work/light.pdf" "$showcase" || fail "--pdf exited with $?"
pdfinfo "$work/light.pdf" > "$work/info" || fail "pdfinfo cannot read the PDF"
grep -q '^Title: *showcase.md$' "$work/info" || fail "no title: $(cat "$work/info")"
pages=$(sed -n 's/^Pages: *//p' "$work/info")
[ "$pages" -ge 3 ] || fail "only $pages pages"
grep -q '^Page size: *595.* x 84[12].* pts (A4)' "$work/info" || fail "not A4: $(grep 'Page size' "$work/info")"

# Every heading of the document, outside code blocks, is there as text.
# Ligatures come back as their own characters: spell them out.
pdftotext -layout "$work/light.pdf" - | sed 's/ﬁ/fi/g; s/ﬂ/fl/g; s/ﬀ/ff/g; s/ﬃ/ffi/g; s/ﬄ/ffl/g' > "$work/light.txt"
awk '/^```/ { fence = !fence; next } !fence && /^#+ / { sub(/^#+ /, ""); print }' "$showcase" > "$work/headings"
[ "$(wc -l < "$work/headings")" -ge 10 ] || fail "the showcase's headings were not found"
while IFS= read -r heading; do
  grep -qF -- "$heading" "$work/light.txt" || fail "heading missing from the PDF text: $heading"
done < "$work/headings"

# The wide table is shrunk to the page, not cut at its edge.
grep -q 'Quarter *Year *Notes' "$work/light.txt" || fail "the wide table's last columns are missing"

# Formulas, diagrams and images are embedded pictures; links are link annotations.
images=$(pdfimages -list "$work/light.pdf" | tail -n +3 | wc -l)
[ "$images" -ge 10 ] || fail "only $images pictures in the PDF"
grep -aq '/URI' "$work/light.pdf" || fail "no link annotations"

# Dark pages differ from light ones and hold the same headings.
"$app" --pdf "$work/dark.pdf" --dark "$showcase" || fail "--pdf --dark exited with $?"
pdftotext -layout "$work/dark.pdf" - | sed 's/ﬁ/fi/g; s/ﬂ/fl/g; s/ﬀ/ff/g; s/ﬃ/ffi/g; s/ﬄ/ffl/g' > "$work/dark.txt"
while IFS= read -r heading; do
  grep -qF -- "$heading" "$work/dark.txt" || fail "heading missing from the dark PDF's text: $heading"
done < "$work/headings"
cmp -s "$work/light.pdf" "$work/dark.pdf" && fail "the dark PDF is the light one"

# Unreadable input is a usage-level failure (2); an output that cannot be written fails with 1.
status=0; "$app" --pdf "$work/none.pdf" "$work/missing.md" 2> /dev/null || status=$?
[ "$status" -eq 2 ] || fail "a missing file gave exit status $status"
status=0; "$app" --pdf "$work/no/such/folder/out.pdf" "$showcase" 2> "$work/err" || status=$?
[ "$status" -eq 1 ] || fail "an unwritable output gave exit status $status"
grep -q 'cannot write' "$work/err" || fail "no message for an unwritable output: $(cat "$work/err")"
status=0; "$app" --pdf 2> /dev/null || status=$?
[ "$status" -eq 2 ] || fail "--pdf without a file gave $status"
echo "ok: $pages pages, $images pictures"
