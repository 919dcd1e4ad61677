#!/usr/bin/env bash
set -euo pipefail
# comment
NAME="${1:-world}"
readonly COUNT=$((2 + 3))
greet() {
  local who="$1"
  echo "Hello, ${who}!" >&2
}
for f in *.txt; do
  if [[ -f "$f" && $COUNT -gt 1 ]]; then
    grep -n 'pattern' "$f" | sort -u > /dev/null
  fi
done
case "$NAME" in
  world) greet "$NAME" ;;
  *) exit 1 ;;
esac
cat <<EOT
heredoc $NAME
EOT
files=$(ls -1 | wc -l)
