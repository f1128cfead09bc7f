#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vantoril
# needs, and the packages named as arguments (the heavy manual scripts' own).
# Safe to run again: it installs only what is missing and says nothing when
# everything is present.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  # run: Qt's platform plugins (xcb, offscreen; wayland for a session without
  # an X server) and a font that fits the layout
  qt6-qpa-plugins qt6-wayland libqt6test6 fonts-liberation2
  # Qt's own texts in French (context menus, dialog buttons)
  qt6-translations-l10n
  # the format check of scripts/test.sh: the style is clang-format 14's
  clang-format-14
  # the lint of scripts/lint.sh: clang-tidy 14 with .clang-tidy's checks
  clang-tidy-14
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick
  # Wayland sessions: a headless compositor, with and without XWayland
  weston xwayland
  # the placement tests' other window managers
  fluxbox icewm xfwm4 metacity
  libsm-dev libice-dev
  # the screen reader's end-to-end test and memory figures: a session bus,
  # the accessibility bus (at-spi2-core) and libatspi to read it
  dbus dbus-bin at-spi2-core libatspi2.0-dev
  # the clipboard managers' end-to-end test (Klipper: scripts/test-desktops.sh)
  xfce4-clipman parcellite copyq gpaste-2
  # Orca, the screen reader its end-to-end test runs, and the speech it
  # speaks through (kept silent by the dummy output module, which needs an
  # audio plugin to start); locales builds its French
  orca speech-dispatcher speech-dispatcher-audio-plugins locales
  # checks of the desktop entry and the metainfo
  desktop-file-utils appstream
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then SUDO="sudo"; else
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
