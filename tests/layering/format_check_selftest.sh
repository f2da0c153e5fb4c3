#!/bin/sh
# The format check passes a formatted file and fails one that is not.
set -u
check=${1:?usage: format_check_selftest.sh FORMAT_SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$(dirname "$check")/../.clang-format" "$tree/"
printf 'int Add(int a, int b) { return a + b; }\n' >"$tree/good.cc"
if ! sh "$check" --check "$tree" >/dev/null; then
  echo "a formatted file was refused"
  exit 1
fi
printf 'int   Add(int a,int b){return a+b;}\n' >"$tree/bad.cc"
if sh "$check" --check "$tree" >/dev/null; then
  echo "an unformatted file passed"
  exit 1
fi
