#!/bin/sh
# A verifier written by the Windows build opens the store for the Linux
# build, and the other way round; a wrong code opens it for neither.
# Usage: cross_verifier_test.sh WINE_RUN WINDOWS_TOOL.exe LINUX_TOOL
# Exits 77 (skipped) where the Linux build has not been made.
set -eu
run=$1 wintool=$2 linuxtool=$3
if [ ! -x "$linuxtool" ]; then
  echo "no Linux build at $linuxtool: build it first (make build)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
win() { winepath -w "$1" 2>/dev/null; }
expect() {  # expect STATUS COMMAND...
  want=$1
  shift
  set +e
  "$@"
  got=$?
  set -e
  [ "$got" = "$want" ] || { echo "exit $got, not $want: $*"; exit 1; }
}

"$linuxtool" set-code "$work/from-linux" 13572468
head -c 10 "$work/from-linux/shell.ift" | grep -q '^\$argon2id\$' || { echo "no verifier"; exit 1; }
expect 0 "$run" "$wintool" check "$(win "$work/from-linux")" 13572468
expect 1 "$run" "$wintool" check "$(win "$work/from-linux")" 13572469

"$run" "$wintool" set-code "$(win "$work/from-windows")" 24681357
head -c 10 "$work/from-windows/shell.ift" | grep -q '^\$argon2id\$' || { echo "no verifier"; exit 1; }
expect 0 "$linuxtool" check "$work/from-windows" 24681357
expect 1 "$linuxtool" check "$work/from-windows" 24681358
echo "verifiers cross both ways"
