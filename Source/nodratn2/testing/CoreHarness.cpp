/*
 * Drives the decoding core over a stream held in memory and gathers what it outputs as tightly
 * packed planar copies. Each round feeds one sample to the input buffer, decodes while enough is
 * pending, then compacts the buffer before the next sample. Pictures pass through a holding list
 * in the output stage, because their reorder delay is settled only once the decode call that
 * output them has returned.
 */
#include "CoreHarness.h"

#include "nodratn2/CpuFeatures.h"

#include <fstream>
#include <iterator>
#include <random>

namespace Nodratn2Test {

namespace {

class Collector : public Nodratn2::OutputStage {
public:
    explicit Collector(DecodeResult& r) : r_(r) {}
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        const int w = c.horizontalSize, h = c.verticalSize;
        r_.width = w;
        r_.height = h;
        DecodedPicture picture;
        // Exact for even sizes; odd ones round chroma up and let the vector grow: 5x5 reserves 37
        // bytes but takes 25 + 2 * 9 = 43.
        picture.planes.reserve(std::size_t(w) * h * 3 / 2);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = p.y + std::size_t(y) * p.lumaStride;
            picture.planes.insert(picture.planes.end(), row, row + w);
        }
        for (const std::uint8_t* plane : {p.cb, p.cr})
            for (int y = 0; y < (h + 1) / 2; ++y) {
                const std::uint8_t* row = plane + std::size_t(y) * p.chromaStride;
                picture.planes.insert(picture.planes.end(), row, row + (w + 1) / 2);
            }
        picture.reorderDelay = c.record ? c.record->reorderDelay : 0;
        pending_.push_back(std::move(picture));
    }
    // The delay is set after the output call for anchors: take the record's
    // value once the decode call has returned.
    void Settle(const Nodratn2::DecodeRecord& record)
    {
        for (auto& p : pending_) {
            p.reorderDelay = record.reorderDelay;
            r_.pictures.push_back(std::move(p));
        }
        pending_.clear();
    }

private:
    DecodeResult& r_;
    std::vector<DecodedPicture> pending_;
};

} // namespace

DecodeResult DecodeStream(const std::vector<std::uint8_t>& stream, const DecodeOptions& options)
{
    DecodeResult result;
    Nodratn2::DecoderCore core(options.features ? options.features : Nodratn2::CpuFeatures());
    if (!core.context) return result;
    Collector collector(result);
    core.context->output = &collector;
    core.buffer.Allocate(options.bufferSize);
    std::uint8_t sink = 0;
    Nodratn2::DecodeRecord record;
    record.decodeMask = options.mask;
    record.outputBuffer = &sink;
    // keep is 1 while more input may follow and 0 after the end of data, when the last pending
    // start code can be decoded too.
    auto decodeWhile = [&](std::uint32_t keep) {
        while (core.Pending() > keep) {
            const int rc = core.Decode(record);
            // Settling comes before the result check, so pictures output by a failing call still
            // reach the result with that call's delay.
            collector.Settle(record);
            if (rc != Nodratn2::kCoreOk) {
                ++result.failures;
                core.Reset();
                return;
            }
        }
    };
    std::mt19937 random(options.chunkSeed);
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t n = stream.size() - at;
        // Samples of 1 to 6000 bytes let start codes fall across sample boundaries; the same seed
        // repeats the same split.
        if (options.chunkSeed) n = std::min<std::size_t>(n, 1 + random() % 6000);
        if (!core.buffer.Feed(stream.data() + at, stream.data() + at + n, nullptr, 0)) {
            ++result.failures;
            core.Reset();
        }
        at += n;
        decodeWhile(1);
        core.buffer.Compact();
    }
    if (options.endOfData && core.EndOfData()) decodeWhile(0);
    return result;
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace Nodratn2Test
