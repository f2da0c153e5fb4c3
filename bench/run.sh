#!/bin/bash
# Runs every benchmark and prints, for each figure, ours, the reference
# measured in the same run, the ratio and the target. Called by `make bench`
# after a release build into build-release/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${BIN:-$ROOT/build-release/bench}
APP=${APP:-$ROOT/build-release}
WORK=${BENCH_DIR:-/var/tmp}/tresoria-bench
RUNS=${BENCH_RUNS:-5}
SIZE_MB=${BENCH_SIZE_MB:-1024}

rm -rf "$WORK"
mkdir -p "$WORK/store"
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
cd "$WORK"

TOOL="$BIN/vault_tool"
NS="$TOOL --no-sync $WORK/store"
SY="$TOOL $WORK/store"

echo "bench: making a ${SIZE_MB} MiB file of random bytes in $WORK"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > big
head -c $((1024 * 1024)) /dev/urandom > small
cat big > /dev/null  # warm the page cache

median() {  # json file, command index -> median seconds
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$1" "$2"
}

ratio_line() {  # label json target(max ratio or "min:N") [reference's index]
  local label=$1 json=$2 target=$3 refIndex=${4:-1}
  local ours ref
  ours=$(median "$json" 0)
  ref=$(median "$json" "$refIndex")
  python3 - "$label" "$ours" "$ref" "$target" <<'PY' >> "$WORK/lines"
import sys
label, ours, ref, target = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
if target.startswith("min:"):
    need = float(target[4:]); speed = ref / ours
    verdict = "met" if speed >= need else "NOT MET"
    print(f"{label:<46} {ours:>9.3f} s {ref:>9.3f} s {speed:>7.2f}x faster  target >= {need:g}x  {verdict}")
else:
    need = float(target); r = ours / ref
    verdict = "met" if r <= need else "NOT MET"
    print(f"{label:<46} {ours:>9.3f} s {ref:>9.3f} s  ratio {r:>5.2f}  target <= {need:g}  {verdict}")
PY
}
: > "$WORK/lines"

# Every prepare step ends in a sync: no timed run pays for the write-back of
# the data the run before it left dirty, whichever command that was.
HF="hyperfine --style none --runs $RUNS --warmup 1"

# Each large-file figure has a second reference that replaces the file the
# way the store must (a copy renamed over it), since freeing the replaced
# file's blocks is part of the work that a copy to a new name never does.
CPMV="cp --reflink=never $WORK/big $WORK/big.copy && mv $WORK/big.copy $WORK/big"

echo "bench: lock, no syncs, against cp"
$HF --export-json lock.json \
  --prepare "$NS ensure-plain $WORK/big && sync" "$NS add $WORK/big" \
  --prepare "rm -f $WORK/big.copy && sync" "cp --reflink=never $WORK/big $WORK/big.copy" \
  --prepare "$NS ensure-plain $WORK/big && rm -f $WORK/big.copy && sync" "$CPMV" >/dev/null
ratio_line "lock ${SIZE_MB} MiB (no syncs) vs cp" lock.json 1.10
ratio_line "lock ${SIZE_MB} MiB (no syncs) vs cp+mv" lock.json 1.10 2

echo "bench: unlock, no syncs, against cp"
$HF --export-json unlock.json \
  --prepare "$NS ensure-locked $WORK/big && sync" "$NS remove $WORK/big" \
  --prepare "rm -f $WORK/big.copy && sync" "cp --reflink=never $WORK/big $WORK/big.copy" \
  --prepare "$NS ensure-plain $WORK/big && rm -f $WORK/big.copy && sync" "$CPMV" >/dev/null
ratio_line "unlock ${SIZE_MB} MiB (no syncs) vs cp" unlock.json 1.10
ratio_line "unlock ${SIZE_MB} MiB (no syncs) vs cp+mv" unlock.json 1.10 2

echo "bench: full add with syncs, against dd conv=fsync and mv"
$HF --export-json durable.json \
  --prepare "$SY ensure-plain $WORK/big && sync" "$SY add $WORK/big" \
  --prepare "$SY ensure-plain $WORK/big && sync" \
  "dd if=$WORK/big of=$WORK/big.dd bs=1M conv=fsync status=none && mv $WORK/big.dd $WORK/big" \
  >/dev/null
ratio_line "add ${SIZE_MB} MiB with fsync vs dd+mv" durable.json 1.15

echo "bench: sealed add and take-out with syncs, against dd conv=fsync and mv"
mkdir -p "$WORK/sealed-store"
"$TOOL" "$WORK/sealed-store" seal-on 13572468 >/dev/null
SE="$TOOL --code 13572468 $WORK/sealed-store"
# On every core, then on two (the cipher's threads and the reference alike
# held to them), where taskset can do so.
CORES="all"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then CORES="all 0,1"; fi
for cores in $CORES; do
  PIN="" WHERE=""
  if [ "$cores" != all ]; then PIN="taskset -c $cores" WHERE=" (2 cores)"; fi
  # op, the state it starts from, its label
  for step in "add ensure-plain add" "remove ensure-locked take-out"; do
    set -- $step
    $PIN $HF --export-json "sealed-$1.json" \
      --prepare "$SE $2 $WORK/big && sync" "$SE $1 $WORK/big" \
      --prepare "$SE ensure-plain $WORK/big && sync" \
      "dd if=$WORK/big of=$WORK/big.dd bs=1M conv=fsync status=none && mv $WORK/big.dd $WORK/big" \
      >/dev/null
    ratio_line "sealed $3 ${SIZE_MB} MiB with fsync vs dd+mv$WHERE" "sealed-$1.json" 1.3
  done
done
$SE ensure-plain "$WORK/big"
rss_sealed_small=$(/usr/bin/time -f %M $SE add "$WORK/small" 2>&1 >/dev/null | tail -1)
rss_sealed_big=$(/usr/bin/time -f %M $SE add "$WORK/big" 2>&1 >/dev/null | tail -1)
python3 - "$rss_sealed_big" "$rss_sealed_small" <<'PY' >> "$WORK/lines"
import sys
big, small = int(sys.argv[1]), int(sys.argv[2])
d = (big - small) / 1024
print(f"{'peak RSS sealed add 1 GiB vs 1 MiB':<46} {big:>7} KiB {small:>7} KiB  +{d:.2f} MiB  target <= +2 MiB  {'met' if d <= 2 else 'NOT MET'}")
PY
$SE ensure-plain "$WORK/big"
$SE ensure-plain "$WORK/small"

echo "bench: lock against openssl aes-128-ctr"
OPENSSL="openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 -in $WORK/big -out $WORK/big.enc"
$HF --export-json openssl.json \
  --prepare "$NS ensure-plain $WORK/big && sync" "$NS add $WORK/big" \
  --prepare "$NS ensure-plain $WORK/big && rm -f $WORK/big.enc && sync" "$OPENSSL" \
  --prepare "$NS ensure-plain $WORK/big && sync" "$OPENSSL && mv $WORK/big.enc $WORK/big" \
  >/dev/null
ratio_line "lock ${SIZE_MB} MiB vs openssl aes-128-ctr" openssl.json min:5
ratio_line "lock ${SIZE_MB} MiB vs openssl aes-128-ctr+mv" openssl.json min:5 2
rm -f big.enc big.copy
$NS ensure-plain "$WORK/big"

echo "bench: peak memory"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
$NS ensure-plain "$WORK/small"
rss_small=$(rss $NS add "$WORK/small")
rss_big=$(rss $NS add "$WORK/big")
python3 - "$rss_big" "$rss_small" <<'PY' >> "$WORK/lines"
import sys
big, small = int(sys.argv[1]), int(sys.argv[2])
d = (big - small) / 1024
print(f"{'peak RSS lock 1 GiB vs 1 MiB':<46} {big:>7} KiB {small:>7} KiB  +{d:.2f} MiB  target <= +2 MiB  {'met' if d <= 2 else 'NOT MET'}")
PY
$NS remove "$WORK/big"

if [ -x "$BIN/scramble_ipb" ]; then
  echo "bench: instructions per byte under callgrind"
  "$ROOT/bench/scramble_ipb.sh" "$BIN" >> "$WORK/lines"
fi

echo "bench: index of 100,000 names, append and remove against cp"
python3 - "$WORK" <<'PY'
import sys
w = sys.argv[1]
with open(f"{w}/store/vault.dat", "wb") as f:
    for i in range(100000):
        f.write(f"{w}/files/some-folder/file-number-{i:06d}.txt\r\n".encode())
PY
cp store/vault.dat index.orig
# The second reference does what the store does, the atomic way: a copy
# beside the index renamed over it (which also frees the old index).
$HF --export-json append.json \
  --prepare "cp index.orig $WORK/store/vault.dat && sync" "$NS append $WORK/new-name" \
  --prepare "rm -f $WORK/index.copy && sync" "cp --reflink=never index.orig $WORK/index.copy" \
  --prepare "cp index.orig $WORK/store/vault.dat && sync" \
  "cp --reflink=never $WORK/store/vault.dat $WORK/store/copy && mv $WORK/store/copy $WORK/store/vault.dat" \
  >/dev/null
ratio_line "AppendToIndex on 100,000 names vs cp" append.json 2
ratio_line "AppendToIndex on 100,000 names vs cp+mv" append.json 2 2
$HF --export-json drop.json \
  --prepare "cp index.orig $WORK/store/vault.dat && sync" "$NS drop $WORK/files/some-folder/file-number-050000.txt" \
  --prepare "rm -f $WORK/index.copy && sync" "cp --reflink=never index.orig $WORK/index.copy" \
  --prepare "cp index.orig $WORK/store/vault.dat && sync" \
  "cp --reflink=never $WORK/store/vault.dat $WORK/store/copy && mv $WORK/store/copy $WORK/store/vault.dat" \
  >/dev/null
ratio_line "RemoveFromIndex on 100,000 names vs cp" drop.json 2
ratio_line "RemoveFromIndex on 100,000 names vs cp+mv" drop.json 2 2

echo "bench: tell-tale over 100,000 files in 100 folders against a bare read of them (Google Benchmark)"
BENCH_DIR="$WORK" "$BIN/store_bench" --benchmark_format=json --benchmark_repetitions=$RUNS \
  --benchmark_report_aggregates_only=true > telltale.json 2>/dev/null
python3 - telltale.json <<'PY' >> "$WORK/lines"
import json, sys
b = {x["run_name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]
     if x.get("aggregate_name") == "median"}
for ours_name, ref_name, label in (
        ("BM_RunTellTale", "BM_FolderReadReference", "RunTellTale 100,000 files vs folder reads"),
        ("BM_RunTellTaleFirstCheck", "BM_FolderReadReference", "first RunTellTale vs folder reads"),
        ("BM_RunTellTale", "BM_StatLoopReference", "RunTellTale 100,000 files vs stat loop")):
    ours, ref = b[ours_name]["real_time"], b[ref_name]["real_time"]
    r = ours / ref
    print(f"{label:<46} {ours:>8.1f} ms {ref:>8.1f} ms  ratio {r:>5.2f}  target <= 1.5  {'met' if r <= 1.5 else 'NOT MET'}")
PY
# The fixed work of a lock and an unlock (store lock, record, checks, index
# and marks) against the whole 1 GiB lock measured above.
python3 - telltale.json lock.json <<'PY' >> "$WORK/lines"
import json, sys
b = {x["run_name"].split("/")[0]: x for x in json.load(open(sys.argv[1]))["benchmarks"]
     if x.get("aggregate_name") == "median"}
fixed = b["BM_LockFixedCost"]["real_time"] / 1e6
big = json.load(open(sys.argv[2]))["results"][0]["median"]
r = fixed / big
print(f"{'fixed cost of lock+unlock (4 KiB) vs 1 GiB lock':<46} {fixed * 1e3:>8.3f} ms {big:>9.3f} s  ratio {r:>6.4f}  target <= 0.01  {'met' if r <= 0.01 else 'NOT MET'}")
PY

if [ -x "$BIN/batch_bench" ]; then
  echo "bench: many files at once against a durable replace of each"
  BENCH_DIR="$WORK" "$BIN/batch_bench" >> "$WORK/lines"
fi

if [ -x "$BIN/startup_bench" ]; then
  echo "bench: start-up with a 100,000-file vault against an empty vault"
  "$ROOT/bench/startup_bench.sh" "$BIN" "$WORK" "$RUNS" >> "$WORK/lines"
fi

echo
echo "figure                                          ours        reference   result"
cat "$WORK/lines"
