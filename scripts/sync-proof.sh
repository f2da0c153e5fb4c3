#!/bin/sh
# Shows that every sync the store makes is needed: for each Sync, SyncDir and
# SyncFolder call in src/store (the platform layer aside), builds the store
# tests with that one call taken out and runs the power-cut sweeps, which
# must then fail. Prints one line per call and exits non-zero if a call could
# be taken out with every sweep still passing.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
work=${SYNC_PROOF_DIR:-${TMPDIR:-/tmp}/tresoria-sync-proof}
filter='*PowerCut*'
jobs=${JOBS:-$(nproc)}

rm -rf "$work"
mkdir -p "$work/tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/tree")
cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
tests="$work/build/tests/store/store_tests"

run_sweeps() {
  cmake --build "$work/build" -j "$jobs" --target store_tests >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 2; }
  "$tests" --gtest_filter="$filter" --gtest_brief=1 >"$work/run.log" 2>&1
}

if ! run_sweeps; then
  echo "the power-cut sweeps fail with every sync in place:"
  tail -40 "$work/run.log"
  exit 2
fi

missed=0
sites=$(cd "$work/tree" &&
  grep -rnE --include='*.cc' '(->|\.)(Sync|SyncDir|SyncFolder)\(' src/store | grep -v '^src/store/platform/' |
  cut -d: -f1,2)
for site in $sites; do
  file=${site%%:*}
  line=${site#*:}
  cp "$work/tree/$file" "$work/original"
  # The call becomes (void)0, the rest of the line stays.
  python3 - "$work/tree/$file" "$line" <<'EOF'
import re, sys
path, line = sys.argv[1], int(sys.argv[2])
lines = open(path).read().split("\n")
new = re.sub(r"[A-Za-z_][\w.>-]*(->|\.)(Sync|SyncDir|SyncFolder)\([^;]*\)", "(void)0", lines[line - 1], count=1)
assert new != lines[line - 1], lines[line - 1]
lines[line - 1] = new
open(path, "w").write("\n".join(lines))
EOF
  code=$(sed -n "${line}p" "$work/original" | sed 's/^ *//')
  if run_sweeps; then
    echo "MISSED  $file:$line  $code"
    missed=$((missed + 1))
  else
    failed=$(grep -oE '^\[  FAILED  \] [^ ,]+' "$work/run.log" | sed 's/^\[  FAILED  \] //' |
      sort -u | tr '\n' ' ')
    echo "caught  $file:$line  $code"
    echo "        by $failed"
  fi
  cp "$work/original" "$work/tree/$file"
done
[ "$missed" -eq 0 ] && echo "every sync is needed: taking any one out fails a power-cut sweep"
exit "$missed"
