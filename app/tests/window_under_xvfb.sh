#!/usr/bin/env bash
# The preview window on a virtual X display: it opens at 760 x 640, follows a resize, a click on the
# link of a picture it may not read opens the folder panel with its message, and Ctrl+O the file dialog.
# Usage: window_under_xvfb.sh TAVI_PREVIEW. Exits 77 (skipped) without xvfb-run or xdotool.
set -euo pipefail

app=$1
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" > /dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
# The window remembers its size in the user's settings: keep the test's own.
export XDG_CONFIG_HOME="$work/config"
mkdir "$work/docs"
printf '![secret](pic.png)\n\n# Folder\n\nThe picture is blocked.\n' > "$work/docs/doc.md"
printf 'no picture' > "$work/docs/pic.png"
chmod 000 "$work/docs/pic.png"

launch=("$app")
if [ "$(id -u)" -eq 0 ]; then
  # Root reads every file; without the capabilities that override file modes it is refused too.
  drop=(setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search)
  if "${drop[@]}" cat "$work/docs/pic.png" > /dev/null 2>&1; then
    echo "skipped: cannot make the picture unreadable for this user"
    exit 77
  fi
  launch=("${drop[@]}" "$app")
fi

# Ctrl+O opens the window-modal dialog that chooses another document, once the panel is gone.
open_dialog() {
  local wid=$1 panel=$2
  # A busy machine may take seconds to show the dialog: give each key press time before pressing again.
  for _ in $(seq 12); do
    xdotool key --window "$panel" Escape 2> /dev/null || true
    xdotool windowfocus "$wid" 2> /dev/null || true
    xdotool key --window "$wid" ctrl+o
    for _ in $(seq 20); do
      if xdotool search --name '^Open Markdown File$' > /dev/null; then
        echo "Ctrl+O opened the file dialog"
        return 0
      fi
      sleep 0.25
    done
  done
  echo "no file dialog after Ctrl+O"
  return 1
}

session() {
  local wid geometry
  # A real X window, whatever platform the other tests ask Qt for.
  QT_QPA_PLATFORM=xcb "$@" --light "$work/docs/doc.md" > "$work/app.log" 2>&1 &
  local pid=$!
  trap 'kill "$pid" 2> /dev/null || true' EXIT

  wid=$(timeout 60 xdotool search --sync --name '^doc\.md — Tavi$' | head -n 1) || true
  [ -n "$wid" ] || { echo "no window appeared"; cat "$work/app.log"; return 1; }
  geometry=$(xdotool getwindowgeometry --shell "$wid")
  grep -qx 'WIDTH=760' <<< "$geometry" && grep -qx 'HEIGHT=640' <<< "$geometry" ||
    { echo "window is not 760 x 640: $geometry"; return 1; }

  xdotool windowsize "$wid" 400 500
  for _ in $(seq 50); do
    geometry=$(xdotool getwindowgeometry --shell "$wid")
    grep -qx 'WIDTH=400' <<< "$geometry" && break
    sleep 0.1
  done
  grep -qx 'WIDTH=400' <<< "$geometry" || { echo "window did not resize: $geometry"; return 1; }

  # The placeholder link is the first line, inside the insets. Until the text is installed a click
  # finds nothing, so click until the panel shows.
  for _ in $(seq 60); do
    xdotool mousemove --window "$wid" 60 33 click 1
    panel=$(xdotool search --name '^选择文档所在的文件夹「docs」，用于读取这份预览引用的图片。$' | head -n 1) || true
    if [ -n "$panel" ]; then
      echo "the folder panel opened"
      open_dialog "$wid" "$panel"
      return
    fi
    sleep 1
  done
  echo "no folder panel after clicking the link"
  cat "$work/app.log"
  return 1
}

# xvfb-run is a POSIX shell script, which drops exported functions: hand the function over as text.
xvfb-run -a -s "-screen 0 1024x768x24" \
  bash -c "work=$(printf %q "$work"); $(declare -f open_dialog session); session \"\$@\"" session "${launch[@]}"
