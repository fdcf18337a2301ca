#pragma once
// What the filter learns from a connection's sequence header, and the
// output-side rules that follow from a negotiated video type: the format
// index, the row stride and the rounded input-buffer size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Nodratn2 {

struct SequenceFacts {
    int width = 0, height = 0;
    std::int64_t frameDuration = 0;     // 100 ns; 0 for codes 9-15
    std::uint32_t inputBufferSize = 0;  // before rounding to 64 KiB
    bool mpeg2 = false;                 // a sequence extension followed
    std::vector<std::uint8_t> header;   // the bytes consumed, at most 150
};

// Largest main-level buffer, for a stream type without a format block.
inline constexpr std::uint32_t kDefaultInputBuffer = 512 * 1024;

// Empty when the header is refused.
std::optional<SequenceFacts> ParseConnectionHeader(const std::uint8_t* bytes, std::size_t length);

inline std::uint32_t RoundedInputBuffer(std::uint32_t bytes) { return (bytes + 0xFFFFu) & ~0xFFFFu; }

enum class OutputSubtype { Y41p, Yuy2, Uyvy, Rgb24, Rgb565, Rgb555, Rgb8, Rgb32 };

// Index by subtype and row order (height > 0: bottom-up).
int OutputFormatIndex(OutputSubtype subtype, std::int32_t biHeight, bool greyscale);

inline std::int32_t OutputStride(int bitsPerPixel, std::int32_t biWidth)
{
    return ((bitsPerPixel * biWidth + 7) / 8 + 3) & ~3;
}

} // namespace Nodratn2
