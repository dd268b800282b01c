#!/usr/bin/python3
"""Prints the text on an X selection (nothing when it holds none). DISPLAY from the environment.
Usage: read_clipboard.py [primary]   (the clipboard without an argument, the primary selection with it)
The program that owns the selection answers the request, so it must be running."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

if not Gtk.init_check(sys.argv)[0]:
    sys.exit("read_clipboard.py: cannot open the display")
selection = Gdk.SELECTION_PRIMARY if sys.argv[1:] == ["primary"] else Gdk.SELECTION_CLIPBOARD
text = Gtk.Clipboard.get(selection).wait_for_text()
sys.stdout.write(text or "")
