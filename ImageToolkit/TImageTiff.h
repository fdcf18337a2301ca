#pragma once
// TIFF pictures: anything libtiff's RGBA reader takes becomes a 24-bit
// picture (DotRange stretches ink ranges of separated pictures to the full
// range); pictures of any depth are written as 24-bit RGB in one strip,
// big-endian, LZW-compressed unless asked otherwise.
#include <cstddef>

#include "TImage.h"

typedef struct tiff TIFF;

class TImageTiff : public TImage {
public:
    static constexpr int kFormat = 512;

    TImageTiff();
    explicit TImageTiff(int lzw);
    ~TImageTiff() override;

    int GetFormat() override;
    HRESULT GetImageSize(int* width, int* height) override;
    HRESULT Read(int unused = 0) override;
    HRESULT Save(TImage& source, const char* path) override;

    bool UsesLzw() const { return m_lzw != 0; }

    static bool IsTiff(const void* data, std::size_t length);
    // A TIFF read from a block the caller keeps until TIFFClose; libtiff's
    // messages are dropped. Null when libtiff refuses the data.
    static TIFF* OpenMemory(const void* data, std::size_t size);

private:
    int m_lzw;
};
