#!/usr/bin/python3
"""Prints the accessible tree of the application named ARGV[1] as a screen
reader reads it over AT-SPI: one line per object, its role and name,
indented by depth."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def dump(node, depth):
    print("%s%s: %s" % ("  " * depth, node.get_role_name(), node.get_name()))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == sys.argv[1]:
        dump(app, 0)
        sys.exit(0)
print("no application named %s" % sys.argv[1], file=sys.stderr)
sys.exit(1)
