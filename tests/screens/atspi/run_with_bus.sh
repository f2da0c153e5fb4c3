#!/bin/sh
# Runs COMMAND on a display of its own (Xvfb) with a private session bus and
# the accessibility bus on it (at-spi2), as a desktop with a screen reader
# has them. Exits 77 (a skip) with the reason when one cannot start.
# Usage: run_with_bus.sh COMMAND...
set -u
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skip: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
if ! /usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null; then
  echo "skip: the AT-SPI bindings for Python are not installed (scripts/setup.sh installs them)"
  exit 77
fi
display=
for n in 71 72 73 74 75 76 77 78 79; do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=":$n"
    break
  fi
done
if [ -z "$display" ]; then
  echo "skip: no free display number"
  exit 77
fi
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
tries=0
while [ ! -e "/tmp/.X11-unix/X${display#:}" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 50 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "skip: the virtual display did not start"
    exit 77
  fi
  sleep 0.1
done
export DISPLAY="$display"
dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 50 ]; then
      echo "skip: the accessibility bus did not start"
      kill $launcher
      exit 77
    fi
    sleep 0.1
  done
  "$@"
  status=$?
  kill $launcher 2>/dev/null
  exit $status
' sh "$@"
