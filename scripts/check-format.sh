#!/usr/bin/env bash
# Fails when a C++ source differs from .clang-format's style, in
# clang-format 14's reading (another version formats some lines differently).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_sources() { git ls-files -z '*.cpp' '*.h'; }
else
  list_sources() { find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
if ! list_sources | xargs -0 clang-format-14 --dry-run --Werror; then
  echo "format: the C++ sources above differ from .clang-format's style;" \
    "format them with: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i" >&2
  exit 1
fi
echo "format: the C++ sources keep .clang-format's style"
