#!/usr/bin/env python3
"""Draws the disc-image previewer's own pictures for its resource module
qdpRes-p: the four state bitmaps (U normal, D pressed, F hover, X disabled)
of every remote-control button in both sizes (no suffix for the small
layout, "_M1024" for the large and remote ones), the audio button's
IDB_MENU_BT, and the program's icon. It also takes the caption buttons
(1332-1359) and the caption pattern (10001) from the widget kit's pictures,
so the previewer's caption looks like the suite's dialogs. Writes the
pictures and the bundle fragment previewer-art.txt into OUT.

Usage: previewer-art.py OUT KIT_ART_DIR. Needs nothing but Python."""
import os
import shutil
import sys

from artcanvas import Canvas, png

BLACK = (0, 0, 0)  # the image lists' mask colour: never used inside a face
INK = (39, 43, 64)
EDGE = (128, 130, 135)
FACE_TOP = (250, 250, 252)
FACE_BOTTOM = (214, 216, 224)
PRESSED_TOP = (196, 199, 210)
PRESSED_BOTTOM = (226, 228, 234)
HOVER_TOP = (255, 255, 255)
HOVER_BOTTOM = (200, 226, 240)
HOVER_EDGE = (70, 140, 190)
DISABLED_FACE = (232, 232, 234)
DISABLED_INK = (170, 172, 178)

# Base name: glyph, small size, large size (the large and remote layouts).
BUTTONS = {
    "IDB_STOP_BT": ("stop", (32, 26), (36, 27)),
    "IDB_PLAY_BT": ("play", (32, 26), (54, 27)),
    "IDB_PAUSE_BT": ("pause", (32, 26), (36, 27)),
    "IDB_PREV_BT": ("prev", (48, 23), (63, 24)),
    "IDB_NEXT_BT": ("next", (48, 23), (63, 24)),
    "IDB_FB_BT": ("fb", (48, 23), (63, 24)),
    "IDB_FF_BT": ("ff", (48, 23), (63, 24)),
    "IDB_UP_BT": ("up", (53, 27), (68, 28)),
    "IDB_DOWN_BT": ("down", (53, 27), (68, 28)),
    "IDB_LEFT_BT": ("left", (30, 58), (28, 59)),
    "IDB_RIGHT_BT": ("right", (28, 57), (28, 59)),
    "IDB_ENTER_BT": (None, (48, 27), (58, 28)),
    "IDB_TITLE_BT": (None, (62, 29), (67, 27)),
    "IDB_ROOT_BT": (None, (62, 29), (67, 27)),
    "IDB_FULL_BT": (None, (62, 29), (67, 27)),
    "IDB_RETURN_BT": (None, (62, 29), (67, 27)),
    "IDB_MENU_BT": (None, (62, 29), (67, 27)),
    "IDB_CLOSE_BT": (None, (118, 36), (63, 24)),
}

KIT_IDS = list(range(1332, 1360)) + [10001]


def mix(a, b, amount, whole):
    return tuple(a[i] + (b[i] - a[i]) * amount // max(whole, 1) for i in range(3))


def glyph(c, kind, ink, dx, dy):
    """The button's sign, centred, about half the face's height."""
    cx, cy = c.w / 2 + dx, c.h / 2 + dy
    s = max(4, min(c.w, c.h) // 4)
    if kind == "play" or kind == "right":
        c.triangle([(cx - s * 0.6, cy - s), (cx - s * 0.6, cy + s), (cx + s * 0.9, cy)], ink)
    elif kind == "left":
        c.triangle([(cx + s * 0.6, cy - s), (cx + s * 0.6, cy + s), (cx - s * 0.9, cy)], ink)
    elif kind == "up":
        c.triangle([(cx - s, cy + s * 0.6), (cx + s, cy + s * 0.6), (cx, cy - s * 0.9)], ink)
    elif kind == "down":
        c.triangle([(cx - s, cy - s * 0.6), (cx + s, cy - s * 0.6), (cx, cy + s * 0.9)], ink)
    elif kind == "stop":
        c.rect(int(cx - s * 0.8), int(cy - s * 0.8), int(cx + s * 0.8), int(cy + s * 0.8), ink)
    elif kind == "pause":
        w = max(2, s // 2)
        c.rect(int(cx - s * 0.8), int(cy - s), int(cx - s * 0.8) + w, int(cy + s), ink)
        c.rect(int(cx + s * 0.8) - w, int(cy - s), int(cx + s * 0.8), int(cy + s), ink)
    elif kind == "ff":
        c.triangle([(cx - s * 1.2, cy - s), (cx - s * 1.2, cy + s), (cx, cy)], ink)
        c.triangle([(cx, cy - s), (cx, cy + s), (cx + s * 1.2, cy)], ink)
    elif kind == "fb":
        c.triangle([(cx + s * 1.2, cy - s), (cx + s * 1.2, cy + s), (cx, cy)], ink)
        c.triangle([(cx, cy - s), (cx, cy + s), (cx - s * 1.2, cy)], ink)
    elif kind == "next":
        c.triangle([(cx - s, cy - s), (cx - s, cy + s), (cx + s * 0.6, cy)], ink)
        c.rect(int(cx + s * 0.6), int(cy - s), int(cx + s * 0.6) + 2, int(cy + s), ink)
    elif kind == "prev":
        c.triangle([(cx + s, cy - s), (cx + s, cy + s), (cx - s * 0.6, cy)], ink)
        c.rect(int(cx - s * 0.6) - 2, int(cy - s), int(cx - s * 0.6), int(cy + s), ink)


def button(w, h, kind, state):
    c = Canvas(w, h, BLACK)
    top, bottom, edge, ink = {
        "U": (FACE_TOP, FACE_BOTTOM, EDGE, INK),
        "D": (PRESSED_TOP, PRESSED_BOTTOM, EDGE, INK),
        "F": (HOVER_TOP, HOVER_BOTTOM, HOVER_EDGE, INK),
        "X": (DISABLED_FACE, DISABLED_FACE, DISABLED_INK, DISABLED_INK),
    }[state]
    for y in range(h):
        c.rect(0, y, w, y + 1, mix(top, bottom, y, h - 1))
    c.rect(0, 0, w, 1, edge)
    c.rect(0, h - 1, w, h, edge)
    c.rect(0, 0, 1, h, edge)
    c.rect(w - 1, 0, w, h, edge)
    # Rounded corners: the mask colour shows what lies behind.
    for (x, y) in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
        c.set(x, y, BLACK)
    if kind:
        shift = 1 if state == "D" else 0
        glyph(c, kind, ink, shift, shift)
    return c


def icon_pixel(x, y):
    """32 x 32: a disc under a play sign."""
    dx, dy = x - 15.5, y - 15.5
    d2 = dx * dx + dy * dy
    if d2 > 15 * 15:
        return (0, 0, 0, 0)
    if 11 <= x <= 23 and abs(dy) <= (23 - x) * 0.6:
        return INK + (255,)
    return (143, 204, 227, 255) if d2 > 13 * 13 else (245, 245, 247, 255)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: previewer-art.py OUT KIT_ART_DIR")
    out, kit = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines = ["# The previewer's pictures, drawn by scripts/art/previewer-art.py; do not edit."]
    for name, (kind, small, large) in BUTTONS.items():
        for suffix, (w, h) in (("", small), ("_M1024", large)):
            for state in "UDFX":
                resource = name + state + suffix
                with open(os.path.join(out, resource + ".bmp"), "wb") as f:
                    f.write(button(w, h, kind, state).bmp())
                lines.append("bitmap %s %s.bmp" % (resource, resource))
    for ident in KIT_IDS:
        shutil.copyfile(os.path.join(kit, "art-%d.bmp" % ident), os.path.join(out, "art-%d.bmp" % ident))
        lines.append("bitmap %d art-%d.bmp" % (ident, ident))
    with open(os.path.join(out, "previewer-icon.png"), "wb") as f:
        f.write(png(32, 32, icon_pixel))
    lines.append("icon 128 previewer-icon.png")
    with open(os.path.join(out, "previewer-art.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
