#!/usr/bin/env bash
# The window's place under the heavy desktops, which the ordinary tests leave
# out: the placement tests under KWin (with its Breeze decoration) and Mutter,
# then the window under Weston's XWayland. Installs what it needs, builds the
# program and the placement tests in build/, and ends with status 0 when every
# check holds; then the clipboard managers beside the program, with Klipper.
# Run it from anywhere; it takes about three minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh kwin-x11 kwin-style-breeze mutter

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target vantoril PlacementE2ETest >/dev/null

status=0
echo "== KWin and Mutter"
VANTORIL_E2E_WINDOW_MANAGERS="kwin mutter" build/tests/e2e/PlacementE2ETest --gtest_filter='*/kwin:*/mutter' ||
  status=1

echo "== Weston's XWayland"
work=$(mktemp -d /tmp/vantoril-weston-XXXXXX)
weston_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" weston --backend=headless-backend.so --xwayland --socket=vantoril-test \
  --width=1024 --height=768 >"$work/weston.log" 2>&1 &
weston_pid=$!
display=""
for _ in $(seq 100); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Weston did not start: $(cat "$work/weston.log")"; exit 1; }
export DISPLAY=$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# The first X client starts XWayland; its window manager is up when it says so.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
mkdir "$work/program"
cp build/app/vantoril "$work/program/"
ini="$work/program/vantoril.ini"

# Starts the program, waits for its window, prints the window's place as X
# knows it and closes the program with a signal (simulated input would end
# headless Weston's XWayland), which stores.
run() {
  XDG_RUNTIME_DIR="$work/runtime" "$work/program/vantoril" 2>/dev/null &
  program_pid=$!
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$program_pid" --name '^Vantoril$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window"; return 1; }
  local info=""
  for _ in $(seq 20); do
    info=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x","y}')
    sleep 0.1
  done
  echo "$info"
  kill -TERM "$program_pid"
  wait "$program_pid" || true
  program_pid=""
}
stored() { sed -n 's/^NormPos=\([-0-9]*,[-0-9]*\),.*/\1/p' "$ini" | tr -d '\r'; }

# A window placed by Weston (the first of the session) stores where it was
# put; then a stored place is where the window goes and stays.
first=$(run)
echo "first start: window at $first, stored $(stored)"
printf '[TForm1]\r\nFormVersion=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\nNormPos=700,400,1034,688\r\n' >"$ini"
places=()
for i in $(seq "${VANTORIL_WESTON_RESTARTS:-4}"); do
  places+=("$(run)")
  [ "$(stored)" = "700,400" ] || { echo "start $i stored $(stored), not 700,400"; status=1; }
done
echo "stored 700,400: the window at ${places[*]}; stored $(stored)"
# Weston puts the frame at the place; the window itself stands inside it.
at_place=0
for p in "${places[@]}"; do
  IFS=, read -r x y <<<"$p"
  if [ "$x" -ge 700 ] && [ "$x" -le 716 ] && [ "$y" -ge 400 ] && [ "$y" -le 440 ]; then
    at_place=$((at_place + 1))
  fi
done
echo "the window at the stored place in $at_place of ${#places[@]} starts"
[ "$at_place" -eq ${#places[@]} ] || status=1

echo "== Clipboard managers, with Klipper"
bash scripts/setup.sh plasma-workspace
cmake --build build --target ClipboardManagerE2ETest >/dev/null
VANTORIL_E2E_CLIPBOARD_MANAGERS="xfce4-clipman parcellite copyq gpaste klipper" \
  build/tests/e2e/ClipboardManagerE2ETest || status=1

[ $status -eq 0 ] && echo "test-desktops: all checks hold" || echo "test-desktops: FAILED"
exit $status
