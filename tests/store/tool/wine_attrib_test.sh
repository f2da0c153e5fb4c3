#!/bin/sh
# A file locked by the Windows build shows hidden and read-only to Wine's own
# `attrib`, holds its bytes shifted while locked, and comes back whole.
# Usage: wine_attrib_test.sh WINE_RUN STORE_TOOL.exe
set -eu
run=$1 tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'abc\r\n' >"$work/f.txt"
win() { winepath -w "$1" 2>/dev/null; }

out=$("$run" "$tool" lock-show-unlock "$(win "$work/store")" "$(win "$work/f.txt")" \
  "$(win "$work/copy")" | tr -d '\r')
printf "%s\n" "$out"
# attrib writes the letters, then the name: "A    HR      Z:\...\f.txt".
flags=$(printf "%s\n" "$out" | grep 'f\.txt' | sed 's/[A-Za-z]:\\.*//')
case "$flags" in *H*R* | *R*H*) ;; *) echo "locked file lacks H or R: '$flags'"; exit 1 ;; esac

# Every byte up by 0x5A while locked; exactly the plain bytes afterwards.
locked=$(od -An -tx1 "$work/copy" | tr -d ' \n')
[ "$locked" = "bbbcbd6764" ] || { echo "locked bytes: $locked"; exit 1; }
printf 'abc\r\n' | cmp - "$work/f.txt" || { echo "unlocked bytes differ"; exit 1; }

after=$("$run" cmd /c attrib "$(win "$work/f.txt")" | tr -d '\r' | sed 's/[A-Za-z]:\\.*//')
case "$after" in *H* | *R*) echo "unlocked file still shows '$after'"; exit 1 ;; esac
echo "locked: $flags; unlocked: $after"
