#pragma once
// Windows bitmaps: uncompressed, RLE8 and RLE4 rows under a core (12-byte)
// or info (40-byte and longer) header, read from a file, a file part, a
// memory block or an RT_BITMAP resource; uncompressed bitmaps written.
// Pictures of 8 bits or fewer keep their depth, palette and indices, so the
// sub-picture bitmaps of menus come through unchanged.
#include <cstddef>

#include "TImage.h"

class TImageBmp : public TImage {
public:
    static constexpr int kFormat = 2048; // not a DVD number: format flag

    TImageBmp() = default;
    ~TImageBmp() override;

    int GetFormat() override;
    // The height as stored: negative for top-down bitmaps.
    HRESULT GetImageSize(int* width, int* height) override;
    // E_UNEXPECTED when the data ends before the pixels do.
    HRESULT Read(int unused = 0) override;
    HRESULT Save(TImage& source, const char* path) override;

    static bool IsBmp(const void* data, std::size_t length);
};
