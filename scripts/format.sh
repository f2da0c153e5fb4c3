#!/bin/sh
# Formats every C++ file of the tree with clang-format (`make format`), or,
# with --check, names each file that is not formatted and fails (a test of
# `make test`). In a git tree only the files git knows or would add count,
# so build folders stay out; elsewhere (DIR given, or no git) every .cc and
# .h file below DIR.
set -eu
mode=${1:-fix}
root=${2:-$(dirname "$0")/..}
cd "$root"
if [ $# -lt 2 ] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -co --exclude-standard -- '*.cc' '*.h')
else
  files=$(find . -path './build*' -prune -o -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
fi
if [ "$mode" = --check ]; then
  bad=0
  for f in $files; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
      echo "not formatted: $f (make format)"
      bad=$((bad + 1))
    fi
  done
  echo "clang-format: $bad of $(echo "$files" | wc -w) files not formatted"
  [ "$bad" -eq 0 ]
else
  # shellcheck disable=SC2086
  clang-format -i $files
fi
