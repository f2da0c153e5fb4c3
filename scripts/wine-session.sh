#!/bin/sh
# Runs a command (ctest) with a Wine prefix of the build's own: creates it on
# first use, keeps one Wine server up for the run, so each test program starts
# in hundredths of a second, and shuts that server down afterwards.
# Usage: wine-session.sh BUILD_DIR COMMAND...
set -eu
build=$(cd "$1" && pwd)
shift
screens=$(cd "$(dirname "$0")/.." && pwd)/tests/screens/win32/wine_screen.py
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
cd "$build"
# One persistent server; one that an earlier run of this prefix left behind
# gives way to it.
if ! wineserver -p 2>/dev/null; then
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
fi
trap 'wineserver -k 2>/dev/null || true; python3 "$screens" down' EXIT
# The screen tests' display, private to the session and up before its first
# Wine program: that program fixes the screen size all later ones see, and
# without a display it is a small default one.
if command -v Xvfb >/dev/null 2>&1; then
  python3 "$screens" up
  DISPLAY=$(cut -d' ' -f1 screen-display)
  export DISPLAY
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-session: creating a Wine prefix in $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
fi
# Wine's own services start with the first program of a session and would
# hold on to the output pipes of whatever started them: let them start here.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
"$@"
