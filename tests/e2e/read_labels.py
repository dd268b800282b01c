#!/usr/bin/python3
"""Prints the text of every label in the windows of the programs on the accessibility bus, one a
line (the viewer's find bar says there how many matches it found). DISPLAY and
DBUS_SESSION_BUS_ADDRESS from the environment; prints nothing when no program is there.
Usage: read_labels.py"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Deeper than any window of the viewer; the web page's own tree is not walked into.
MOST_DEPTH = 20


def labels(node, depth=0):
    if node is None or depth > MOST_DEPTH:
        return
    try:
        role = node.get_role()
        if role == Atspi.Role.LABEL:
            yield node.get_name() or ""
        if role == Atspi.Role.DOCUMENT_WEB:
            return
        children = node.get_child_count()
    except GLib.Error:
        return  # the program went away meanwhile
    for i in range(children):
        yield from labels(node.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for index in range(desktop.get_child_count()):
    for text in labels(desktop.get_child_at_index(index)):
        sys.stdout.write(text + "\n")
