#pragma once
// Runs the decoding core over a whole stream as the filter would: samples
// of varying sizes, one decode call per complete picture, end of data at the
// end; collects the pictures handed to output.
#include "nodratn2/DecoderCore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nodratn2Test {

struct DecodedPicture {
    std::vector<std::uint8_t> planes; // planar 4:2:0 of the stream's size
    int reorderDelay = 0;
};

struct DecodeOptions {
    std::uint32_t features = 0; // 0: the processor's
    int mask = 7;
    unsigned chunkSeed = 1;     // 0: the whole stream in one sample
    bool endOfData = true;
    std::uint32_t bufferSize = 4 << 20;
};

struct DecodeResult {
    std::vector<DecodedPicture> pictures;
    int width = 0, height = 0;
    int failures = 0; // decode calls that failed (each followed by a reset)
};

DecodeResult DecodeStream(const std::vector<std::uint8_t>& stream, const DecodeOptions& options = {});

std::vector<std::uint8_t> ReadFile(const std::string& path);

} // namespace Nodratn2Test
