#!/usr/bin/python3
"""A bare WebKitGTK 4.1 window: one GtkWindow, one web view filling it, one page. The reference
the viewer's start-up is compared with (same window size, software rendering as the viewer).

Usage: bare_webview.py FILE.html WIDTH HEIGHT
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402


def main():
    page, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title="bare webview")
    window.set_default_size(width, height)
    window.set_position(Gtk.WindowPosition.CENTER)
    view = WebKit2.WebView()
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    view.load_uri("file://" + page)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
