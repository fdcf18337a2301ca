#pragma once
// Planar 4:2:0 to packed RGB (32, 24, 5-6-5 and 5-5-5 bits) in the three
// conversion modes. Fixed-point studio-range (or full-range) coefficients;
// chroma is turned into per-colour contributions once per chroma sample and
// placed vertically on the contributions. Every operation writes picture
// row 0 at out + stride x (height - 1) and goes towards lower addresses: a
// positive stride gives a bottom-up DIB, a negative one (with the start at
// the last row) a top-down one.
//
// The row work is vector code: eight chroma samples (16 pixels) a step in
// 16-bit lanes, a scalar end step with the same arithmetic for the rest of
// a row. The two concrete converters differ only in how the de-interlaced
// 24- and 32-bit rows are averaged; their bytes are identical.
#include "Yuy2.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Nodratn2 {

enum class RgbFormat { Rgb555, Rgb565, Rgb24, Rgb32 };

class ColourConverter {
public:
    ColourConverter();
    virtual ~ColourConverter();
    ColourConverter(const ColourConverter&) = delete;
    ColourConverter& operator=(const ColourConverter&) = delete;

    void SetCoefficients(bool fullRange, int blackLevel);

    // False (nothing written) for heights the mode cannot convert (below 4
    // rows for Frame, below 8 for the field modes), widths below 2 or a
    // failed line-buffer allocation. The field modes convert 4 x (height / 4)
    // rows.
    bool Convert(RgbFormat format, Yuy2Mode mode, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                 std::uint8_t* out, int width, int height, std::ptrdiff_t stride, int lumaStride);

    int lumaOffset = 0;
    int kb = 0, kgb = 0, kgr = 0, kr = 0, lumaGain = 0;
    // 256-bit steps where the processor has AVX2; false keeps to the 128-bit
    // ones (the bytes are the same either way).
    bool wideVectors;

protected:
    // Averages two converted 24- or 32-bit rows byte by byte, rounding up.
    virtual void AverageBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) const = 0;

private:
    struct Free {
        void operator()(std::int16_t* p) const;
    };
    std::int16_t* Line(int line, int colour) const
    {
        return lines_.get() + static_cast<std::size_t>(3 * line + colour) * static_cast<std::size_t>(capacity_);
    }
    bool Grow(int samples);
    void Contributions(const std::uint8_t* cb, const std::uint8_t* cr, int count, int line);
    void WriteRow(RgbFormat format, const std::uint8_t* y, int width, int line, std::uint8_t* out) const;
    void AverageRow(RgbFormat format, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int width) const;

    // Three lines of contributions (the earlier chroma row, the next one and
    // the placed row) of three colours each, 16-bit, 32-byte aligned; each
    // colour's line holds capacity_ samples, the last repeated past the end.
    std::unique_ptr<std::int16_t, Free> lines_;
    int capacity_ = 0;
};

// Byte averages by masked shifts.
class MmxColourConverter final : public ColourConverter {
protected:
    void AverageBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) const override;
};

// Byte averages by the byte-average instruction.
class MmxExtColourConverter final : public ColourConverter {
protected:
    void AverageBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) const override;
};

// The converter for a processor feature word: with the integer-SIMD bit
// (0x200) the byte-average one. Its coefficients are the studio range's.
std::unique_ptr<ColourConverter> MakeColourConverter(std::uint32_t features);

} // namespace Nodratn2
