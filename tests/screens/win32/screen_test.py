#!/usr/bin/env python3
"""Screen tests of tresoria.exe under Wine: the real program, pressed with
xdotool at the design's places, its texts read back, its store files
checked on disk.

Usage: screen_test.py CASE TRESORIA_EXE READ_CONTROL_EXE FORM.ui...
"""
import hashlib
import os
import re
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_screen import Session  # noqa: E402

ACCESS, INSIDE, ABOUT, HELP = "Tresoria", "Inside the Tresoria", "About Tresoria", "Help"
SCRAMBLE = 0x5A
KEYS = {str(n % 10): "Button%d" % n for n in range(1, 11)}
CODE = "40718263"


def enter(s, digits):
    s.press(ACCESS, *[KEYS[d] for d in digits])


def open_inside(s, digits=""):
    enter(s, digits)
    s.press(ACCESS, "Button12")
    s.wait_screen(INSIDE)


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").split("\r\n")


def expect(actual, wanted, what):
    assert actual == wanted, "%s: %r, expected %r" % (what, actual, wanted)


def case_layout(s, uis):
    """Every windowed control stands at its design place and size, scaled to
    the session's pixels per inch, with its design text, on every screen."""
    s.start()
    k = s.scale
    for ui in uis:
        form = ET.parse(ui).getroot().find("widget")
        caption = form.find("property[@name='windowTitle']/string").text
        g = form.find("property[@name='geometry']/rect")
        _, client = s.read("client", caption)
        expect([int(v) for v in client.split()[:2]],
               [k * int(g.find(d).text) for d in ("width", "height")], caption + " client")
        for w in form.iter("widget"):
            if w is form or w.get("class") == "QLabel":
                continue
            what = "%s %s" % (caption, w.get("name"))
            r = w.find("property[@name='geometry']/rect")
            want = [k * int(r.find(d).text) for d in ("x", "y", "width", "height")]
            got = s.rect(caption, w.get("name"))[2:]
            # Scaled, a place may round a pixel or two off.
            assert all(abs(a - b) <= (k > 1) * 2 for a, b in zip(got, want)), \
                "%s: %r, expected %r" % (what, got, want)
            text = w.find("property[@name='text']/string")
            if text is not None and text.text:
                expect(s.text(caption, w.get("name")), text.text, what + " text")


# Two hundred per cent: the screens laid out for a monitor of 192 pixels per inch.
case_layout_200 = case_layout
SCALES = {"layout_200": 2}


# What a screen reader says for the keypad, as on the Linux screens.
KEYPAD_NAMES = ["One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Zero",
                "Back", "OK"]


def case_accessible_names(s, uis):
    """Read from outside the program as a screen reader does, every control
    has its design's accessible name, or else its text; the keypad reads
    "One" to "Zero", "Back", "OK"."""
    s.start()
    for n, want in enumerate(KEYPAD_NAMES, 1):
        expect(s.read("name", ACCESS, "Button%d" % n), (0, want + "\n"), "Button%d" % n)
    for ui in uis:
        form = ET.parse(ui).getroot().find("widget")
        caption = form.find("property[@name='windowTitle']/string").text
        for w in form.iter("widget"):
            if w is form or w.get("class") == "QLabel":
                continue
            want = next((p.text for p in (w.find("property[@name='%s']/string" % k)
                                          for k in ("accessibleName", "text"))
                         if p is not None and p.text), None)
            what = "%s %s" % (caption, w.get("name"))
            assert want, "%s has no name in its design" % what
            expect(s.read("name", caption, w.get("name")), (0, want + "\n"), what)


def case_first_run(s, uis):
    """No store yet: each tell-tale box says so, the status box's design text
    gone; the log and index are created, and OK with an empty entry opens
    the inside screen; its lock key comes back."""
    s.start()
    expect(os.path.getsize(s.store_file("shell.ith")), 0, "created log")
    expect(os.path.getsize(s.store_file("vault.dat")), 0, "created index")
    assert not os.path.exists(s.store_file("shell.ift")), "no code file on a first run"
    expect(s.text(ACCESS, "Code"), "", "code display")
    for box, want in (("illegal", "No Illegal Access Informaiton"),
                      ("Sysfiles", "Not Verified"), ("Vaultfiles", "Not Verified"),
                      ("Status", "Created Illegal Access Log.  Checked Illegal Access "
                                 "Information.  Verified System Files.  ")):
        expect(s.text(ACCESS, box), want, box)
    open_inside(s)
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    assert not s.screen_shown(INSIDE)


def case_wrong_entry(s, uis):
    """A wrong code: masked digits, the notice, the log's date and time, the
    entry emptied; nine digits keep eight and "<<" takes one back."""
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ift"), "wb") as f:
        f.write(CODE.encode() + b"\r\n")
    s.start()
    enter(s, "123456789")
    expect(s.text(ACCESS, "Code"), "********", "after nine digits")
    s.press(ACCESS, "Button11")
    expect(s.text(ACCESS, "Code"), "*******", "after <<")
    s.press(ACCESS, "Button12")
    text, stop = s.wait_box("ERROR")
    expect((text, stop), ("ACCESS CODE INCORRECT!", False), "notice")
    # The log is written before the notice shows.
    log = read_lines(s.store_file("shell.ith"))
    assert re.fullmatch(r"\S+  \S+( \S+)?", log[0]), log
    s.dismiss_box("ERROR")
    expect(s.text(ACCESS, "Code"), "", "entry after a wrong code")
    assert not s.screen_shown(INSIDE)


def case_set_code(s, uis):
    """"Change!" with two entries that differ is refused; with the same eight
    digits the code is stored as a verifier and then grants entry."""
    s.start()
    open_inside(s)
    for first, second, caption, text in (
            (CODE, "40718264", "Verification Error",
             "Your Access Code MUST be 8 DIGITS and verify correctly"),
            (CODE, CODE, "Update Complete", "Your Access Code is Updated!")):
        s.type_into(INSIDE, "New", first)
        s.type_into(INSIDE, "NewVerified", second)
        assert s.masked(INSIDE, "New") and s.masked(INSIDE, "NewVerified"), "masked entry"
        for box in ("New", "NewVerified"):
            expect(s.read("role", INSIDE, box), (0, "text protected\n"), box + " to a screen reader")
        s.press(INSIDE, "Button1")
        expect(s.wait_box(caption), (text, False), caption)
        s.dismiss_box(caption)
        expect((s.text(INSIDE, "New"), s.text(INSIDE, "NewVerified")), ("", ""), "fields emptied")
    line = read_lines(s.store_file("shell.ift"))[0]
    assert line.startswith("$argon2id$"), "the code file holds a verifier"
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    open_inside(s, CODE)


def make_file(s, name, data):
    path = os.path.join(s.work, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path, s.windows_path(path)


def case_add_remove(s, uis):
    """A file added by name is scrambled, hidden, read-only and listed; a
    double click and "Remove From the Vault" give back its bytes."""
    data = bytes(range(256)) * 5
    path, name = make_file(s, "plans.txt", data)
    s.start()
    open_inside(s)
    s.type_into(INSIDE, "addthisfilename", name)
    s.press(INSIDE, "Button3")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "added")
    expect(s.text(INSIDE, "addthisfilename"), "", "field after the add")
    s.dismiss_box("Added File")
    expect(s.text(INSIDE, "FileList"), name, "list after the add")
    with open(path, "rb") as f:
        expect(f.read(), bytes((b + SCRAMBLE) % 256 for b in data), "locked bytes")
    assert {"H", "R"} <= s.attributes(name), s.attributes(name)
    expect(read_lines(s.store_file("vault.dat")), [name, ""], "index after the add")

    s.click(INSIDE, "FileList", count=2, at=(20, 8))
    expect(s.text(INSIDE, "removethisfilename"), name, "double click fills the field")
    s.press(INSIDE, "Button4")
    expect(s.wait_box("Removed"), ("File Has Been Removed from Vault!", False), "removed")
    expect(s.text(INSIDE, "FileList"), "", "the list changes before the notice")
    s.dismiss_box("Removed")
    with open(path, "rb") as f:
        expect(f.read(), data, "bytes after the remove")
    assert not {"H", "R"} & s.attributes(name), s.attributes(name)
    expect(read_lines(s.store_file("vault.dat")), [""], "index after the remove")


SCRAMBLE_TABLE = bytes((b + SCRAMBLE) % 256 for b in range(256))


def scrambled(data):
    return data.translate(SCRAMBLE_TABLE)


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# The open-file dialog: its caption, and its controls by (id, class).
OPEN, FOLDER_BOX, NAME_BOX, CANCEL_KEY = "Open", (1137, "ComboBox"), (1148, "Edit"), (2, "Button")


def dialog_controls(s):
    rows = s.controls("#32770", OPEN)
    return rows and {(r[0], r[1]): r for r in rows}


def browse(s):
    """Presses "Browse..." and waits for the dialog: its controls."""
    s.press(INSIDE, "Button2")
    return s.wait(lambda: dialog_controls(s), "the open-file dialog")


def dialog_cancel(s, dialog):
    s.click_at(*dialog[CANCEL_KEY][2:4])
    dialog_closed(s)


def dialog_enter(s, dialog, text):
    """Types `text` over the dialog's name box and presses Enter."""
    s.click_at(*dialog[NAME_BOX][2:4])
    s.keys("End", "shift+Home")
    s.type_text(text)
    s.keys("Return")


def dialog_closed(s):
    s.wait(lambda: s.controls("#32770", OPEN) is None, "the open-file dialog to close")


def case_browse(s, uis):
    """"Browse...": a cancel on a fresh run leaves the field empty; a name
    confirmed in the dialog fills the field and adds; the next dialog opens
    on it; a cancel, even after moving to another folder, gives the last name
    back and keeps the working folder, which the confirmed choice moved."""
    data = b"chosen by browsing\r\n" * 40
    first, first_name = make_file(s, "chosen/first.txt", data)
    second, second_name = make_file(s, "chosen/second.txt", data)
    others = [make_file(s, where, data)[0] for where in ("second.txt", "other/second.txt")]
    s.start()
    open_inside(s)

    s.type_into(INSIDE, "addthisfilename", "typed")
    dialog_cancel(s, browse(s))
    expect(s.text(INSIDE, "addthisfilename"), "", "field after a cancel on a fresh run")

    dialog_enter(s, browse(s), first_name)
    dialog_closed(s)
    expect(s.text(INSIDE, "addthisfilename"), first_name, "field after the choice")
    s.press(INSIDE, "Button3")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "added")
    s.dismiss_box("Added File")
    expect(file_bytes(first), scrambled(data), "chosen file's bytes")

    dialog = browse(s)
    expect(dialog[NAME_BOX][4], "first.txt", "the dialog opens on the last name")
    expect(dialog[FOLDER_BOX][4], "chosen", "in the last name's folder")
    dialog_enter(s, dialog, s.windows_path(os.path.join(s.work, "other")))
    s.wait(lambda: dialog_controls(s)[FOLDER_BOX][4] == "other", "the dialog in the other folder")
    dialog_cancel(s, dialog)
    expect(s.text(INSIDE, "addthisfilename"), first_name, "field after a cancel")

    s.type_into(INSIDE, "addthisfilename", "second.txt")
    s.press(INSIDE, "Button3")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "relative name added")
    s.dismiss_box("Added File")
    expect(read_lines(s.store_file("vault.dat")), [first_name, second_name, ""],
           "a relative name is listed in the chosen file's folder")
    expect(file_bytes(second), scrambled(data), "the file in the chosen folder")
    for other in others:
        expect(file_bytes(other), data, "a file of that name elsewhere")


def big_file(s, name, size):
    """A file of `size` random bytes: its path, its Windows name, and the
    digests of its bytes and of its bytes scrambled."""
    path = os.path.join(s.work, name)
    plain, locked = hashlib.sha256(), hashlib.sha256()
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            chunk = os.urandom(1 << 20)
            f.write(chunk)
            plain.update(chunk)
            locked.update(scrambled(chunk))
    return path, s.windows_path(path), plain.digest(), locked.digest()


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.digest()


def progress_box(s):
    """The progress box's controls, by class and text, once its Cancel key is there."""
    rows = s.controls("TresoriaProgress", "Tresoria") or []
    shown = {(kind, text): (x, y) for _, kind, x, y, text in rows}
    return shown if ("Button", "Cancel") in shown else None


def case_progress(s, uis):
    """A file of 64 MiB or more shows the progress box, with its name and
    Cancel, over a disabled inside screen: left alone the add completes; a
    Cancel leaves the file, its marks and the index as they were."""
    s.start()
    open_inside(s)
    listed = []
    # The second file is big enough for the box to be still up when Cancel arrives.
    for size, cancel in ((64 << 20, False), (512 << 20, True)):
        path, name, plain, locked = big_file(s, "big-%d.bin" % (size >> 20), size)
        s.type_into(INSIDE, "addthisfilename", name)
        s.press(INSIDE, "Button3")
        shown = s.wait(lambda: progress_box(s), "the progress box", timeout=30)
        assert ("Static", name) in shown, shown
        if cancel:
            expect(s.read("enabled", INSIDE)[1], "0\n", "inside screen under the box")
            s.click_at(*shown[("Button", "Cancel")])
            expect(s.wait_box("Cancelled"), ("Nothing was changed.", False), "cancel notice")
            s.dismiss_box("Cancelled")
            expect(digest(path), plain, "bytes after a cancel")
            assert not {"H", "R"} & s.attributes(name), s.attributes(name)
            expect(s.text(INSIDE, "addthisfilename"), name, "field after a cancel")
            expect(read_lines(s.store_file("vault.dat")), listed + [""], "index after a cancel")
        else:
            expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "added")
            s.dismiss_box("Added File")
            expect(digest(path), locked, "bytes after the add")
            assert {"H", "R"} <= s.attributes(name), s.attributes(name)
            listed.append(name)
            expect(read_lines(s.store_file("vault.dat")), listed + [""], "index after the add")
        # The box goes with the work, and gives back only what it took: the
        # access screen stays disabled under the inside screen.
        expect(s.controls("TresoriaProgress", "Tresoria"), None, "box after the work")
        expect(s.read("enabled", ACCESS)[1], "0\n", "access screen after the box")
        os.remove(path)


def case_not_found(s, uis):
    """Names that are not there: the two notices differ in their captions."""
    s.start()
    open_inside(s)
    missing = s.windows_path(os.path.join(s.work, "missing.txt"))
    for field, key, caption in (("addthisfilename", "Button3", "Error!"),
                                ("removethisfilename", "Button4", "Error")):
        s.type_into(INSIDE, field, missing)
        s.press(INSIDE, key)
        expect(s.wait_box(caption), ("File Does Not Exist!", False), caption)
        s.dismiss_box(caption)
        expect(s.text(INSIDE, field), missing, "the field keeps its text")
    expect(read_lines(s.store_file("vault.dat")), [""], "index unchanged")


def case_locked_again(s, uis):
    """Adding a file that is in the vault already fails on its read-only
    mark: the error box under the program's title with the stop icon,
    the field kept, the name listed once; "Clear Illegal Access Log"
    empties the log."""
    path, name = make_file(s, "twice.bin", b"twice")
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ith"), "wb") as f:
        f.write(b"1/2/03  4:05:06 am\r\n")
    s.start()
    open_inside(s)
    for _ in range(2):
        s.type_into(INSIDE, "addthisfilename", name)
        s.press(INSIDE, "Button3")
    # The first add's notice is still up; the second add ran behind it.
    expect(s.wait_box("Tresoria"), ("File access denied.", True), "error box")
    s.dismiss_box("Tresoria")
    s.dismiss_box("Added File")
    expect(s.text(INSIDE, "addthisfilename"), name, "field after the failed add")
    expect(s.text(INSIDE, "FileList"), name, "listed once")
    s.press(INSIDE, "Button5")
    expect(s.wait_box("Cleared Log"), ("Illegal Access Log is Cleared!", False), "cleared")
    s.dismiss_box("Cleared Log")
    expect(os.path.getsize(s.store_file("shell.ith")), 0, "log after clearing")


def case_about_help(s, uis):
    """About and Help open over the access screen, which waits disabled, and
    close with OK; the entry is untouched."""
    s.start()
    enter(s, "12")
    for key, caption in (("Button13", ABOUT), ("Button14", HELP)):
        s.press(ACCESS, key)
        s.wait_screen(caption)
        expect(s.read("enabled", ACCESS)[1], "0\n", "access screen while %s is up" % caption)
        s.press(caption, "Button1")
        s.wait_screen(ACCESS)
    expect(s.text(ACCESS, "Code"), "**", "entry kept")


def unix_traits(path):
    """Hidden and read-only as Wine keeps them on Linux."""
    try:
        dos = int(os.getxattr(path, "user.DOSATTRIB").decode().rstrip("\0"), 16)
    except OSError:
        dos = 0
    return bool(dos & 2), not os.stat(path).st_mode & 0o222


def leave_as_older_program_did(path, plain):
    """Scrambled in place, then hidden and read-only (as Wine keeps them), no mark."""
    with open(path, "wb") as f:
        f.write(scrambled(plain))
    os.setxattr(path, "user.DOSATTRIB", b"0x3")
    os.chmod(path, 0o444)


def case_takeover(s, uis):
    """The older program's store (the system folder, its log in the
    VirtualStore copy): no error box at start, the tell-tale verifies it,
    the old plain code opens, the ANSI index reads as UTF-8, and both files
    it left scrambled, hidden and read-only come out whole and plain."""
    system = s.windows_dir("C:\\windows\\system")
    virtual = os.path.join(os.path.dirname(s.store), "VirtualStore", "windows", "system")
    os.makedirs(virtual, exist_ok=True)
    log = b"1/2/03  4:05:06 am\r\n"
    files = []
    for base in ("plans.txt", "caf\u00e9.txt"):
        path = os.path.join(s.work, base)
        name = s.windows_path(os.path.join(s.work, "x"))[:-1] + base
        plain = ("the bytes of %s\r\n" % base).encode() * 30
        leave_as_older_program_did(path, plain)
        files.append((path, name, plain))
    old = [(os.path.join(system, "shell.ift"), CODE.encode() + b"\r\n"),
           (os.path.join(virtual, "shell.ith"), log),
           (os.path.join(system, "vault.dat"),
            b"".join(name.encode("cp1252") + b"\r\n" for _, name, _ in files))]
    try:
        for path, data in old:
            with open(path, "wb") as f:
                f.write(data)
        s.start()
        expect(s.read("box", "Tresoria")[0], 1, "no error box at start")
        for box, want in (("illegal", log.decode().strip()), ("Sysfiles", "Verified"),
                          ("Vaultfiles", "Verified")):
            expect(s.text(ACCESS, box), want, box)
        expect(read_lines(s.store_file("vault.dat")), [n for _, n, _ in files] + [""],
               "the index taken over in UTF-8")
        open_inside(s, CODE)
        expect(s.text(INSIDE, "FileList"), "\n".join(n for _, n, _ in files), "list")
        for path, name, plain in files:
            s.click(INSIDE, "FileList", count=2, at=(20, 6))
            expect(s.text(INSIDE, "removethisfilename"), name, "double click")
            s.press(INSIDE, "Button4")
            expect(s.wait_box("Removed"), ("File Has Been Removed from Vault!", False), name)
            s.dismiss_box("Removed")
            expect(file_bytes(path), plain, "bytes of " + name)
            expect(unix_traits(path), (False, False), "hidden, read-only: " + name)
        expect(read_lines(s.store_file("vault.dat")), [""], "index afterwards")
        assert read_lines(s.store_file("shell.ift"))[0].startswith("$argon2id$"), \
            "the old code became a verifier at its first grant"
    finally:
        for path, _ in old:
            if os.path.exists(path):
                os.remove(path)


def case_store_wait(s, uis):
    """A second window started while the first adds a large file shows the
    wait note at once, and comes up, its tell-tale filled, once the store is
    free."""
    path, name, _, _ = big_file(s, "big.bin", 256 << 20)
    s.start()
    open_inside(s)
    s.type_into(INSIDE, "addthisfilename", name)
    s.press(INSIDE, "Button3")
    s.wait(lambda: progress_box(s), "the progress box", timeout=30)
    second = s.launch()
    s.wait(lambda: s.count("TresoriaStoreWait", "Tresoria") == 1, "the wait note", timeout=5)
    expect(s.count("TresoriaForm", "Tresoria"), 1, "access screens while the store is held")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "the first's add")
    s.wait(lambda: s.count("TresoriaForm", "Tresoria") == 2, "the second window", timeout=30)
    expect(s.count("TresoriaStoreWait", "Tresoria"), 0, "the note after the wait")
    s.dismiss_box("Added File")
    expect(s.text(INSIDE, "FileList"), name, "the first's list")
    # The first gone, the second's boxes are the only ones to read.
    s.program.kill()
    s.program.wait()
    s.wait(lambda: s.count("TresoriaForm", "Tresoria") == 1, "the first to end")
    expect(s.text(ACCESS, "Vaultfiles"), "Verified", "the second's tell-tale")
    assert s.text(ACCESS, "Status").endswith("Verified Vault Contents."), "status"
    assert second.poll() is None, "the second runs on"


def case_hand_off(s, uis):
    """With a window open, a second `tresoria d` hands its name over and ends
    at once with success; the name waits in the channel while the window is
    at the access screen, and the window takes it once inside."""
    channel = s.store_file("handoff")
    s.start()
    s.wait(lambda: os.path.isfile(os.path.join(channel, "window")), "the window's mark")
    handed = [b"d", b"b c.txt"]
    second = s.launch("d", "b c.txt")
    expect(second.wait(timeout=30), 0, "the second's end")
    expect(s.count("TresoriaForm", "Tresoria"), 1, "access screens")
    waiting = [n for n in os.listdir(channel) if n.startswith("names-")]
    expect(len(waiting), 1, "files waiting in the channel")
    with open(os.path.join(channel, waiting[0]), "rb") as f:
        work = s.windows_path(s.work).encode("utf-8")
        expect(f.read(), b"tresoria names 1\n2\n" +
               b"".join(work + b"\\" + name + b"\0" for name in handed), "the names handed")
    time.sleep(1.5)
    expect(os.listdir(channel).count(waiting[0]), 1, "the file at the access screen")
    open_inside(s)
    s.wait(lambda: not [n for n in os.listdir(channel) if n.startswith("names-")],
           "the window to take the names", timeout=10)


def case_refused_start(s, uis):
    """A store folder that cannot be (a file stands at its name): one error
    box at start, and the program ends without showing a screen."""
    os.makedirs(os.path.dirname(s.store), exist_ok=True)
    with open(s.store, "wb") as f:
        f.write(b"not a folder")
    try:
        program = s.launch()
        expect(s.wait_box("Tresoria")[1], True, "the error box's stop icon")
        s.dismiss_box("Tresoria")
        expect(program.wait(timeout=20), 1, "the program's end")
        expect(s.read("enabled", ACCESS)[0], 1, "no access screen")
    finally:
        os.remove(s.store)


def case_list_bytes(s, uis):
    """Each list line keeps its index line's bytes: one that is not UTF-8
    shows U+FFFD yet goes through a double click and Remove; one cut at
    4,096 bytes shows "\u2026"; a double click with no line selected changes
    nothing."""
    bad = s.windows_path(os.path.join(s.work, "x")).encode()[:-1] + b"caf\xe9.txt"
    long = b"C:\\" + b"d" * 5000
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("vault.dat"), "wb") as f:
        f.write(bad + b"\r\n" + long + b"\r\n")
    s.start()
    expect(s.read("box", "Tresoria")[0], 1, "no error box at start")
    expect(s.text(ACCESS, "Vaultfiles"), "File(s) Missing", "tell-tale")
    open_inside(s)
    lines = s.text(INSIDE, "FileList").split("\n")
    expect(lines[0], bad.decode("utf-8", "replace"), "the line that is not UTF-8")
    expect(lines[1], long[:4096].decode() + "\u2026", "the cut line")
    s.click(INSIDE, "FileList", count=2, at=(20, 48))
    expect(s.text(INSIDE, "removethisfilename"), "", "double click on no line")
    s.click(INSIDE, "FileList", count=2, at=(20, 6))
    expect(s.text(INSIDE, "removethisfilename"), lines[0], "double click on the first")
    s.press(INSIDE, "Button4")
    expect(s.wait_box("Error"), ("File Does Not Exist!", False), "its file is not there")
    s.dismiss_box("Error")
    with open(s.store_file("vault.dat"), "rb") as f:
        expect(f.read(), long + b"\r\n", "the index without that line")


SEALING, KEY_SHOWN, KEY_ASKED = "Sealing", "Recovery Key", "Enter the Recovery Key"


def open_menu(s, how):
    """Opens the context menu of the focused screen: its items as read_control shows them."""
    s.keys({"Shift+F10": "shift+F10", "Menu key": "Menu"}[how])
    return s.wait(lambda: (lambda r: r[1].split("\n")[:-1] if r[0] == 0 else None)(
        s.read("menu", "-")), "the context menu")


# The inside menu's last item while no line of the list is selected.
NO_SELECTION = "(disabled) Remove the Selected Files From the Vault (select files in the list first)"


def choose_first(s):
    s.keys("Down", "Return")


def case_sealing_menus(s, uis):
    """The context menus by each way of opening them: on the access screen
    "Enter the Recovery Key..."; inside, without a code, the sealing item
    greyed with its reason, and choosing it opens nothing."""
    s.start()
    for how in ("Shift+F10", "Menu key"):
        expect(open_menu(s, how), ["Enter the Recovery Key..."], "access menu by " + how)
        s.keys("Escape")
    open_inside(s)
    for how in ("Shift+F10", "Menu key"):
        expect(open_menu(s, how),
               ["(disabled) Seal Files with the Access Code... (set an access code first)",
                "Files in the Vault...", NO_SELECTION],
               "inside menu by " + how)
        choose_first(s)
        s.keys("Escape")
        s.wait(lambda: s.read("menu", "-")[0] != 0, "the menu to close")
        expect(s.read("enabled", SEALING)[1], "0\n", "no Sealing screen")
    s.click(INSIDE, "Panel3", at=(4, 4), button=3)
    shown = s.wait(lambda: (lambda r: r[1] if r[0] == 0 else None)(s.read("menu", "-")),
                   "the menu by right click")
    assert shown.startswith("(disabled) Seal Files"), shown
    s.keys("Escape")


NEW_CODE = "24681357"


def case_sealing_on(s, uis):
    """With a code set: the menu opens the Sealing screen; "Seal" shows the
    recovery key read-only until "I Have Written It Down", which closes both;
    the menu then offers stopping and sealing the vault; a file of zeros
    added then leaves the lock looking random; the recovery key opens the
    vault from the access screen's menu, and a wrong one is a wrong entry;
    a new code set there opens it, and the file comes out exactly."""
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ift"), "wb") as f:
        f.write(CODE.encode() + b"\r\n")
    zeros, zeros_name = make_file(s, "zeros.bin", bytes(1 << 16))
    s.start()
    open_inside(s, CODE)
    expect(open_menu(s, "Shift+F10"), ["Seal Files with the Access Code...", "Files in the Vault...", NO_SELECTION],
           "menu before")
    choose_first(s)
    s.wait_screen(SEALING)
    s.press(SEALING, "Button1")
    s.wait_screen(KEY_SHOWN)
    key = s.text(KEY_SHOWN, "RecoveryKey")
    assert key, "the recovery key is shown"
    s.press(KEY_SHOWN, "Button1")
    expect(s.wait_box("Sealing On"), ("Files added to the Vault from now on are sealed.", False),
           "sealing on")
    s.dismiss_box("Sealing On")
    expect(s.text(KEY_SHOWN, "RecoveryKey"), "", "the key wiped from its box")
    expect(s.read("enabled", SEALING)[1], "0\n", "the Sealing screen closed")
    expect(open_menu(s, "Shift+F10"),
           ["Stop Sealing", "Seal the Files Already in the Vault", "Files in the Vault...", NO_SELECTION],
           "menu after")
    s.keys("Escape")
    s.type_into(INSIDE, "addthisfilename", zeros_name)
    s.press(INSIDE, "Button3")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "added")
    s.dismiss_box("Added File")
    sealed = file_bytes(zeros)
    expect(len(sealed), 1 << 16, "length kept")
    assert max(sealed.count(bytes([b])) for b in range(256)) <= len(sealed) // 100, \
        "no byte value on more than 1% of the sealed file"
    assert sealed != scrambled(bytes(1 << 16)), "unlike its shift"
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    # A wrong key (one symbol too many) is a wrong entry, and the box stays
    # up with what was typed; put right there, the key opens the vault and
    # the inside screen asks for a new code at once.
    open_menu(s, "Shift+F10")
    choose_first(s)
    s.wait_screen(KEY_ASKED)
    s.type_into(KEY_ASKED, "RecoveryKey", key + "0")
    s.press(KEY_ASKED, "Button1")
    expect(s.wait_box("ERROR"), ("ACCESS CODE INCORRECT!", False), "a wrong key")
    s.dismiss_box("ERROR")
    assert os.path.getsize(s.store_file("shell.ith")) > 0, "the wrong key is logged"
    assert s.screen_shown(KEY_ASKED), "the box stays up"
    expect(s.text(KEY_ASKED, "RecoveryKey"), key + "0", "with what was typed")
    s.click(KEY_ASKED, "RecoveryKey")
    s.keys("End", "BackSpace")
    s.press(KEY_ASKED, "Button1")
    expect(s.wait_box("New Access Code"),
           ("The recovery key opened the Vault. Set a new access code now: type it twice and "
            "press \"Change!\".", False), "a new code asked for")
    s.dismiss_box("New Access Code")
    s.wait_screen(INSIDE)
    # The code forgotten: a new one set inside rewraps the key, opens the
    # vault, and the sealed file comes out whole.
    s.type_into(INSIDE, "New", NEW_CODE)
    s.type_into(INSIDE, "NewVerified", NEW_CODE)
    s.press(INSIDE, "Button1")
    expect(s.wait_box("Update Complete"), ("Your Access Code is Updated!", False), "new code")
    s.dismiss_box("Update Complete")
    assert read_lines(s.store_file("shell.ift"))[0].startswith("seal1 argon2id "), \
        "the code file holds the key's wrap, no verifier"
    expect(file_bytes(zeros), sealed, "a code change touches no file")
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    open_inside(s, NEW_CODE)
    s.type_into(INSIDE, "removethisfilename", zeros_name)
    s.press(INSIDE, "Button4")
    expect(s.wait_box("Removed"), ("File Has Been Removed from Vault!", False), "removed")
    s.dismiss_box("Removed")
    assert file_bytes(zeros) == bytes(1 << 16), "the sealed file comes out exactly"


ASK_FOR_RECOVERY_KEY = (
    "Files in the Vault are sealed already, with a key that is not open now. Enter the Recovery "
    "Key you wrote down when you sealed them: sealing goes on with their key, so that they and "
    "the files sealed from now on open with your access code.")


def seal_on(s, asked_with=None):
    """From the inside screen: the menu's sealing item, "Seal", and, where
    asked, the recovery key of the files sealed already; the key shown last."""
    choose_first(s)
    s.wait_screen(SEALING)
    s.press(SEALING, "Button1")
    if asked_with is not None:
        expect(s.wait_box("Seal Files"), (ASK_FOR_RECOVERY_KEY, False), "asked for the key")
        s.dismiss_box("Seal Files")
        s.wait_screen(KEY_ASKED)
        s.type_into(KEY_ASKED, "RecoveryKey", asked_with)
        s.press(KEY_ASKED, "Button1")
    s.wait_screen(KEY_SHOWN)
    key = s.text(KEY_SHOWN, "RecoveryKey")
    assert key, "the recovery key is shown"
    s.press(KEY_SHOWN, "Button1")
    s.dismiss_box("Sealing On")
    return key


def remove_file(s, name):
    s.type_into(INSIDE, "removethisfilename", name)
    s.press(INSIDE, "Button4")
    expect(s.wait_box("Removed"), ("File Has Been Removed from Vault!", False), "removed " + name)
    s.dismiss_box("Removed")


def enter_with_recovery_key(s, key):
    open_menu(s, "Shift+F10")
    choose_first(s)
    s.wait_screen(KEY_ASKED)
    s.type_into(KEY_ASKED, "RecoveryKey", key)
    s.press(KEY_ASKED, "Button1")
    s.dismiss_box("New Access Code")
    s.wait_screen(INSIDE)


def case_one_key(s, uis):
    """The code file lost: every entry is granted; a new code, "Stop
    Sealing" and "Seal" ask for the recovery key of the file sealed already
    and show a new one; entered later with the first recovery key, a file
    added is sealed under the same key. The first file opens with the
    recovery key shown last, the second with the new code."""
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ift"), "wb") as f:
        f.write(CODE.encode() + b"\r\n")
    older_data, newer_data = b"older " * 900, b"newer " * 1100
    older_path, older = make_file(s, "older.bin", older_data)
    newer_path, newer = make_file(s, "newer.bin", newer_data)
    s.start()
    open_inside(s, CODE)
    first = seal_on(s)
    add_by_name(s, older)
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    os.remove(s.store_file("shell.ift"))

    open_inside(s, "99999999")
    s.type_into(INSIDE, "New", NEW_CODE)
    s.type_into(INSIDE, "NewVerified", NEW_CODE)
    s.press(INSIDE, "Button1")
    s.dismiss_box("Update Complete")
    expect(open_menu(s, "Shift+F10"), ["Stop Sealing", "Seal the Files Already in the Vault", "Files in the Vault...", NO_SELECTION],
           "sealing still on")
    choose_first(s)
    s.dismiss_box("Sealing Stopped")
    expect(open_menu(s, "Shift+F10"), ["Seal Files with the Access Code...", "Files in the Vault...", NO_SELECTION],
           "sealing off")
    last = seal_on(s, asked_with=first)
    assert last != first, "a new recovery key"
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)

    enter_with_recovery_key(s, first)
    add_by_name(s, newer)
    assert file_bytes(newer_path) != newer_data, "sealed"
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)

    enter_with_recovery_key(s, last)
    remove_file(s, older)
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    open_inside(s, NEW_CODE)
    remove_file(s, newer)
    expect(file_bytes(older_path), older_data, "the older file whole")
    expect(file_bytes(newer_path), newer_data, "the newer file whole")


FILES = "Files in the Vault"


def add_by_name(s, windows_name):
    s.type_into(INSIDE, "addthisfilename", windows_name)
    s.press(INSIDE, "Button3")
    expect(s.wait_box("Added File"), ("File Added to the Vault!", False), "added " + windows_name)
    s.dismiss_box("Added File")


def case_files_in_vault(s, uis):
    """"Files in the Vault..." lists each name with its state: one shifted,
    one sealed, and one the start-up check found missing; then whether
    sealing is on; "Close" closes it."""
    os.makedirs(s.store, exist_ok=True)
    with open(s.store_file("shell.ift"), "wb") as f:
        f.write(CODE.encode() + b"\r\n")
    _, shifted = make_file(s, "shifted.txt", b"shifted bytes")
    gone, gone_name = make_file(s, "gone.txt", b"gone bytes")
    _, sealed = make_file(s, "sealed.txt", b"sealed bytes")
    s.start()
    open_inside(s, CODE)
    add_by_name(s, shifted)
    add_by_name(s, gone_name)
    open_menu(s, "Shift+F10")
    choose_first(s)
    s.wait_screen(SEALING)
    s.press(SEALING, "Button1")
    s.wait_screen(KEY_SHOWN)
    s.press(KEY_SHOWN, "Button1")
    s.wait_box("Sealing On")
    s.dismiss_box("Sealing On")
    add_by_name(s, sealed)
    s.press(INSIDE, "Button6")
    s.wait_screen(ACCESS)
    s.program.kill()
    s.program.wait()
    os.chmod(gone, 0o644)
    os.remove(gone)
    s.start()
    open_inside(s, CODE)
    expect(open_menu(s, "Shift+F10"),
           ["Stop Sealing", "Seal the Files Already in the Vault", "Files in the Vault...", NO_SELECTION],
           "the menu")
    s.keys("Down", "Down", "Down", "Return")
    s.wait_screen(FILES)
    expect(s.text(FILES, "FileStates").split("\n"),
           [shifted + "\tshifted", gone_name + "\tmissing", sealed + "\tsealed"], "the rows")
    expect(s.text(FILES, "SealingLine"), "Sealing is on.", "the sealing line")
    expect(s.read("name", FILES, "FileStates"), (0, "Files in the vault and their states\n"),
           "the list's accessible name")
    expect(s.read("name", FILES, "Button1"), (0, "Close\n"), "Close's accessible name")
    s.press(FILES, "Button1")
    s.wait(lambda: s.read("enabled", FILES)[1] == "0\n", "the list to close")


# Many files at once: the batch boxes, by caption.
BATCH = "TresoriaBatchBox"
ADD_BOX, REMOVE_BOX, ADDED, REMOVED = ("Add to the Vault", "Remove from the Vault", "Added Files",
                                       "Removed Files")
TEXT_ID, LINES_ID = 10, 11


def batch_box(s, caption):
    """The batch box of this caption once it is up: its text's lines, its
    list's lines and its keys (text: screen centre), in order."""
    rows = s.controls(BATCH, caption)
    if not rows:
        return None
    text, lines, keys = [], [], {}
    for ident, kind, x, y, t in rows:
        if ident == TEXT_ID:
            text = t.split("\u2028")
        elif ident == LINES_ID:
            lines = t.split("\u2028")
        elif kind == "Button":
            keys[t] = (x, y)
    return (text, lines, keys) if keys else None


def wait_batch_box(s, caption, timeout=20):
    return s.wait(lambda: batch_box(s, caption), "the box " + caption, timeout)


def press_batch_key(s, caption, key, timeout=20):
    _, _, keys = wait_batch_box(s, caption, timeout)
    s.click_at(*keys[key])
    s.wait(lambda: s.controls(BATCH, caption) is None, "the box %s to close" % caption)


def many_files(s, count):
    """`count` small files, of a few sizes, in three folders under "drop",
    one of them a folder within a folder: Windows name -> (path, bytes)."""
    base = s.windows_path(os.path.join(s.work, "drop"))
    files = {}
    for i in range(count):
        where = ("one", "two", "three/inner")[i % 3] + "/f%03d.txt" % i
        path = os.path.join(s.work, "drop", where)
        data = ("file %d of the batch\r\n" % i).encode() * (1 + i % 7)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        files[base + "\\" + where.replace("/", "\\")] = (path, data)
    return files


def listed(s):
    """The index's names and the list's lines, which must be the same."""
    index = read_lines(s.store_file("vault.dat"))[:-1]
    shown = s.text(INSIDE, "FileList")
    expect(shown.split("\n") if shown else [], index, "the list against the index")
    return index


def case_batch_drop(s, uis):
    """Three folders holding 200 files dropped on the inside screen (one
    within a folder of its own): one box offers them all; "Add" scrambles, marks and lists each one, and one
    summary tells it; Ctrl+A and the menu's "Remove the Selected Files From
    the Vault" take every one out exactly."""
    files = many_files(s, 200)
    s.start()
    open_inside(s)
    folders = [s.windows_path(os.path.join(s.work, "drop", f)) for f in ("one", "two", "three")]
    expect(s.read("drop", INSIDE, *folders)[0], 0, "the drop")
    text, lines, keys = wait_batch_box(s, ADD_BOX)
    assert text[0].startswith("200 files to add, "), text
    expect((lines, list(keys)), ([], ["Add", "Cancel"]), "the add box's list and keys")
    expect(s.read("enabled", INSIDE)[1], "0\n", "inside screen under the box")
    press_batch_key(s, ADD_BOX, "Add")
    text, lines, _ = wait_batch_box(s, ADDED, timeout=90)
    expect((text, lines), (["200 files added to the Vault."], []), "the summary")
    press_batch_key(s, ADDED, "OK")
    expect(sorted(listed(s)), sorted(files), "listed after the add")
    for name, (path, data) in files.items():
        expect(file_bytes(path), scrambled(data), "locked bytes of " + name)
        expect(unix_traits(path), (True, True), "hidden, read-only: " + name)

    s.click(INSIDE, "FileList", at=(20, 6))
    s.keys("ctrl+a")
    menu = open_menu(s, "Shift+F10")
    expect(menu[-1], "Remove the Selected Files From the Vault", "the menu's last item")
    s.keys("Up", "Return")
    text, _, keys = wait_batch_box(s, REMOVE_BOX)
    assert text[0].startswith("200 files to take out of the Vault, "), text
    expect(list(keys), ["Remove", "Cancel"], "the remove box's keys")
    press_batch_key(s, REMOVE_BOX, "Remove")
    text, lines, _ = wait_batch_box(s, REMOVED, timeout=90)
    expect((text, lines), (["200 files removed from the Vault."], []), "the summary")
    press_batch_key(s, REMOVED, "OK")
    expect(listed(s), [], "listed after the removal")
    for name, (path, data) in files.items():
        expect(file_bytes(path), data, "bytes of " + name)
        expect(unix_traits(path), (False, False), "hidden, read-only: " + name)


def case_batch_cancel(s, uis):
    """A batch of large files shows its progress box at once, over a
    disabled screen, counting the files; Cancel in the middle leaves each
    file wholly plain and unlisted or wholly locked and listed, and says so."""
    big = [big_file(s, "big-%d.bin" % i, 64 << 20) for i in range(4)]
    s.start()
    open_inside(s)
    expect(s.read("drop", INSIDE, *[name for _, name, _, _ in big])[0], 0, "the drop")
    press_batch_key(s, ADD_BOX, "Add")
    shown = s.wait(lambda: progress_box(s), "the progress box", timeout=30)
    line = next(text for kind, text in shown if kind == "Static")
    assert re.fullmatch(r"Adding [1-4] of 4: .*big-[0-3]\.bin", line), line
    expect(s.read("enabled", INSIDE)[1], "0\n", "inside screen under the box")
    s.click_at(*shown[("Button", "Cancel")])
    text, _, _ = wait_batch_box(s, ADDED, timeout=60)
    assert re.match(r"\d files? added to the Vault before the Cancel; ", text[0]), text
    press_batch_key(s, ADDED, "OK")
    index = listed(s)
    plain = 0
    for path, name, unlocked, locked in big:
        if name in index:
            expect((digest(path), unix_traits(path)), (locked, (True, True)), "locked " + name)
        else:
            expect((digest(path), unix_traits(path)), (unlocked, (False, False)), "plain " + name)
            plain += 1
    assert plain > 0, "the Cancel came after the last file"


def case_batch_keys(s, uis):
    """Two files chosen at once in "Browse..." go through the add box; on
    the list Enter puts the current line into the remove field; Shift with
    the arrows and Ctrl+A select, and Delete offers the selected files."""
    files = {}
    for base in ("a.txt", "b.txt"):
        path, name = make_file(s, "multi/" + base, ("%s\r\n" % base).encode() * 50)
        files[name] = (path, file_bytes(path))
    names = sorted(files)
    s.start()
    open_inside(s)
    dialog = browse(s)
    dialog_enter(s, dialog, s.windows_path(os.path.join(s.work, "multi")))
    s.wait(lambda: dialog_controls(s)[FOLDER_BOX][4] == "multi", "the dialog in the folder")
    dialog_enter(s, dialog_controls(s), '"a.txt" "b.txt"')
    dialog_closed(s)
    text, _, _ = wait_batch_box(s, ADD_BOX)
    expect(text[1:3], names, "the names in the add box")
    for ident, name in ((TEXT_ID, ADD_BOX), (100, "Add"), (101, "Cancel")):
        expect(s.read("childname", BATCH, ADD_BOX, str(ident)), (0, name + "\n"),
               "accessible name %d" % ident)
    press_batch_key(s, ADD_BOX, "Add")
    expect(wait_batch_box(s, ADDED)[0], ["2 files added to the Vault."], "the summary")
    press_batch_key(s, ADDED, "OK")
    expect(s.text(INSIDE, "addthisfilename"), "", "the field after several chosen")
    expect(listed(s), names, "listed")

    s.click(INSIDE, "FileList", at=(20, 6))
    s.keys("Return")
    expect(s.text(INSIDE, "removethisfilename"), names[0], "Enter on the first line")
    s.keys("Down", "Return")
    expect(s.text(INSIDE, "removethisfilename"), names[1], "Enter on the second line")
    s.keys("Up", "shift+Down", "Delete")
    text, _, _ = wait_batch_box(s, REMOVE_BOX)
    expect(text[1:3], names, "Shift+Down selected both")
    press_batch_key(s, REMOVE_BOX, "Cancel")
    expect(listed(s), names, "listed after Cancel")
    s.keys("Home", "ctrl+a", "Delete")
    press_batch_key(s, REMOVE_BOX, "Remove")
    expect(wait_batch_box(s, REMOVED)[0], ["2 files removed from the Vault."], "the summary")
    press_batch_key(s, REMOVED, "OK")
    expect(listed(s), [], "listed after the removal")

    # Another window's add, as the index shows it: read again once the
    # screen is in front again.
    other = s.windows_path(os.path.join(s.work, "elsewhere.txt"))
    with open(s.store_file("vault.dat"), "wb") as f:
        f.write(other.encode() + b"\r\n")
    dialog_cancel(s, browse(s))
    s.wait(lambda: s.text(INSIDE, "FileList") == other, "the list read again")

    # What could not be done is named in the summary's list, with its reason.
    missing = s.windows_path(os.path.join(s.work, "missing.txt"))
    expect(s.read("drop", INSIDE, names[0], missing)[0], 0, "the drop")
    press_batch_key(s, ADD_BOX, "Add")
    text, lines, _ = wait_batch_box(s, ADDED)
    expect((text, lines), (["1 file added to the Vault; 1 could not be:"],
                           [missing + ": File Does Not Exist!"]), "the summary")
    expect(s.read("childname", BATCH, ADDED, str(LINES_ID)), (0, "Files and reasons\n"),
           "the list's accessible name")
    press_batch_key(s, ADDED, "OK")
    expect(file_bytes(files[names[0]][0]), scrambled(files[names[0]][1]), "the one added")
    for name, (path, data) in files.items():
        expect(file_bytes(path), data, "bytes of " + name)


def main(argv):
    case, exe, reader, uis = argv[1], argv[2], argv[3], argv[4:]
    session = Session(exe, reader, scale=SCALES.get(case, 1))
    try:
        globals()["case_" + case](session, uis)
    finally:
        session.close()
    print("ok: " + case)


if __name__ == "__main__":
    main(sys.argv)
