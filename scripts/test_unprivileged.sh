#!/usr/bin/env bash
# Usage: bash scripts/test_unprivileged.sh <build-folder> [ctest arguments...]
# Runs the tests of a build folder built with them (build/ after
# scripts/test.sh; one without tests is refused) with ctest as user nobody, as
# an ordinary user would meet them: a test that needs root (device nodes,
# another user, private mounts) has to skip, never fail. Run as root (CI
# does); without root the tests simply run as the user calling it.
# For the run the build folder belongs to nobody (it is given back however
# the run ends), HOME is an empty folder of its own, and where nobody cannot
# reach the checkout, the build folder, the SDL3/ImGui cache or the test
# data (a checkout in root's home), they are shown to it at their own paths
# in a private mount namespace; nothing changes outside.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 1 ] || { echo "usage: $0 <build-folder> [ctest arguments...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
# A tree configured without its tests (scripts/run.sh's build-release) would
# pass on nothing.
if ! (cd "$build" && ctest -N 2>/dev/null) | grep -Eq '^Total Tests: [1-9]'; then
  echo "test_unprivileged: $build holds no tests; give it a tree built with them (build/ after scripts/test.sh)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  cd "$build"
  exec ctest --no-tests=error "$@"
fi

user=65534
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
testdata=${VENDREL_TESTDATA:-$(sed -n 's/^VENDREL_TESTDATA:PATH=//p' "$build/CMakeCache.txt")}
needed=("$VENDREL_ROOT" "$build" "$VENDREL_DEPS_DIR")
[ -n "$testdata" ] && [ -d "$testdata" ] && needed+=("$(cd "$testdata" && pwd)")

owner=$(stat -c %u:%g "$build")
home="" stage=""
# Runs on every way out, a failure before anything was made included: each
# step is tried whatever the one before it did. The stage holds only mount
# points, emptied when the namespace ends, so rmdir (never rm -r) suffices.
cleanup() {
  chown -R "$owner" "$build" || true
  [ -z "$home" ] || rm -rf "$home" || true
  if [ -n "$stage" ]; then
    find "$stage" -mindepth 1 -maxdepth 1 -type d -empty -delete 2>/dev/null || true
    rmdir "$stage" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
home=$(mktemp -d /tmp/vendrel-home-XXXXXX)
chown "$user:$user" "$home"
chown -R "$user:$user" "$build"

# The first folder above path (or path itself) that nobody cannot enter.
blocked_at() {
  local at="" part
  local -a parts
  IFS=/ read -r -a parts <<<"${1#/}"
  for part in "${parts[@]}"; do
    at="$at/$part"
    if ! as_user test -x "$at"; then
      printf '%s\n' "$at"
      return
    fi
  done
}
unreachable=() blocks=()
for p in "${needed[@]}"; do
  b=$(blocked_at "$p")
  [ -n "$b" ] || continue
  unreachable+=("$p")
  case " ${blocks[*]} " in *" $b "*) ;; *) blocks+=("$b") ;; esac
done

run=(env -u XDG_RUNTIME_DIR HOME="$home" USER=nobody LOGNAME=nobody
     setpriv --reuid="$user" --regid="$user" --clear-groups
     sh -c 'cd "$0" && exec ctest --no-tests=error "$@"' "$build" "$@")
if [ ${#unreachable[@]} -eq 0 ]; then
  "${run[@]}"
  exit
fi

# In a mount namespace of its own: each needed folder is bound aside, an
# empty tmpfs covers each folder nobody cannot enter, and the needed
# folders are moved back in at their own paths.
stage=$(mktemp -d /tmp/vendrel-stage-XXXXXX)
unshare --mount --propagation private bash -euo pipefail -c '
  stage=$1 count=$2
  shift 2
  paths=("${@:1:count}")
  shift "$count"
  blocks=()
  while [ "$1" != -- ]; do blocks+=("$1"); shift; done
  shift
  i=0
  for p in "${paths[@]}"; do
    mkdir "$stage/$i"; mount --bind "$p" "$stage/$i"; i=$((i + 1))
  done
  for b in "${blocks[@]}"; do mount -t tmpfs -o mode=0755 vendrel-reach "$b"; done
  i=0
  for p in "${paths[@]}"; do
    mkdir -p "$p"; mount --move "$stage/$i" "$p"; i=$((i + 1))
  done
  "$@"' unprivileged "$stage" "${#unreachable[@]}" "${unreachable[@]}" "${blocks[@]}" -- "${run[@]}"
