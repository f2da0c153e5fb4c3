#!/bin/bash
# Grabs the four screens of the real program under Xvfb into docs/.
# Needs root (for a private mount namespace), build/tresoria, xvfb-run,
# xdotool and ImageMagick's import. The program keeps its store below the
# account's home directory whatever $HOME says, so the account's home is
# covered by a throwaway directory, seen by this script alone. The store
# there is first given a code, a listed file and one wrong entry, so the
# tell-tale has news to show.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${SHOTS_STAGE:-}" in
  "")
    exec env SHOTS_STAGE=namespace unshare --mount "$0" "$@" ;;
  namespace)
    home=$(getent passwd "$(id -u)" | cut -d: -f6)
    cover=$(mktemp -d)
    mount --bind "$cover" "$home"
    rc=0
    HOME=$home SHOTS_STAGE=display xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$@" || rc=$?
    umount "$home"
    rm -rf "$cover"
    exit $rc ;;
esac

home=$HOME
prog=$PWD/build/tresoria
out=$PWD/docs

window() {  # waits for a window by its exact title
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "no window '$1'" >&2
  return 1
}
click() {  # window, x, y inside its client area
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.4
}
ok_notice() {  # presses OK on a notice box with the given caption
  local id
  id=$(window "$1")
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$id")"
  click "$id" $((WIDTH / 2)) $((HEIGHT - 24))   # its OK key, centred at the bottom
  sleep 0.4
}

# Run 1: into the vault, set a code, add a file, leave, try a wrong code.
echo "report" >"$home/report.txt"
(cd "$home" && "$prog") &
pid=$!
main=$(window Tresoria)
click "$main" 376 324                         # OK: no code set yet
inside=$(window "Inside the Tresoria")
for box in "172 74" "324 74"; do               # New, NewVerified
  set -- $box
  click "$inside" "$1" "$2"
  xdotool windowfocus --sync "$inside"
  xdotool type --delay 20 12345678
done
click "$inside" 388 68                          # Change!
ok_notice "Update Complete"
click "$inside" 140 154                         # addthisfilename
xdotool windowfocus --sync "$inside"
xdotool type --delay 10 "$home/report.txt"
click "$inside" 342 156                         # Add to the Vault!
ok_notice "Added File"
click "$inside" 316 364                         # Lock The Vault [EXIT]
click "$main" 280 276                           # 1
click "$main" 376 324                           # OK: wrong
ok_notice ERROR
kill "$pid"; wait "$pid" 2>/dev/null || true

# Run 2: the screens as a person sees them.
(cd "$home" && "$prog") &
pid=$!
main=$(window Tresoria)
sleep 0.5
for digit in "280 276" "328 276" "376 276" "280 228"; do
  set -- $digit
  click "$main" "$1" "$2"                       # 1 2 3 4: the masked entry
done
import -window "$main" "$out/screen-access.png"
click "$main" 381 76                            # About
about=$(window "About Tresoria")
import -window "$about" "$out/screen-about.png"
click "$about" 149 180
click "$main" 53 76                             # Help
help=$(window Help)
import -window "$help" "$out/screen-help.png"
click "$help" 181 332
for digit in "328 228" "376 228" "280 180" "328 180"; do
  set -- $digit
  click "$main" "$1" "$2"                       # 5 6 7 8: the code is complete
done
click "$main" 376 324                           # OK
inside=$(window "Inside the Tresoria")
import -window "$inside" "$out/screen-inside.png"
click "$inside" 316 364
kill "$pid"; wait "$pid" 2>/dev/null || true
echo "screenshots in $out"
