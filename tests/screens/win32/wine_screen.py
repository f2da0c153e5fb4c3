"""Drives the Windows program under Wine on a private Xvfb display.

Keys and clicks go through xdotool as a user's would. Wine ignores
xdotool's --window, so a box is clicked (focused) before it is typed into;
there is no window manager, so nothing else moves the focus. Texts and
places are read back with read_control.exe.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
# Where a shared display's number and process are kept for a test run: one
# Xvfb for all screen tests, so Wine's desktop process lives on one display
# instead of dying with each test's own.
DISPLAY_FILE = "screen-display"
# The program a test started, so that the next one can end it when a timeout
# ended that test before it could.
PROGRAM_FILE = "screen-program.pid"
# No Wine call of a test may hang it: a stuck one fails the test instead.
CALL_TIMEOUT = 30
# Wine takes its pixels per inch from this value, read as each program
# starts; the prefix has none of its own, which means 96.
LOG_PIXELS = ["HKCU\\Control Panel\\Desktop", "/v", "LogPixels"]
# Kept while a test has the prefix at another scale, so that the next test
# puts it back when a timeout ended that one before it could.
DPI_FILE = "screen-dpi"


def skip_unless_tools():
    for tool in ("Xvfb", "xdotool", "wine", "winepath"):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed (scripts/setup-windows.sh installs it)" % tool)
            sys.exit(SKIP)


def end_left_program():
    """Ends the program that a test which timed out left running."""
    if not os.path.exists(PROGRAM_FILE):
        return
    with open(PROGRAM_FILE) as f:
        pid = int(f.read())
    os.remove(PROGRAM_FILE)
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"tresoria" in f.read():
                os.kill(pid, 9)
    except (FileNotFoundError, ProcessLookupError):
        pass


def start_display(detach=False):
    """A new Xvfb on a free display: the process and the display's name. It
    has room for the screens at twice their size."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "2048x1536x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=detach)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


class Session:
    def __init__(self, exe, reader, scale=1):
        """`scale`: the program is shown at 96 * scale pixels per inch."""
        skip_unless_tools()
        self.exe = os.path.abspath(exe) if exe else None
        self.reader = os.path.abspath(reader)
        self.scale = scale
        self.env = dict(os.environ, WINEDEBUG="-all")
        self.xvfb = None
        if os.path.exists(DISPLAY_FILE):
            with open(DISPLAY_FILE) as f:
                self.env["DISPLAY"] = f.read().split()[0]
        else:
            self.xvfb, self.env["DISPLAY"] = start_display()
        self.program = None
        self.others = []
        self.last_pointer = None
        self.work = tempfile.mkdtemp(prefix="tresoria-screen-")
        # Wine's services start with a session's first program and keep its
        # output pipes open: let them start on a program without pipes.
        # The same holds for the desktop process, which the first program
        # that looks for windows on this display starts.
        for warm_up in (["cmd", "/c", "exit"], [self.reader, "enabled", "-"]):
            subprocess.run(["wine", *warm_up], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=CALL_TIMEOUT)
        self.store = os.path.join(self._unix_path(self._wine_env("LOCALAPPDATA")), "Tresoria")
        # A throwaway store: the build's own Wine prefix, emptied for each test.
        shutil.rmtree(self.store, ignore_errors=True)
        if os.path.isfile(self.store):
            os.remove(self.store)
        if scale != 1 or os.path.exists(DPI_FILE):
            self._set_dpi(96 * scale)

    def _set_dpi(self, dpi):
        if dpi != 96:
            open(DPI_FILE, "w").close()
            change = ["add", *LOG_PIXELS, "/t", "REG_DWORD", "/d", str(dpi), "/f"]
        else:
            change = ["delete", *LOG_PIXELS, "/f"]
        subprocess.run(["wine", "reg", *change], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=CALL_TIMEOUT)
        if dpi == 96 and os.path.exists(DPI_FILE):
            os.remove(DPI_FILE)

    def _wine_env(self, name):
        out = subprocess.run(["wine", "cmd", "/c", "echo", "%" + name + "%"], env=self.env,
                             capture_output=True, check=True, timeout=CALL_TIMEOUT)
        return out.stdout.decode("utf-8", "replace").strip()

    def _unix_path(self, windows):
        out = subprocess.run(["winepath", "-u", windows], env=self.env, capture_output=True,
                             check=True)
        return out.stdout.decode().strip()

    def windows_path(self, unix):
        out = subprocess.run(["winepath", "-w", unix], env=self.env, capture_output=True,
                             check=True)
        return out.stdout.decode().strip()

    def store_file(self, name):
        return os.path.join(self.store, name)

    def start(self):
        end_left_program()
        if self.read("enabled", "Tresoria")[0] == 0:
            raise AssertionError("a Tresoria window is up already, from another run")
        self.program = subprocess.Popen(["wine", self.exe], cwd=self.work, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(PROGRAM_FILE, "w") as f:
            f.write("%d\n" % self.program.pid)
        self.wait_screen("Tresoria")

    def launch(self, *args):
        """Starts another copy of the program, with `args`, without waiting for
        its screen."""
        program = subprocess.Popen(["wine", self.exe, *args], cwd=self.work, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others.append(program)
        return program

    def windows_dir(self, name):
        """A folder of the prefix's drive C: by its Windows name, made when missing."""
        path = self._unix_path(name)
        os.makedirs(path, exist_ok=True)
        return path

    def close(self):
        for program in [self.program] + self.others:
            if program is not None and program.poll() is None:
                program.kill()
                program.wait()
        if os.path.exists(PROGRAM_FILE):
            os.remove(PROGRAM_FILE)
        if self.scale != 1:
            self._set_dpi(96)
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    # Reading back.
    def read(self, *args):
        out = subprocess.run(["wine", self.reader, *args], env=self.env, capture_output=True,
                             timeout=CALL_TIMEOUT)
        return out.returncode, out.stdout.decode("utf-8").replace("\r\n", "\n")

    def wait(self, probe, what, timeout=20):
        deadline = time.time() + timeout
        while True:
            value = probe()
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.1)

    def wait_screen(self, caption):
        self.wait(lambda: self.read("enabled", caption) == (0, "1\n"), "screen " + caption)

    def screen_shown(self, caption):
        return self.read("enabled", caption)[0] == 0 and self.read("enabled", caption)[1] != "0\n"

    def text(self, caption, name):
        rc, out = self.read("text", caption, name)
        assert rc == 0, "no control %s on %s" % (name, caption)
        return out[:-1] if out.endswith("\n") else out

    def masked(self, caption, name):
        """Whether the box shows one asterisk per character."""
        return self.read("masked", caption, name) == (0, "*\n")

    def rect(self, caption, name):
        rc, out = self.read("rect", caption, name)
        assert rc == 0, "no control %s on %s" % (name, caption)
        return [int(v) for v in out.split()]

    def controls(self, cls, caption):
        """The controls of the shown top-level window of this class and caption,
        as (id, class, x, y, text) with the screen centre; None when it is not up."""
        rc, out = self.read("children", cls, caption)
        if rc != 0:
            return None
        rows = []
        for line in out.split("\n")[:-1]:
            ident, kind, x, y, text = (line.split(" ", 4) + [""])[:5]
            rows.append((int(ident), kind, int(x), int(y), text))
        return rows

    def count(self, cls, caption):
        """How many shown top-level windows of this class and caption there are."""
        rc, out = self.read("count", cls, caption)
        assert rc == 0, out
        return int(out)

    def wait_window(self, cls, caption, timeout=20):
        return self.wait(lambda: self.controls(cls, caption), "window " + caption, timeout)

    def wait_box(self, caption):
        """The notice or error box with this caption: its text, whether it shows the stop icon."""
        out = self.wait(lambda: (lambda r: r[1] if r[0] == 0 else None)(self.read("box", caption)),
                        "box " + caption)
        lines = out.split("\n")[:-1]
        self._box_ok = [int(v) for v in lines[-1].split()]
        return lines[0], "stop" in lines[1:-1]

    def dismiss_box(self, caption):
        self.wait_box(caption)
        self._click_at(*self._box_ok)
        self.wait(lambda: self.read("box", caption)[0] != 0, "box %s to close" % caption)

    # Input.
    def _click_at(self, x, y, count=1, button=1):
        # Moving the pointer to where it already is can stall Wine for seconds.
        if self.last_pointer is None:
            out = subprocess.run(["xdotool", "getmouselocation"], env=self.env,
                                 capture_output=True, check=True).stdout.decode()
            where = dict(item.split(":") for item in out.split())
            self.last_pointer = (int(where["x"]), int(where["y"]))
        if self.last_pointer == (x, y):
            subprocess.run(["xdotool", "mousemove", str(x + 1), str(y)], env=self.env, check=True)
        self.last_pointer = (x, y)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(count),
                        "--delay", "60", str(button)], env=self.env, check=True)

    def click(self, caption, name, count=1, at=None, button=1):
        x, y, _, _, w, h = self.rect(caption, name)
        ox, oy = at if at else (w // 2, h // 2)
        self._click_at(x + ox, y + oy, count, button)

    def type_into(self, caption, name, text):
        """Types `text` over whatever the box holds."""
        self.click(caption, name)
        self.keys("End", "shift+Home")
        self.type_text(text)

    def click_at(self, x, y):
        self._click_at(x, y)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "40", *names], env=self.env, check=True)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.env, check=True)

    def press(self, caption, *names):
        for name in names:
            self.click(caption, name)

    def attributes(self, windows_path):
        out = subprocess.run(["wine", "cmd", "/c", "attrib", windows_path], env=self.env,
                             capture_output=True, check=True, timeout=CALL_TIMEOUT).stdout.decode("utf-8", "replace")
        line = out.strip().splitlines()[-1]
        return set(line[: line.upper().find(windows_path[:2].upper())].replace(" ", ""))


def display_up():
    if not os.path.exists(DISPLAY_FILE):
        return False
    with open(DISPLAY_FILE) as f:
        pid = int(f.read().split()[1])
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"Xvfb" in f.read()
    except FileNotFoundError:
        return False


def main(argv):
    """wine_screen.py up|down: starts or stops the shared display in the
    current folder (the build folder, as ctest runs the tests). One that is
    up already (the Wine session's) is kept."""
    if argv[1] == "up":
        if shutil.which("Xvfb") is None or display_up():
            return
        xvfb, display = start_display(detach=True)
        with open(DISPLAY_FILE, "w") as f:
            f.write("%s %d\n" % (display, xvfb.pid))
    elif os.path.exists(DISPLAY_FILE):
        end_left_program()
        with open(DISPLAY_FILE) as f:
            pid = int(f.read().split()[1])
        os.remove(DISPLAY_FILE)
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    main(sys.argv)
