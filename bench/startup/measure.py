#!/usr/bin/env python3
"""Times a program from launch to the first frame of a page on screen.

Usage: measure.py COLOUR [--io FILE] -- COMMAND...   (DISPLAY from the environment)
Launches COMMAND in its own session, samples a grid of screen pixels through the X library every
few milliseconds, and prints the milliseconds until at least a quarter of the grid shows COLOUR
(rrggbb, the page's background). Then ends the program and waits for its window to go.
The same watcher serves every program compared, so its own cost is the same for each.
With --io, the program's /proc/PID/io at that moment (what it has read and written) goes to FILE.
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

GRID = 24  # GRID x GRID sample points over the screen


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def main():
    colour = int(sys.argv[1], 16)
    command = sys.argv[sys.argv.index("--") + 1:]
    options = sys.argv[2:sys.argv.index("--")]
    io_file = options[options.index("--io") + 1] if "--io" in options else None
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("measure.py: cannot open the display")
    root = x.XDefaultRootWindow(display)
    width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)

    def share_of_colour():
        image = x.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return 0.0
        img = image.contents
        hits = 0
        for gy in range(GRID):
            row = (height * (2 * gy + 1)) // (2 * GRID) * img.bytes_per_line
            for gx in range(GRID):
                at = row + (width * (2 * gx + 1)) // (2 * GRID) * 4
                pixel = img.data[at] | (img.data[at + 1] << 8) | (img.data[at + 2] << 16)
                hits += pixel == colour
        x.XFree(img.data)
        x.XFree(image)
        return hits / (GRID * GRID)

    start = time.monotonic()
    process = subprocess.Popen(command, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    while time.monotonic() - start < 60:
        if share_of_colour() >= 0.25:
            elapsed = (time.monotonic() - start) * 1000
            if io_file:
                with open(f"/proc/{process.pid}/io") as source, open(io_file, "w") as target:
                    target.write(source.read())
            break
        if process.poll() is not None:
            break
        time.sleep(0.003)
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    process.wait()
    while share_of_colour() > 0.0:
        time.sleep(0.01)
    if elapsed is None:
        sys.exit("measure.py: no page appeared")
    print(f"{elapsed:.0f}")


if __name__ == "__main__":
    main()
