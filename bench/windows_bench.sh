#!/bin/bash
# The Windows build's figures under Wine: a vault of 100,000 files in 100
# folders, made here on the Linux side and named through Wine's Z: drive, and
# an empty one; bench/win32_bench.cc times them. Prints, asserts nothing.
# Usage: bench/windows_bench.sh WIN_BUILD_DIR RUNS
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
RUNS=$2
WORK=${BENCH_DIR:-/var/tmp}/tresoria-bench-windows
FILES=${STARTUP_FILES:-100000}

rm -rf "$WORK"
mkdir -p "$WORK/full" "$WORK/empty" "$WORK/files"
trap 'rm -rf "$WORK"' EXIT
python3 - "$WORK" "$FILES" <<'PY' > "$WORK/folders"
import os, sys
work, count = sys.argv[1], int(sys.argv[2])
win = lambda p: "Z:" + p.replace("/", "\\")
with open(f"{work}/full/vault.dat", "wb") as index:
    for i in range(count):
        folder = f"{work}/files/folder-{i // 1000:03d}"
        if i % 1000 == 0:
            os.mkdir(folder)
            print(win(folder))
        name = f"{folder}/file-number-{i:06d}.txt"
        open(name, "wb").close()
        index.write(f"{win(name)}\r\n".encode())
PY
# A vault at rest: the start-up check trusts no folder changed in its last
# few seconds (src/store/index/checked_folders.h).
sleep 4

win() { echo "Z:${1//\//\\}"; }
mapfile -t folders < "$WORK/folders"
echo "bench-windows: start-up and the vault check under Wine, $RUNS runs each"
sh "$ROOT/scripts/wine-session.sh" "$BUILD" wine "$BUILD/win32_bench.exe" \
  "$(win "$WORK/full")" "$(win "$WORK/empty")" "$RUNS" "${folders[@]}"
