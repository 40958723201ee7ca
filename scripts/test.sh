#!/usr/bin/env bash
# Usage: bash scripts/test.sh [--sanitize] [ctest arguments...]
# Installs what is missing (what the program needs and the test tools),
# builds everything in build/ (optimised, with debug information) and runs
# the test suite. Test data comes from VENDREL_TESTDATA when set.
# --sanitize builds and tests in build-asan/ instead, under AddressSanitizer
# and UndefinedBehaviorSanitizer (CI's way of running the suite), with clang,
# which compiles the test programs in half the time g++ takes: line tables
# only, so reports keep file and line and the tree stays small; no
# benchmarks.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build="$VENDREL_ROOT/build"
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
timeout=300
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="$VENDREL_ROOT/build-asan"
  config+=(-DVENDREL_SANITIZE=ON -DVENDREL_BUILD_BENCH=OFF
           -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
  # The sanitizers make the longest tests two to three times slower.
  timeout=600
fi

bash "$VENDREL_ROOT/scripts/setup.sh"
vendrel_configure "$build" "${config[@]}"
cmake --build "$build" -j"$(vendrel_jobs)"
cd "$build"
ctest -j"$(vendrel_jobs)" --output-on-failure --timeout "$timeout" "$@"
