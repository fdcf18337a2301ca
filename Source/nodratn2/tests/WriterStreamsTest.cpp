// Streams from the test writer: syntax corners that encoders rarely make,
// with pictures whose exact values a correct decoder must reproduce; the
// peers decode the same bytes.
#include "nodratn2/testing/CoreHarness.h"
#include "nodratn2/testing/Oracles.h"
#include "nodratn2/testing/StreamWriter.h"

#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

namespace {

using namespace Nodratn2Test;

struct GopPicture {
    int type, temporalReference, structure;
};

// One GOP of frames (or field pairs when fields is set).
std::vector<std::uint8_t> Stream(SequenceSpec seq, const std::vector<GopPicture>& pictures,
                                 const std::function<void(PictureSpec&)>& adjust = {}, bool end = true)
{
    StreamWriter w(seq);
    w.SequenceHeader();
    w.Gop();
    int seed = 1;
    for (const GopPicture& g : pictures) {
        PictureSpec p;
        p.type = g.type;
        p.temporalReference = g.temporalReference;
        p.structure = g.structure;
        p.seed = seed++;
        if (adjust) adjust(p);
        w.Picture(p);
    }
    if (end) w.SequenceEnd();
    return w.Finish();
}

// Levels of +-200 through escapes, at a quantiser low enough that no
// reconstruction saturates (libavcodec does not saturate).
void Escapes(PictureSpec& p)
{
    p.escapes = true;
    p.quantiserCode = 2;
}

std::vector<GopPicture> Frames()
{
    return {{1, 0, 3}, {2, 3, 3}, {3, 1, 3}, {3, 2, 3}, {2, 6, 3}, {3, 4, 3}, {3, 5, 3}};
}

std::vector<GopPicture> FieldPairs()
{
    return {{1, 0, 1}, {1, 0, 2}, {2, 3, 1}, {2, 3, 2}, {3, 1, 1}, {3, 1, 2}, {3, 2, 1}, {3, 2, 2}, {2, 4, 1}, {2, 4, 2}};
}

class Nodratn2CoreWriterStreams : public ::testing::Test {
protected:
    // Our pictures against libavcodec's and libmpeg2's: the same count, and
    // equal bytes (exact) or 50 dB luma.
    void ExpectLikePeers(const std::vector<std::uint8_t>& stream, bool exact, const char* what)
    {
        const std::string path = dir / "s.m2v";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                    static_cast<std::streamsize>(stream.size()));
        const DecodeResult ours = DecodeStream(stream);
        ASSERT_FALSE(ours.pictures.empty()) << what;
        const PeerPictures av = DecodeWithLibavcodec(path, ours.width, ours.height);
        ASSERT_EQ(ours.pictures.size(), av.pictures.size()) << what;
        for (std::size_t i = 0; i < av.pictures.size(); ++i) {
            if (exact)
                EXPECT_TRUE(ours.pictures[i].planes == av.pictures[i]) << what << " picture " << i;
            else
                EXPECT_GE(LumaPsnr(ours.pictures[i].planes, av.pictures[i], ours.width, ours.height), 50.0)
                    << what << " picture " << i;
        }
        const PeerPictures m2 = DecodeWithLibmpeg2(stream);
        ASSERT_EQ(m2.pictures.size(), ours.pictures.size()) << what;
        for (std::size_t i = 0; i < m2.pictures.size(); ++i)
            EXPECT_GE(LumaPsnr(ours.pictures[i].planes, m2.pictures[i], ours.width, ours.height), exact ? 99.0 : 50.0)
                << what << " libmpeg2 picture " << i;
    }
    TestSupport::TempDir dir;
};

TEST_F(Nodratn2CoreWriterStreams, DecodeLikeThePeers)
{
    SequenceSpec progressive;
    progressive.width = 96;
    progressive.height = 64;
    SequenceSpec interlaced = progressive;
    interlaced.progressive = false;
    SequenceSpec mpeg1 = progressive;
    mpeg1.mpeg2 = false;
    SequenceSpec tall;
    tall.width = 32;
    tall.height = 2801;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        bool exact;
    };
    const Case cases[] = {
        {"frames with skipped macroblocks", Stream(progressive, Frames()), true},
        {"field pictures with 16x8 prediction", Stream(interlaced, FieldPairs()), true},
        {"MPEG-1 with macroblock stuffing", Stream(mpeg1, Frames(), [](PictureSpec& p) { p.stuffing = true; }), true},
        {"DC precision 2", Stream(progressive, Frames(), [](PictureSpec& p) { p.intraDcPrecision = 2; }), true},
        {"vertical_size 2801 with slice position extensions", Stream(tall, {{1, 0, 3}, {2, 1, 3}}), true},
        {"MPEG-2 escapes", Stream(progressive, Frames(), [](PictureSpec& p) { Escapes(p); }), false},
        {"MPEG-1 escapes", Stream(mpeg1, Frames(), [](PictureSpec& p) { Escapes(p); }), false},
        {"no sequence end", Stream(progressive, Frames(), {}, false), true},
    };
    for (const Case& c : cases) ExpectLikePeers(c.stream, c.exact, c.what);
}

TEST_F(Nodratn2CoreWriterStreams, AnchorsWaitForTheFollowingAnchor)
{
    SequenceSpec seq;
    const DecodeResult r = DecodeStream(Stream(seq, {{1, 0, 3}, {2, 3, 3}, {3, 1, 3}, {3, 2, 3}, {2, 6, 3}}));
    ASSERT_EQ(r.pictures.size(), 5u);
    EXPECT_EQ(r.pictures[0].reorderDelay, 0); // the I picture at once
    EXPECT_EQ(r.pictures[1].reorderDelay, 0); // B pictures right after decoding
    EXPECT_EQ(r.pictures[2].reorderDelay, 0);
    EXPECT_EQ(r.pictures[3].reorderDelay, 3); // four B fields / 2 + 1
    // Without B pictures every anchor goes out when decoded.
    const DecodeResult ippp = DecodeStream(Stream(seq, {{1, 0, 3}, {2, 1, 3}, {2, 2, 3}, {2, 3, 3}}));
    ASSERT_EQ(ippp.pictures.size(), 4u);
    for (const auto& p : ippp.pictures) EXPECT_EQ(p.reorderDelay, 0);
}

TEST_F(Nodratn2CoreWriterStreams, NothingComesOutBeforeTheFirstSequenceHeader)
{
    SequenceSpec seq;
    StreamWriter w(seq);
    // The same GOP twice, the first without a sequence header before it.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) w.SequenceHeader();
        w.Gop();
        PictureSpec p;
        w.Picture(p);
        p.type = 2;
        p.temporalReference = 1;
        w.Picture(p);
    }
    w.SequenceEnd();
    EXPECT_EQ(DecodeStream(w.Finish()).pictures.size(), 2u);
}

class SceneCounter : public Nodratn2::OutputStage {
public:
    void OutputPicture(Nodratn2::DecoderContext&, Nodratn2::FrameStore&) override {}
    void SceneStart(Nodratn2::DecoderContext&, Nodratn2::FrameStore&, std::uint32_t id) override
    {
        starts.push_back(id);
    }
    void RecentPicture(Nodratn2::DecoderContext&, Nodratn2::FrameStore&, std::uint32_t) override { ++recent; }
    std::vector<std::uint32_t> starts;
    int recent = 0;
};

std::vector<std::uint8_t> SceneRecord(std::uint16_t number, std::uint8_t tag)
{
    // "QZRW", version 1, the number low byte first, marker, tag.
    return {'Q', 'Z', 'R', 'W', 1, static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(0x80 | tag)};
}

TEST_F(Nodratn2CoreWriterStreams, SceneRecordsAfterPictureHeadersStartScenes)
{
    SequenceSpec seq;
    seq.frameRateCode = 2;
    StreamWriter w(seq);
    w.SequenceHeader();
    w.Gop();
    w.UserData(SceneRecord(9, 1)); // after a GOP header: no scene start
    const std::uint16_t numbers[] = {0, 5, 5, 6};
    for (int i = 0; i < 4; ++i) {
        PictureSpec p;
        p.temporalReference = i;
        p.userData = SceneRecord(numbers[i], static_cast<std::uint8_t>(i));
        w.Picture(p);
    }
    w.SequenceEnd();
    const std::vector<std::uint8_t> stream = w.Finish();
    Nodratn2::DecoderCore core;
    SceneCounter scenes;
    core.context->output = &scenes;
    core.buffer.Allocate(1 << 20);
    core.buffer.Append(stream.data(), static_cast<std::uint32_t>(stream.size()));
    Nodratn2::DecodeRecord record;
    std::uint8_t sink = 0;
    record.outputBuffer = &sink;
    int flagged = 0;
    while (core.Pending() > 0) {
        ASSERT_EQ(core.Decode(record), Nodratn2::kCoreOk);
        flagged += record.sceneStart;
    }
    // Scene 0 (the first record always starts one), 5, then 6; the second 5
    // replaces the recent picture.
    ASSERT_EQ(scenes.starts.size(), 3u);
    EXPECT_EQ(scenes.starts[0], (1u << 24) | 0u);
    EXPECT_EQ(scenes.starts[1], (1u << 24) | (5u << 8) | 1u);
    EXPECT_EQ(scenes.starts[2], (1u << 24) | (6u << 8) | 3u);
    EXPECT_EQ(scenes.recent, 1);
    EXPECT_EQ(flagged, 3);
}

TEST_F(Nodratn2CoreWriterStreams, PostFilterOverrideNeedsItsEndByte)
{
    for (const bool withEnd : {false, true}) {
        SequenceSpec seq;
        StreamWriter w(seq);
        w.SequenceHeader();
        w.Gop();
        PictureSpec p;
        // Identifier, de-interlace 1, post-on 0 (so no more fields), padding.
        p.userData = {0x03, 0x00, 0x1D, 0x0D, 0x80};
        if (withEnd) p.userData.back() = 0x80 | (0x50 >> 2), p.userData.push_back(0x00);
        w.Picture(p);
        w.SequenceEnd();
        const std::vector<std::uint8_t> stream = w.Finish();
        Nodratn2::DecoderCore core;
        core.buffer.Allocate(1 << 20);
        core.buffer.Append(stream.data(), static_cast<std::uint32_t>(stream.size()));
        Nodratn2::DecodeRecord record;
        std::uint8_t sink = 0;
        record.outputBuffer = &sink;
        while (core.Pending() > 0) core.Decode(record);
        EXPECT_EQ(core.context->postOverride.active, withEnd);
        EXPECT_EQ(core.context->postOverride.deInterlace, 1);
    }
}

} // namespace

namespace {

// A feature word without MMX: no context, every decode call fails; without
// the integer-SIMD bit the scalar kernels.
TEST(Nodratn2CoreFeatures, InjectedWordChoosesContextAndKernels)
{
    Nodratn2::DecoderCore none(0);
    EXPECT_FALSE(none.context);
    Nodratn2::DecodeRecord record;
    EXPECT_EQ(none.Decode(record), Nodratn2::kCoreFailed);
    Nodratn2::DecoderCore scalar(0x20);
    ASSERT_TRUE(scalar.context);
    EXPECT_EQ(scalar.context->kernels, &Nodratn2::ScalarKernels());
    Nodratn2::DecoderCore simd(0x220);
    EXPECT_EQ(simd.context->kernels, &Nodratn2::SimdKernels());
}

// A picture ready for output without an output buffer fails the call.
TEST(Nodratn2CoreFeatures, PictureWithoutOutputBufferFails)
{
    SequenceSpec seq;
    const std::vector<std::uint8_t> stream = Stream(seq, {{1, 0, 3}});
    Nodratn2::DecoderCore core;
    core.buffer.Allocate(1 << 20);
    core.buffer.Append(stream.data(), static_cast<std::uint32_t>(stream.size()));
    Nodratn2::DecodeRecord record;
    int failures = 0;
    while (core.Pending() > 0) failures += core.Decode(record) == Nodratn2::kCoreFailed;
    EXPECT_EQ(failures, 1);
}

} // namespace

namespace {

// A P picture whose second slice is missing: that row shows the forward
// reference (the previous anchor), not the picture two anchors old that
// the reused store held.
TEST(Nodratn2CoreDamage, UnreachedMacroblocksTakeTheForwardReference)
{
    SequenceSpec seq;
    seq.width = 64;
    seq.height = 48;
    const DecodeResult r = DecodeStream(Stream(seq, {{1, 0, 3}, {2, 1, 3}, {2, 2, 3}}, [](PictureSpec& p) {
        if (p.temporalReference == 2) p.dropSlice = 1;
    }));
    ASSERT_EQ(r.pictures.size(), 3u);
    const auto& previous = r.pictures[1].planes;
    const auto& damaged = r.pictures[2].planes;
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(damaged[std::size_t(y) * 64 + x], previous[std::size_t(y) * 64 + x]) << x << "," << y;
}

TEST(Nodratn2CoreDamage, PicturesLargerThanMainLevelAreRefused)
{
    struct Case {
        int width, height;
        std::size_t pictures;
    };
    for (const Case c : {Case{1936, 1152, 0}, Case{1920, 1152, 2}, Case{16, 2801, 2}}) {
        SequenceSpec seq;
        seq.width = c.width;
        seq.height = c.height;
        EXPECT_EQ(DecodeStream(Stream(seq, {{1, 0, 3}, {2, 1, 3}})).pictures.size(), c.pictures) << c.width;
    }
}

// Vectors that would leave the reference lose that component only.
TEST(Nodratn2CoreDamage, VectorsLeavingTheStoreBecomeZeroByComponent)
{
    Nodratn2::FrameStore store;
    store.Allocate(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) store.y[y * 64 + x] = static_cast<std::uint8_t>(x + 3 * y);
    alignas(16) std::uint8_t a[384], b[384];
    // 20 samples right of the last column: horizontal 0, vertical kept.
    store.PredictMacroblock(a, 48, 0, 40, 6);
    store.PredictMacroblock(b, 48, 0, 0, 6);
    EXPECT_EQ(0, std::memcmp(a, b, 384));
    // Above the picture at the top left: the offset would be negative, both go.
    store.PredictMacroblock(a, 0, 0, 6, -4);
    store.PredictMacroblock(b, 0, 0, 0, 0);
    EXPECT_EQ(0, std::memcmp(a, b, 384));
    // Within the store a vector is kept: half-sample average of neighbours.
    store.PredictMacroblock(a, 16, 0, 1, 0);
    EXPECT_EQ(a[0], (store.y[16] + store.y[17] + 1) / 2);
}

} // namespace
