#!/bin/sh
# Grabs the four Windows screens of the real program under Wine on its own
# Xvfb into docs/screen-*-windows.png. The store is the build's Wine prefix's,
# emptied first and given a code, a listed file and a logged wrong entry, so the
# tell-tale has news to show. Run by `make screenshots-windows`, inside
# scripts/wine-session.sh, from the build folder.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command -v import >/dev/null || { echo "screenshots-windows: needs ImageMagick's import" >&2; exit 1; }
cd "$(mktemp -d)"
exec python3 - "$root" <<'PY'
import os, subprocess, sys
root = sys.argv[1]
sys.path.insert(0, os.path.join(root, "tests", "screens", "win32"))
import screen_test as t
from wine_screen import Session

build = os.path.join(root, "build-windows")
s = Session(os.path.join(build, "tresoria_wine.exe"), os.path.join(build, "read_control.exe"))

def shot(caption, name):
    w, h, x, y = s.read("client", caption)[1].split()
    out = os.path.join(root, "docs", "screen-%s-windows.png" % name)
    subprocess.run(["import", "-window", "root", "-crop", "%sx%s+%s+%s" % (w, h, x, y), "+repage",
                    out], env=s.env, check=True)
    print("wrote " + out)

try:
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ift"), "wb") as f:
        f.write(t.CODE.encode() + b"\r\n")
    _, name = t.make_file(s, "plans.txt", b"plans")
    with open(s.store_file("vault.dat"), "wb") as f:
        f.write(name.encode() + b"\r\n")
    with open(s.store_file("shell.ith"), "wb") as f:
        f.write(b"12/16/2026  9:41:07 AM\r\n")
    s.start()
    t.enter(s, "123")
    shot(t.ACCESS, "access")
    for key, caption, name in (("Button13", t.ABOUT, "about"), ("Button14", t.HELP, "help")):
        s.press(t.ACCESS, key)
        s.wait_screen(caption)
        shot(caption, name)
        s.press(caption, "Button1")
        s.wait_screen(t.ACCESS)
    s.press(t.ACCESS, "Button11", "Button11", "Button11")
    t.open_inside(s, t.CODE)
    s.click(t.INSIDE, "FileList", count=2, at=(20, 8))
    shot(t.INSIDE, "inside")
finally:
    s.close()
PY
