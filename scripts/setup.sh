#!/bin/sh
# Installs the Debian packages the build and the tests need, only those that
# are missing. Runs apt-get directly as root, else via sudo.
set -eu

# The build, then what the tests run: extended attributes (attr), time zones
# (tzdata), locales made on the fly (locales has localedef and its sources),
# the file systems the mount tests make and mount (e2fsprogs, btrfs-progs,
# dosfstools, mount: a fresh root has none of them), the format check
# (clang-format), and what the screen reader test reads the open menu with:
# a display, a session bus, the accessibility bus and its Python bindings.
PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libsodium-dev \
libgtest-dev libbenchmark-dev fonts-liberation fonts-dejavu-core \
attr tzdata locales e2fsprogs btrfs-progs dosfstools mount clang-format \
xvfb dbus at-spi2-core python3-gi gir1.2-atspi-2.0"

# `setup.sh bench` adds what the benchmarks time and count with, `fuzz` the
# compiler with libFuzzer, `screenshots` the virtual display and the tools
# that drive and grab it; any other argument is a further package to install
# (`make package` asks for its tools).
for arg in "$@"; do
  case "$arg" in
    bench) PACKAGES="$PACKAGES hyperfine time valgrind openssl python3" ;;
    fuzz) PACKAGES="$PACKAGES clang libclang-rt-14-dev" ;;
    screenshots) PACKAGES="$PACKAGES xvfb xauth xdotool imagemagick" ;;
    *) PACKAGES="$PACKAGES $arg" ;;
  esac
done

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi
# apt's own chatter goes to a log, shown only when it fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086
if ! { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: installing the packages failed" >&2
  exit 1
fi
