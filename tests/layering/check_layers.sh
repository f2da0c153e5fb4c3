#!/bin/sh
# Fails when a source file below SRC_DIR includes a folder above its own in
# store <- shell <- screens <- app; when a store file includes a group of the
# store above its own in base <- seal <- platform <- files <- hold <- index <-
# vault, stands outside the groups, or (in the platform group) includes the
# other platform's side, its interface one of them, or anything of seal/; when the store or the
# screens' toolkit-free logic (screens/ outside screens/qt/) includes a Qt
# header or a Qt view; and when the sources' includes make a circle (a.cc or
# a.h including b.h while b.cc or b.h includes a.h counts: a and b are one
# knot).
set -u
src=${1:?usage: check_layers.sh SRC_DIR}

# Each sets $r, rather than printing it: a subshell per include is what
# would make the check slow.
rank() {
  case $1 in
    store) r=0 ;;
    shell) r=1 ;;
    screens) r=2 ;;
    app) r=3 ;;
    *) r=-1 ;;
  esac
}

group_rank() {
  case $1 in
    base) r=0 ;;
    seal) r=1 ;;
    platform) r=2 ;;
    files) r=3 ;;
    hold) r=4 ;;
    index) r=5 ;;
    vault) r=6 ;;
    *) r=-1 ;;
  esac
}

# The side of the platform a store path stands on: posix, win32 or the
# interface ("").
side() {
  case $1 in
    store/platform/posix/*) r=posix ;;
    store/platform/win32/*) r=win32 ;;
    *) r="" ;;
  esac
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for file in $(find "$src" -type f \( -name '*.h' -o -name '*.cc' \) | sort); do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  rank "$layer"
  own=$r
  [ "$own" -ge 0 ] || continue
  module=${rel%.*}
  group=-1
  if [ "$layer" = store ]; then
    rest=${rel#store/}
    group_rank "${rest%%/*}"
    group=$r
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
      rank "${name%%/*}"
      if [ "$r" -gt "$own" ]; then
        echo "$rel: includes \"$name\", from a folder above $layer/"
        status=1
      fi
      case $name in
        store/*/*)
          if [ "$group" -ge 0 ]; then
            sub=${name#store/}
            sub=${sub%%/*}
            group_rank "$sub"
            if [ "$r" -gt "$group" ]; then
              echo "$rel: includes \"$name\", from a group of the store above its own"
              status=1
            fi
            side "$name"
            theirs=$r
            side "$rel"
            if [ "${rest%%/*}" = platform ] && [ -n "$theirs" ] && [ "$theirs" != "$r" ]; then
              echo "$rel: includes \"$name\", from the other side of the platform"
              status=1
            fi
            # The platform carries a seal as opaque text: what it means is
            # the vault's business.
            if [ "${rest%%/*}" = platform ] && [ "$sub" = seal ]; then
              echo "$rel: includes \"$name\", yet the platform knows nothing of the seal"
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
