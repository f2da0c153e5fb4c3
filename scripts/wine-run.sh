#!/bin/sh
# Runs one Windows program under Wine for ctest and passes its exit code on.
# Without a WINEPREFIX it uses the one beside the build's CMakeCache.txt.
set -eu
export WINEDEBUG="${WINEDEBUG:--all}"
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  export WINEPREFIX="$dir/wine-prefix"
fi
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
exec wine "$@"
