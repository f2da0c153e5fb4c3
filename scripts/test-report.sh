#!/bin/sh
# Lists every skipped test with its reason, then one line with the counts.
# ctest counts a skip as a pass and shows no reason, and a Qt test program
# that skips one of its functions still passes as a whole: both are read
# from ctest's JUnit report (ctest --output-junit FILE).
# Usage: test-report.sh JUNIT-FILE
set -eu

report=${1:?usage: test-report.sh JUNIT-FILE}
if [ ! -f "$report" ]; then
  echo "test-report: no report at $report" >&2
  exit 1
fi

awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "'\''", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function attr(line, name,    m) {
    if (match(line, name "=\"[^\"]*\"")) return unescape(substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3))
    return ""
  }
  function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
  # One skipped test: its name and the first line that says why.
  function skip(name, why) {
    sub(/^skipped: /, "", why)
    if (why == "") why = "(no reason given)"
    lines[++count] = "  skipped: " name ": " why
  }
  /<testcase / {
    name = attr($0, "name"); skipped = 0; why = ""; last = ""; after = 0; inout = 0; ran++
    if (attr($0, "status") == "fail") failed++
  }
  /<skipped / { skipped = 1; message = attr($0, "message") }
  /<system-out>/ { inout = 1; sub(/.*<system-out>/, "") }
  inout {
    line = unescape($0)
    sub(/<\/system-out>.*/, "", line)
    # GoogleTest: "file.cc:12: Skipped", the reason on the lines after it.
    if (after && why == "" && trim(line) != "" && line !~ /^\[/) why = trim(line)
    if (trim(line) != "") last = trim(line)
    if (line ~ /: Skipped$/) after = 1
    # Qt Test: "SKIP   : Class::function(row) reason", one skip each.
    if (line ~ /^SKIP   : /) {
      text = substr(line, 10)
      fn = text; sub(/\) .*/, ")", fn)
      reason = substr(text, length(fn) + 2)
      skip(name " " fn, trim(reason))
      qtskips++
    }
    if ($0 ~ /<\/system-out>/) inout = 0
  }
  /<\/testcase>/ {
    if (skipped) {
      # A test that skips by its exit code says why in its last line.
      if (why == "") why = last
      if (why == "") why = message
      skip(name, why)
      ctestskips++
    }
  }
  END {
    for (i = 1; i <= count; i++) print lines[i]
    printf "tests: %d run, %d failed, %d skipped", ran, failed + 0, count
    if (count > 0) printf " (%d whole tests, %d inside Qt test programs; each listed above with its reason)", ctestskips, qtskips
    printf "\n"
  }
' "$report"
