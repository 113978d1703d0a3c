#!/usr/bin/env bash
# Runs a windowed program under a virtual X server, waits for its window by
# title, and saves a picture of that window alone.
#
#   scripts/ui_screenshot.sh <output.png> <window title> <program> [args...]
#
# Prints "window <id> <width>x<height>" for the window it took. Fails when
# the window does not appear within QUINTARAL_SCREENSHOT_TIMEOUT seconds
# (default 60).
#
#   scripts/ui_screenshot.sh --capturas <folder> [test program...]
#
# Takes the pictures of the windows a new user meets (the first start and
# its help in the program's own window, the main window with a year open,
# the companies, the settings, the backup and restore with a year marked,
# the login, the access log, the connection to a database server) under
# Xvfb with a window manager, into <folder>: the CapturasTest tests of each
# test program, by default test_app_main, test_app_settings and
# test_app_access of build/test/tests.
set -euo pipefail
if [ "${1:-}" = "--capturas" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 --capturas <folder> [test program...]" >&2; exit 2; }
  folder="$(mkdir -p "$2" && cd "$2" && pwd)"
  shift 2
  programs=("$@")
  if [ ${#programs[@]} -eq 0 ]; then
    tests="$(dirname "$0")/../build/test/tests"
    programs=("$tests/test_app_main" "$tests/test_app_settings" "$tests/test_app_access")
  fi
  for program in "${programs[@]}"; do
    [ -x "$program" ] || { echo "$program is not built (ninja -C build/test $(basename "$program"))" >&2; exit 3; }
  done
  for tool in xvfb-run openbox; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/deps.sh)" >&2; exit 3; }
  done
  # On a real X server Qt talks to D-Bus, whose library keeps buffers until
  # exit: the suppression the whole-program tests use, with its reason.
  export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../tests/support" && pwd)/lsan_qt.supp:print_suppressions=0"
  inner='openbox >/dev/null 2>&1 & wm=$!; sleep 0.5
folder="$1"; shift; rc=0
for program in "$@"; do
  QT_QPA_PLATFORM=xcb QUINTARAL_KEEP_PICTURES="$folder" "$program" --gtest_filter="CapturasTest.*" || rc=1
done
kill "$wm" 2>/dev/null || true; exit $rc'
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner" capturas "$folder" "${programs[@]}"
  ls "$folder"/quintaral_*.png
  exit 0
fi
if [ $# -lt 3 ]; then
  echo "usage: $0 <output.png> <window title> <program> [args...]" >&2
  exit 2
fi
out="$1"
title="$2"
shift 2
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/deps.sh)" >&2; exit 3; }
done
timeout_s="${QUINTARAL_SCREENSHOT_TIMEOUT:-60}"

inner=$(cat <<'INNER'
set -euo pipefail
out="$1"; title="$2"; timeout_s="$3"; shift 3
# A window manager places dialogs over their owner as a desktop does; a
# screen without one shows every window at its own position.
wm=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
fi
QT_QPA_PLATFORM=xcb "$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; [ -z "$wm" ] || kill "$wm" 2>/dev/null || true' EXIT
id=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "$title" | head -n 1)
if [ -z "$id" ]; then
  echo "no window titled '$title' appeared" >&2
  exit 4
fi
# Let the first paint finish before taking the picture.
sleep 1
eval "$(xdotool getwindowgeometry --shell "$id")"
import -window "$id" "$out"
echo "window $id ${WIDTH}x${HEIGHT}"
INNER
)
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$inner" screenshot "$out" "$title" "$timeout_s" "$@"
