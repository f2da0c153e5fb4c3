#!/bin/sh
# Three windows on one store, killed at random: each locks and unlocks files
# of its own and of a shared folder, round after round, and one of the three
# is killed (SIGKILL) every few milliseconds and started again, as a user
# would start the program again. At the end one more start sweeps, and the
# figures must all be 0: working files left, plain copies left, files neither
# wholly plain nor wholly scrambled.
#   sh scripts/stress.sh BUILD_DIR [KILLS]
set -eu
BUILD=${1:-build}
KILLS=${2:-300}
TOOL=$BUILD/tests/store/store_tool
[ -x "$TOOL" ] || { echo "stress: no $TOOL (build the store_tool target)" >&2; exit 2; }

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/tresoria-stress-XXXXXX")
P1= P2= P3=
trap 'kill -9 $P1 $P2 $P3 2>/dev/null || true; rm -rf "$ROOT"' EXIT
trap 'exit 1' INT TERM
STORE=$ROOT/store
mkdir -p "$ROOT/plain" "$ROOT/shared" "$ROOT/w1" "$ROOT/w2" "$ROOT/w3"

# Sizes from a few bytes to a few MiB, so kills land mid-copy too.
n=0
for dir in shared w1 w2 w3; do
  for size in 1 700 65536 300000 2500000; do
    n=$((n + 1))
    name=f$n
    head -c "$size" /dev/urandom >"$ROOT/$dir/$name"
    cp "$ROOT/$dir/$name" "$ROOT/plain/$dir-$name"
  done
done

start() {  # window number -> pid
  # Its output goes to files: a window holding the pipe of $(...) would keep
  # the caller waiting for as long as it runs.
  "$TOOL" window "$STORE" "$ROOT"/w"$1"/* "$ROOT"/shared/* >/dev/null 2>>"$ROOT/errors" &
  echo $!
}
P1=$(start 1)
P2=$(start 2)
P3=$(start 3)

k=0
while [ "$k" -lt "$KILLS" ]; do
  # 5 to 80 ms between kills
  sleep "0.0$(( ($(od -An -N1 -tu1 /dev/urandom) % 75) + 5 ))" 2>/dev/null || sleep 0.05
  w=$(( $(od -An -N1 -tu1 /dev/urandom) % 3 + 1 ))
  eval "pid=\$P$w"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  eval "P$w=\$(start $w)"
  k=$((k + 1))
done
kill -9 $P1 $P2 $P3 2>/dev/null || true
wait 2>/dev/null || true

"$TOOL" sweep "$STORE"

work=0
copies=0
for f in $(find "$ROOT/shared" "$ROOT/w1" "$ROOT/w2" "$ROOT/w3" -name '.tresoria-*.tmp'); do
  work=$((work + 1))
  for p in "$ROOT"/plain/*; do
    if cmp -s "$f" "$p"; then copies=$((copies + 1)); fi
  done
done
neither=0
for dir in shared w1 w2 w3; do
  for f in "$ROOT/$dir"/f*; do
    state=$("$TOOL" state "$f" "$ROOT/plain/$dir-$(basename "$f")")
    [ "$state" = neither ] && neither=$((neither + 1))
  done
done
echo "kills: $KILLS"
echo "working files left: $work"
echo "plain copies left: $copies"
echo "files neither wholly plain nor wholly scrambled: $neither"
if [ -s "$ROOT/errors" ]; then
  echo "messages from the windows (first 5, of $(wc -l <"$ROOT/errors")):"
  head -5 "$ROOT/errors"
fi
[ "$work" -eq 0 ] && [ "$copies" -eq 0 ] && [ "$neither" -eq 0 ]
