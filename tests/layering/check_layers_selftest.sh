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

run_case fail store/base/a.h '"shell/boxes.h"'
run_case fail store/platform/win32/env_win.cc '"shell/handler.h"'
run_case fail store/a.cc '<queue>'
run_case fail store/base/paths.cc '"store/seal/key_wrap.h"'
run_case fail store/files/files.cc '"store/hold/context.h"'
run_case fail store/index/vault_index.h '"store/vault/locking.h"'
run_case fail store/platform/posix/posix_env.cc '"store/platform/win32/win32_text.h"'
run_case fail store/platform/env.h '"store/platform/posix/posix_file.h"'
run_case fail store/platform/lock_notes.h '"store/seal/seal_note.h"'
run_case fail shell/a.cc '"screens/access_screen.h"'
run_case fail screens/a.cc '"app/startup.h"'
run_case fail screens/qt/a.cc '"app/startup.h"'
run_case fail store/base/a.cc '<QString>'
run_case fail store/vault/a.cc '<QtCore/qglobal.h>'
run_case fail screens/a.cc '<QWidget>'
run_case fail screens/a.h '"screens/qt/text.h"'
run_case fail screens/a.h '  "store/hold/context.h"' '"app/main.h"'
run_case pass app/a.cc '"screens/qt/tform1.h"' '"shell/notice.h"' '"store/hold/context.h"' '<QApplication>'
run_case pass screens/qt/a.cc '<QWidget>' '"screens/inside_screen.h"' '"ui_tform3.h"'
run_case pass shell/notice.cc '<QMessageBox>' '"store/vault/locking.h"'
run_case pass store/vault/a.cc '<queue>' '"store/files/files.h"' '"store/vault/sealing_file.h"'
run_case pass store/platform/posix/posix_env.cc '"store/platform/env.h"' '"store/base/paths.h"'

# expect (pass|fail), then file=include pairs: a tree of several files
run_tree() {
  expect=$1
  shift
  tree=$(mktemp -d)
  for pair in "$@"; do
    file=${pair%%=*}
    mkdir -p "$tree/src/$(dirname "$file")"
    printf '#include "%s"\n' "${pair#*=}" >>"$tree/src/$file"
  done
  if sh "$check" "$tree/src" >/dev/null; then got=pass; else got=fail; fi
  rm -rf "$tree"
  if [ "$got" != "$expect" ]; then
    echo "expected $expect, got $got: $*"
    failures=$((failures + 1))
  fi
}

# A circle through two sources of one group, and one through three.
run_tree fail store/vault/locking.cc=store/vault/sealing.h store/vault/sealing.cc=store/vault/locking.h
run_tree fail store/hold/a.h=store/hold/b.h store/hold/b.cc=store/hold/c.h store/hold/c.h=store/hold/a.h
run_tree pass store/vault/locking.cc=store/vault/sealing_file.h store/vault/sealing.cc=store/vault/locking.h \
  store/vault/sealing.cc=store/vault/sealing_file.h

[ $failures -eq 0 ]
