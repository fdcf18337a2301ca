// discaro-mpegplay as a process on ffmpeg's streams: one sample per coded
// picture at 0, d, 2d ..., YUY2 from the decoding core's planes by the
// chroma rules of the picture's mode, RGB of every depth and row order byte
// for byte the per-pixel model's, and RGB32 close to libswscale's BT.601.
#include "nodratn2/testing/CoreHarness.h"
#include "RgbModel.h"

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Nodratn2 {
namespace {

// What one run of the player leaves behind: its exit code, or -1 if it did not end normally, the
// samples one after another, and a start and end time for each sample.
struct Played {
    int exitCode = -1;
    std::vector<std::uint8_t> data;
    std::vector<std::pair<long long, long long>> times;
};

// Runs the player through the shell and collects its two results, the data file and a text file of
// the same name plus ".times". A missing times file gives an empty list, which the callers' count
// check turns into a failure.
Played Play(const std::string& in, const std::string& out, const std::string& options)
{
    Played p;
    const std::string command =
        std::string("'") + DISCARO_MPEGPLAY + "' " + options + " '" + in + "' '" + out + "' > /dev/null";
    const int status = std::system(command.c_str());
    p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.data = Nodratn2Test::ReadFile(out);
    std::ifstream times(out + ".times");
    long long a, b;
    while (times >> a >> b) p.times.emplace_back(a, b);
    return p;
}

// Planar picture of the core as three plane pointers.
struct Planes {
    const std::uint8_t *y, *cb, *cr;
};
// Luma is followed by Cb and Cr at a quarter of its size. At 352x288, Cb starts at 101376 and Cr
// at 126720. The result points into the vector and must not outlive it.
Planes PlanesOf(const std::vector<std::uint8_t>& planar, int w, int h)
{
    return {planar.data(), planar.data() + w * h, planar.data() + w * h + (w / 2) * (h / 2)};
}

// YUY2 of a picture by the Frame or Deinterlaced rules, row 0 first.
std::vector<std::uint8_t> Yuy2Model(const Planes& p, int w, int h, bool deinterlaced)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w * h * 2));
    // The mean rounds halves up, so 10 and 13 give 12; truncating would fail the byte comparison.
    const auto avg = [](int a, int b) { return static_cast<std::uint8_t>((a + b + 1) >> 1); };
    const int cw = w / 2;
    for (int row = 0; row < h; ++row) {
        std::uint8_t* o = &out[static_cast<std::size_t>(row * w * 2)];
        for (int i = 0; i < cw; ++i) {
            int y0, y1, cb, cr;
            const auto lumaAt = [&](int r, int x) { return int(p.y[r * w + x]); };
            const auto chromaAt = [&](const std::uint8_t* c, int r) { return int(c[r * cw + i]); };
            // In Frame mode a chroma row serves two picture rows: rows 6 and 7 both take chroma
            // row 3.
            if (!deinterlaced) {
                y0 = lumaAt(row, 2 * i), y1 = lumaAt(row, 2 * i + 1);
                cb = chromaAt(p.cb, row / 2), cr = chromaAt(p.cr, row / 2);
            } else {
                // De-interlacing uses the top field alone, that is the even rows of luma and of
                // chroma. Picture rows go in groups of four, k being the group, and lastTop is the
                // last even chroma row, 142 for a height of 288.
                const int k = row / 4, lastTop = (h / 2 - 2);
                const auto top = [&](const std::uint8_t* c, int j) { return chromaAt(c, 2 * j); };
                // Even rows keep their own luma and odd rows get the mean of the even rows around
                // them: row 7 averages rows 6 and 8. The last row has no even row below it and
                // repeats row h - 2.
                const int lumaRow = row >= h - 2 ? h - 2 : row % 4 < 2 ? 4 * k : 4 * k + 2;
                const bool lumaMean = row < h - 2 && row % 2 == 1;
                y0 = lumaMean ? avg(lumaAt(lumaRow, 2 * i), lumaAt(lumaRow + 2, 2 * i)) : lumaAt(lumaRow, 2 * i);
                y1 = lumaMean ? avg(lumaAt(lumaRow, 2 * i + 1), lumaAt(lumaRow + 2, 2 * i + 1))
                              : lumaAt(lumaRow, 2 * i + 1);
                // The last two rows repeat the final top-field chroma row. Averaging with the next
                // one, as the third branch does, would read past the end of the plane.
                if (row >= h - 2) {
                    cb = chromaAt(p.cb, lastTop), cr = chromaAt(p.cr, lastTop);
                } else if (row % 4 < 2) {
                    cb = top(p.cb, k), cr = top(p.cr, k);
                } else {
                    // The second half of a group lies between two top-field chroma rows: rows 6
                    // and 7 average chroma rows 2 and 4, while rows 4 and 5 take row 2 as it is.
                    cb = avg(top(p.cb, k), top(p.cb, k + 1)), cr = avg(top(p.cr, k), top(p.cr, k + 1));
                }
            }
            o[4 * i] = std::uint8_t(y0), o[4 * i + 1] = std::uint8_t(cb), o[4 * i + 2] = std::uint8_t(y1),
                     o[4 * i + 3] = std::uint8_t(cr);
        }
    }
    return out;
}

struct Stream {
    const char* name;
    const char* ffmpeg; // encoder options after the source
    int width, height, frames;
    // In units of 100 ns: 400000 is 1/25 s, and 333667 is 1001/30000 s rounded.
    long long frameTime;
    bool interlaced;
};

TEST(Nodratn2FilterPlay, SamplesTimesAndBytesInEveryFormat)
{
    const Stream streams[] = {
        {"MPEG-2 25 fps", "-c:v mpeg2video -b:v 3M -g 12 -bf 2", 352, 288, 30, 400000, false},
        {"MPEG-2 interlaced", "-c:v mpeg2video -b:v 4M -g 12 -bf 2 -flags +ildct+ilme -top 1", 352, 288, 20,
         400000, true},
        {"MPEG-1 SIF 29.97 fps", "-c:v mpeg1video -b:v 1500k -g 15 -bf 2", 352, 240, 24, 333667, false},
    };
    struct Format {
        const char* option;
        RgbFormat format;
        // Bytes per pixel. For YUY2 the rgb flag is false, so the format field beside it is not
        // read.
        int bpp;
        bool rgb, topDown;
    } const formats[] = {
        {"--format yuy2", RgbFormat::Rgb32, 2, false, false},
        {"--format rgb32", RgbFormat::Rgb32, 4, true, false},
        {"--format rgb32 --top-down", RgbFormat::Rgb32, 4, true, true},
        {"--format rgb24", RgbFormat::Rgb24, 3, true, false},
        {"--format rgb565 --top-down", RgbFormat::Rgb565, 2, true, true},
        {"--format rgb555", RgbFormat::Rgb555, 2, true, false},
    };
    TestSupport::TempDir dir;
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        const std::string in = dir / "in.mpv";
        const std::string rate = s.frameTime == 400000 ? "25" : "30000/1001";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(s.width) +
                                 "x" + std::to_string(s.height) + ":rate=" + rate + " -frames:v " +
                                 std::to_string(s.frames) + " " + s.ffmpeg + " -f rawvideo '" + in + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        const int counted = std::atoi(
            TestSupport::Output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                in + "'")
                .c_str());
        // Makes sure the encoder really wrote the requested number of pictures, so that a later
        // mismatch is the player's and not the source's.
        ASSERT_EQ(counted, s.frames);
        // The expected samples are built from the core's own planes, so this test covers the path
        // after decoding: conversion, row order, sample count and times.
        const auto core = Nodratn2Test::DecodeStream(Nodratn2Test::ReadFile(in), {.chunkSeed = 0});
        ASSERT_EQ(static_cast<int>(core.pictures.size()), s.frames);
        const int w = s.width, h = s.height;
        for (const Format& f : formats) {
            SCOPED_TRACE(f.option);
            const Played p = Play(in, dir / "out", f.option);
            ASSERT_EQ(p.exitCode, 0);
            ASSERT_EQ(static_cast<int>(p.times.size()), s.frames);
            for (int k = 0; k < s.frames; ++k) {
                // Each sample starts where the one before it ended, with no gap or drift: at 25
                // fps picture 2 runs from 800000 to 1200000.
                ASSERT_EQ(p.times[k].first, k * s.frameTime) << k;
                ASSERT_EQ(p.times[k].second, (k + 1) * s.frameTime) << k;
            }
            const std::size_t stride = (static_cast<std::size_t>(w * f.bpp) + 3) & ~std::size_t(3);
            const std::size_t size = stride * h;
            // The exact size is checked first because the comparison below indexes into the data
            // by picture and would otherwise run past a short file.
            ASSERT_EQ(p.data.size(), size * s.frames);
            for (int k = 0; k < s.frames; ++k) {
                const Planes planes = PlanesOf(core.pictures[k].planes, w, h);
                std::vector<std::uint8_t> want;
                if (!f.rgb) {
                    want = Yuy2Model(planes, w, h, s.interlaced);
                } else {
                    want.assign(size, 0);
                    // The stride has to be signed here, since top-down output passes it negated
                    // together with the address of the last row.
                    const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(stride);
                    Model::Convert(Model::CoefficientsFor(false, 0), f.format,
                                   s.interlaced ? Yuy2Mode::Deinterlaced : Yuy2Mode::Frame,
                                   {planes.y, planes.cb, planes.cr, w, h, w},
                                   f.topDown ? want.data() + st * (h - 1) : want.data(), f.topDown ? -st : st);
                }
                // Samples sit back to back in the file, so picture k starts at k * size.
                ASSERT_TRUE(std::equal(want.begin(), want.end(), p.data.begin() + static_cast<long>(k * size)))
                    << "picture " << k;
            }
        }
    }
}

TEST(Nodratn2FilterPlay, Rgb32CloseToLibswscaleOnABlurredSource)
{
    TestSupport::TempDir dir;
    const std::string in = dir / "in.m2v";
    // The blur softens the colour edges, where two ways of interpolating chroma differ most, so
    // that the limit measures the colour conversion.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25,gblur=sigma=2 "
                           "-frames:v 12 -c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpeg2video '" + in + "'")
                              .c_str()),
              0);
    // Top-down order matches the raw video from ffmpeg, which begins with the top row, and bgra
    // has the byte order of RGB32.
    const Played ours = Play(in, dir / "out", "--format rgb32 --top-down");
    ASSERT_EQ(ours.exitCode, 0);
    const std::string theirs = TestSupport::Output(
        "ffmpeg -nostdin -v error -i '" + in +
        "' -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgra - 2>/dev/null");
    ASSERT_EQ(theirs.size(), ours.data.size());
    double se = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        // The fourth byte of a pixel holds no colour and is left out of the mean.
        if (i % 4 == 3) continue;
        const double d = double(ours.data[i]) - double(static_cast<std::uint8_t>(theirs[i]));
        se += d * d;
        ++n;
    }
    // 35 dB is a mean squared error of about 20.6. Identical images divide by zero and give
    // infinity, which passes; two empty outputs give a NaN, which fails.
    EXPECT_GE(10 * std::log10(255.0 * 255.0 / (se / double(n))), 35.0);
}

} // namespace
} // namespace Nodratn2
