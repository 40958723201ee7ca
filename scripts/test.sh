#!/usr/bin/env bash
# Usage: bash scripts/test.sh [ctest arguments...]
# Installs what is missing (what the program needs and the test tools),
# builds everything in build/ (optimised, with
# debug information and assertions) and runs the test suite. Test data comes from VENDREL_TESTDATA when set.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$VENDREL_ROOT/scripts/setup.sh"
build="$VENDREL_ROOT/build"
vendrel_configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(vendrel_jobs)"
cd "$build"
ctest -j"$(vendrel_jobs)" --output-on-failure --timeout 300 "$@"
