#!/bin/sh
# Prepares the Windows build from Debian's packages alone: the mingw-w64
# toolchain and Wine, then libsodium (Debian's source package) and GoogleTest
# (the sources Debian ships) built for mingw-w64 into a cache outside the
# clone. Each library is rebuilt only when its Debian version changes.
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${TRESORIA_CACHE:-$HOME/.cache/tresoria}/mingw
HOST=x86_64-w64-mingw32
JOBS=${JOBS:-2}

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The packages go through setup.sh, which installs only what is missing: its
# own list (the Linux build, whose store tool checks this build's verifiers)
# and these.
sh "$ROOT/scripts/setup.sh" g++-mingw-w64-x86-64-posix wine wine64 \
  autoconf automake libtool googletest dpkg-dev python3 xvfb xdotool nsis

# `apt-get source` needs a deb-src entry; add one beside the existing list.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  echo "setup-windows: adding a deb-src entry"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/tresoria-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      $SUDO tee /etc/apt/sources.list.d/tresoria-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
}

mkdir -p "$PREFIX"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Runs a build step quietly; shows its output only when it fails.
quiet() {
  if ! "$@" >"$WORK/step.log" 2>&1; then
    cat "$WORK/step.log" >&2
    echo "setup-windows: failed: $*" >&2
    exit 1
  fi
}

# The source version is the binary package's, less any rebuild suffix.
SODIUM_VERSION=$(apt-cache policy libsodium23 | awk '/Candidate:/ { print $2 }' | sed 's/+b[0-9]*$//')
if [ "$(cat "$PREFIX/libsodium.stamp" 2>/dev/null)" != "$SODIUM_VERSION" ]; then
  echo "setup-windows: building libsodium $SODIUM_VERSION for $HOST"
  ensure_deb_src
  (
    cd "$WORK"
    quiet apt-get source "libsodium=$SODIUM_VERSION"
    cd libsodium-*/
    quiet autoreconf -fi
    quiet ./configure --host=$HOST --disable-shared --prefix="$PREFIX" CC=$HOST-gcc-posix
    quiet make -j "$JOBS"
    quiet make install
  )
  echo "$SODIUM_VERSION" >"$PREFIX/libsodium.stamp"
fi

GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$PREFIX/googletest.stamp" 2>/dev/null)" != "$GTEST_VERSION" ]; then
  echo "setup-windows: building GoogleTest $GTEST_VERSION for $HOST"
  quiet cmake -S /usr/src/googletest -B "$WORK/googletest" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$PREFIX"
  quiet cmake --build "$WORK/googletest" -j "$JOBS"
  quiet cmake --install "$WORK/googletest"
  echo "$GTEST_VERSION" >"$PREFIX/googletest.stamp"
fi
