#!/bin/sh
# Validates the desktop entry and the AppStream metainfo, and runs lintian on
# the Debian package when one has been built (`make package`), or on the .deb
# files named as arguments. Installs the three validators when missing.
# Exits non-zero when any of them reports a failure.
set -eu
cd "$(dirname "$0")/.."

sh scripts/setup.sh desktop-file-utils appstream lintian

status=0
run() {
  echo "\$ $*"
  if "$@"; then echo "(passed)"; else echo "(FAILED)"; status=1; fi
}

run desktop-file-validate data/com.ambervane.tresoria.desktop
run appstreamcli validate --pedantic --no-net data/com.ambervane.tresoria.metainfo.xml

if [ "$#" -eq 0 ]; then
  set -- build-package/tresoria_*.deb
fi
for deb in "$@"; do
  if [ -f "$deb" ]; then
    # Errors and warnings fail the check; pedantic notes and infos are only shown.
    run lintian --fail-on error,warning --pedantic --info "$deb"
  else
    echo "no package at $deb: run \`make package\` first"
    status=1
  fi
done

exit "$status"
