#!/usr/bin/env bash
# A command-line program given an input it must not read: a named pipe without a writer, a link to
# an endless device, a folder, a sparse file of 5 GB and a file one byte over the 1 MiB limit each
# end with exit status 2 and a message, without waiting or reading the input whole. A small
# document still goes through.
# Usage: unreadable_input.sh PROGRAM [OPTIONS...]   (the input file is appended)
set -uo pipefail

command=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkfifo "$work/pipe"
ln -s /dev/zero "$work/zero"
mkdir "$work/folder"
truncate -s 5G "$work/sparse"
head -c 1048577 /dev/zero | tr '\0' 'a' > "$work/over"
printf 'graph TD\nA-->B\n' > "$work/good"

failures=0
for name in pipe zero folder sparse over missing; do
  # The guard only stops a program that hangs; the check is the exit status and the message.
  timeout 60 "${command[@]}" "$work/$name" > /dev/null 2> "$work/err"
  status=$?
  if [ "$status" -ne 2 ]; then
    echo "FAIL $name: exit status $status, expected 2"
    failures=$((failures + 1))
  elif ! grep -q "$work/$name: ." "$work/err"; then
    echo "FAIL $name: no message naming the file:"
    cat "$work/err"
    failures=$((failures + 1))
  else
    echo "ok   $name: $(head -n 1 "$work/err")"
  fi
done

if ! timeout 60 "${command[@]}" "$work/good" > /dev/null 2> "$work/err"; then
  echo "FAIL good: a small document was refused:"
  cat "$work/err"
  failures=$((failures + 1))
fi
exit $((failures > 0))
