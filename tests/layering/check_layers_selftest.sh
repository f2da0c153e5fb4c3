#!/bin/sh
# Runs check_layers.sh on small trees of one file each and checks that it
# passes or fails as each case says.
set -u
check=${1:?usage: check_layers_selftest.sh CHECK_SCRIPT}
failures=0

# expect (pass|fail), file below src/, include lines
run_case() {
  expect=$1 file=$2
  shift 2
  tree=$(mktemp -d)
  mkdir -p "$tree/src/$(dirname "$file")"
  for line in "$@"; do printf '#include %s\n' "$line"; done >"$tree/src/$file"
  if sh "$check" "$tree/src" >/dev/null; then got=pass; else got=fail; fi
  rm -rf "$tree"
  if [ "$got" != "$expect" ]; then
    echo "expected $expect, got $got: $file including $*"
    failures=$((failures + 1))
  fi
}

run_case fail store/a.h '"shell/boxes.h"'
run_case fail store/platform/env_win.cc '"shell/handler.h"'
run_case fail shell/a.cc '"screens/access_screen.h"'
run_case fail screens/a.cc '"app/startup.h"'
run_case fail screens/qt/a.cc '"app/startup.h"'
run_case fail store/a.cc '<QString>'
run_case fail store/a.cc '<QtCore/qglobal.h>'
run_case fail screens/a.cc '<QWidget>'
run_case fail screens/a.h '"screens/qt/text.h"'
run_case fail screens/a.h '  "store/context.h"' '"app/main.h"'
run_case pass app/a.cc '"screens/qt/tform1.h"' '"shell/notice.h"' '"store/context.h"' '<QApplication>'
run_case pass screens/qt/a.cc '<QWidget>' '"screens/inside_screen.h"' '"ui_tform3.h"'
run_case pass shell/notice.cc '<QMessageBox>' '"store/locking.h"'
run_case pass store/a.cc '<queue>' '"store/files.h"'

[ $failures -eq 0 ]
