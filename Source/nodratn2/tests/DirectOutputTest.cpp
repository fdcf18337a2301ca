// B pictures written to YUY2 output while they decode: the bytes equal the
// whole-picture conversion of the same picture in each mode, and the route
// is taken only when the output holds the whole macroblock area.
#include "nodratn2/DecoderCore.h"
#include "nodratn2/Yuy2.h"
#include "nodratn2/testing/CoreHarness.h"

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Nodratn2;

class CountingStage : public OutputStage {
public:
    void OutputPicture(DecoderContext&, FrameStore&) override { ++calls; }
    int calls = 0;
};

struct Outcome {
    int direct = 0;     // B pictures that went out without the output stage
    int mismatches = 0; // of those, outputs unlike the whole conversion
    int staged = 0;
};

Outcome DecodeToYuy2(const std::vector<std::uint8_t>& stream, int deInterlace, int outputHeight)
{
    DecoderCore core;
    CountingStage stage;
    core.context->output = &stage;
    core.buffer.Allocate(4 << 20);
    core.buffer.Append(stream.data(), static_cast<std::uint32_t>(stream.size()));
    core.EndOfData();
    const int width = 352, stride = 2 * width;
    std::vector<std::uint8_t> output(std::size_t(stride) * 320, 0), expected(output.size());
    DecodeRecord record;
    record.outputFormat = 1;
    record.outputStride = stride;
    record.pictureWidth = width;
    record.pictureHeight = outputHeight;
    record.deInterlace = deInterlace;
    record.outputBuffer = output.data();
    Outcome o;
    while (core.Pending() > 0) {
        const int before = stage.calls;
        if (core.Decode(record) != kCoreOk) break;
        if (record.noOutput || stage.calls != before || record.pictureType != 3) continue;
        ++o.direct;
        const DecoderContext& c = *core.context;
        const Yuy2Mode mode = c.progressiveFrame ? Yuy2Mode::Frame
            : deInterlace                        ? Yuy2Mode::Deinterlaced
                                                 : Yuy2Mode::Fields;
        std::fill(expected.begin(), expected.end(), 0);
        Yuy2Rows(ScalarKernels(), mode, *c.bStore, expected.data(), stride, width, std::min(outputHeight, 288), 0,
                 288);
        if (expected != output) ++o.mismatches;
        std::fill(output.begin(), output.end(), 0);
    }
    o.staged = stage.calls;
    return o;
}

TEST(Nodratn2CoreDirectOutput, BPicturesEqualTheWholeConversion)
{
    TestSupport::TempDir dir;
    const std::string interlaced = dir / "i.m2v", progressive = dir / "p.m2v";
    ASSERT_EQ(0, TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 1 -c:v "
                                  "mpeg2video -b:v 3M -g 12 -bf 2 -flags +ildct+ilme -f mpeg2video '" + interlaced + "'"));
    ASSERT_EQ(0, TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x288:rate=25 -t 1 -c:v "
                                  "mpeg2video -b:v 3M -g 12 -bf 2 -f mpeg2video '" + progressive + "'"));
    struct Case {
        const char* what;
        std::string path;
        int deInterlace;
    };
    for (const Case& c : {Case{"fields", interlaced, 0}, Case{"de-interlaced", interlaced, 1},
                          Case{"frames", progressive, 1}}) {
        const Outcome o = DecodeToYuy2(Nodratn2Test::ReadFile(c.path), c.deInterlace, 288);
        EXPECT_GT(o.direct, 10) << c.what;
        EXPECT_EQ(o.mismatches, 0) << c.what;
    }
    // An output two rows short of the macroblock area: every picture goes
    // to the output stage.
    const Outcome shortOutput = DecodeToYuy2(Nodratn2Test::ReadFile(progressive), 1, 286);
    EXPECT_EQ(shortOutput.direct, 0);
    EXPECT_EQ(shortOutput.staged, 25);
}

TEST(Nodratn2CoreDirectOutput, RowRulesOfTheInterlacedModes)
{
    // A 16-row picture whose chroma rows are numbered: each output row's
    // chroma says which rows it took.
    FrameStore p;
    p.Allocate(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) p.y[r * 16 + x] = static_cast<std::uint8_t>(10 * r);
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) p.cb[r * 8 + x] = static_cast<std::uint8_t>(20 * r);
    std::uint8_t out[16 * 32];
    auto row = [&](int j) { return std::make_pair(int(out[j * 32]), int(out[j * 32 + 1])); }; // (Y, Cb)
    Yuy2Rows(ScalarKernels(), Yuy2Mode::Fields, p, out, 32, 16, 16, 0, 16);
    // Luma always its own row; chroma: top 0, bottom 0, mean of top 0 and 1,
    // bottom 0, top 1, mean of bottom 0 and 1, ...; the last two rows the
    // last top and bottom chroma rows.
    const int fieldsChroma[16] = {0, 20, 20, 20, 40, 40, 60, 60, 80, 80, 100, 100, 120, 120, 120, 140};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(row(j).first, 10 * j) << j;
        EXPECT_EQ(row(j).second, fieldsChroma[j]) << "fields row " << j;
    }
    Yuy2Rows(ScalarKernels(), Yuy2Mode::Deinterlaced, p, out, 32, 16, 16, 0, 16);
    const int deLuma[16] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 140};
    const int deChroma[16] = {0, 0, 20, 20, 40, 40, 60, 60, 80, 80, 100, 100, 120, 120, 120, 120};
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(row(j).first, deLuma[j]) << "de-interlaced row " << j;
        EXPECT_EQ(row(j).second, deChroma[j]) << "de-interlaced row " << j;
    }
}

} // namespace
