#!/bin/sh
# Runs ctest in the current folder (a build folder) with the given arguments
# and keeps its whole output in test.log there. Prints a line at every tenth
# of the tests (and every half minute), then each failed test with its output, every skipped test
# with its reason, the counts and ctest's own summary line, and last where
# the log is. Exits with ctest's status.
# Usage: run-tests.sh [CTEST-ARGUMENTS...]
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
log=$PWD/test.log
case "$log" in
  "$root"/*) shown=${log#"$root"/} ;;
  *) shown=$log ;;
esac
# mawk reads a pipe in blocks, which would hold the progress lines back
# until a block fills; -W interactive makes it read line by line.
awk=awk
if awk -W version 2>/dev/null | grep -q mawk; then awk="awk -W interactive"; fi
# ctest's status, which the pipe below would lose; kept beside the log, so
# that a test run with a spoilt TMPDIR still reports its own.
status=$PWD/test.status
trap 'rm -f "$status"' EXIT
rm -f "$status"
rm -f ctest.xml
echo "tests: running ctest $* (full log: $shown)"

# ctest prints a test's output right after its result line, in one piece;
# with --repeat a test may have several, and its last one counts. Only the
# tests in ctest's closing list of failures are shown.
{
  ctest --output-on-failure --output-junit ctest.xml "$@" 2>&1
  echo $? >"$status"
} | tee "$log" | $awk -v shown="$shown" '
  function now(   t) { "date +%s" | getline t; close("date +%s"); return t }
  BEGIN { started = said = now() }
  function elapsed(   s) { s = now() - started; return sprintf("%dm%02ds", s / 60, s % 60) }
  /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: / {
    line = $0
    sub(/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: /, "", line)
    split(line, f, " ")
    current = f[1]
    output[current] = $0 "\n"
    inblock = 1
    if ($0 !~ / Passed +[0-9.]+ sec$/ && $0 !~ /\*\*\*Skipped +[0-9.]+ sec$/) failures++
    if (match($0, /^ *[0-9]+\/[0-9]+ /)) {
      split(substr($0, RSTART, RLENGTH), n, "/")
      done = n[1] + 0; total = n[2] + 0
      # At every tenth, and at least every half minute: the longest tests
      # run first.
      t = now()
      if (int(10 * done / total) > tenth || t - said >= 30) {
        tenth = int(10 * done / total); said = t
        printf "tests: %d/%d done, %d failed so far, %s\n", done, total, failures, elapsed()
        fflush()
      }
    }
    next
  }
  /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ || /^Total Test time/ { inblock = 0 }
  inblock { output[current] = output[current] $0 "\n"; next }
  /^The following tests FAILED:/ { inlist = 1; next }
  inlist && /^\t *[0-9]+ - / {
    name = $0; sub(/^\t *[0-9]+ - /, "", name); sub(/ \([^)]*\)$/, "", name)
    failed[++nfailed] = name
    next
  }
  { inlist = 0 }
  END {
    for (i = 1; i <= nfailed; i++) {
      text = output[failed[i]]
      sub(/\n+$/, "\n", text)
      printf "---- failed: %s\n%s", failed[i], text
    }
  }
'
rc=$(cat "$status" 2>/dev/null || echo 1)

if [ -f ctest.xml ]; then
  sh "$root/scripts/test-report.sh" ctest.xml || true
fi
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$log")
if [ -n "$summary" ]; then
  echo "$summary"
  sed -n '/^The following tests FAILED:/,/^$/p' "$log" | sed '/^$/d'
fi
# ctest ended without its summary, or failed with no test failed: its own
# last words say why.
if [ -z "$summary" ] || { [ "$rc" -ne 0 ] && ! grep -q '^The following tests FAILED:' "$log"; }; then
  tail -n 20 "$log"
fi
echo "tests: full log in $shown"
exit "$rc"
