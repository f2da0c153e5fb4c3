#!/bin/sh
# Fails when a source file below SRC_DIR includes a folder above its own in
# store <- shell <- screens <- app; when a store file includes a group of the
# store above its own in base <- seal <- platform <- files <- hold <- index <-
# vault, stands outside the groups, or (in the platform group) includes the
# other platform's side or its interface one of them; when the store or the
# screens' toolkit-free logic (screens/ outside screens/qt/) includes a Qt
# header or a Qt view; and when the sources' includes make a circle (a.cc or
# a.h including b.h while b.cc or b.h includes a.h counts: a and b are one
# knot).
set -u
src=${1:?usage: check_layers.sh SRC_DIR}

rank() {
  case $1 in
    store) echo 0 ;;
    shell) echo 1 ;;
    screens) echo 2 ;;
    app) echo 3 ;;
    *) echo -1 ;;
  esac
}

group_rank() {
  case $1 in
    base) echo 0 ;;
    seal) echo 1 ;;
    platform) echo 2 ;;
    files) echo 3 ;;
    hold) echo 4 ;;
    index) echo 5 ;;
    vault) echo 6 ;;
    *) echo -1 ;;
  esac
}

# The side of the platform a store path stands on: posix, win32 or the
# interface ("").
side() {
  case $1 in
    store/platform/posix/*) echo posix ;;
    store/platform/win32/*) echo win32 ;;
    *) echo "" ;;
  esac
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in $(find "$src" -type f \( -name '*.h' -o -name '*.cc' \) | sort); do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  own=$(rank "$layer")
  [ "$own" -ge 0 ] || continue
  module=${rel%.*}
  group=-1
  if [ "$layer" = store ]; then
    rest=${rel#store/}
    group=$(group_rank "${rest%%/*}")
    case $rest in
      */*) ;;
      *) group=-1 ;;
    esac
    if [ "$group" -lt 0 ]; then
      echo "$rel: stands outside the store's groups"
      status=1
    fi
  fi
  qtfree=no
  case $rel in
    store/*) qtfree=yes ;;
    screens/qt/*) ;;
    screens/*) qtfree=yes ;;
  esac
  # Each include as its bracket followed by its name; names hold no spaces.
  for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*\)[>"].*/\1/p' "$file"); do
    name=${inc#?}
    if [ "${inc%"$name"}" = '"' ]; then
      if [ "$(rank "${name%%/*}")" -gt "$own" ]; then
        echo "$rel: includes \"$name\", from a folder above $layer/"
        status=1
      fi
      case $name in
        store/*/*)
          if [ "$group" -ge 0 ]; then
            sub=${name#store/}
            sub=${sub%%/*}
            if [ "$(group_rank "$sub")" -gt "$group" ]; then
              echo "$rel: includes \"$name\", from a group of the store above its own"
              status=1
            fi
            if [ "${rest%%/*}" = platform ] && [ "$(side "$name")" != "$(side "$rel")" ] &&
              [ -n "$(side "$name")" ]; then
              echo "$rel: includes \"$name\", from the other side of the platform"
              status=1
            fi
          fi
          ;;
      esac
      [ "${name%.*}" = "$module" ] || echo "$module ${name%.*}" >>"$edges"
    fi
    if [ $qtfree = yes ]; then
      case $name in
        Q* | qt*/* | screens/qt/*)
          echo "$rel: includes $name, yet $layer/ stays free of Qt"
          status=1
          ;;
      esac
    fi
  done
done
# tsort names the files of a circle on its standard error.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
  echo "the includes make a circle:"
  sed -n 's/^tsort: //p' "$edges.loop" | grep -v 'input contains a loop'
  status=1
fi
rm -f "$edges.loop"
exit $status
