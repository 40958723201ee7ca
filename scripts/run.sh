#!/usr/bin/env bash
# Usage: bash scripts/run.sh [program arguments...] (--help: the program's usage)
# Installs what the program needs (not the test tools: scripts/test.sh adds
# those), builds the Release program in build-release/ and runs it with the
# arguments.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The program's target and file name, and the helper programs it starts.
program=QuarnelInSkarrowVendrel
helpers=(vendrel-updater)

bash "$VENDREL_ROOT/scripts/setup.sh" --program
build="$VENDREL_ROOT/build-release"
vendrel_configure "$build" -DCMAKE_BUILD_TYPE=Release -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF >/dev/null
targets=()
for t in "$program" "${helpers[@]}"; do
  if ninja -C "$build" -t query "$t" >/dev/null 2>&1; then
    targets+=("$t")
  elif [ "$t" = "$program" ]; then
    echo "run: the program '$program' is not built yet (no such target in this checkout)" >&2
    exit 1
  fi
done
cmake --build "$build" --target "${targets[@]}" -j"$(vendrel_jobs)"
exe=$(find "$build" -path "$build/CMakeFiles" -prune -o -type f -name "$program" -perm -u+x -print | head -n1)
[ -n "$exe" ] || { echo "run: built, but $build holds no $program executable" >&2; exit 1; }
exec "$exe" "$@"
