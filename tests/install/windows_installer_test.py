#!/usr/bin/env python3
"""The installer's round trip under Wine: a silent install puts the program
under Program Files with a Start-menu entry, the installed program starts
and shows its access screen, and the silent uninstall takes away what was
installed while the user's store folder stays.

Usage: windows_installer_test.py SETUP_EXE READ_CONTROL_EXE
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screens",
                                "win32"))
from wine_screen import Session  # noqa: E402

KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tresoria"


def wait_gone(paths, timeout=60):
    # The uninstaller copies itself away and runs on from there.
    deadline = time.time() + timeout
    while any(os.path.exists(p) for p in paths):
        if time.time() > deadline:
            raise AssertionError("still there after the uninstall: %s" %
                                 [p for p in paths if os.path.exists(p)])
        time.sleep(0.2)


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
        subprocess.run(["wine", setup, "/S"], env=s.env, check=True, timeout=120)
        for path in (exe, os.path.join(installed, "uninstall.exe"), link):
            assert os.path.isfile(path), "not installed: " + path
        with open(link, "rb") as f:
            target = f.read()
        assert "tresoria.exe".encode("utf-16-le") in target or b"tresoria.exe" in target, \
            "the Start-menu entry does not point at the program"
        assert subprocess.run(["wine", "reg", "query", KEY], env=s.env,
                              capture_output=True).returncode == 0, "no uninstall entry"

        s.exe = os.path.abspath(exe)
        s.start()
        assert s.text("Tresoria", "Sysfiles"), "the installed program shows its tell-tale"
        s.program.kill()
        s.program.wait()
        store_index = s.store_file("vault.dat")
        assert os.path.isfile(store_index), "the installed program made its store"

        subprocess.run(["wine", os.path.join(installed, "uninstall.exe"), "/S"], env=s.env,
                       check=True, timeout=120)
        wait_gone([exe, os.path.join(installed, "uninstall.exe"), link, installed])
        assert subprocess.run(["wine", "reg", "query", KEY], env=s.env,
                              capture_output=True).returncode != 0, "the uninstall entry stays"
        assert os.path.isfile(store_index), "the uninstaller took the user's store"
    finally:
        s.close()
    print("ok: installer round trip")


if __name__ == "__main__":
    main(sys.argv)
