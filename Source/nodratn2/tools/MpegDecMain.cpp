// discaro-mpegdec [--kernels scalar|simd] [--mask 1|3|7] IN OUT.yuv
// Feeds IN to the decoding core in chunks of random sizes, as samples would
// arrive, and writes every picture handed to output as planar 4:2:0 of the
// stream's size; prints "frames N". The input is read through a window of
// fixed size, so memory does not grow with the stream's length.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/DecoderCore.h"

#include "Base/ProgramUsage.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes the rows of each picture straight from its frame store with one
// gathering write per batch of rows: no copy of the picture, and few
// system calls.
class PlanarWriter : public Nodratn2::OutputStage {
public:
    explicit PlanarWriter(int out) : out_(out) { }
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        const std::size_t w = std::size_t(c.horizontalSize), h = std::size_t(c.verticalSize);
        const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        rows_.clear();
        for (std::size_t y = 0; y < h; ++y) rows_.push_back({p.y + y * p.lumaStride, w});
        for (const std::uint8_t* plane : {p.cb, p.cr})
            for (std::size_t y = 0; y < ch; ++y)
                rows_.push_back({const_cast<std::uint8_t*>(plane) + y * p.chromaStride, cw});
        if (!failed) failed = !WriteAll();
        ++frames;
    }
    long frames = 0;
    bool failed = false;

private:
    bool WriteAll()
    {
        std::size_t first = 0;
        while (first < rows_.size()) {
            const int count = int(std::min<std::size_t>(rows_.size() - first, IOV_MAX));
            const ssize_t n = ::writev(out_, rows_.data() + first, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            // A short write: step over the rows done and into the one cut.
            std::size_t done = std::size_t(n);
            while (first < rows_.size() && done >= rows_[first].iov_len) done -= rows_[first++].iov_len;
            if (done > 0) {
                rows_[first].iov_base = static_cast<std::uint8_t*>(rows_[first].iov_base) + done;
                rows_[first].iov_len -= done;
            }
        }
        return true;
    }

    int out_;
    std::vector<iovec> rows_;
};

constexpr const char* kUsage = "usage: discaro-mpegdec [--kernels scalar|simd] [--mask 1|3|7] IN OUT.yuv\n"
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
    std::FILE* in = std::fopen(files[0].c_str(), "rb");
    if (!in) {
        std::cerr << "cannot read " << files[0] << "\n";
        return 1;
    }
    const int out = ::open(files[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        std::cerr << "cannot write " << files[1] << "\n";
        std::fclose(in);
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
    // The window holds at least one whole sample ahead: the samples are cut
    // where they were when the whole file was read at once.
    constexpr std::size_t kSampleMax = 8192;
    std::vector<std::uint8_t> window(std::size_t(1) << 20);
    std::size_t at = 0, end = 0;
    bool readError = false;
    for (;;) {
        if (end - at < kSampleMax && !std::feof(in) && !readError) {
            std::memmove(window.data(), window.data() + at, end - at);
            end -= at;
            at = 0;
            end += std::fread(window.data() + end, 1, window.size() - end, in);
            readError = std::ferror(in) != 0;
        }
        if (at == end) break;
        const std::size_t n = std::min<std::size_t>(end - at, 1 + random() % kSampleMax);
        if (!core.buffer.Feed(window.data() + at, window.data() + at + n, nullptr, 0)) core.Reset();
        at += n;
        decodeWhile(1);
        core.buffer.Compact();
    }
    std::fclose(in);
    if (readError) {
        ::close(out);
        std::cerr << "cannot read " << files[0] << "\n";
        return 1;
    }
    if (core.EndOfData()) decodeWhile(0);
    if (::close(out) != 0 || writer.failed) {
        std::cerr << "cannot write " << files[1] << "\n";
        return 1;
    }
    std::printf("frames %ld\n", writer.frames);
    return 0;
}
