#pragma once
// PNG pictures through libpng with I/O of our own: palette PNGs become 8-bit
// pictures with their palette, others 24-bit, or 32-bit with alpha; 16-bit
// samples are narrowed and 1-, 2- and 4-bit greys scaled to 8 bits. 8-bit
// palette, 24-bit and 32-bit pictures are written.
#include <cstddef>

#include "TImage.h"

class TImagePng : public TImage {
public:
    static constexpr int kFormat = 64;

    TImagePng() = default;
    ~TImagePng() override;

    int GetFormat() override;
    HRESULT GetImageSize(int* width, int* height) override;
    HRESULT Read(int unused = 0) override;
    HRESULT Save(TImage& source, const char* path) override;

    static bool IsPng(const void* data, std::size_t length);
};
