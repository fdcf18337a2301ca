#!/usr/bin/env python3
"""Draws the camcorder watch's icons for the program's own bundle: 128 the
program (a camcorder), 131 the idle notification icon (a grey camcorder),
135 to 138 the four frames of the busy animation (the camcorder in colour
with a signal that sweeps round it). Writes the PNGs and the bundle fragment
tray-art.txt into OUT.

Usage: tray-art.py OUT. Needs nothing but Python."""
import math
import os
import sys

from artcanvas import png

SIZE = 32
BODY = (52, 96, 160, 255)
LENS = (30, 34, 48, 255)
GLASS = (150, 200, 235, 255)
GREY_BODY = (128, 132, 140, 255)
GREY_LENS = (80, 82, 88, 255)
SIGNAL = (232, 70, 60, 255)
CLEAR = (0, 0, 0, 0)


def camcorder(x, y, body, lens, glass):
    """A side view: a box with a lens barrel to the left and a viewfinder."""
    if 11 <= x <= 27 and 11 <= y <= 23:
        return body
    if 24 <= x <= 29 and 8 <= y <= 11:
        return body  # viewfinder
    if 3 <= x <= 10 and 13 <= y <= 21:
        dy = abs(y - 17)
        if x <= 4 and dy <= 2:
            return glass
        return lens
    return None


def frame_pixel(frame):
    def pixel(x, y):
        c = camcorder(x, y, BODY, LENS, GLASS)
        if c:
            return c
        # A quarter arc of the signal, turned a quarter each frame.
        dx, dy = x + 0.5 - 16, y + 0.5 - 17
        r = math.hypot(dx, dy)
        if 13.5 <= r <= 15.5:
            angle = (math.degrees(math.atan2(dy, dx)) + 360) % 360
            start = frame * 90
            if start <= angle < start + 60:
                return SIGNAL
        return CLEAR
    return pixel


def idle_pixel(x, y):
    return camcorder(x, y, GREY_BODY, GREY_LENS, GREY_LENS) or CLEAR


def program_pixel(x, y):
    c = camcorder(x, y, BODY, LENS, GLASS)
    if c:
        return c
    return SIGNAL if (x - 17) ** 2 + (y - 28) ** 2 <= 4 else CLEAR


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: tray-art.py OUT")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = ["# The camcorder watch's icons, drawn by scripts/art/tray-art.py; do not edit."]
    pictures = [(128, program_pixel), (131, idle_pixel)] + [(135 + i, frame_pixel(i)) for i in range(4)]
    for ident, pixel in pictures:
        name = "tray-%d.png" % ident
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(SIZE, SIZE, pixel))
        lines.append("icon %d %s" % (ident, name))
    with open(os.path.join(out, "tray-art.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
