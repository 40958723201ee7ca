# Sourced by run.sh and test.sh: the checkout, the deps folder and the
# configure step they share.
VENDREL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
VENDREL_DEPS_DIR=${VENDREL_DEPS_DIR:-$HOME/.cache/vendrel-deps}
export VENDREL_DEPS_DIR

# vendrel_configure <build-dir> [cmake args...]; VENDREL_CMAKE_ARGS adds more
# (space separated), e.g. VENDREL_CMAKE_ARGS=-DVENDREL_WERROR=ON.
vendrel_configure() {
  local dir=$1
  shift
  local extra=()
  read -r -a extra <<<"${VENDREL_CMAKE_ARGS:-}"
  cmake -S "$VENDREL_ROOT" -B "$dir" -G Ninja -DVENDREL_DEPS_DIR="$VENDREL_DEPS_DIR" \
    "${extra[@]}" "$@"
}

vendrel_jobs() { nproc 2>/dev/null || echo 2; }
