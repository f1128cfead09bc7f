#!/usr/bin/env bash
# Installs what is missing, builds Vantoril and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Quiet while the build goes well; when it fails, what it said is shown.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build -G Ninja && cmake --build build --target vantoril -j "$(nproc 2>/dev/null || echo 2)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run: the build failed; what it said is above" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec ./build/app/vantoril
