#!/usr/bin/env python3
"""Draws the DVD-writer and DVD-menu panels' own pictures into
data/ui/qdpRes-e/writer as 24-bit BMP files: the edit panel's lower frame
corners, the page bar's edges, the group highlight's ends and the page
arrows' faces. (The frame pieces both panels share with the start screen,
240 243 246 268 279 280 302-305 812 813, come with that screen.) Run again
after a change here and commit the pictures. Needs nothing but Python."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "ui", "qdpRes-e", "writer")

PANEL = (228, 228, 229)
EDGE = (192, 194, 204)
DARK = (128, 130, 135)
WHITE = (255, 255, 255)
INK = (39, 43, 64)
ACCENT = (143, 204, 227)


def bmp(ident, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(OUT, "writer-%d.bmp" % ident), "wb") as f:
        f.write(header + info + data)


def main():
    os.makedirs(OUT, exist_ok=True)
    # Lower-left (247) and upper-right (282), upper-left (281) corners of the
    # panel frame: a one-pixel edge on the outer sides.
    bmp(281, 8, 8, lambda x, y: EDGE if x == 0 or y == 0 else PANEL)
    bmp(282, 8, 8, lambda x, y: EDGE if x == 7 or y == 0 else PANEL)
    bmp(247, 8, 8, lambda x, y: EDGE if x == 0 or y == 7 else PANEL)
    # Page bar: left edge, right edge, top and bottom lines.
    bmp(10033, 10, 38, lambda x, y: EDGE if x == 0 or y == 37 else PANEL)
    bmp(10034, 4, 38, lambda x, y: EDGE if x == 3 or y == 37 else PANEL)
    bmp(10035, 4, 2, lambda x, y: PANEL)
    bmp(10032, 4, 2, lambda x, y: EDGE if y == 1 else PANEL)
    # Group highlight: the other groups' top (467) and the bottom (470),
    # bevelled into the panel's face. The strip is keyed in 0xFF00FF before
    # they are drawn over it, and nothing keys that colour out again: every
    # pixel of theirs is opaque.
    bmp(467, 13, 6, lambda x, y: PANEL if x < 12 - y * 2 else ACCENT)
    bmp(470, 13, 6, lambda x, y: PANEL if x < y * 2 else ACCENT)
    # Page arrows: four faces (normal, disabled, pressed, hover), each a
    # left part, a middle and a right part; the arrow sits on the side it
    # points to.
    faces = [(WHITE, INK), (PANEL, EDGE), (EDGE, INK), (ACCENT, INK)]
    nxt = [(621, 620, 611), (612, 622, 613), (615, 614, 616), (618, 617, 619)]
    prv = [(609, 608, 610), (600, 599, 601), (603, 602, 604), (606, 605, 607)]

    def cap(ident, fill, ink, arrow, pointing_right):
        w, h = 16, 27

        def px(x, y):
            if y == 0 or y == h - 1 or (x == 0 and not pointing_right) or (x == w - 1 and pointing_right):
                return DARK
            if arrow:
                d = abs(y - h // 2)
                tip = (x - 4) if pointing_right else (w - 5 - x)
                if 0 <= tip <= 6 - d and d <= 6:
                    return ink
            return fill
        bmp(ident, w, h, px)

    for (fill, ink), (left, mid, right) in zip(faces, nxt):
        cap(left, fill, ink, False, False)
        bmp(mid, 1, 27, lambda x, y, f=fill: DARK if y in (0, 26) else f)
        cap(right, fill, ink, True, True)
    for (fill, ink), (left, mid, right) in zip(faces, prv):
        cap(left, fill, ink, True, False)
        bmp(mid, 1, 27, lambda x, y, f=fill: DARK if y in (0, 26) else f)
        cap(right, fill, ink, False, True)


if __name__ == "__main__":
    main()
