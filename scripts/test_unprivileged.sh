#!/usr/bin/env bash
# Usage: bash scripts/test_unprivileged.sh <build-folder> [ctest arguments...]
# Runs the tests of an existing build folder with ctest as user nobody, as
# an ordinary user would meet them: a test that needs root (device nodes,
# another user, private mounts) has to skip, never fail. Run as root (CI
# does); without root the tests simply run as the user calling it.
# For the run the build folder belongs to nobody (it is given back after),
# HOME is an empty folder of its own, and where nobody cannot reach the
# checkout, the build folder, the SDL3/ImGui cache or the test data (a
# checkout in root's home), they are shown to it at their own paths in a
# private mount namespace; nothing changes outside.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 1 ] || { echo "usage: $0 <build-folder> [ctest arguments...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift
if [ "$(id -u)" -ne 0 ]; then
  cd "$build"
  exec ctest "$@"
fi

user=65534
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
testdata=${VENDREL_TESTDATA:-$(sed -n 's/^VENDREL_TESTDATA:PATH=//p' "$build/CMakeCache.txt")}
needed=("$VENDREL_ROOT" "$build" "$VENDREL_DEPS_DIR")
[ -n "$testdata" ] && [ -d "$testdata" ] && needed+=("$(cd "$testdata" && pwd)")

owner=$(stat -c %u:%g "$build")
home=$(mktemp -d /tmp/vendrel-home-XXXXXX)
chown "$user:$user" "$home"
chown -R "$user:$user" "$build"
cleanup() {
  chown -R "$owner" "$build"
  rm -rf "$home"
}
trap cleanup EXIT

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
     sh -c 'cd "$0" && exec ctest "$@"' "$build" "$@")
if [ ${#unreachable[@]} -eq 0 ]; then
  "${run[@]}"
  exit
fi

# In a mount namespace of its own: each needed folder is bound aside, an
# empty tmpfs covers each folder nobody cannot enter, and the needed
# folders are moved back in at their own paths.
stage=$(mktemp -d /tmp/vendrel-stage-XXXXXX)
trap 'rmdir "$stage"/* "$stage" 2>/dev/null; cleanup' EXIT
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
