#!/bin/sh
# Fails when a source file below SRC_DIR includes a folder above its own in
# store <- shell <- screens <- app (src/store/platform is store), or when the
# store or the screens' toolkit-free logic (screens/ outside screens/qt/)
# includes a Qt header or a Qt view.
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

status=0
for file in $(find "$src" -type f \( -name '*.h' -o -name '*.cc' \) | sort); do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  own=$(rank "$layer")
  [ "$own" -ge 0 ] || continue
  qtfree=no
  case $rel in
    store/*) qtfree=yes ;;
    screens/qt/*) ;;
    screens/*) qtfree=yes ;;
  esac
  # Each include as its bracket followed by its name; names hold no spaces.
  for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*\)[>"].*/\1/p' "$file"); do
    name=${inc#?}
    if [ "${inc%"$name"}" = '"' ] && [ "$(rank "${name%%/*}")" -gt "$own" ]; then
      echo "$rel: includes \"$name\", from a folder above $layer/"
      status=1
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
exit $status
