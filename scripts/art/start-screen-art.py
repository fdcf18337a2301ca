#!/usr/bin/env python3
"""Draws the start screen's own pictures into data/ui/qdpRes-e/start as
24-bit BMP files (panel frames, the step dialog's strips, the separator
bar, the section pictures and the sample cells). Run again after a change
here and commit the pictures with it. Needs nothing but Python."""
import os

import artcanvas

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "ui", "qdpRes-e", "start")

PANEL = (245, 245, 247)
EDGE = (192, 194, 204)
DARK = (128, 130, 135)
MID = (160, 162, 170)
SOFT = (212, 213, 220)
LIGHT = (232, 232, 236)
WHITE = (255, 255, 255)
CELL = (229, 229, 229)
ACCENT = (143, 204, 227)
INK = (39, 43, 64)


class Canvas(artcanvas.Canvas):
    def save(self, ident):
        with open(os.path.join(OUT, "start-%d.bmp" % ident), "wb") as f:
            f.write(self.bmp())


def corner(ident, flip_x, flip_y):
    """A rounded 8 x 8 corner of the light panels over the dark view."""
    c = Canvas(8, 8, DARK)
    for y in range(8):
        for x in range(8):
            dx, dy = 7 - x, 7 - y
            if dx * dx + dy * dy <= 49:
                c.set(x, y, PANEL)
    if flip_y:
        c.px.reverse()
    if flip_x:
        c.px = [list(reversed(r)) for r in c.px]
    c.save(ident)


def main():
    os.makedirs(OUT, exist_ok=True)
    # Panel background and frame pieces (8 x 8).
    Canvas(8, 8, PANEL).save(279)
    top = Canvas(8, 8, PANEL)
    top.rect(0, 0, 8, 1, WHITE)
    top.save(280)
    bottom = Canvas(8, 8, PANEL)
    bottom.rect(0, 7, 8, 8, EDGE)
    bottom.save(246)
    for ident, fx, fy in ((297, False, False), (294, False, False), (296, True, False), (291, True, False),
                          (298, False, True), (295, False, True), (268, True, True), (292, True, True)):
        corner(ident, fx, fy)
    right = Canvas(8, 8, PANEL)
    right.rect(7, 0, 8, 8, EDGE)
    right.save(293)

    # The preview frame's lighter half (the kit draws its recessed top and left).
    for ident, rows in ((240, None), (236, None)):
        c = Canvas(4, 4, SOFT)
        if ident == 240:
            c.rect(2, 0, 3, 4, LIGHT)
            c.rect(3, 0, 4, 4, WHITE)
        else:
            c.rect(0, 2, 4, 3, LIGHT)
            c.rect(0, 3, 4, 4, WHITE)
        c.save(ident)
    tr = Canvas(4, 4, SOFT)
    tr.rect(0, 0, 4, 1, DARK)
    tr.rect(0, 1, 3, 2, MID)
    tr.rect(2, 1, 3, 4, LIGHT)
    tr.rect(3, 0, 4, 4, WHITE)
    tr.save(243)
    bl = Canvas(4, 4, SOFT)
    bl.rect(0, 0, 1, 4, DARK)
    bl.rect(1, 0, 2, 3, MID)
    bl.rect(1, 2, 4, 3, LIGHT)
    bl.rect(0, 3, 4, 4, WHITE)
    bl.save(237)
    br = Canvas(4, 4, SOFT)
    br.rect(2, 0, 3, 3, LIGHT)
    br.rect(0, 2, 3, 3, LIGHT)
    br.rect(3, 0, 4, 4, WHITE)
    br.rect(0, 3, 4, 4, WHITE)
    br.save(238)

    # The step dialog's left strip (11 wide) and bottom strip (6 high).
    for ident in (305, 304, 303):
        c = Canvas(11, 8, PANEL)
        c.rect(0, 0, 1, 8, EDGE)
        c.rect(1, 0, 2, 8, WHITE)
        if ident == 305:
            c.rect(0, 0, 11, 1, EDGE)
        if ident == 303:
            c.rect(0, 7, 11, 8, EDGE)
        c.save(ident)
    strip = Canvas(8, 6, PANEL)
    strip.rect(0, 4, 8, 5, LIGHT)
    strip.rect(0, 5, 8, 6, EDGE)
    strip.save(302)

    # The separator bar behind the right column (15 wide).
    for ident in (812, 813):
        c = Canvas(15, 8, DARK)
        c.rect(2, 0, 13, 8, MID)
        c.rect(6, 0, 9, 8, EDGE)
        if ident == 812:
            c.rect(0, 0, 15, 2, DARK)
        c.save(ident)

    # Section pictures (114 x 132): a strip of film, a stack of photos.
    film = Canvas(114, 132, PANEL)
    film.rect(22, 26, 92, 106, INK)
    for y in range(30, 104, 10):
        film.rect(26, y, 32, y + 5, PANEL)
        film.rect(82, y, 88, y + 5, PANEL)
    film.rect(36, 32, 78, 62, ACCENT)
    film.rect(36, 70, 78, 100, ACCENT)
    film.save(223)
    photo = Canvas(114, 132, PANEL)
    photo.rect(30, 34, 94, 90, EDGE)
    photo.rect(22, 42, 86, 98, WHITE)
    photo.frame(22, 42, 86, 98, DARK)
    photo.rect(27, 47, 81, 86, ACCENT)
    photo.disc(68, 56, 5, WHITE)
    for x in range(27, 81):
        top_y = 86 - max(0, 18 - abs(x - 45))
        photo.rect(x, top_y, x + 1, 86, (84, 140, 96))
    photo.save(222)

    # Sample cells (68 x 56): the chosen one framed in the accent colour.
    for ident, colour, edge in ((250, (214, 236, 245), ACCENT), (249, CELL, EDGE)):
        c = Canvas(68, 56, CELL)
        c.rect(2, 2, 66, 54, colour)
        c.frame(2, 2, 66, 54, edge)
        if ident == 250:
            c.frame(3, 3, 65, 53, edge)
        c.save(ident)


if __name__ == "__main__":
    main()
