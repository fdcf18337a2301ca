#!/usr/bin/env python3
"""Draws the automatic screen's control panel pictures into
data/ui/qdpRes-a/panel as 24-bit BMP files: the panel's frame (1003-1008),
the separator (1010), the four icon buttons' faces (exit 1011-1014,
settings 1015-1018, help 1019-1022, About 1023-1026), the preview frame
(1102-1106, 1111), the title band's edges (1107-1110) and the minute
buttons' faces (1324-1331). Run again after a change here and commit the
pictures with it. Needs nothing but Python."""
import os

import artcanvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "ui", "qdpRes-a", "panel")

PANEL = (245, 245, 247)
BAR = (229, 229, 229)
BAND = (228, 228, 229)
EDGE = (192, 194, 204)
DARK = (128, 130, 135)
INK = (39, 43, 64)
ACCENT = (143, 204, 227)
DEEP = (39, 64, 94)
GREY = (176, 178, 186)
WHITE = (255, 255, 255)
WARM = (227, 176, 143)


class Canvas(artcanvas.Canvas):
    def save(self, ident):
        with open(os.path.join(OUT, "panel-%d.bmp" % ident), "wb") as f:
            f.write(self.bmp())


def corner(ident, flip_x, flip_y):
    """An 8 x 8 rounded corner of the panel over the screen's grey."""
    c = Canvas(8, 8, DARK)
    for y in range(8):
        for x in range(8):
            d = (7 - x) ** 2 + (7 - y) ** 2
            if d <= 36:
                c.set(x, y, PANEL)
            elif d <= 49 and y >= 1:
                c.set(x, y, EDGE)
    if flip_y:
        c.px.reverse()
    if flip_x:
        for row in c.px:
            row.reverse()
    c.save(ident)


def edge(ident, top):
    """The 1 x 8 top or bottom edge between the corners."""
    c = Canvas(1, 8, PANEL)
    c.set(0, 0 if top else 7, DARK)
    c.set(0, 1 if top else 6, EDGE)
    c.save(ident)


def frame_parts():
    # The preview's frame: a 12-pixel strip above, the body's sides and
    # centre; dark ink with a light inner line.
    top = Canvas(12, 12, PANEL)
    top.rect(4, 4, 12, 12, INK)
    top.rect(4, 4, 5, 12, DEEP)
    top.save(1105)
    mid = Canvas(1, 12, PANEL)
    mid.rect(0, 4, 1, 12, INK)
    mid.set(0, 4, DEEP)
    mid.save(1104)
    right = Canvas(12, 12, PANEL)
    right.rect(0, 4, 8, 12, INK)
    right.rect(7, 4, 8, 12, DEEP)
    right.save(1106)
    body_left = Canvas(9, 1, PANEL)
    body_left.rect(4, 0, 9, 1, INK)
    body_left.set(4, 0, DEEP)
    body_left.save(1102)
    Canvas(1, 1, INK).save(1111)
    body_right = Canvas(6, 1, PANEL)
    body_right.rect(0, 0, 2, 1, INK)
    body_right.set(1, 0, DEEP)
    body_right.save(1103)


def band_parts():
    left = Canvas(10, 1, BAND)
    left.rect(0, 0, 4, 1, INK)
    left.rect(4, 0, 6, 1, ACCENT)
    left.save(1108)
    right = Canvas(4, 1, BAND)
    right.rect(2, 0, 4, 1, INK)
    right.save(1109)
    top = Canvas(1, 2, BAND)
    top.set(0, 0, INK)
    top.save(1110)
    bottom = Canvas(1, 2, BAND)
    bottom.set(0, 1, EDGE)
    bottom.save(1107)
    sep = Canvas(1, 10, BAR)
    for y, colour in enumerate([PANEL, PANEL, WHITE, EDGE, DARK, EDGE, BAR, BAR, BAR, BAR]):
        sep.set(0, y, colour)
    sep.save(1010)


def icon(ident, face, glyph):
    """A 30 x 30 round icon; faces: normal, disabled, pressed, hover."""
    back = {"normal": DEEP, "disabled": GREY, "pressed": INK, "hover": (70, 110, 150)}[face]
    ink = WHITE if face != "disabled" else (225, 226, 230)
    c = Canvas(30, 30, BAR)
    c.disc(14.5, 14.5, 13, EDGE)
    c.disc(14.5, 14.5, 12, back)
    glyph(c, ink, 1 if face == "pressed" else 0)
    c.save(ident)


def exit_glyph(c, ink, d):
    c.rect(9 + d, 8 + d, 12 + d, 22 + d, ink)
    c.rect(12 + d, 13 + d, 19 + d, 16 + d, ink)
    c.triangle([(18 + d, 10 + d), (23 + d, 14.5 + d), (18 + d, 19 + d)], ink)


def settings_glyph(c, ink, d):
    for y in (9, 14, 19):
        c.rect(8 + d, y + d, 22 + d, y + 2 + d, ink)
    for x, y in ((17, 8), (11, 13), (15, 18)):
        c.rect(x + d, y + d, x + 3 + d, y + 4 + d, ink)


def help_glyph(c, ink, d):
    c.rect(11 + d, 7 + d, 19 + d, 9 + d, ink)
    c.rect(17 + d, 9 + d, 19 + d, 14 + d, ink)
    c.rect(14 + d, 13 + d, 17 + d, 15 + d, ink)
    c.rect(14 + d, 15 + d, 16 + d, 18 + d, ink)
    c.rect(14 + d, 20 + d, 16 + d, 22 + d, ink)
    c.rect(10 + d, 9 + d, 12 + d, 11 + d, ink)


def about_glyph(c, ink, d):
    c.rect(14 + d, 7 + d, 16 + d, 9 + d, ink)
    c.rect(12 + d, 12 + d, 16 + d, 14 + d, ink)
    c.rect(14 + d, 14 + d, 16 + d, 21 + d, ink)
    c.rect(12 + d, 21 + d, 18 + d, 23 + d, ink)


def arrow(ident, face, up):
    """A 29 x 15 minute button; faces as the icons'."""
    back = {"normal": PANEL, "disabled": BAR, "pressed": EDGE, "hover": (222, 236, 244)}[face]
    ink = {"disabled": GREY}.get(face, INK)
    c = Canvas(29, 15, back)
    c.frame(0, 0, 29, 15, DARK if face != "disabled" else EDGE)
    if up:
        c.triangle([(9.5, 10), (14.5, 4), (19.5, 10)], ink)
    else:
        c.triangle([(9.5, 5), (14.5, 11), (19.5, 5)], ink)
    c.save(ident)


def main():
    os.makedirs(OUT, exist_ok=True)
    corner(1007, False, False)
    corner(1003, True, False)
    corner(1004, False, True)
    corner(1005, True, True)
    edge(1006, True)
    edge(1008, False)
    frame_parts()
    band_parts()
    faces = ["normal", "disabled", "pressed", "hover"]
    # Each button's faces by the order its constructor takes them.
    for glyph, ids in ((exit_glyph, (1014, 1011, 1012, 1013)), (settings_glyph, (1018, 1015, 1016, 1017)),
                       (help_glyph, (1022, 1019, 1020, 1021)), (about_glyph, (1026, 1023, 1024, 1025))):
        for face, ident in zip(faces, ids):
            icon(ident, face, glyph)
    for face, ident in zip(faces, (1324, 1325, 1327, 1326)):
        arrow(ident, face, False)
    for face, ident in zip(faces, (1328, 1329, 1331, 1330)):
        arrow(ident, face, True)


main()
