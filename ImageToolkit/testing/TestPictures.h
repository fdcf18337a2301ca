/*
 * Maps top-down coordinates to the bytes of a TImage stored in either row order; Put, Get and Fill
 * all go through PixelAt for this.
 */
#pragma once
// Small pictures for tests, read and written by top-down coordinates.
#include <cstring>

#include "ImageToolkit/TImage.h"

struct Bgr {
    BYTE b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

inline BYTE* PixelAt(TImage& p, int x, int y)
{
    int h = p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
    // A positive height means bottom-up rows: with h = 4, y = 0 is memory row 3.
    int memRow = p.GetHeight() > 0 ? h - 1 - y : y;
    return p.GetBits() + memRow * p.GetStride() + x * p.GetBitCount() / 8;
}

inline void Put(TImage& p, int x, int y, Bgr c)
{
    std::memcpy(PixelAt(p, x, y), &c, 3);
}

inline Bgr Get(TImage& p, int x, int y)
{
    Bgr c;
    std::memcpy(&c, PixelAt(p, x, y), 3);
    return c;
}

inline Bgr Grey(BYTE v)
{
    return Bgr{v, v, v};
}

// Fills every pixel of a 24-bit picture.
inline void Fill(TImage& p, Bgr c)
{
    int h = p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < p.GetWidth(); ++x) Put(p, x, y, c);
}
