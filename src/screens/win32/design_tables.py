#!/usr/bin/env python3
"""Writes the screens' Designer files as C++ tables for the Win32 screens.

Usage: design_tables.py OUTPUT.cc FORM.ui...

Each window becomes a design::Form (design_table.h) with its controls in
design order, every font resolved from the control's parents, so the Win32
screens read the same places, texts and colours as the Qt ones.
"""
import sys
import xml.etree.ElementTree as ET

KINDS = {
    "QLabel": "Label",
    "BevelPanel": "Panel",
    "QPushButton": "Button",
    "QTextEdit": "Memo",
    "QLineEdit": "Edit",
    "SecretBox": "Secret",
    "QListView": "List",
    # Drawn on Win32 as a list whose rows put each column after a tab.
    "QTreeWidget": "List",
}


def props(widget):
    return {p.get("name"): p for p in widget.findall("property")}


def wide(text):
    out = []
    for ch in text.replace("\r\n", "\n").replace("\n", "\r\n"):
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif 32 <= ord(ch) < 127:
            out.append(ch)
        else:
            out.append("\\x%04x\" L\"" % ord(ch))
    return 'L"' + "".join(out) + '"'


def text_of(p, name):
    node = p.get(name)
    if node is None:
        return None
    s = node.find("string")
    return (s.text or "") if s is not None else None


def colour_of(p, name):
    node = p.get(name)
    if node is None:
        return "kNoColour"
    c = node.find("color")
    rgb = [int(c.find(k).text) for k in ("red", "green", "blue")]
    return "0x%02X%02X%02X" % tuple(rgb)


def number_of(p, name, default):
    node = p.get(name)
    return int(node.find("number").text) if node is not None else default


def resolve_font(p, inherited):
    face, height, bold, underline = inherited
    node = p.get("font")
    if node is not None:
        f = node.find("font")
        if f.find("family") is not None:
            face = f.find("family").text
        if f.find("bold") is not None:
            bold = f.find("bold").text == "true"
        if f.find("underline") is not None:
            underline = f.find("underline").text == "true"
    height = number_of(p, "fontHeight", height)
    return (face, height, bold, underline)


def font_literal(font):
    face, height, bold, underline = font
    return "{%s, %d, %s, %s}" % (wide(face), height, str(bold).lower(), str(underline).lower())


def enum_of(p, name, default):
    node = p.get(name)
    if node is None:
        return default
    return node.find("enum").text.split("::")[-1]


def walk(widget, parent, font, tabs, rows, names):
    for child in widget.findall("widget"):
        cls = child.get("class")
        if cls not in KINDS:
            raise SystemExit("design_tables: unknown widget class %s" % cls)
        p = props(child)
        g = child.find("property[@name='geometry']/rect")
        x, y, w, h = (int(g.find(k).text) for k in ("x", "y", "width", "height"))
        name = child.get("name")
        own_font = resolve_font(p, font)
        text = text_of(p, "plainText" if cls == "QTextEdit" else "text") or ""
        read_only = p.get("readOnly") is not None and p["readOnly"].find("bool").text == "true"
        masked = (p.get("masked") is not None and p["masked"].find("bool").text == "true") or (
            enum_of(p, "echoMode", "") == "Password")
        vscroll = enum_of(p, "verticalScrollBarPolicy", "") == "ScrollBarAlwaysOn"
        single = p.get("singleBorder") is not None and p["singleBorder"].find("bool").text == "true"
        index = len(rows)
        names[name] = index
        rows.append({
            "name": name, "kind": KINDS[cls], "parent": parent, "rect": (x, y, w, h),
            "tab": tabs.index(name) if name in tabs else -1, "text": text,
            "access": text_of(p, "accessibleName") or "", "font": own_font,
            "fontColour": colour_of(p, "fontColor"), "colour": colour_of(p, "color"),
            "align": {"right": "Right", "center": "Center"}.get(text_of(p, "textAlign") or "", "Left"),
            "readOnly": read_only, "masked": masked, "vscroll": vscroll,
            "itemHeight": number_of(p, "itemHeight", 0), "keepBeside": text_of(p, "keepBeside"),
            "bevelOuter": enum_of(p, "bevelOuter", "None"), "bevelInner": enum_of(p, "bevelInner", "None"),
            "single": single,
        })
        walk(child, index, own_font, tabs, rows, names)


def form_source(path):
    root = ET.parse(path).getroot()
    form = root.find("widget")
    p = props(form)
    g = form.find("property[@name='geometry']/rect")
    font = resolve_font(p, ("MS Sans Serif", -11, False, False))
    tabs = [t.text for t in root.findall("tabstops/tabstop")]
    rows, names = [], {}
    walk(form, -1, font, tabs, rows, names)
    name = form.get("name")
    b = lambda v: str(v).lower()
    lines = ["const Control k%sControls[] = {" % name]
    for r in rows:
        beside = names[r["keepBeside"]] if r["keepBeside"] else -1
        lines.append(
            '    {"%s", Kind::%s, %d, %d, %d, %d, %d, %d, %s, %s, %s, %s, %s, Align::%s, %s, %s, %s, %d, %d, '
            "Bevel::%s, Bevel::%s, %s}," % (
                r["name"], r["kind"], r["parent"], *r["rect"], r["tab"], wide(r["text"]),
                wide(r["access"]), font_literal(r["font"]), r["fontColour"], r["colour"], r["align"],
                b(r["readOnly"]), b(r["masked"]), b(r["vscroll"]), r["itemHeight"], beside,
                r["bevelOuter"], r["bevelInner"], b(r["single"])))
    lines.append("};")
    lines.append("const Form k%s = {\"%s\", %s, %s, %s, %s, %s, k%sControls, %d};" % (
        name, name, wide(text_of(p, "windowTitle") or ""), g.find("width").text, g.find("height").text,
        font_literal(font), colour_of(p, "color"), name, len(rows)))
    return "\n".join(lines)


def main(argv):
    out, uis = argv[1], argv[2:]
    parts = ["// Written by design_tables.py from the screens' Designer files; do not edit.",
             '#include "screens/win32/design_table.h"', "", "namespace tresoria::design {", ""]
    parts += [form_source(ui) + "\n" for ui in uis]
    parts.append("}  // namespace tresoria::design")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    main(sys.argv)
