#!/usr/bin/env bash
# Installs what is missing, builds Vantoril and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target vantoril -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec ./build/app/vantoril
