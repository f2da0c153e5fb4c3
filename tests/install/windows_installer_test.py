#!/usr/bin/env python3
"""The installer's round trip under Wine: a silent install puts the program
under Program Files with a Start-menu entry and "Tresoria" in the user's
"Send To" menu, the installed program starts
and shows its access screen, and the uninstall takes away what was
installed while the user's store folder stays. With files still in the
vault, the uninstaller first says how many and asks: "No" leaves everything
installed, "Yes" goes on; a silent uninstall goes on without asking.

Usage: windows_installer_test.py SETUP_EXE READ_CONTROL_EXE
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screens",
                                "win32"))
from wine_screen import Session  # noqa: E402

KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tresoria"
UNINSTALL = "Tresoria Uninstall"  # the question's caption; each page adds its own name
CONFIRM, COMPLETED = UNINSTALL + ": Confirmation", UNINSTALL + ": Completed"
YES, NO, NEXT = 6, 7, 1  # ids of the question's keys and the pages' Uninstall / Close


def wait_gone(paths, timeout=60):
    # The uninstaller copies itself away and runs on from there.
    deadline = time.time() + timeout
    while any(os.path.exists(p) for p in paths):
        if time.time() > deadline:
            raise AssertionError("still there after the uninstall: %s" %
                                 [p for p in paths if os.path.exists(p)])
        time.sleep(0.2)


def keys(s, caption=UNINSTALL):
    """The uninstaller's box or page of this caption, if it is up: its keys'
    screen centres by id. (A box's text runs over several lines: only the
    keys' lines are read.)"""
    rc, out = s.read("children", "#32770", caption)
    if rc != 0:
        return None
    found = {}
    for line in out.split("\n"):
        m = re.match(r"(\d+) Button (-?\d+) (-?\d+) ", line)
        if m:
            found[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
    return found


def wait_key(s, ident):
    return s.wait(lambda: (lambda k: k if k and ident in k else None)(keys(s)),
                  "the key %d of %s" % (ident, UNINSTALL), timeout=60)


def close_pages(s, timeout=60):
    """Presses Close on the last page until the uninstaller's window goes."""
    s.wait(lambda: keys(s, COMPLETED), "the last page", timeout)
    deadline = time.time() + timeout
    while True:
        found = keys(s, COMPLETED)
        if found is None:
            return
        if time.time() > deadline:
            raise AssertionError("the uninstaller's last page stays")
        if NEXT in found:
            s.click_at(*found[NEXT])
        time.sleep(1)


def vault_question(s, uninstaller):
    """Starts the uninstaller as a user does: its question's text and keys."""
    subprocess.Popen(["wine", uninstaller], env=s.env, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    found = wait_key(s, YES)
    rc, out = s.read("box", UNINSTALL)
    assert rc == 0, "no question box"
    return "\n".join(out.split("\n")[:-2]), found


def main(argv):
    setup, reader = argv[1], argv[2]
    s = Session(None, reader)
    try:
        program_files = s._unix_path(s._wine_env("ProgramW6432"))
        start_menu = s._unix_path(s._wine_env("ProgramData"))
        installed = os.path.join(program_files, "Tresoria")
        exe = os.path.join(installed, "tresoria.exe")
        link = os.path.join(start_menu, "Microsoft", "Windows", "Start Menu", "Programs",
                            "Tresoria.lnk")
        send_to = os.path.join(s._unix_path(s._wine_env("APPDATA")), "Microsoft", "Windows",
                               "SendTo", "Tresoria.lnk")
        subprocess.run(["wine", setup, "/S"], env=s.env, check=True, timeout=120)
        for path in (exe, os.path.join(installed, "uninstall.exe"), link, send_to):
            assert os.path.isfile(path), "not installed: " + path
        for shortcut in (link, send_to):
            with open(shortcut, "rb") as f:
                target = f.read()
            assert "tresoria.exe".encode("utf-16-le") in target or b"tresoria.exe" in target, \
                "%s does not point at the program" % shortcut
        assert subprocess.run(["wine", "reg", "query", KEY], env=s.env,
                              capture_output=True).returncode == 0, "no uninstall entry"

        s.exe = os.path.abspath(exe)
        s.start()
        assert s.text("Tresoria", "Sysfiles"), "the installed program shows its tell-tale"
        s.program.kill()
        s.program.wait()
        store_index = s.store_file("vault.dat")
        assert os.path.isfile(store_index), "the installed program made its store"
        uninstaller = os.path.join(installed, "uninstall.exe")
        index_path = s.windows_path(store_index)

        # One name longer than a read of the uninstaller's, and no line end
        # after it: one file. "No" leaves everything as it was.
        with open(store_index, "wb") as f:
            f.write(b"C:\\users\\" + b"n" * 1500 + b".txt")
        text, found = vault_question(s, uninstaller)
        assert text.startswith("1 file is still in the Vault (listed in %s). It stays scrambled"
                               % index_path), text
        s.click_at(*found[NO])
        s.wait(lambda: keys(s) is None, "the question to close")
        time.sleep(2)
        assert keys(s) is None, "the uninstaller went on after No"
        for path in (exe, uninstaller, link, send_to):
            assert os.path.isfile(path), "removed after No: " + path

        # Three names and an empty line: "Yes", then the uninstaller's own
        # pages, and everything installed is gone.
        three = b"C:\\a.txt\r\n\r\nC:\\b c.txt\r\nC:\\d.txt\r\n"
        with open(store_index, "wb") as f:
            f.write(three)
        text, found = vault_question(s, uninstaller)
        assert text.startswith("3 files are still in the Vault (listed in %s). They stay"
                               % index_path), text
        assert text.endswith("Uninstall Tresoria anyway?"), text
        s.click_at(*found[YES])
        s.click_at(*s.wait(lambda: keys(s, CONFIRM), "the first page")[NEXT])
        wait_gone([exe, uninstaller, link, send_to, installed])
        assert os.path.isfile(store_index), "the uninstaller took the user's store"
        close_pages(s)

        # Silent: no question, whatever the vault holds.
        subprocess.run(["wine", setup, "/S"], env=s.env, check=True, timeout=120)
        assert os.path.isfile(exe), "not installed again"
        subprocess.run(["wine", uninstaller, "/S"], env=s.env, check=True, timeout=120)
        wait_gone([exe, uninstaller, link, send_to, installed])
        assert subprocess.run(["wine", "reg", "query", KEY], env=s.env,
                              capture_output=True).returncode != 0, "the uninstall entry stays"
        with open(store_index, "rb") as f:
            assert f.read() == three, "the uninstaller changed the user's index"
    finally:
        s.close()
    print("ok: installer round trip")


if __name__ == "__main__":
    main(sys.argv)
