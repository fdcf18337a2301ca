#pragma once
// JPEG pictures through libjpeg's v62 interface: decoded at full size or
// reduced by 1/2, 1/4 or 1/8 for thumbnails (pictures of 64 MiB of pixels
// or more are always reduced), turned upright by their Exif orientation
// with the camera facts copied into the picture's attributes; 24-bit
// pictures written at a set quality. Samples pass to and from the library
// in the picture's own blue, green, red order.
#include <cstddef>

#include "TImage.h"

class TImageJpeg : public TImage {
public:
    static constexpr int kFormat = 1024;

    TImageJpeg();
    explicit TImageJpeg(int quality);
    ~TImageJpeg() override;

    int GetFormat() override;
    // The upright size: width and height exchanged for orientations above 4.
    HRESULT GetImageSize(int* width, int* height) override;
    HRESULT Read(int unused = 0) override;
    // Reduced to no less than about width x height; E_FAIL below 1.
    HRESULT ReadScaled(int width, int height) override;
    // 24-bit sources only; E_ACCESSDENIED when the encoder stops taking rows.
    HRESULT Save(TImage& source, const char* path) override;

    int GetQuality() const { return m_quality; }

    static bool IsJpeg(const void* data, std::size_t length);

private:
    int m_quality;
};
