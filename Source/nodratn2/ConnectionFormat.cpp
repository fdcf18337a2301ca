/*
 * Turns the start of an MPEG video stream into the facts a connection needs, and a negotiated
 * output type into a format index. The parser reads the sequence header bit by bit while tracking
 * its byte length, then looks for a sequence extension behind it. A header outside the accepted
 * limits gives an empty result, so a caller gets complete facts or none. The index function is
 * independent of the parser and keeps no state.
 */
#include "ConnectionFormat.h"

#include "BitstreamBuffer.h"

#include <algorithm>

namespace Nodratn2 {

namespace {

constexpr std::int64_t kFrameDurations[16] = {0,      417083, 416666, 400000, 333667, 333333, 200000, 166833,
                                              166666, 0,      0,      0,      0,      0,      0,      0};

} // namespace

std::optional<SequenceFacts> ParseConnectionHeader(const std::uint8_t* bytes, std::size_t length)
{
    if (!bytes || length < 12 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0xB3) return {};
    RangeReader range(bytes, bytes + length);
    HeaderReader& r = range.reader;
    r.SkipBits(32);
    SequenceFacts f;
    f.width = static_cast<int>(r.GetBits(12));
    f.height = static_cast<int>(r.GetBits(12));
    r.SkipBits(4); // aspect ratio
    const int frameRateCode = static_cast<int>(r.GetBits(4));
    const std::uint32_t bitRate = r.GetBits(18);
    const std::uint32_t marker = r.GetBit();
    const std::uint32_t vbv = r.GetBits(10);
    const bool constrained = r.GetBit() != 0;
    // Start code, fixed fields and the two matrix flags make 96 bits, hence 12 bytes; each matrix
    // present adds 64.
    std::size_t used = 12;
    for (int matrix = 0; matrix < 2; ++matrix) {
        if (!r.GetBit()) continue;
        if (length < used + 64) return {};
        used += 64;
        r.SkipBits(64 * 8);
    }
    if (!marker || f.width == 0 || frameRateCode == 0) return {};
    f.frameDuration = kFrameDurations[frameRateCode];
    std::uint32_t buffer = vbv * 2048; // not a DVD number: vbv_buffer_size counts 16 kbit units
    // With the all-ones bit rate, a buffer under 5 units (4 x 2048 = 8192) is replaced by 40960
    // bytes.
    if (bitRate == 0x3FFFF && buffer < 10240) buffer = 40960;
    if (constrained) buffer = std::min<std::uint32_t>(buffer, 40960);
    f.inputBufferSize = buffer * 2;

    // A sequence extension as the next start code (the matrix flags end on
    // a byte boundary).
    std::size_t next = used;
    while (next + 3 < length && !(bytes[next] == 0 && bytes[next + 1] == 0 && bytes[next + 2] == 1)) ++next;
    // The extension is 10 bytes with its start code.
    if (next + 3 < length && bytes[next + 3] == 0xB5 && length >= next + 10) {
        RangeReader ext(bytes + next + 4, bytes + length);
        HeaderReader& e = ext.reader;
        e.SkipBits(4 + 1); // extension id, escape bit
        const std::uint32_t profile = e.GetBits(3);
        const std::uint32_t level = e.GetBits(4);
        e.SkipBits(1); // progressive_sequence
        const std::uint32_t chroma = e.GetBits(2);
        const std::uint32_t hExt = e.GetBits(2), vExt = e.GetBits(2), rateExt = e.GetBits(12);
        // Nonzero high size or rate bits would make the values read above incomplete, so they are
        // refused, as is any chroma format but 4:2:0.
        if (hExt || vExt || rateExt || chroma != 1 || (profile != 5 && profile != 4) || (level != 10 && level != 8))
            return {};
        used = next + 4 + 6;
        f.mpeg2 = true;
    }
    // Header, two matrices and extension make 12 + 128 + 10 = 150 bytes; stuffing before the
    // extension could exceed that.
    used = std::min<std::size_t>(used, 150);
    f.header.assign(bytes, bytes + used);
    return f;
}

int OutputFormatIndex(OutputSubtype subtype, std::int32_t biHeight, bool greyscale)
{
    const bool topDown = biHeight <= 0;
    switch (subtype) {
    case OutputSubtype::Y41p: return 0;
    case OutputSubtype::Yuy2: return 1;
    case OutputSubtype::Uyvy: return 2;
    case OutputSubtype::Rgb24: return topDown ? 4 : 3;
    case OutputSubtype::Rgb565: return topDown ? 6 : 5;
    case OutputSubtype::Rgb555: return topDown ? 8 : 7;
    case OutputSubtype::Rgb32: return topDown ? 20 : 19;
    case OutputSubtype::Rgb8: break;
    }
    // Eight-bit output gives 9 or 10 in colour and 11 or 12 in greyscale, the higher one for
    // top-down rows.
    return (greyscale ? 11 : 9) + (topDown ? 1 : 0);
}

} // namespace Nodratn2
