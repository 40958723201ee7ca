#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets with clang (ASan and UBSan
# on) and runs each one briefly from an empty corpus. Any crash, leak or
# sanitizer report fails the run.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-10}}
build="$src/build-fuzz"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DVENDREL_FUZZ=ON \
  -DVENDREL_BUILD_TESTS=OFF -DVENDREL_BUILD_BENCH=OFF -DVENDREL_WERROR=ON >/dev/null || exit 1
cmake --build "$build" || exit 1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  corpus=$(mktemp -d)
  echo "== $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1
  status=$?
  tail -n 4 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
  [ "$status" -eq 0 ] || { echo "$(basename "$target") failed with $status"; exit "$status"; }
done
