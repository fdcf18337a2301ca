// Pictures pass between bottom-up DIBs and codec frames: the rows must not
// come out upside down, and colours must survive the trip.
#include "MediaGraph/CodecBackEnds.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace Discaro::Media;

namespace {

TEST(Scaler, DibStrideRoundsRowsToFourBytes)
{
    struct Row {
        int width, bits, stride;
    } table[] = {{1, 24, 4}, {3, 24, 12}, {5, 24, 16}, {720, 24, 2160}, {1, 32, 4}, {7, 8, 8}};
    for (const auto& row : table) EXPECT_EQ(DibStride(row.width, row.bits), row.stride) << row.width << "x" << row.bits;
}

// A 6 x 4 BGR24 DIB: the top two rows red, the bottom two blue.
std::vector<std::uint8_t> RedOverBlue(bool bottomUp)
{
    const int w = 6, h = 4, stride = DibStride(w, 24);
    std::vector<std::uint8_t> dib(stride * h, 0);
    for (int y = 0; y < h; ++y) { // y counts from the top of the picture
        const int row = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &dib[row * stride + 3 * x];
            p[0] = y < 2 ? 0 : 255; // blue
            p[2] = y < 2 ? 255 : 0; // red
        }
    }
    return dib;
}

TEST(Scaler, BottomUpDibComesOutRightWayUp)
{
    for (bool bottomUp : {true, false}) {
        auto toYuv = Scaler::Create(6, 4, AV_PIX_FMT_BGR24, 6, 4, AV_PIX_FMT_YUV444P);
        auto toDib = Scaler::Create(6, 4, AV_PIX_FMT_YUV444P, 6, 4, AV_PIX_FMT_BGR24);
        ASSERT_TRUE(toYuv && toDib);
        FramePtr frame = AllocVideoFrame(6, 4, AV_PIX_FMT_YUV444P);
        const auto dib = RedOverBlue(bottomUp);
        ASSERT_TRUE(toYuv->FromDib(dib.data(), bottomUp, frame.get()));
        // Red has the higher V (Cr) of the two: the top row of the frame is red.
        EXPECT_GT(frame->data[2][0], frame->data[2][3 * frame->linesize[2]]) << bottomUp;
        std::vector<std::uint8_t> back(dib.size(), 0);
        ASSERT_TRUE(toDib->ToDib(frame.get(), back.data(), bottomUp));
        for (std::size_t i = 0; i < dib.size(); ++i)
            EXPECT_LE(std::abs(int(back[i]) - int(dib[i])), 3) << "byte " << i << " bottomUp " << bottomUp;
    }
}

TEST(Scaler, RefusesMismatchedFramesAndBadFormats)
{
    EXPECT_FALSE(Scaler::Create(0, 4, AV_PIX_FMT_BGR24, 6, 4, AV_PIX_FMT_YUV420P));
    EXPECT_FALSE(Scaler::Create(6, 4, -5, 6, 4, AV_PIX_FMT_YUV420P));
    auto s = Scaler::Create(6, 4, AV_PIX_FMT_BGR24, 6, 4, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(s);
    FramePtr wrong = AllocVideoFrame(8, 4, AV_PIX_FMT_YUV420P);
    const auto dib = RedOverBlue(true);
    EXPECT_FALSE(s->FromDib(dib.data(), true, wrong.get()));
    // A planar destination cannot be written as a DIB.
    auto planar = Scaler::Create(6, 4, AV_PIX_FMT_YUV420P, 6, 4, AV_PIX_FMT_YUV420P);
    FramePtr f = AllocVideoFrame(6, 4, AV_PIX_FMT_YUV420P);
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(planar->ToDib(f.get(), out.data(), true));
}

} // namespace
