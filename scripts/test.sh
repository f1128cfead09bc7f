#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ sources, builds
# Vantoril and runs every test: first the headless code under
# AddressSanitizer and UndefinedBehaviorSanitizer (with short fuzz runs), then
# the whole program with its window tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# One style: every C++ source as .clang-format has it, in clang-format 14's
# reading (another version formats some lines differently).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list_sources() { git ls-files -z '*.cpp' '*.h'; }
else
  list_sources() { find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0; }
fi
if ! list_sources | xargs -0 clang-format-14 --dry-run --Werror; then
  echo "test: the C++ sources above differ from .clang-format's style;" \
    "format them with: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i" >&2
  exit 1
fi
echo "test: the C++ sources keep .clang-format's style"

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVANTORIL_SANITIZE=ON -DVANTORIL_BUILD_APP=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
