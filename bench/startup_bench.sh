#!/bin/bash
# Start-up to the first shown screen with a vault of 100,000 existing files
# in 100 folders against an empty vault, each under a HOME of its own below
# WORK: at rest (every start but the first) and at the first start. Prints
# two figure lines in the form of bench/run.sh.
# Usage: bench/startup_bench.sh BIN WORK RUNS
set -euo pipefail
BIN=$1
WORK=$2/startup
RUNS=$3
FILES=${STARTUP_FILES:-100000}

rm -rf "$WORK"
mkdir -p "$WORK/empty" "$WORK/full/.local/share/tresoria" "$WORK/files"
python3 - "$WORK" "$FILES" <<'PY'
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
with open(f"{work}/full/.local/share/tresoria/vault.dat", "wb") as index:
    for i in range(count):
        folder = f"{work}/files/folder-{i // 1000:03d}"
        if i % 1000 == 0:
            os.mkdir(folder)
        name = f"{folder}/file-number-{i:06d}.txt"
        open(name, "wb").close()
        index.write(f"{name}\r\n".encode())
PY
# A vault at rest: the start-up check trusts no folder changed in its last
# few seconds (src/store/index/checked_folders.h).
sleep 4

run() { echo "env HOME=$WORK/$1 QT_QPA_PLATFORM=offscreen $BIN/startup_bench"; }
# Every start but the first finds the folders as the last one recorded them.
hyperfine -N --style none --runs "$RUNS" --warmup 1 --export-json "$WORK/startup.json" \
  "$(run full)" "$(run empty)" >/dev/null
# The first start (or one after every folder changed) reads every folder.
hyperfine -N --style none --runs "$RUNS" --warmup 1 --export-json "$WORK/first.json" \
  --prepare "rm -f $WORK/full/.local/share/tresoria/checked.dat" "$(run full)" \
  --prepare "true" "$(run empty)" >/dev/null

python3 - "$WORK/startup.json" "$WORK/first.json" "$FILES" <<'PY'
import json, sys
files = int(sys.argv[3])
for path, label in ((sys.argv[1], f"start-up, {files:,}-file vault vs empty"),
                    (sys.argv[2], "first start-up, same vault vs empty")):
    r = json.load(open(path))["results"]
    ours, ref = r[0]["median"], r[1]["median"]
    ratio = ours / ref
    verdict = "met" if ratio <= 2 else "NOT MET"
    print(f"{label:<46} {ours:>9.3f} s {ref:>9.3f} s  ratio {ratio:>5.2f}  target <= 2  {verdict}")
PY
rm -rf "$WORK"
