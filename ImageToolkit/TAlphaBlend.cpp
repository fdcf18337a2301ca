/*
 * Blends 32-bit pictures, whose fourth byte is alpha, onto 24-bit pictures by writing straight
 * into the pixel memory. Two tables filled at load time replace the division of a blend and the
 * sine of a turn. The straight blend trims its rectangle against both pictures and walks what is
 * left. The turning blends share one step that finds the upright box round the turned rectangle,
 * then map the target pixels in it back into the source.
 */
#include "TAlphaBlend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "TImage.h"

namespace {

// entry[a][k] = a * (k - 255) / 255, truncated toward zero; adding its low
// byte to a channel moves it toward the source without a division.
struct BlendTable {
    // The second index is source minus target plus 255, so it runs from 0 to 510. Alpha 128 from
    // 100 towards 200 reads k = 355: 128 * 100 / 255 = 50, which gives 150.
    std::int32_t entry[256][512];
    BlendTable()
    {
        for (int a = 0; a < 256; ++a)
            for (int k = 0; k < 512; ++k) entry[a][k] = a * (k - 255) / 255;
    }
};

struct SineTable {
    std::int32_t entry[4096];
    SineTable()
    {
        for (int i = 0; i < 4096; ++i)
            entry[i] = static_cast<std::int32_t>(std::sin(i * 0.0015339807880371094) * 65536.0);
    }
};

// Filled while the module loads, before any caller can draw.
const BlendTable kBlend;
const SineTable kSine;

// alpha must be 0 to 255, as it picks a table row. The step is cut towards zero and cannot pass
// the source value, so the sum stays within a byte; alpha 255 lands on the source exactly.
inline void blendPixel(std::uint8_t* d, const std::uint8_t* s, unsigned alpha)
{
    const std::int32_t* row = kBlend.entry[alpha];
    d[0] = static_cast<std::uint8_t>(d[0] + row[s[0] - d[0] + 255]);
    d[1] = static_cast<std::uint8_t>(d[1] + row[s[1] - d[1] + 255]);
    d[2] = static_cast<std::uint8_t>(d[2] + row[s[2] - d[2] + 255]);
}

int absHeight(const TImage& p)
{
    return std::abs(p.GetHeight());
}

// Row r counted from the top of a bottom-up (or top-down) picture.
inline std::uint8_t* rowOf(std::uint8_t* bits, const TImage& p, int r)
{
    // A positive height means that the bottom row comes first in memory: of 480 rows, row 0 from
    // the top lies at 479.
    int memRow = p.GetHeight() > 0 ? p.GetHeight() - r - 1 : r;
    return bits + static_cast<std::ptrdiff_t>(memRow) * p.GetStride();
}

struct Cover {
    int left, top, right, bottom;
    int hw, hh;
    std::int32_t s, c;
};

bool coverOf(TImage& target, int centreX, int centreY, int width, int height, int angle, Cover& out)
{
    out.hw = width / 2;
    out.hh = height / 2;
    // The remainder of a negative angle is negative in C++, so a whole turn is added before the
    // second one: -1024 becomes 3072.
    int a = ((angle % 4096) + 4096) % 4096;
    out.s = kSine.entry[a];
    out.c = kSine.entry[(a + 1024) % 4096];
    std::int64_t hw = out.hw, hh = out.hh, s = out.s, c = out.c;
    // Opposite corners lie equally far from the centre, so two corners are enough for each axis. A
    // 100 by 40 picture at angle 1024 has hw 50 and hh 20 and gives ex 20 and ey 50.
    std::int64_t ex = std::max(std::llabs(hw * c + hh * s), std::llabs(hw * c - hh * s)) >> 16;
    std::int64_t ey = std::max(std::llabs(hh * c - hw * s), std::llabs(-hh * c - hw * s)) >> 16;
    std::int64_t tw = target.GetWidth(), th = absHeight(target);
    auto clamp = [](std::int64_t v, std::int64_t hi) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, hi)); };
    out.left = clamp(centreX - ex, tw);
    out.right = clamp(centreX + ex, tw);
    out.top = clamp(centreY - ey, th);
    out.bottom = clamp(centreY + ey, th);
    if (out.left >= out.right || out.top >= out.bottom) return false;
    RECT clip;
    // The pixels are written past GDI, which therefore cannot clip them; the box is cut to the
    // context's clip box here.
    if (GetClipBox(target.GetDC(), &clip) == RGN_ERROR) return false;
    out.left = std::max<int>(out.left, clip.left);
    out.top = std::max<int>(out.top, clip.top);
    out.right = std::min<int>(out.right, clip.right);
    out.bottom = std::min<int>(out.bottom, clip.bottom);
    return out.left < out.right && out.top < out.bottom;
}

bool depthsFit(TImage& target, TImage& source)
{
    return target.IsValid() && source.IsValid() && target.GetBitCount() == 24 && source.GetBitCount() == 32;
}

} // namespace

namespace TAlphaBlendTables {
std::int32_t Sine(int angle4096)
{
    return kSine.entry[((angle4096 % 4096) + 4096) % 4096];
}
std::uint8_t BlendChannel(std::uint8_t dst, std::uint8_t src, std::uint8_t alpha)
{
    return static_cast<std::uint8_t>(dst + kBlend.entry[alpha][src - dst + 255]);
}
} // namespace TAlphaBlendTables

int BlendPictureAt(TImage& target, int x, int y, int width, int height, TImage& source, int sourceX, int sourceY)
{
    if (!depthsFit(target, source) || width <= 0 || height <= 0) return 0;
    int tw = target.GetWidth(), th = absHeight(target);
    int sw = source.GetWidth(), sh = absHeight(source);
    // Columns to drop on the left, for whichever picture needs more. With x = -3 and sourceX = 0
    // it is 3, so the loop starts at target column 0 and source column 3.
    int leftCut = std::max({-sourceX, -x, 0});
    int rightCut = std::max({x + width - tw, sourceX + width - sw, 0});
    int topCut = std::max({-sourceY, -y, 0});
    int bottomCut = std::max({y + height - th, sourceY + height - sh, 0});
    if (leftCut + rightCut >= width || topCut + bottomCut >= height) return 0;
    std::uint8_t* tbits = target.GetBits();
    std::uint8_t* sbits = source.GetBits();
    if (!tbits || !sbits) return 0;
    for (int r = topCut; r < height - bottomCut; ++r) {
        std::uint8_t* d = rowOf(tbits, target, y + r) + 3 * (x + leftCut);
        const std::uint8_t* s = rowOf(sbits, source, sourceY + r) + 4 * (sourceX + leftCut);
        for (int col = leftCut; col < width - rightCut; ++col, d += 3, s += 4) blendPixel(d, s, s[3]);
    }
    return 1;
}

int RotateBlendPicture(TImage& target, int centreX, int centreY, int width, int height, int angle4096, TImage& source)
{
    if (!depthsFit(target, source) || width <= 0 || height <= 0) return 0;
    Cover k;
    if (!coverOf(target, centreX, centreY, width, height, angle4096, k)) return 0;
    const std::uint32_t sw = source.GetWidth(), sh = absHeight(source);
    const std::int64_t stepX = static_cast<std::int64_t>(sw) * 4096 / width;
    const std::int64_t stepY = static_cast<std::int64_t>(sh) * 4096 / height;
    std::uint8_t* tbits = target.GetBits();
    std::uint8_t* sbits = source.GetBits();
    for (int i = k.top; i < k.bottom; ++i) {
        std::uint8_t* d = rowOf(tbits, target, i);
        const std::int64_t dy = i - centreY;
        for (int j = k.left; j < k.right; ++j) {
            const std::int64_t dx = j - centreX;
            // Turning the offset back by the angle gives the place in the unturned rectangle.
            // Walking target pixels instead of source pixels leaves no holes when the picture is
            // enlarged.
            std::int64_t u = ((k.c * dx - k.s * dy) >> 16) + k.hw;
            std::int64_t v = ((k.s * dx + k.c * dy) >> 16) + k.hh;
            auto sx = static_cast<std::uint32_t>((u * stepX + 2048) >> 12); // not a DVD number
            auto sy = static_cast<std::uint32_t>((v * stepY + 2048) >> 12); // not a DVD number
            // A negative place became a huge unsigned number, -1 for example 4294967295, so one
            // comparison per axis refuses both sides.
            if (sx >= sw || sy >= sh) continue;
            const std::uint8_t* s = rowOf(sbits, source, static_cast<int>(sy)) + 4 * sx;
            blendPixel(d + 3 * j, s, s[3]);
        }
    }
    return 1;
}

int RotateBlendPictureSmooth(TImage& target, int centreX, int centreY, int width, int height, int angle4096,
                             TImage& source)
{
    if (!depthsFit(target, source) || width <= 0 || height <= 0) return 0;
    Cover k;
    if (!coverOf(target, centreX, centreY, width, height, angle4096, k)) return 0;
    const std::int64_t sw = source.GetWidth(), sh = absHeight(source);
    const std::int64_t stepX = sw * 4096 / width;
    const std::int64_t stepY = sh * 4096 / height;
    std::uint8_t* tbits = target.GetBits();
    std::uint8_t* sbits = source.GetBits();
    for (int i = k.top; i < k.bottom; ++i) {
        std::uint8_t* d = rowOf(tbits, target, i);
        const std::int64_t dy = i - centreY;
        for (int j = k.left; j < k.right; ++j) {
            const std::int64_t dx = j - centreX;
            std::int64_t u = ((k.c * dx - k.s * dy) >> 16) + k.hw;
            std::int64_t v = ((k.s * dx + k.c * dy) >> 16) + k.hh;
            std::int64_t fxAll = u * stepX + 2048, fyAll = v * stepY + 2048; // not a DVD number
            // The shift rounds down and the mask keeps the matching fraction, also below zero. At
            // step 2048, u = 4 gives 10240: column 2 with fraction 2048, an even mix of columns 2
            // and 3.
            std::int64_t sx = fxAll >> 12, sy = fyAll >> 12;
            std::int64_t fx = fxAll & 4095, fy = fyAll & 4095;
            // Neighbours x, x + 1 on rows y and y - 1 (from the top).
            if (sx < 0 || sx + 1 >= sw || sy - 1 < 0 || sy >= sh) continue;
            const std::uint8_t* a = rowOf(sbits, source, static_cast<int>(sy)) + 4 * sx;
            const std::uint8_t* b = rowOf(sbits, source, static_cast<int>(sy - 1)) + 4 * sx;
            std::uint8_t mixed[4];
            // Alpha is mixed like the colours. Each pair of weights adds up to 4096, so no result
            // exceeds 255 and the cast loses nothing.
            for (int ch = 0; ch < 4; ++ch) {
                std::int64_t top = (a[ch] * (4096 - fx) + a[4 + ch] * fx) >> 12;
                std::int64_t bottom = (b[ch] * (4096 - fx) + b[4 + ch] * fx) >> 12;
                mixed[ch] = static_cast<std::uint8_t>((top * (4096 - fy) + bottom * fy) >> 12);
            }
            blendPixel(d + 3 * j, mixed, mixed[3]);
        }
    }
    return 1;
}
