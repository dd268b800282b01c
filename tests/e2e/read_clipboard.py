#!/usr/bin/python3
"""Prints the text on the X clipboard (nothing when it holds none). DISPLAY from the environment.
The program that owns the clipboard answers the request, so it must be running."""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

if not Gtk.init_check(sys.argv)[0]:
    sys.exit("read_clipboard.py: cannot open the display")
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
sys.stdout.write(text or "")
