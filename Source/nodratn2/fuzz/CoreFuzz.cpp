// Any bytes as an elementary stream through the input buffer, the headers,
// the slices and display reordering. The first byte picks the sample size,
// the picture-type mask and the kernel set, so every path is reached.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/DecoderCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {

class Checker : public Nodratn2::OutputStage {
public:
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        // A picture handed out is a whole store of the sequence's size.
        if (!p.y || p.lumaStride < c.horizontalSize || p.lumaRows < c.verticalSize) { fprintf(stderr, "y %p stride %d rows %d h %d v %d type %d fields %d\n", (void*)p.y, p.lumaStride, p.lumaRows, c.horizontalSize, c.verticalSize, p.type, p.fields); std::abort(); }
        sum += p.y[0] + p.cr[p.chromaStride * (p.chromaRows - 1)];
    }
    unsigned sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t control = data[0];
    ++data;
    --size;
    std::uint32_t features = Nodratn2::CpuFeatures();
    if (control & 0x80) features &= ~std::uint32_t(Nodratn2::kCpuIntegerSimd);
    Nodratn2::DecoderCore core(features);
    if (!core.context) return 0;
    Checker checker;
    core.context->output = &checker;
    core.buffer.Allocate(1 << 16);
    std::uint8_t sink = 0;
    Nodratn2::DecodeRecord record;
    static constexpr int kMasks[4] = {7, 1, 3, 7};
    record.decodeMask = kMasks[(control >> 5) & 3];
    record.outputBuffer = &sink;
    const std::size_t chunk = 1 + (std::size_t(control & 0x1F) << 6);
    auto decode = [&](std::uint32_t keep) {
        for (int calls = 0; core.Pending() > keep; ++calls) {
            if (calls > 100000) std::abort(); // every call takes a pending start code
            if (core.Decode(record) != Nodratn2::kCoreOk) {
                core.Reset();
                return;
            }
            if (!core.buffer.Consistent()) std::abort();
        }
    };
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        if (!core.buffer.Feed(data + at, data + at + n, nullptr, 0)) core.Reset();
        at += n;
        decode(1);
        core.buffer.Compact();
    }
    if (core.EndOfData()) decode(0);
    return checker.sum == 0xFFFFFFFFu ? 1 : 0;
}
