"""A small RGB canvas for the art scripts: pixels as (r, g, b) rows, simple
shapes, the 24-bit bottom-up BMP the resource bundles take, and RGBA PNGs
for icons."""
import struct
import zlib


def png(w, h, pixel):
    """An 8-bit RGBA PNG of w x h; pixel(x, y) gives (r, g, b, a)."""
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw += bytes(pixel(x, y))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, l, t, r, b, c):
        for y in range(max(0, t), min(self.h, b)):
            for x in range(max(0, l), min(self.w, r)):
                self.px[y][x] = c

    def frame(self, l, t, r, b, c):
        self.rect(l, t, r, t + 1, c)
        self.rect(l, b - 1, r, b, c)
        self.rect(l, t, l + 1, b, c)
        self.rect(r - 1, t, r, b, c)

    def disc(self, cx, cy, radius, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.px[y][x] = c

    def triangle(self, points, c):
        """Fills the pixels whose centres lie inside the triangle."""
        (x0, y0), (x1, y1), (x2, y2) = points

        def side(ax, ay, bx, by, px, py):
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax)

        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                d0 = side(x0, y0, x1, y1, px, py)
                d1 = side(x1, y1, x2, y2, px, py)
                d2 = side(x2, y2, x0, y0, px, py)
                if (d0 >= 0 and d1 >= 0 and d2 >= 0) or (d0 <= 0 and d1 <= 0 and d2 <= 0):
                    self.px[y][x] = c

    def bmp(self):
        """The picture as a 24-bit bottom-up BMP file."""
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for (r, g, b) in self.px[y]:
                line += bytes((b, g, r))
            data += line + bytes(row - len(line))
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + data
