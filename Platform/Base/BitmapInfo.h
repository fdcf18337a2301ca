#pragma once
// The Win32 picture structures, in one place for the raster layer, the media
// format blocks and the picture readers and writers: a DIB's header, its
// colour table entries and their union, laid out byte for byte as BMP files,
// media types and clipboard blocks carry them. Every field is naturally
// aligned, so the layout holds packed or not; the asserts keep it so.
#include "Base/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom-up rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

static_assert(sizeof(RGBQUAD) == 4 && alignof(RGBQUAD) == 1);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4 && offsetof(BITMAPINFOHEADER, biPlanes) == 12 &&
              offsetof(BITMAPINFOHEADER, biCompression) == 16 && offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24 &&
              offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(offsetof(BITMAPINFO, bmiColors) == sizeof(BITMAPINFOHEADER));

// Compressions of a DIB (biCompression); media types carry four-character
// codes there as well.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;

// Bytes of a DIB: rows padded to 4 bytes, either row order.
inline DWORD GetBitmapSize(const BITMAPINFOHEADER& h)
{
    const std::int64_t row = ((std::int64_t(h.biWidth) * h.biBitCount + 31) & ~std::int64_t(31)) / 8;
    const std::int64_t rows = h.biHeight < 0 ? -std::int64_t(h.biHeight) : h.biHeight;
    return static_cast<DWORD>(row * rows);
}
