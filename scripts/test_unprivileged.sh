#!/usr/bin/env bash
# Usage: bash scripts/test_unprivileged.sh <build-folder> [ctest arguments...]
# Runs the tests of a build folder built with them (build/ after
# scripts/test.sh; one without tests is refused) with ctest as user nobody, as
# an ordinary user would meet them: a test that needs root (device nodes,
# another user, private mounts) has to skip, never fail. Run as root (CI
# does); without root the tests simply run as the user calling it.
# For the run the build folder belongs to nobody (it is given back however
# the run ends), HOME is an empty folder of its own, and where nobody cannot
# reach the checkout, the build folder, the folder the tree's programs load
# SDL3 from or the test data (a checkout or cache in root's home), they are
# shown to it at their own paths in a private mount namespace; nothing
# changes outside.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ $# -ge 1 ] || { echo "usage: $0 <build-folder> [ctest arguments...]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift

# The number of tests in the tree. Even "ctest -N" rewrites the tree's
# Testing/Temporary/LastTest.log, the log of its own last run, so that log is
# put back as it was (or removed when there was none).
count_tests() {
  local temporary="$build/Testing/Temporary" kept had_testing=0 had_temporary=0 listing
  [ -d "$build/Testing" ] && had_testing=1
  [ -d "$temporary" ] && had_temporary=1
  kept=$(mktemp -d /tmp/vendrel-lastlog-XXXXXX)
  [ -e "$temporary/LastTest.log" ] && cp -p "$temporary/LastTest.log" "$kept/"
  listing=$(cd "$build" && ctest -N 2>/dev/null) || true
  rm -f "$temporary/LastTest.log" "$temporary/LastTest.log.tmp"
  if [ -e "$kept/LastTest.log" ]; then
    cp -p "$kept/LastTest.log" "$temporary/"
  else
    [ "$had_temporary" = 1 ] || rmdir "$temporary" 2>/dev/null || true
    [ "$had_testing" = 1 ] || rmdir "$build/Testing" 2>/dev/null || true
  fi
  rm -rf "$kept"
  sed -n 's/^Total Tests: \([0-9][0-9]*\)$/\1/p' <<<"$listing"
}
# A tree configured without its tests (scripts/run.sh's build-release) would
# pass on nothing.
tests=$(count_tests)
if [ "${tests:-0}" -eq 0 ]; then
  echo "test_unprivileged: $build holds no tests; give it a tree built with them (build/ after scripts/test.sh)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  cd "$build"
  exec ctest --no-tests=error "$@"
fi

user=65534
as_user() { setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null || true; }
testdata=${VENDREL_TESTDATA:-$(cached VENDREL_TESTDATA)}
command -v readelf >/dev/null || {
  echo "test_unprivileged: readelf (Debian's binutils) is needed to see where the tree's programs load their libraries from" >&2
  exit 2
}
# The folders outside the checkout and the tree that the tree's programs
# load shared libraries from, as their RUNPATH (or RPATH) names them: the
# set-up's SDL3 where the programs were linked against it, whatever deps
# folder the tree is configured with now (ImGui is compiled in).
load_folders() {
  local file entry dir
  local -A seen=()
  while IFS= read -r -d '' file; do
    dir=$(dirname "$file")
    while IFS= read -r entry; do
      entry=${entry//'${ORIGIN}'/$dir}
      entry=${entry//'$ORIGIN'/$dir}
      case $entry in /*) ;; *) continue ;; esac
      [ -d "$entry" ] || continue
      entry=$(cd "$entry" && pwd)
      case $entry/ in "$VENDREL_ROOT"/* | "$build"/*) continue ;; esac
      [ -n "${seen[$entry]-}" ] && continue
      seen[$entry]=1
      printf '%s\n' "$entry"
    done < <(readelf -d -W "$file" 2>/dev/null |
             sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' | tr ':' '\n')
  done < <(find "$build" -type f -perm -u+x -print0)
}
# At run time the tree needs the checkout, itself, the test data and the
# folders its programs load libraries from.
needed=("$VENDREL_ROOT" "$build")
while IFS= read -r dir; do needed+=("$dir"); done < <(load_folders)
if [ -n "$testdata" ] && [ -d "$testdata" ]; then
  testdata=$(cd "$testdata" && pwd)
  needed+=("$testdata")
fi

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

# Without a private mount namespace (a chroot whose / is no mount point, a
# container without the right to mount) nothing can be shown to nobody:
# say once what the run needs, and how to give it.
if ! unshare_error=$(unshare --mount --propagation private true 2>&1); then
  hints=()
  for p in "${unreachable[@]}"; do
    case $p in
      "$VENDREL_ROOT" | "$build")
        hint="the checkout and its build folder in a folder user nobody can read (outside root's home, such as /srv)" ;;
      "$testdata")
        hint="VENDREL_TESTDATA naming test data user nobody can read" ;;
      *)
        # scripts/test.sh builds build/ alone; another tree is configured
        # again by hand.
        if [ "$build" = "$VENDREL_ROOT/build" ]; then
          hint="the set-up's cache in a folder user nobody can read (VENDREL_DEPS_DIR=/var/cache/vendrel-deps bash scripts/test.sh sets it up and builds the tree against it)"
        else
          hint="the set-up's cache in a folder user nobody can read (VENDREL_DEPS_DIR=/var/cache/vendrel-deps bash scripts/setup.sh sets it up, then cmake -B $build -DVENDREL_DEPS_DIR=/var/cache/vendrel-deps and cmake --build $build build the tree against it)"
        fi ;;
    esac
    case " ${hints[*]} " in *" $hint "*) ;; *) hints+=("$hint") ;; esac
  done
  join() { local sep=$1 out=$2; shift 2; for part in "$@"; do out+="$sep$part"; done; printf '%s' "$out"; }
  echo "test_unprivileged: user nobody cannot reach $(join ', ' "${unreachable[@]}") (it may not enter" \
       "$(join ', ' "${blocks[@]}")) and no private mount namespace can be made here to show them to it" \
       "(${unshare_error%%$'\n'*}); give it $(join '; and ' "${hints[@]}"), or run where / is a mount point" >&2
  exit 1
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
