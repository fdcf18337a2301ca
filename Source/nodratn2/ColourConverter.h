#pragma once
// Planar 4:2:0 to packed RGB (32, 24, 5-6-5 and 5-5-5 bits) in the three
// conversion modes. Fixed-point studio-range (or full-range) coefficients;
// chroma is turned into per-colour contributions once per chroma sample and
// placed vertically on the contributions. Every operation writes picture
// row 0 at out + stride x (height - 1) and goes towards lower addresses: a
// positive stride gives a bottom-up DIB, a negative one (with the start at
// the last row) a top-down one.
#include "Yuy2.h"

#include <cstdint>
#include <vector>

namespace Nodratn2 {

enum class RgbFormat { Rgb555, Rgb565, Rgb24, Rgb32 };

class ColourConverter {
public:
    ColourConverter() { SetCoefficients(false, 0); }

    void SetCoefficients(bool fullRange, int blackLevel);

    // False (nothing written) for heights the mode cannot convert (below 4
    // rows for Frame, below 8 for the field modes), widths below 2 or a
    // failed line-buffer allocation. The field modes convert 4 x (height / 4)
    // rows.
    bool Convert(RgbFormat format, Yuy2Mode mode, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                 std::uint8_t* out, int width, int height, std::ptrdiff_t stride, int lumaStride);

    int lumaOffset = 0;
    int kb = 0, kgb = 0, kgr = 0, kr = 0, lumaGain = 0;

private:
    // Contributions of one chroma row, per colour, in units of 1/32.
    void Contributions(const std::uint8_t* cb, const std::uint8_t* cr, int count, int line);
    void WriteRow(RgbFormat format, const std::uint8_t* y, int width, const std::int16_t* r, const std::int16_t* g,
                  const std::int16_t* b, std::uint8_t* out) const;

    std::vector<std::int16_t> lines_; // two chroma rows x three colours, and the placed row
    int capacity_ = 0;
};

} // namespace Nodratn2
