#!/bin/bash
# Grabs the screens of the real program under Xvfb into docs/: the four
# screens at scale 1, and the access and inside screens at QT_SCALE_FACTOR 1
# and 2 for HiDPI. Needs build/tresoria; installs xvfb-run, xdotool and
# ImageMagick's import when they are missing. The store is kept below a
# throwaway HOME, first given a code, a listed file and one wrong entry, so
# the tell-tale has news to show.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${SHOTS_DISPLAY:-}" ]; then
  sh scripts/setup.sh screenshots
  home=$(mktemp -d)
  trap 'chmod -R u+w "$home"; rm -rf "$home"' EXIT
  rc=0
  HOME=$home SHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 2048x1536x24 -dpi 96 -noreset" "$0" "$@" || rc=$?
  exit $rc
fi

# xvfb-run can hand over before its server takes connections. (-noreset:
# the server would otherwise restart each time its last client leaves, and
# refuse the next program meanwhile.)
for _ in $(seq 50); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.2
done

home=$HOME
prog=$PWD/build/tresoria
out=$PWD/docs
scale=1

window() {  # waits for a window by its exact title
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "no window '$1'" >&2
  return 1
}
click() {  # window, x, y inside its client area in design pixels
  xdotool mousemove --window "$1" $(($2 * scale)) $(($3 * scale)) click 1
  sleep 0.4
}
ok_notice() {  # presses OK on a notice box with the given caption
  local id
  id=$(window "$1")
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --window "$id" $((WIDTH / 2)) $((HEIGHT - 24 * scale)) click 1  # its OK key
  sleep 0.8
}
start() {  # runs the program at the given scale
  scale=$1
  (cd "$home" && QT_SCALE_FACTOR=$scale exec "$prog") &
  pid=$!
  main=$(window Tresoria)
  sleep 0.5
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
keys() {  # presses access-screen digit keys
  local d
  for d in $(echo "$1" | grep -o .); do
    case $d in
      1) click "$main" 280 276 ;; 2) click "$main" 328 276 ;; 3) click "$main" 376 276 ;;
      4) click "$main" 280 228 ;; 5) click "$main" 328 228 ;; 6) click "$main" 376 228 ;;
      7) click "$main" 280 180 ;; 8) click "$main" 328 180 ;; 9) click "$main" 376 180 ;;
    esac
  done
}

# Run 1: into the vault, set a code, add a file, leave, try a wrong code.
echo "report" >"$home/report.txt"
start 1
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
keys 1
click "$main" 376 324                           # OK: wrong
ok_notice ERROR
stop

# Run 2: the screens as a person sees them.
start 1
keys 1234                                       # the masked entry
import -window "$main" "$out/screen-access.png"
cp "$out/screen-access.png" "$out/hidpi-access-1x.png"
click "$main" 381 76                            # About
about=$(window "About Tresoria")
import -window "$about" "$out/screen-about.png"
click "$about" 149 180
click "$main" 53 76                             # Help
help=$(window Help)
import -window "$help" "$out/screen-help.png"
click "$help" 181 332
keys 5678                                       # the code is complete
click "$main" 376 324                           # OK
inside=$(window "Inside the Tresoria")
import -window "$inside" "$out/screen-inside.png"
cp "$out/screen-inside.png" "$out/hidpi-inside-1x.png"
click "$inside" 316 364
stop

# Run 3: the same two screens at twice the scale.
start 2
keys 1234
import -window "$main" "$out/hidpi-access-2x.png"
keys 5678
click "$main" 376 324
inside=$(window "Inside the Tresoria")
import -window "$inside" "$out/hidpi-inside-2x.png"
click "$inside" 316 364
stop
echo "screenshots in $out"
