#!/usr/bin/env bash
# Real mouse clicks in the preview window on a virtual X display: a summary opens its section, a link
# to a heading scrolls to it, a link to another Markdown file opens it and Alt+Left goes back. What
# the window shows is read from screenshots: the red bar of a caution alert is only on screen once the
# click has done its work.
# Usage: window_clicks_under_xvfb.sh TAVI_PREVIEW. Exits 77 (skipped) without xvfb-run, xdotool or
# ImageMagick's import and convert.
set -euo pipefail

app=$1
# Debian's ImageMagick also installs its tools under versioned names; those are taken first, so that
# another program called convert earlier on the PATH is not picked up.
import=$(command -v import-im6.q16 || command -v import || true)
convert=$(command -v convert-im6.q16 || command -v convert || true)
for tool in xvfb-run xdotool "$import" "$convert"; do
  if [ -z "$tool" ] || ! command -v "$tool" > /dev/null; then
    echo "skipped: xvfb-run, xdotool and ImageMagick's import and convert are needed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each document has what is clicked on its first line, where the text starts below the insets.
printf '<details>\n<summary>Show the caution</summary>\n\n> [!CAUTION]\n> Inside the section.\n\n</details>\n' \
  > "$work/details.md"
{
  printf '[Go to the end](#the-end)\n\n'
  for i in $(seq 60); do printf 'Filler paragraph %d.\n\n' "$i"; done
  printf '## The end\n\n> [!CAUTION]\n> At the end.\n'
} > "$work/anchor.md"
printf '[Open the other document](other.md)\n\nFirst.\n' > "$work/first.md"
printf '# Other\n\n> [!CAUTION]\n> In the other document.\n' > "$work/other.md"

session() {
  local failures=0 pid wid

  # Pixels of the caution colour (#d1242f) in the window.
  red_pixels() {
    "$import" -silent -window "$1" "$work/shot.png"
    "$convert" "$work/shot.png" -fill black +opaque '#d1242f' -fill white -opaque '#d1242f' \
      -format '%[fx:int(mean*w*h)]' info:
  }
  # Waits until the window shows red (want=1) or none (want=0).
  wait_red() {
    local count
    for _ in $(seq 40); do
      count=$(red_pixels "$1")
      if { [ "$2" = 1 ] && [ "$count" -gt 20 ]; } || { [ "$2" = 0 ] && [ "$count" -eq 0 ]; }; then
        return 0
      fi
      sleep 0.5
    done
    return 1
  }
  open_window() {
    QT_QPA_PLATFORM=xcb "$app" --light "$work/$1" > "$work/app.log" 2>&1 &
    pid=$!
    wid=$(timeout 60 xdotool search --sync --name "^${1//./\\.} — Tavi\$" | head -n 1) || true
    if [ -z "$wid" ]; then
      echo "no window for $1"
      cat "$work/app.log"
      return 1
    fi
    # The text is installed once the window has drawn something besides its background.
    sleep 2
  }
  click_first_line() {
    xdotool mousemove --window "$wid" 60 36 click 1
  }
  close_window() {
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  }

  open_window details.md || return 1
  if ! wait_red "$wid" 0; then
    echo "FAIL: the collapsed section shows its content"
    failures=$((failures + 1))
  fi
  click_first_line
  if wait_red "$wid" 1; then echo "a click on the summary opened the section"; else
    echo "FAIL: the section stayed closed after a click on its summary"
    failures=$((failures + 1))
  fi
  close_window

  open_window anchor.md || return 1
  wait_red "$wid" 0 || true
  click_first_line
  if wait_red "$wid" 1; then echo "a click on the link scrolled to its heading"; else
    echo "FAIL: the heading at the end did not come into view"
    failures=$((failures + 1))
  fi
  close_window

  open_window first.md || return 1
  wait_red "$wid" 0 || true
  # Until the text is installed a click finds no link, so click until the other document shows.
  local opened=0
  for _ in $(seq 20); do
    click_first_line
    if wait_red "$wid" 1; then
      opened=1
      break
    fi
  done
  if [ "$opened" = 1 ]; then
    echo "a click on the link opened the other document"
    xdotool windowactivate --sync "$wid" 2> /dev/null || xdotool windowfocus --sync "$wid" || true
    xdotool key --window "$wid" alt+Left
    if wait_red "$wid" 0; then
      echo "Alt+Left went back to the first document"
    else
      echo "FAIL: Alt+Left did not go back"
      failures=$((failures + 1))
    fi
  else
    echo "FAIL: the other document did not open"
    failures=$((failures + 1))
  fi
  close_window
  [ "$failures" -eq 0 ]
}

# xvfb-run is a POSIX shell script, which drops exported functions: hand the function over as text.
xvfb-run -a -s "-screen 0 1024x768x24" \
  bash -c "work=$(printf %q "$work") app=$(printf %q "$app") import=$(printf %q "$import") convert=$(printf %q "$convert"); $(declare -f session); session"
