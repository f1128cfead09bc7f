#!/usr/bin/env bash
# Runs Vantoril in headless Wayland sessions of GNOME's and KDE's compositors
# (mutter --wayland --headless, kwin_wayland --virtual), each with XWayland,
# and reports for each session setup where the window opened and what a store
# left in the settings file:
#   XWayland           the stored place is honoured (frame within 2 px) and
#                      the place stored at close is where the frame was;
#   Wayland only       the window shows natively; the position entries stay
#                      byte for byte;
#   stale DISPLAY      as Wayland only, with DISPLAY naming no X server, and
#                      nothing said;
#   nothing            exit status 1 and one line naming both displays.
#
#   scripts/test-wayland.sh [path/to/vantoril]     (default build/app/vantoril)
#
# Heavy and manual: it installs mutter and kwin-wayland when missing. Each
# program is ended by SIGTERM, which stores as a log-off does. Exit status 0
# when every check holds.
set -uo pipefail

exe=$(realpath "${1:-build/app/vantoril}")
[ -x "$exe" ] || { echo "test-wayland: no program at $exe (build it first)" >&2; exit 2; }

bash "$(dirname "$0")/setup.sh" mutter kwin-wayland || exit 2

work=$(mktemp -d /tmp/vantoril-wayland-XXXXXX)
chmod 700 "$work"
compositor_pid=""
stop_compositor() {
  if [ -n "$compositor_pid" ]; then
    kill -TERM -- "-$compositor_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$compositor_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$compositor_pid" 2>/dev/null
    wait "$compositor_pid" 2>/dev/null
    compositor_pid=""
  fi
}
trap 'stop_compositor; rm -rf "$work"' EXIT

failures=0
report() {  # compositor, setup, verdict, details
  printf '%-8s %-15s %-4s %s\n' "$1" "$2" "$3" "$4"
  [ "$3" = ok ] || failures=$((failures + 1))
}

# Polls a condition (a command) every 0.1 s for at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

stored_file() {  # left top: a file as an X11 session stored it
  local l=$1 t=$2
  local rect="$l,$t,$((l + 334)),$((t + 288))"
  printf '[TForm1]\r\nFormVersion=0\r\nFlags=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\n'
  printf 'MinMaxPos(1024x768)=-1,-1, -3,-3\r\nMinMaxPos=-1,-1, -3,-3\r\n'
  printf 'NormPos(1024x768)=%s\r\nNormPos=%s\r\n' "$rect" "$rect"
  printf 'Visible=1\r\nComboBox1_Text=12\r\nRadioGroup1_ItemIndex=1\r\n'
}

position_lines() { grep -aE '^(PixelsPerInch=|MinMaxPos|NormPos)' "$1"; }

# A copy of the program in a folder of its own with a stored file.
prepare() {  # name
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$exe" "$dir/vantoril"
  stored_file 200 150 > "$dir/vantoril.ini"
  echo "$dir"
}

end_program() {  # pid: SIGTERM, and the exit status
  kill -TERM "$1" 2>/dev/null
  wait "$1"
}

xwayland_case() {  # compositor runtime-dir wayland-display x-display xauthority
  local name=$1 rt=$2 wl=$3 xd=$4 xa=$5
  local dir
  dir=$(prepare "$name-x")
  (cd "$dir" && exec env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY="$wl" DISPLAY="$xd" \
    XAUTHORITY="$xa" ./vantoril 2> err.txt) &
  local app=$! window=""
  find_window() {
    window=$(DISPLAY="$xd" XAUTHORITY="$xa" xdotool search --onlyvisible --pid "$app" --name '^Vantoril$' \
      2>/dev/null | head -1)
    [ -n "$window" ]
  }
  if ! wait_for 20 find_window; then
    end_program "$app"
    report "$name" XWayland fail "no X window; $(head -c 300 "$dir/err.txt")"
    return
  fi
  # The frame: the client's place less the frame the window manager reports.
  local info extents x y fl ft
  framed() { DISPLAY="$xd" XAUTHORITY="$xa" xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='; }
  wait_for 5 framed
  info=$(DISPLAY="$xd" XAUTHORITY="$xa" xwininfo -id "$window")
  extents=$(DISPLAY="$xd" XAUTHORITY="$xa" xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
  fl=$(cut -d, -f1 <<< "${extents:-0,0,0,0}" | tr -d ' ')
  ft=$(cut -d, -f3 <<< "${extents:-0,0,0,0}" | tr -d ' ')
  local frame_x=$((x - fl)) frame_y=$((y - ft))
  end_program "$app"
  local status=$?
  local stored
  stored=$(grep -a '^NormPos(1024x768)=' "$dir/vantoril.ini" | cut -d= -f2 | tr -d '\r')
  local sx sy
  sx=$(cut -d, -f1 <<< "$stored")
  sy=$(cut -d, -f2 <<< "$stored")
  local verdict=ok
  near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }
  near "$frame_x" 200 && near "$frame_y" 150 && near "$sx" "$frame_x" && near "$sy" "$frame_y" || verdict=fail
  [ "$status" -eq 0 ] && [ ! -s "$dir/err.txt" ] || verdict=fail
  report "$name" XWayland "$verdict" "stored 200,150; frame at $frame_x,$frame_y (client $x,$y, frame extents ${extents:-none}); stored at close $stored; status $status"
}

wayland_case() {  # compositor runtime-dir wayland-display setup display
  local name=$1 rt=$2 wl=$3 setup=$4 display=$5
  local dir
  dir=$(prepare "$name-$setup")
  cp "$dir/vantoril.ini" "$dir/before.ini"
  # The client's own protocol trace tells when its surface is on an output.
  (cd "$dir" && exec env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY="$wl" DISPLAY="$display" \
    WAYLAND_DEBUG=client ./vantoril 2> err.txt) &
  local app=$!
  shown() { grep -qE 'wl_surface@[0-9]+\.enter\(' "$dir/err.txt"; }
  local opened=yes
  wait_for 20 shown || opened=no
  local decoration=client
  grep -q 'get_toplevel_decoration' "$dir/err.txt" && decoration=compositor
  end_program "$app"
  local status=$?
  local said
  said=$(grep -v '^\[' "$dir/err.txt" | grep -v '^ *$' || true)
  local verdict=ok
  [ "$opened" = yes ] && [ "$status" -eq 0 ] && [ -z "$said" ] || verdict=fail
  [ "$(position_lines "$dir/before.ini")" = "$(position_lines "$dir/vantoril.ini")" ] || verdict=fail
  grep -aq '^Visible=0' "$dir/vantoril.ini" || verdict=fail
  report "$name" "$setup" "$verdict" "window shown: $opened (title bar asked of the $decoration); position entries $(
    [ "$(position_lines "$dir/before.ini")" = "$(position_lines "$dir/vantoril.ini")" ] && echo kept || echo changed
  ); status $status${said:+; said: $said}"
}

nothing_case() {  # compositor runtime-dir
  local name=$1 rt=$2
  local dir
  dir=$(prepare "$name-nothing")
  cp "$dir/vantoril.ini" "$dir/before.ini"
  (cd "$dir" && env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY=wayland-gone DISPLAY=:4099 \
    ./vantoril 2> err.txt)
  local status=$?
  local verdict=ok
  [ "$status" -eq 1 ] && [ "$(wc -l < "$dir/err.txt")" -eq 1 ] && cmp -s "$dir/before.ini" "$dir/vantoril.ini" ||
    verdict=fail
  grep -q '« »' "$dir/err.txt" && verdict=fail
  report "$name" nothing "$verdict" "status $status; said: $(cat "$dir/err.txt")"
}

run_session() {  # name runtime-dir wayland-display x-display xauthority
  xwayland_case "$1" "$2" "$3" "$4" "$5"
  wayland_case "$1" "$2" "$3" "Wayland-only" ""
  wayland_case "$1" "$2" "$3" "stale-DISPLAY" ":4099"
  nothing_case "$1" "$2"
}

printf '%-8s %-15s %-4s %s\n' compositor setup "" "what was seen"

# GNOME's compositor.
rt="$work/mutter-runtime"
mkdir -m 700 "$rt"
setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$rt" dbus-run-session -- \
  mutter --wayland --headless --virtual-monitor 1024x768 --wayland-display=wayland-test --sm-disable \
  > "$work/mutter.log" 2>&1 &
compositor_pid=$!
mutter_ready() { grep -q 'Using public X11 display' "$work/mutter.log" && [ -S "$rt/wayland-test" ]; }
if wait_for 30 mutter_ready; then
  xd=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/mutter.log" | head -1)
  xa=$(ls "$rt"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
  run_session mutter "$rt" wayland-test "$xd" "$xa"
else
  report mutter start fail "mutter did not start headless: $(tail -5 "$work/mutter.log")"
fi
stop_compositor

# KDE's compositor. A copy of the program, without the file capabilities
# the installed one carries, which a container may refuse to execute.
rt="$work/kwin-runtime"
mkdir -m 700 "$rt"
cp /usr/bin/kwin_wayland "$work/kwin_wayland"
cat > "$work/kwin-session.sh" << EOF
#!/bin/sh
env | grep -E '^(DISPLAY|XAUTHORITY)=' > "$work/kwin-session.env.part" && mv "$work/kwin-session.env.part" "$work/kwin-session.env"
exec sleep 3600
EOF
chmod +x "$work/kwin-session.sh"
setsid env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$rt" dbus-run-session -- \
  "$work/kwin_wayland" --virtual --xwayland --socket wayland-test --width 1024 --height 768 --no-lockscreen \
  --no-global-shortcuts --no-kactivities "$work/kwin-session.sh" > "$work/kwin.log" 2>&1 &
compositor_pid=$!
kwin_ready() { [ -f "$work/kwin-session.env" ] && [ -S "$rt/wayland-test" ]; }
if wait_for 30 kwin_ready; then
  xd=$(sed -n 's/^DISPLAY=//p' "$work/kwin-session.env")
  xa=$(sed -n 's/^XAUTHORITY=//p' "$work/kwin-session.env")
  run_session kwin "$rt" wayland-test "$xd" "$xa"
else
  report kwin start fail "kwin_wayland did not start headless: $(tail -5 "$work/kwin.log")"
fi
stop_compositor

[ "$failures" -eq 0 ]
