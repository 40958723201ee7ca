#!/usr/bin/env bash
# Usage: bash scripts/setup.sh [--program | --list]
# Installs what the build needs and reuses what is already there:
#  - Debian packages (installed only when missing),
#  - SDL3 and Dear ImGui from Debian's source packages (Debian 12 has no
#    SDL3, and its Dear ImGui 1.86 has no SDL3 back end), SDL3 built into a
#    prefix under VENDREL_DEPS_DIR.
# --program installs only what the program needs (scripts/run.sh); without
# it the test tools come too (scripts/test.sh). Safe to run again: every step
# checks first. Runs unattended (CI=true, no stdin). --list prints the
# Debian packages it installs, one per line, and installs nothing.
set -euo pipefail

: "${HOME:=$(getent passwd "$(id -u)" | cut -d: -f6)}"
DEPS_DIR=${VENDREL_DEPS_DIR:-$HOME/.cache/vendrel-deps}

SDL3_SRC_VERSION=3.2.10+ds-1
IMGUI_SRC_VERSION=1.92.2b+ds-1

# SHA-256 of the files the pinned source packages consist of. apt already
# checks them against the signed index; this pin also catches an archive
# that starts serving different bytes under the same version.
declare -A PINNED_SHA256=(
  [libsdl3_3.2.10+ds-1.dsc]=bba5b49a77ce119e6a5342a6fd220d5bd59b42403f3407507d5d1706e5f8416a
  [libsdl3_3.2.10+ds.orig.tar.xz]=dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335
  [libsdl3_3.2.10+ds-1.debian.tar.xz]=455d6dd4e8bfbe44edb963064534d5bfbe005f1574b260c770f3af49df31b80a
  [imgui_1.92.2b+ds-1.dsc]=0f236215e7c81c0a28122a6f8bfb534c0d9880ba59ebd89f1f096e08442de9f6
  [imgui_1.92.2b+ds.orig.tar.xz]=e7bd201d56b5ee90d24d5dac85e5c12f98bdb95410252a62d27b7f89e4566d48
  [imgui_1.92.2b+ds-1.debian.tar.xz]=ca9d561ab86e0a8ec10438ec32cdbdd6ec783550e06a63c1b8042ec50899f80d
)

# What building and running the program takes: the build tools (mold and
# ccache make builds faster), the libraries SDL3 and the program link, the
# fonts and GL drivers it draws with (the Japanese subset is cut from the
# CJK font at set-up), the crash report's symbol reader, and what it starts
# (python3 for the generator, curl for updates).
PROGRAM_PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev xz-utils mold ccache
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev
  libxfixes-dev libxkbcommon-dev libgl-dev libegl-dev libgles-dev
  libasound2-dev libpulse-dev libpipewire-0.3-dev libudev-dev libdbus-1-dev
  libwayland-dev wayland-protocols libdecor-0-dev
  libstb-dev libfreetype-dev fonts-lato fonts-noto-core
  libharfbuzz-dev libfontconfig-dev fonts-noto-color-emoji
  fonts-noto-cjk python3-fonttools
  libgl1-mesa-dri libegl-mesa0
  zlib1g-dev python3 curl
  libdw-dev
)

# What the tests, benchmarks, fuzzing and CI add: every program a test
# starts (xwd comes with x11-apps, xwininfo and xprop with x11-utils,
# setxkbmap with x11-xkb-utils, 7z with p7zip-full; openbox is the window
# manager that gives a full-screen window the screen).
PACKAGES=(
  python3-pil
  xvfb xauth x11-apps x11-utils x11-xkb-utils imagemagick xdotool p7zip-full openbox
  libgtest-dev libbenchmark-dev
  zip unzip libdeflate-tools libgme-dev openssl
  clang libclang-rt-14-dev
  cc65
  jq
)

say() { printf 'setup: %s\n' "$*"; }
warn() { printf 'setup: warning: %s\n' "$*" >&2; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "need root to run: $*"
  fi
}

install_packages() {
  local missing=() p wanted=("${PROGRAM_PACKAGES[@]}")
  [ "$PROGRAM_ONLY" = 1 ] || wanted+=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "Debian packages: all present"
    return
  fi
  say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

# The system's own archive URI and keyring, so the source indexes are
# verified against the same key the system trusts.
system_archive() {
  local codename uri="" keyring=""
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    read -r uri keyring < <(awk -v want="$codename" '
      function flush() {
        if (!done && uri != "" && (" " suites " ") ~ (" " want " ")) { print uri, key; done = 1 }
        uri = ""; key = ""; suites = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^[Uu][Rr][Ii][Ss]:/ { split($0, a, /:[ \t]*/); sub(/^[^:]*:[ \t]*/, ""); split($0, u, /[ \t]+/); uri = u[1]; next }
      /^[Ss]uites:/ { sub(/^[^:]*:[ \t]*/, ""); suites = $0; next }
      /^[Ss]igned-[Bb]y:/ { sub(/^[^:]*:[ \t]*/, ""); key = $0; next }
      END { flush() }' "$f") || true
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    read -r uri keyring < <(awk -v want="$codename" '
      $1 == "deb" {
        key = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /signed-by=/) { k = $i; sub(/.*signed-by=/, "", k); sub(/\]$/, "", k); key = k }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == want) { print $i, key; exit }
      }' /etc/apt/sources.list) || true
  fi
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  [ -n "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf '%s %s\n' "$uri" "$keyring"
}

# A private apt setup that only knows the source indexes of sid and trixie;
# the system's /etc/apt stays untouched.
APT_DIR="$DEPS_DIR/apt"
APT_CONF="$APT_DIR/apt.conf"
prepare_private_apt() {
  local uri keyring
  read -r uri keyring < <(system_archive)
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/preferences.d" "$APT_DIR/lists/partial" \
           "$APT_DIR/cache/archives/partial"
  cat > "$APT_DIR/sources.list" <<SOURCES
deb-src [signed-by=$keyring] $uri sid main
deb-src [signed-by=$keyring] $uri trixie main
SOURCES
  cat > "$APT_CONF" <<CONF
Dir::Etc::SourceList "$APT_DIR/sources.list";
Dir::Etc::SourceParts "$APT_DIR/sources.list.d";
Dir::Etc::PreferencesParts "$APT_DIR/preferences.d";
Dir::State::Lists "$APT_DIR/lists";
Dir::Cache "$APT_DIR/cache";
Acquire::Languages "none";
Acquire::Check-Valid-Until "false";
CONF
  # apt downloads as its own unprivileged user, which cannot enter these
  # folders under root's home; as root, download as root instead.
  if [ "$(id -u)" -eq 0 ]; then
    echo 'APT::Sandbox::User "root";' >> "$APT_CONF"
  fi
  say "source indexes from $uri (sid, trixie)"
  apt-get -c "$APT_CONF" update -q </dev/null
}

# Prints the version to fetch for a source package: the pinned one when the
# archive still has it, else the newest offered (with a warning).
pick_version() {
  local pkg=$1 pinned=$2 versions newest="" v
  versions=$(apt-cache -c "$APT_CONF" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }')
  [ -n "$versions" ] || die "the archive offers no source package $pkg"
  for v in $versions; do
    [ "$v" = "$pinned" ] && { echo "$v"; return; }
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done
  warn "$pkg $pinned has left the archive; using $newest instead"
  echo "$newest"
}

check_digests() {
  local dir=$1 pkg=$2 version=$3 f name want got
  for f in "$dir"/"${pkg}_"*; do
    name=$(basename "$f")
    got=$(sha256sum "$f" | awk '{ print $1 }')
    want=${PINNED_SHA256[$name]-}
    if [ -z "$want" ]; then
      warn "no pinned SHA-256 for $name ($got); not checked"
    elif [ "$want" != "$got" ]; then
      die "$name: SHA-256 $got does not match the pinned $want"
    fi
  done
}

# fetch_source <package> <pinned-version> <dest-dir>: unpacks the Debian
# source package (with its patches applied) into dest-dir.
fetch_source() {
  local pkg=$1 pinned=$2 dest=$3 version work
  version=$(pick_version "$pkg" "$pinned")
  rm -rf "$DEPS_DIR/.fetch-$pkg".*  # left by an interrupted run
  work=$(mktemp -d "$DEPS_DIR/.fetch-$pkg.XXXXXX")
  say "fetching source $pkg=$version"
  (cd "$work" && apt-get -c "$APT_CONF" source -q --download-only "$pkg=$version" </dev/null)
  check_digests "$work" "$pkg" "$version"
  # The files were verified against the signed index above; dpkg-source
  # checks them against the .dsc once more while unpacking.
  (cd "$work" && dpkg-source -x ./*.dsc src >dpkg-source.log 2>&1) \
    || { cat "$work/dpkg-source.log" >&2; die "unpacking $pkg failed"; }
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$work/src" "$dest"
  rm -rf "$work"
}

upstream_of() { local v=${1#*:}; v=${v%-*}; echo "${v%+ds*}"; }

# find_stamped <name> <stamp>: the folder $DEPS_DIR/<name>-* whose stamp
# matches, i.e. what an earlier run built for the same request (the folder
# carries the version actually obtained, which differs after a fallback).
find_stamped() {
  local d
  for d in "$DEPS_DIR/$1"-*/; do
    [ -f "$d.vendrel-stamp" ] || continue
    if [ "$(cat "$d.vendrel-stamp")" = "$2" ]; then basename "$d"; return; fi
  done
}

ensure_private_apt() {
  [ -n "${APT_READY-}" ] && return
  prepare_private_apt
  APT_READY=1
}

# Bump when the SDL3 build options change, so existing prefixes are rebuilt.
SDL3_RECIPE=2

# Every option whose default depends on what happens to be installed is
# named, so every machine builds the same library: what the program and its
# tests use is on, the rest off.
SDL3_OPTIONS=(
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF
  -DSDL_CCACHE=OFF -DSDL_INSTALL_DOCS=OFF
  # video: X11 with its extensions, Wayland with libdecor, offscreen and dummy
  -DSDL_X11=ON -DSDL_X11_XCURSOR=ON -DSDL_X11_XDBE=ON -DSDL_X11_XFIXES=ON -DSDL_X11_XINPUT=ON
  -DSDL_X11_XRANDR=ON -DSDL_X11_XSCRNSAVER=ON -DSDL_X11_XSHAPE=ON -DSDL_X11_XSYNC=ON
  -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON
  -DSDL_OPENGL=ON -DSDL_OPENGLES=ON -DSDL_KMSDRM=OFF -DSDL_RPI=OFF -DSDL_ROCKCHIP=OFF -DSDL_VIVANTE=OFF
  -DSDL_OPENVR=OFF
  # audio: ALSA, PulseAudio, PipeWire, and the dummy and disk drivers the tests use
  -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=ON -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON
  -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF
  # input and desktop: udev hot-plug, HID devices without libusb, virtual
  # joysticks (tests), D-Bus (file-dialog portal); no input methods
  -DSDL_LIBUDEV=ON -DSDL_HIDAPI=ON -DSDL_HIDAPI_JOYSTICK=ON -DSDL_HIDAPI_LIBUSB=OFF
  -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_DBUS=ON -DSDL_IBUS=OFF
  -DSDL_LIBURING=OFF -DSDL_LIBICONV=OFF -DSDL_SYSTEM_ICONV=ON
)

build_sdl3() {
  local stamp="$SDL3_SRC_VERSION recipe $SDL3_RECIPE" found version prefix src
  found=$(find_stamped sdl3 "$stamp")
  if [ -n "$found" ]; then
    say "SDL3: reusing $DEPS_DIR/$found"
    ln -sfn "$found" "$DEPS_DIR/sdl3"
    return
  fi
  ensure_private_apt
  src="$DEPS_DIR/src/libsdl3"
  fetch_source libsdl3 "$SDL3_SRC_VERSION" "$src"
  version=$(sed -n 's/^project(SDL3 LANGUAGES C VERSION "\{0,1\}\([0-9.]*\).*/\1/p' "$src/CMakeLists.txt" | head -n1)
  [ -n "$version" ] || version=$(upstream_of "$SDL3_SRC_VERSION")
  prefix="$DEPS_DIR/sdl3-$version"
  say "building SDL3 $version into $prefix (once; README.md gives the times measured)"
  rm -rf "$DEPS_DIR/build/sdl3" "$prefix.tmp"
  cmake -S "$src" -B "$DEPS_DIR/build/sdl3" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    "${SDL3_OPTIONS[@]}" \
    >"$DEPS_DIR/sdl3-configure.log" 2>&1 || { tail -n 40 "$DEPS_DIR/sdl3-configure.log"; die "SDL3 configure failed"; }
  cmake --build "$DEPS_DIR/build/sdl3" -j"$(nproc)" >"$DEPS_DIR/sdl3-build.log" 2>&1 \
    || { tail -n 40 "$DEPS_DIR/sdl3-build.log"; die "SDL3 build failed"; }
  cmake --install "$DEPS_DIR/build/sdl3" --prefix "$prefix.tmp" >/dev/null
  rm -rf "$prefix"
  mv "$prefix.tmp" "$prefix"
  echo "$stamp" > "$prefix/.vendrel-stamp"
  rm -rf "$DEPS_DIR/build/sdl3" "$src"
  ln -sfn "sdl3-$version" "$DEPS_DIR/sdl3"
  say "SDL3 $version ready"
}

unpack_imgui() {
  local stamp="$IMGUI_SRC_VERSION" found version tmp
  found=$(find_stamped imgui "$stamp")
  if [ -n "$found" ]; then
    say "Dear ImGui: reusing $DEPS_DIR/$found"
    ln -sfn "$found" "$DEPS_DIR/imgui"
    return
  fi
  ensure_private_apt
  tmp="$DEPS_DIR/src/imgui"
  fetch_source imgui "$IMGUI_SRC_VERSION" "$tmp"
  version=$(sed -n 's/^#define IMGUI_VERSION[ \t]*"\([^"]*\)".*/\1/p' "$tmp/imgui.h")
  [ -n "$version" ] || die "the unpacked ImGui source has no version in imgui.h"
  rm -rf "$DEPS_DIR/imgui-$version"
  mv "$tmp" "$DEPS_DIR/imgui-$version"
  echo "$stamp" > "$DEPS_DIR/imgui-$version/.vendrel-stamp"
  ln -sfn "imgui-$version" "$DEPS_DIR/imgui"
  say "Dear ImGui $version ready"
}

# The launcher's Japanese font: Noto Sans CJK JP cut down to the glyphs the
# launcher asks ImGui for (tools/assets/jp_font_subset.py). Redone when the
# script, the ImGui source or the CJK font package changes.
JP_FONT_SOURCE=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
make_jp_font() {
  local out="$DEPS_DIR/fonts/NotoSansJP-Subset.ttf" script stamp
  script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/assets/jp_font_subset.py"
  [ -f "$JP_FONT_SOURCE" ] || die "$JP_FONT_SOURCE missing (package fonts-noto-cjk)"
  stamp="$(sha256sum "$script" | awk '{ print $1 }') $(cat "$DEPS_DIR/imgui/.vendrel-stamp")"
  stamp="$stamp $(dpkg-query -W -f='${Version}' fonts-noto-cjk python3-fonttools)"
  if [ -f "$out" ] && [ "$(cat "$out.vendrel-stamp" 2>/dev/null)" = "$stamp" ]; then
    say "Japanese font: reusing $out"
    return
  fi
  /usr/bin/python3 "$script" "$DEPS_DIR/imgui/imgui_draw.cpp" "$JP_FONT_SOURCE" "$out" \
    || die "making the Japanese font subset failed"
  echo "$stamp" > "$out.vendrel-stamp"
}

main() {
  PROGRAM_ONLY=0
  case "${1:-}" in
    --program) PROGRAM_ONLY=1 ;;
    --list) printf '%s\n' "${PROGRAM_PACKAGES[@]}" "${PACKAGES[@]}"; exit 0 ;;
    "") ;;
    -h|--help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option: $1 (see --help)" ;;
  esac
  install_packages
  mkdir -p "$DEPS_DIR"
  # One set-up at a time per deps folder (a developer and CI may overlap).
  exec 8>"$DEPS_DIR/.lock"
  flock 8
  build_sdl3
  unpack_imgui
  make_jp_font
  say "dependencies ready in $DEPS_DIR"
}

main "$@"
