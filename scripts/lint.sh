#!/usr/bin/env bash
# Runs clang-tidy 14 with .clang-tidy's checks over the program's sources and
# their tests, from the compile commands of a configured build folder
# (default build/, after a build, so that Qt's generated headers exist);
# fails on any warning.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run-clang-tidy-14 -quiet -j "$jobs" -p "$build" \
  '^(?!.*/build).*/(app|controls|generator|numbers|platform|settings)/' >"$out" 2>&1 || true
if grep -E '(warning|error): ' "$out"; then
  echo "lint: clang-tidy reports the lines above" >&2
  exit 1
fi
echo "lint: clang-tidy reports nothing"
