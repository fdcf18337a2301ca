#pragma once
// What the transition tests share: a plug-in folder put together from the
// built plug-ins under the names a case needs, the settings that point the
// manager at it, small BMP stills, and the outside judges.
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Utility/testing/SettingsTestSupport.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace FadelingTest {

inline const char16_t* const SLIDE_SHOW_KEY = u"Software\\Tervane\\Discaro\\1.3\\SlideShow";

inline void Place(const std::string& built, const std::string& as)
{
    std::filesystem::copy_file(built, as, std::filesystem::copy_options::overwrite_existing);
}

inline bool PointAt(const SettingsTest::ScopedHives& hives, const std::string& folder)
{
    std::u16string text(folder.begin(), folder.end());
    return SettingsTest::PutText(hives.User(), SLIDE_SHOW_KEY, u"StillTransitionFolder", text);
}

// The event lines the recorder plug-in wrote.
inline std::vector<std::string> LogLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(TestSupport::ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A 24-bit bottom-up BMP whose pixel (x, y from the top) is colour(x, y)
// as {B, G, R}.
struct Bgr {
    std::uint8_t b, g, r;
};
inline void WriteBmp(const std::string& path, int w, int h, const std::function<Bgr(int, int)>& colour)
{
    const int stride = (w * 3 + 3) & ~3;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * h);
    std::string data(54 + pixelBytes, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, 54 + pixelBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    data[26] = 1;
    data[28] = 24;
    put32(34, pixelBytes);
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const Bgr c = colour(x, y);
            const std::size_t at = 54 + static_cast<std::size_t>(row) * stride + x * 3;
            data[at] = static_cast<char>(c.b);
            data[at + 1] = static_cast<char>(c.g);
            data[at + 2] = static_cast<char>(c.r);
        }
    }
    TestSupport::WriteFile(path, data);
}

using TestSupport::Capture;
using TestSupport::Run;

// The pictures mpeg2dec decodes (its trace names each one), or -1 when it
// fails.
inline int Mpeg2decFrames(const std::string& path)
{
    const std::string trace = Capture("mpeg2dec -v -o null '" + path + "' 2>&1; echo status=$?");
    if (trace.size() < 9 || trace.compare(trace.size() - 9, 9, "status=0\n") != 0) return -1;
    int pictures = 0;
    for (std::size_t at = 0; (at = trace.find(" PICTURE ", at)) != std::string::npos; ++at) ++pictures;
    return pictures;
}

inline std::string Probe(const std::string& path, const std::string& entries)
{
    return Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                   " -of default=nw=1 '" + path + "'");
}

// Pictures of a movie (numbered from 0, in increasing order) decoded to B,
// G, R bytes, top row first, in one run of the decoder.
inline std::vector<std::string> DecodeFrames(const std::string& path, const std::vector<int>& numbers, int w, int h)
{
    std::string select;
    for (int n : numbers) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
    const std::string all = Capture("ffmpeg -v error -nostdin -i '" + path + "' -vf 'select=" + select +
                                    "' -vsync passthrough -f rawvideo -pix_fmt bgr24 -");
    const std::size_t size = static_cast<std::size_t>(w) * h * 3;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + size <= all.size(); at += size) frames.push_back(all.substr(at, size));
    return frames;
}

inline double Psnr(const std::string& decoded, const std::function<double(std::size_t)>& expected)
{
    double squared = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const double d = static_cast<unsigned char>(decoded[i]) - expected(i);
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(decoded.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace FadelingTest
