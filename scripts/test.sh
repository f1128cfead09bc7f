#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ sources, builds
# Vantoril, runs every test and clang-tidy: first the headless code under
# AddressSanitizer and UndefinedBehaviorSanitizer (with short fuzz runs), then
# the whole program with its window tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# One style: every C++ source as .clang-format has it.
bash scripts/check-format.sh

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVANTORIL_SANITIZE=ON -DVANTORIL_BUILD_APP=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
# clang-tidy with .clang-tidy's checks, no warning allowed.
bash scripts/lint.sh build
# Last, so that the run ends with CTest's summary line.
ctest --test-dir build --output-on-failure -j "$jobs"
