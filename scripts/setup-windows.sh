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

# Older runs added a deb-src entry to the system's own lists. One is taken
# out only while it is exactly what those runs wrote; one changed since is
# left as it is, and said so.
retire_old_deb_src() {
  for f in /etc/apt/sources.list.d/tresoria-src.sources /etc/apt/sources.list.d/tresoria-src.list; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources) wrote=$(sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true) ;;
      *) wrote=$(sed -n 's/^deb /deb-src /p' /etc/apt/sources.list 2>/dev/null || true) ;;
    esac
    if [ "$(cat "$f")" = "$wrote" ]; then
      echo "setup-windows: removing $f, which an older run of this script added"
      $SUDO rm -f "$f"
    else
      echo "setup-windows: leaving $f: an older run of this script added it, but it has changed since"
    fi
  done
}
retire_old_deb_src

# Source entries for the system's own Debian suites (this release's codename,
# with -updates and -security), made from its binary entries, one-line or
# deb822, into a private apt folder.
write_source_lists() {
  apt=$1
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache"
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v cn="$codename" '
      $1 == "deb" || $1 == "deb-src" {
        rest = $0; sub(/^[ \t]*deb(-src)?[ \t]+/, "", rest); opts = ""
        if (rest ~ /^\[/) { opts = substr(rest, 1, index(rest, "]")) " "; rest = substr(rest, index(rest, "]") + 1) }
        split(rest, f, " ")
        if (f[2] == cn || index(f[2], cn "-") == 1) print "deb-src " opts rest
      }' | sort -u >"$apt/sources.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in */tresoria-src.sources) continue ;; esac
    # Each stanza of binary entries, enabled, for this release's suites.
    awk -v cn="$codename" '
      function flush(   i, n, w, keep) {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled !~ /no/) {
          n = split(suites, w, " "); keep = ""
          for (i = 1; i <= n; i++) if (w[i] == cn || index(w[i], cn "-") == 1) keep = keep " " w[i]
          if (keep != "") { printf "Types: deb-src\nSuites:%s\n%s\n", keep, body }
        }
        types = suites = body = enabled = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { types = substr($0, 7); next }
      /^Suites:/ { suites = substr($0, 8); next }
      /^Enabled:/ { enabled = tolower($0) }
      { body = body $0 "\n" }
      END { flush() }' "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  if ! grep -qs . "$apt/sources.list" "$apt/sources.list.d/"*.sources; then
    echo "setup-windows: no entry for Debian $codename in /etc/apt to fetch libsodium's source from" >&2
    exit 1
  fi
  # The folders, and no hook of the system's own: a look-up that leaves the
  # system's lists, caches and state as they were.
  {
    echo "Dir::Etc::SourceList \"$apt/sources.list\";"
    echo "Dir::Etc::SourceParts \"$apt/sources.list.d\";"
    echo "Dir::State::Lists \"$apt/lists\";"
    echo "Dir::Cache \"$apt/cache\";"
    echo "#clear APT::Update::Pre-Invoke;"
    echo "#clear APT::Update::Post-Invoke;"
    echo "#clear APT::Update::Post-Invoke-Success;"
    # Root's downloads would go through the _apt user, who cannot enter here.
    if [ "$(id -u)" -eq 0 ]; then echo 'APT::Sandbox::User "root";'; fi
  } >"$apt/apt.conf"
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
  echo "setup-windows: building libsodium $SODIUM_VERSION for $HOST (its Debian source fetched" \
    "through a private apt list; /etc/apt is not changed)"
  write_source_lists "$WORK/apt"
  quiet apt-get -c "$WORK/apt/apt.conf" update
  (
    cd "$WORK"
    quiet apt-get -c "$WORK/apt/apt.conf" source "libsodium=$SODIUM_VERSION"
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
