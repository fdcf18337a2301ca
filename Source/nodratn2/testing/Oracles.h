#pragma once
// The peers the decoder is judged against: libavcodec (through the ffmpeg
// program) and libmpeg2 (through its library), and the picture comparison.
#include <cstdint>
#include <string>
#include <vector>

namespace Nodratn2Test {

struct PeerPictures {
    std::vector<std::vector<std::uint8_t>> pictures; // planar 4:2:0, cropped
    int width = 0, height = 0;
};

// libavcodec's pictures of the file, in display order, one per coded frame.
PeerPictures DecodeWithLibavcodec(const std::string& path, int width, int height);
// libmpeg2's pictures of the stream (a sequence end is added so that the
// last anchor comes out too).
PeerPictures DecodeWithLibmpeg2(const std::vector<std::uint8_t>& stream, int accel = -1);

// Luma PSNR in dB (99 for equal planes).
double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height);

} // namespace Nodratn2Test
