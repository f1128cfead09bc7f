#!/usr/bin/env bash
# The window under the heavy desktops, which the ordinary tests leave out.
#
#   scripts/test-desktops.sh            the placement tests under KWin (with
#                                       its Breeze decoration) and Mutter, then
#                                       the window under Weston's XWayland,
#                                       then the clipboard managers beside the
#                                       program, with Klipper (about three
#                                       minutes)
#   scripts/test-desktops.sh sessions [xfce mate kde gnome lxqt]
#                                       the log-off under the full desktop
#                                       sessions (all five by default; about
#                                       570 packages, a minute or two each)
#
# Installs what it needs, builds the program (and the placement tests) in
# build/, and ends with status 0 when every check holds. Run it from anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = sessions ]; then
  shift
  # A check that fails is reported, and the sessions are ended all the same.
  set +e
  desktops=("$@")
  [ ${#desktops[@]} -gt 0 ] || desktops=(xfce mate kde gnome lxqt)
  packages=(dbus-x11 x11-utils xdotool)
  for d in "${desktops[@]}"; do
    case $d in
      xfce) packages+=(xfce4-session xfwm4 xfce4-panel xfce4-settings) ;;
      mate) packages+=(mate-session-manager marco mate-settings-daemon mate-panel) ;;
      kde) packages+=(plasma-workspace plasma-desktop kwin-x11 kwin-style-breeze qdbus-qt5) ;;
      gnome) packages+=(gnome-session gnome-shell) ;;
      lxqt) packages+=(lxqt-session lxqt-panel openbox) ;;
      *) echo "test-desktops: no desktop called $d (xfce mate kde gnome lxqt)" >&2; exit 2 ;;
    esac
  done
  bash scripts/setup.sh "${packages[@]}"
  [ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target vantoril >/dev/null

  # The log-off under the desktops' own session managers: each session on an
  # Xvfb of its own, with its own HOME and XDG_RUNTIME_DIR (and an empty system
  # bus), the program given the session's SESSION_MANAGER and session bus as
  # a panel's launcher gives them, moved, then the session's own log-off.
  # Holds when the program ends with status 0 within 2 s of the log-off and
  # the stored frame is where the window stood.

  # session_env PID: the environment of process PID, one NAME=value a line.
  session_env() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null || true; }

  # A process of this session whose environment names its session manager.
  session_manager_process() {
    local display=$1 p wanted=SESSION_MANAGER
    [ -n "${VANTORIL_NO_XSMP:-}" ] && wanted=DBUS_SESSION_BUS_ADDRESS
    for p in $(pgrep -s "$session_sid" 2>/dev/null); do
      if session_env "$p" | grep -qx "DISPLAY=$display" && session_env "$p" | grep -q "^$wanted="; then
        echo "$p"
        return 0
      fi
    done
    return 1
  }

  # desktop_logoff NAME 'START COMMAND' 'LOG-OFF COMMAND' [extra environment...]
  desktop_logoff() {
    local name=$1 start=$2 logoff=$3
    shift 3
    local work
    work=$(mktemp -d /tmp/vantoril-session-XXXXXX)
    mkdir -p "$work/home/.config/lxqt" && mkdir -m 700 "$work/runtime"
    printf '[General]\nwindow_manager=openbox\n' >"$work/home/.config/lxqt/session.conf"
    exec {dfd}>"$work/display"
    Xvfb -displayfd "$dfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    local xvfb=$!
    exec {dfd}>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    local display=":$(cat "$work/display")"
    dbus-daemon --session --address="unix:path=$work/system_bus" --fork --print-pid >"$work/system_bus.pid"
    local base=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" LANG=C.UTF-8
      DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus" "$@")
    setsid "${base[@]}" sh -c "$start" >"$work/session.log" 2>&1 &
    session_sid=$!
    local t0 manager="" window=""
    t0=$(date +%s%N)
    for _ in $(seq 300); do manager=$(session_manager_process "$display") && break; sleep 0.1; done
    local result="no session manager"
    if [ -n "$manager" ]; then
      local sm bus
      sm=$(session_env "$manager" | sed -n 's/^SESSION_MANAGER=//p')
      bus=$(session_env "$manager" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
      for _ in $(seq 300); do
        DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
      done
      echo "  $name: session ready in $((($(date +%s%N) - t0) / 1000000)) ms"
      mkdir "$work/program" && cp build/app/vantoril "$work/program/"
      "${base[@]}" SESSION_MANAGER="$sm" DBUS_SESSION_BUS_ADDRESS="$bus" "$work/program/vantoril" 2>"$work/program.err" &
      local app=$!
      for _ in $(seq 100); do
        window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$app" --name '^Vantoril$' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        sleep 0.1
      done
      DISPLAY=$display xdotool windowmove "$window" 150 120 2>/dev/null
      # The frame as the window manager shows it, once settled.
      local frame="" last=""
      for _ in $(seq 40); do
        local x y ext
        x=$(DISPLAY=$display xwininfo -id "$window" | awk '/Absolute upper-left X/{print $4}')
        y=$(DISPLAY=$display xwininfo -id "$window" | awk '/Absolute upper-left Y/{print $4}')
        ext=$(DISPLAY=$display xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
        IFS=, read -r el _ et _ <<<"${ext:-0,0,0,0}"
        frame="$((x - el)),$((y - et))"
        [ "$frame" = "$last" ] && break
        last=$frame
        sleep 0.25
      done
      # The log-off, as the session's own menu asks for it; a session manager
      # may refuse it until its panel has registered: asked again until the
      # program ends.
      local t1 ended="" status=""
      t1=$(date +%s%N)
      for _ in $(seq 60); do
        "${base[@]}" SESSION_MANAGER="$sm" DBUS_SESSION_BUS_ADDRESS="$bus" sh -c "$logoff" >>"$work/logoff.log" 2>&1 &
        if [ -n "${VANTORIL_NO_XSMP:-}" ]; then
          # The session ends; then its X server.
          for _ in $(seq 100); do kill -0 "$session_sid" 2>/dev/null || break; sleep 0.1; done
          t1=$(date +%s%N)
          kill "$xvfb" 2>/dev/null || true
        fi
        for _ in $(seq 20); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
        kill -0 "$app" 2>/dev/null || break
        t1=$(date +%s%N)
      done
      wait "$app"
      status=$?
      ended=$((($(date +%s%N) - t1) / 1000000))
      local stored
      stored=$(sed -n 's/^NormPos=\([-0-9]*,[-0-9]*\),.*/\1/p' "$work/program/vantoril.ini" 2>/dev/null | tr -d '\r')
      result="status $status, ended $ended ms after the log-off, shown at $frame, stored ${stored:-nothing}"
      [ -s "$work/program.err" ] && result+=", said: $(head -c 300 "$work/program.err")"
      # Without a session manager the program ends with its display (status
      # 1, its line said); the stored frame is what counts.
      local expected=0
      [ -n "${VANTORIL_NO_XSMP:-}" ] && expected=1
      if [ "$status" -ne $expected ] || [ "$ended" -gt 2000 ] || [ "$stored" != "$frame" ]; then
        session_failed=1
        result+="  <- FAILED"
      fi
    fi
    echo "  $name: $result"
    kill -- -"$session_sid" 2>/dev/null || true
    kill "$(cat "$work/system_bus.pid")" "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
  }

  session_failed=0
  echo "== The log-off under the desktops' session managers"
  for d in "${desktops[@]}"; do
    case $d in
      xfce) desktop_logoff xfce "dbus-run-session -- xfce4-session" "xfce4-session-logout --logout" ;;
      # mate-session refuses the log-off until mate-panel has registered
      # (about 35 s): the log-off is asked again until it is taken.
      mate) desktop_logoff mate "dbus-run-session -- mate-session" "mate-session-save --logout" ;;
      kde)
        desktop_logoff kde "dbus-run-session -- startplasma-x11" \
          "/usr/lib/qt5/bin/qdbus org.kde.ksmserver /KSMServer logout 0 0 0" KWIN_COMPOSE=N
        ;;
      # gnome-shell ends on a systemd seats folder left without logind: it
      # runs in a mount namespace that hides the folder.
      gnome)
        desktop_logoff gnome "if [ -d /run/systemd/seats ]; then exec unshare --mount sh -c 'mount -t tmpfs none \
/run/systemd/seats && exec dbus-run-session -- gnome-session --builtin --session=gnome'; else exec dbus-run-session \
-- gnome-session --builtin --session=gnome; fi" "gnome-session-quit --logout --no-prompt"
        ;;
      # LXQt's session is not an X session manager: its log-off ends openbox
      # and then the session; the X server is ended after it, as a display
      # manager does, and the program goes with its display.
      lxqt) VANTORIL_NO_XSMP=1 desktop_logoff lxqt "dbus-run-session -- startlxqt" "lxqt-leave --logout" ;;
    esac
  done
  [ $session_failed -eq 0 ] && echo "test-desktops: all checks hold" || echo "test-desktops: FAILED"
  exit $session_failed
fi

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
