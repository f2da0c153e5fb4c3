#!/bin/bash
# Start-up to the first shown screen with a vault of 100,000 existing files
# in 100 folders against an empty vault, each under a HOME of its own below WORK. Prints one
# figure line in the form of bench/run.sh.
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

run() { echo "env HOME=$WORK/$1 QT_QPA_PLATFORM=offscreen $BIN/startup_bench"; }
hyperfine -N --style none --runs "$RUNS" --warmup 1 --export-json "$WORK/startup.json" \
  "$(run full)" "$(run empty)" >/dev/null

python3 - "$WORK/startup.json" "$FILES" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, ref = r[0]["median"], r[1]["median"]
need = 2
ratio = ours / ref
label = f"start-up, {int(sys.argv[2]):,}-file vault vs empty"
verdict = "met" if ratio <= need else "NOT MET"
print(f"{label:<46} {ours:>9.3f} s {ref:>9.3f} s  ratio {ratio:>5.2f}  target <= {need:g}  {verdict}")
PY
rm -rf "$WORK"
