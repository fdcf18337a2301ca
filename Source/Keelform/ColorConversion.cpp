#include "ColorConversion.h"

namespace Varnis {

namespace {

std::uint32_t ClampChannel(std::int64_t value)
{
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<std::uint32_t>(value);
}

} // namespace

void RgbToYCbCr(std::uint32_t color, int& y, int& cb, int& cr)
{
    const int r = static_cast<int>(color & 0xFF);
    const int g = static_cast<int>((color >> 8) & 0xFF);
    const int b = static_cast<int>((color >> 16) & 0xFF);
    y = 612 * r + 1201 * g + 234 * b;
    cb = 1024 * b - 345 * r - 678 * g;
    cr = (8192 * r - 6853 * g - 1337 * b + 4) >> 3;
}

std::uint32_t YCbCrToRgb(int y, int cb, int cr)
{
    // 64-bit intermediates: callers filter in this space and may hand in
    // values beyond what a real colour produces; the products must not
    // overflow before the clamp.
    const std::int64_t Y = static_cast<std::int64_t>(y) + 1024;
    const std::int64_t Cb = cb;
    const std::int64_t Cr = cr;
    const std::uint32_t r = ClampChannel((Y + ((2871 * Cr + 1024) >> 11)) >> 11);
    const std::uint32_t g = ClampChannel((Y - ((708 * Cb + 1463 * Cr + 1024) >> 11)) >> 11);
    const std::uint32_t b = ClampChannel((Y + ((3627 * Cb + 1024) >> 11)) >> 11);
    return r | (g << 8) | (b << 16);
}

} // namespace Varnis
