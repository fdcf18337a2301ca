// Scene pictures: records spliced into a stream give one scene picture per
// new scene and a recent picture for the others; the DIB layout; the
// interface's format and empty-store rules.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/MpegVideoDecoder.h"
#include "nodratn2/PictureOutput.h"
#include "nodratn2/testing/StreamWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Nodratn2 {
namespace {

using Nodratn2Test::PictureSpec;

std::vector<std::uint8_t> SceneRecord(std::uint16_t number, int tag)
{
    return {'Q', 'Z', 'R', 'W', 1, static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(0x80 | tag)};
}

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

TEST(Nodratn2FilterThumbnails, ScenesAndRecentPicturesFromTheRecords)
{
    Nodratn2Test::SequenceSpec seq;
    seq.width = 720;
    seq.height = 480;
    Nodratn2Test::StreamWriter w(seq);
    w.SequenceHeader();
    const int scenes[] = {1, 1, 2, 2, 3};
    for (int k = 0; k < 5; ++k) {
        w.Gop();
        PictureSpec p;
        p.type = 1;
        p.seed = 11 + k;
        p.userData = SceneRecord(static_cast<std::uint16_t>(scenes[k]), 5 + k);
        w.Picture(p);
    }
    w.SequenceEnd();
    const auto stream = w.Finish();

    DecoderCore core(CpuFeatures());
    ASSERT_TRUE(core.context);
    PictureOutput out;
    out.scenes.SetFormat(8, 2); // the third scene finds the store full
    out.recent.SetFormat(8, 2);
    core.context->output = &out;
    core.buffer.Allocate(4 << 20);
    DecodeRecord record;
    std::uint8_t sink = 0;
    record.outputBuffer = &sink;
    int events = 0;
    ASSERT_TRUE(core.buffer.Feed(stream.data(), stream.data() + stream.size(), nullptr, 0));
    while (core.Pending() > 0) {
        ASSERT_EQ(core.Decode(record), kCoreOk);
        events += record.sceneStart;
    }
    EXPECT_EQ(events, 3);
    ASSERT_EQ(out.scenes.count, 2);
    EXPECT_EQ(out.recent.count, 1);
    EXPECT_EQ((out.recent.identifiers[0] >> 8) & 0xFFFF, 2);
    EXPECT_EQ(out.scenes.DibSize(), 16360u);

    std::vector<std::uint8_t> dib(16360, 0xEE);
    EXPECT_EQ(out.scenes.Find(2), 1);
    out.scenes.Take(0, dib.data());
    EXPECT_EQ(Le32(&dib[0]), 40u);
    EXPECT_EQ(Le32(&dib[4]), 90u);
    EXPECT_EQ(Le32(&dib[8]), 60u);
    EXPECT_EQ(Le32(&dib[12]), 1u | (24u << 16));
    EXPECT_EQ(Le32(&dib[20]), 16320u);
    EXPECT_EQ(Le32(&dib[24]), 5039u);
    // Every row's 270 pixel bytes are written, the two pad bytes not.
    for (int r = 0; r < 60; ++r) EXPECT_NE(std::memcmp(&dib[40 + r * 272], std::vector<std::uint8_t>(270, 0xEE).data(), 270), 0);
    // The next-oldest moved to the front with its own identifier.
    ASSERT_EQ(out.scenes.count, 1);
    EXPECT_EQ((out.scenes.identifiers[0] >> 8) & 0xFFFF, 2);
    EXPECT_EQ(out.scenes.identifiers[0] & 0xFF, 7);
}

TEST(Nodratn2FilterThumbnails, InterfaceFormatsAndEmptyStores)
{
    HRESULT hr = S_OK;
    auto* filter = new CMpegVideoDecoder(nullptr, &hr);
    filter->NonDelegatingUnknown()->AddRef();
    ISceneThumbnails* t = filter;
    LONG size = -1;
    EXPECT_EQ(t->GetThumbnailSize(&size), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(t->SetThumbnailFormat(3, 4), DV_E_FORMATETC);
    EXPECT_EQ(t->SetThumbnailFormat(2, 17), DV_E_FORMATETC);
    EXPECT_EQ(t->SetThumbnailFormat(4, 16), S_OK);
    EXPECT_EQ(t->GetThumbnailSize(&size), S_OK);
    EXPECT_EQ(size, 40); // no picture size yet
    std::uint8_t buffer[64];
    size = sizeof buffer;
    EXPECT_EQ(t->GetSceneThumbnail(7, buffer, &size, nullptr), DV_E_DVTARGETDEVICE);
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_EQ(t->GetFirstRecentThumbnail(nullptr, buffer, &size, nullptr), DV_E_FORMATETC);
    EXPECT_EQ(t->GetFirstSceneThumbnail(nullptr, nullptr, nullptr, nullptr), E_POINTER);
    size = 0;
    EXPECT_EQ(t->GetFirstSceneThumbnail(nullptr, nullptr, &size, nullptr), S_OK);
    EXPECT_EQ(size, 40);
    EXPECT_EQ(t->ClearSceneThumbnails(), S_OK);
    filter->NonDelegatingUnknown()->Release();
}

} // namespace
} // namespace Nodratn2
