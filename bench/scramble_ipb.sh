#!/bin/bash
# Instructions per byte of the scrambling loop, counted by callgrind (a count,
# not a time: repeatable on a busy machine).
set -euo pipefail
BIN=$1
BYTES=$((32 * 1024 * 1024))
out=$(mktemp)
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='tresoria::ShiftBytes*' \
  "$BIN/scramble_ipb" "$BYTES" >/dev/null 2>&1
ir=$(awk '/^totals:/ {print $2}' "$out")
rm -f "$out"
python3 - "$ir" "$BYTES" <<'PY'
import sys
ir, n = int(sys.argv[1]), int(sys.argv[2])
ipb = ir / n
print(f"{'scramble loop, instructions per byte':<46} {ir:>11} Ir {n:>9} B  {ipb:.3f}/byte  target <= 0.5  {'met' if ipb <= 0.5 else 'NOT MET'}")
PY
