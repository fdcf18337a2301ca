// discaro-mpegdec [--kernels scalar|simd] [--mask 1|3|7] IN OUT.yuv
// Feeds IN to the decoding core in chunks of random sizes, as samples would
// arrive, and writes every picture handed to output as planar 4:2:0 of the
// stream's size; prints "frames N".
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/DecoderCore.h"

#include "Base/ProgramUsage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

class PlanarWriter : public Nodratn2::OutputStage {
public:
    explicit PlanarWriter(std::FILE* out) : out_(out) {}
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        const int w = c.horizontalSize, h = c.verticalSize;
        for (int y = 0; y < h; ++y) std::fwrite(p.y + std::size_t(y) * p.lumaStride, 1, std::size_t(w), out_);
        for (const std::uint8_t* plane : {p.cb, p.cr})
            for (int y = 0; y < (h + 1) / 2; ++y)
                std::fwrite(plane + std::size_t(y) * p.chromaStride, 1, std::size_t((w + 1) / 2), out_);
        ++frames;
    }
    long frames = 0;

private:
    std::FILE* out_;
};

constexpr const char* kUsage =
    "usage: discaro-mpegdec [--kernels scalar|simd] [--mask 1|3|7] IN OUT.yuv\n"
    "Decodes the MPEG-1/2 video elementary stream IN, fed in samples of random\n"
    "sizes, and writes the pictures in display order to OUT.yuv as planar 4:2:0\n"
    "of the stream's size; prints \"frames N\".\n";

int Usage()
{
    return Discaro::ProgramUsage::Wrong(kUsage);
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (Discaro::ProgramUsage::HasUnknownOption(argc, argv, {"--kernels", "--mask"})) return Usage();
    std::uint32_t features = Nodratn2::CpuFeatures();
    int mask = 7;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--kernels" && i + 1 < argc) {
            const std::string k = argv[++i];
            if (k == "scalar")
                features &= ~std::uint32_t(Nodratn2::kCpuIntegerSimd);
            else if (k == "simd")
                features |= Nodratn2::kCpuIntegerSimd;
            else
                return Usage();
        } else if (a == "--mask" && i + 1 < argc) {
            mask = std::atoi(argv[++i]);
            if (mask != 1 && mask != 3 && mask != 7) return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return Usage();
    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << files[0] << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::FILE* out = std::fopen(files[1].c_str(), "wb");
    if (!out) {
        std::cerr << "cannot write " << files[1] << "\n";
        return 1;
    }
    Nodratn2::DecoderCore core(features);
    if (!core.context) {
        std::cerr << "no decoder context\n";
        return 1;
    }
    PlanarWriter writer(out);
    core.context->output = &writer;
    core.buffer.Allocate(4 << 20);
    std::uint8_t sink = 0;
    Nodratn2::DecodeRecord record;
    record.decodeMask = mask;
    record.outputBuffer = &sink;
    std::mt19937 random(12345);
    auto decodeWhile = [&](std::uint32_t keep) {
        while (core.Pending() > keep) {
            if (core.Decode(record) != Nodratn2::kCoreOk) {
                core.Reset();
                return;
            }
        }
    };
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + random() % 8192);
        if (!core.buffer.Feed(data.data() + at, data.data() + at + n, nullptr, 0)) core.Reset();
        at += n;
        decodeWhile(1);
        core.buffer.Compact();
    }
    if (core.EndOfData()) decodeWhile(0);
    std::fclose(out);
    std::printf("frames %ld\n", writer.frames);
    return 0;
}
