#!/usr/bin/env bash
# Usage: bash scripts/run.sh [QuarnelInSkarrowVendrel arguments...]
# Installs what is missing, builds the Release program in build-release/ and runs it.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

program=QuarnelInSkarrowVendrel
bash "$VENDREL_ROOT/scripts/setup.sh"
build="$VENDREL_ROOT/build-release"
vendrel_configure "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! ninja -C "$build" -t query "$program" >/dev/null 2>&1; then
  echo "run: the program '$program' is not built yet (no such target in this checkout)" >&2
  exit 1
fi
cmake --build "$build" --target "$program" -j"$(vendrel_jobs)"
exe=$(find "$build" -path "$build/CMakeFiles" -prune -o -type f -name "$program" -perm -u+x -print | head -n1)
[ -n "$exe" ] || { echo "run: built, but $build holds no $program executable" >&2; exit 1; }
exec "$exe" "$@"
