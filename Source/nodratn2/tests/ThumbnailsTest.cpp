// Scene pictures: records spliced into a stream give one scene picture per
// new scene and a recent picture for the others; the DIB layout; the scene
// pictures of an ffmpeg stream against ffmpeg's own top field reduced by 8;
// the interface's format and empty-store rules.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/MpegVideoDecoder.h"
#include "nodratn2/PictureOutput.h"
#include "nodratn2/testing/CoreHarness.h"
#include "nodratn2/testing/StreamWriter.h"

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Nodratn2 {
namespace {

using Nodratn2Test::PictureSpec;

std::vector<std::uint8_t> SceneRecord(std::uint16_t number, int tag)
{
    return {'Q', 'Z', 'R', 'W', 1, static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(0x80 | tag)};
}

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// Decodes a whole stream (the last picture through the end of data) into
// an output stage whose stores have the given capacity, divisor 8; the
// number of scene events.
int DecodeScenes(const std::vector<std::uint8_t>& stream, PictureOutput& out, int capacity)
{
    DecoderCore core(CpuFeatures());
    if (!core.context) return -1;
    out.scenes.SetFormat(8, capacity);
    out.recent.SetFormat(8, capacity);
    core.context->output = &out;
    core.buffer.Allocate(4 << 20);
    DecodeRecord record;
    std::uint8_t sink = 0;
    record.outputBuffer = &sink;
    int events = 0;
    if (!core.buffer.Feed(stream.data(), stream.data() + stream.size(), nullptr, 0)) return -1;
    for (bool ended = false;; ended = true) {
        while (core.Pending() > (ended ? 0u : 1u)) {
            if (core.Decode(record) != kCoreOk) return -1;
            events += record.sceneStart;
        }
        if (ended || !core.EndOfData()) break;
    }
    return events;
}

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

    PictureOutput out;
    const int events = DecodeScenes(stream, out, 2); // the third scene finds the store full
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

// Records spliced after the header of each I picture of an interlaced ffmpeg
// stream, a new scene number each: one event per I picture, and each 90 x 60 DIB
// close to ffmpeg's top field of that picture scaled down by 8.
TEST(Nodratn2FilterThumbnails, SceneDibsAgainstTheTopFieldOfAnFfmpegStream)
{
    TestSupport::TempDir dir;
    const std::string in = dir / "in.m2v";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i gradients=size=720x480:rate=30000/1001:speed=0.1:seed=81 "
                           "-frames:v 30 -c:v mpeg2video -q:v 3 -g 10 -bf 2 -flags +ildct+ilme -top 1 "
                           "-f mpeg2video '" + in + "'")
                              .c_str()),
              0);
    // ffmpeg's I pictures in display order.
    std::istringstream types(TestSupport::Output(
        "ffprobe -v error -show_entries frame=pict_type -of csv=p=0 '" + in + "'"));
    std::vector<int> intraAt;
    std::string type;
    for (int k = 0; std::getline(types, type);) {
        if (type.empty()) continue; // the lines of side data
        if (type[0] == 'I') intraAt.push_back(k);
        ++k;
    }
    const int n = static_cast<int>(intraAt.size());
    ASSERT_GE(n, 3);
    const auto original = Nodratn2Test::ReadFile(in);
    std::vector<std::uint8_t> stream;
    int intra = 0;
    bool pending = false;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const bool code = i + 5 < original.size() && original[i] == 0 && original[i + 1] == 0 && original[i + 2] == 1;
        if (code && original[i + 3] == 0 && ((original[i + 5] >> 3) & 7) == 1) pending = true;
        if (code && pending && original[i + 3] >= 0x01 && original[i + 3] <= 0xAF) {
            const auto record = SceneRecord(static_cast<std::uint16_t>(1 + intra++), 3);
            stream.insert(stream.end(), {0, 0, 1, 0xB2});
            stream.insert(stream.end(), record.begin(), record.end());
            pending = false;
        }
        stream.push_back(original[i]);
    }
    ASSERT_EQ(intra, n);

    PictureOutput out;
    const int events = DecodeScenes(stream, out, 16);
    EXPECT_EQ(events, n);
    ASSERT_EQ(out.scenes.count, n);
    ASSERT_EQ(out.scenes.DibSize(), 16360u);

    const std::string theirs = TestSupport::Output(
        "ffmpeg -nostdin -v error -i '" + in +
        "' -vf field=top,scale=90:60:flags=area -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    ASSERT_EQ(theirs.size(), std::size_t(30) * 90 * 60 * 3);
    // The top field reduced to 90 x 60.
    for (int k = 0; k < n; ++k) {
        std::vector<std::uint8_t> dib(16360);
        ASSERT_EQ(out.scenes.Find(static_cast<std::uint32_t>(k + 1)), 0);
        out.scenes.Take(0, dib.data());
        const auto psnr = [&](int frame) {
            double se = 0;
            for (int r = 0; r < 60; ++r)
                for (int x = 0; x < 270; ++x) {
                    const double d = double(dib[40 + (59 - r) * 272 + x]) -
                                     double(static_cast<std::uint8_t>(theirs[(frame * 60 + r) * 270 + x]));
                    se += d * d;
                }
            return 10 * std::log10(255.0 * 255.0 / (se / (60 * 270)));
        };
        // Close to its own picture, and closer than to the pictures beside it.
        const double own = psnr(intraAt[k]);
        EXPECT_GE(own, 30.0) << "scene " << k + 1;
        for (int f : {intraAt[k] - 1, intraAt[k] + 1})
            if (f >= 0 && f < 30) {
                EXPECT_GT(own, psnr(f)) << "scene " << k + 1 << " against picture " << f;
            }
    }
}

// A take into a buffer smaller than one DIB writes nothing, reports the size
// needed and keeps the picture; a negative capacity is refused.
TEST(Nodratn2FilterThumbnails, AShortBufferIsRefusedAndThePictureKept)
{
    HRESULT hr = S_OK;
    auto* filter = new CMpegVideoDecoder(nullptr, &hr);
    filter->NonDelegatingUnknown()->AddRef();
    ISceneThumbnails* t = filter;
    ASSERT_EQ(t->SetThumbnailFormat(8, 4), S_OK);
    FrameStore picture;
    ASSERT_NE(picture.Allocate(720, 480), 0);
    std::memset(picture.y, 120, 720 * 480);
    std::memset(picture.cb, 90, 360 * 240);
    std::memset(picture.cr, 170, 360 * 240);
    filter->Output().scenes.Add(picture, 5u << 8);

    std::vector<std::uint8_t> buffer(16360, 0xEE);
    LONG size = 16359;
    EXPECT_EQ(t->GetSceneThumbnail(5, buffer.data(), &size, nullptr), DV_E_DVTARGETDEVICE);
    EXPECT_EQ(size, 16360);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), 16360);
    size = -1;
    EXPECT_EQ(t->GetSceneThumbnail(5, buffer.data(), &size, nullptr), DV_E_FORMATETC);
    size = 16360;
    EXPECT_EQ(t->GetSceneThumbnail(5, buffer.data(), &size, nullptr), S_OK);
    EXPECT_EQ(size, 16360);
    EXPECT_EQ(Le32(&buffer[0]), 40u);
    filter->NonDelegatingUnknown()->Release();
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
