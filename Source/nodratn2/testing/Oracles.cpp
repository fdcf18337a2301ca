/*
 * Produces reference pictures with two other decoders, one run as a child process and one linked
 * in, and measures how near two pictures are. Both decoders' pictures end up in the same layout:
 * cropped luma, then the two chroma planes at half size rounded up, without row padding. The
 * comparison relies on this, taking luma from the front of each vector.
 */
#include "Oracles.h"

#include "Base/testing/Commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

namespace Nodratn2Test {

PeerPictures DecodeWithLibavcodec(const std::string& path, int width, int height)
{
    PeerPictures out;
    out.width = width;
    out.height = height;
    // Passthrough keeps ffmpeg from repeating or dropping frames to hold a steady rate, which
    // would break the pairing of pictures by index.
    const std::string raw =
        TestSupport::Output("ffmpeg -nostdin -v error -threads 1 -i '" + path +
                            "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
    // Raw output has no headers, so the caller's dimensions alone decide where pictures split: 5x5
    // gives 25 + 2 * 9 = 43 bytes. A short tail is dropped.
    const std::size_t size = std::size_t(width) * height + 2 * std::size_t((width + 1) / 2) * ((height + 1) / 2);
    for (std::size_t at = 0; size && at + size <= raw.size(); at += size)
        out.pictures.emplace_back(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + size));
    return out;
}

PeerPictures DecodeWithLibmpeg2(const std::vector<std::uint8_t>& stream, int accel)
{
    PeerPictures out;
    if (accel >= 0) mpeg2_accel(static_cast<std::uint32_t>(accel));
    mpeg2dec_t* decoder = mpeg2_init();
    if (!decoder) return out;
    const mpeg2_info_t* info = mpeg2_info(decoder);
    // mpeg2_buffer keeps pointers into this copy, so it must stay alive and unchanged until
    // parsing ends.
    std::vector<std::uint8_t> data = stream;
    static constexpr std::uint8_t kEnd[4] = {0, 0, 1, 0xB7};
    data.insert(data.end(), kEnd, kEnd + 4);
    mpeg2_buffer(decoder, data.data(), data.data() + data.size());
    for (;;) {
        const mpeg2_state_t state = mpeg2_parse(decoder);
        if (state == STATE_BUFFER) break;
        if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) && info->display_fbuf &&
            info->sequence) {
            const mpeg2_sequence_t* s = info->sequence;
            const int w = static_cast<int>(s->picture_width), h = static_cast<int>(s->picture_height);
            out.width = w;
            out.height = h;
            std::vector<std::uint8_t> planes;
            for (int y = 0; y < h; ++y) {
                // Rows lie a coded width apart, which can exceed the picture width that is kept.
                const std::uint8_t* row = info->display_fbuf->buf[0] + std::size_t(y) * s->width;
                planes.insert(planes.end(), row, row + w);
            }
            for (int c = 1; c <= 2; ++c)
                for (int y = 0; y < (h + 1) / 2; ++y) {
                    const std::uint8_t* row = info->display_fbuf->buf[c] + std::size_t(y) * s->chroma_width;
                    planes.insert(planes.end(), row, row + (w + 1) / 2);
                }
            out.pictures.push_back(std::move(planes));
        }
    }
    mpeg2_close(decoder);
    return out;
}

double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height)
{
    const std::size_t n = std::size_t(width) * height;
    // Too short an input gives 0. With every luma sample off by one, sum equals n and the result
    // is about 48.1 dB.
    if (a.size() < n || b.size() < n) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

} // namespace Nodratn2Test
