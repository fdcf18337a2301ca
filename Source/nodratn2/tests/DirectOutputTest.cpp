// B pictures written to YUY2 output while they decode: the bytes equal the
// whole-picture conversion of the same picture in each mode, and the route
// is taken only when the output holds the whole macroblock area.
#include "nodratn2/DecoderCore.h"
#include "nodratn2/Yuy2.h"
#include "nodratn2/testing/CoreHarness.h"
#include "nodratn2/testing/StreamWriter.h"

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Nodratn2;

// Counts the pictures it is given and keeps a copy of the last one.
class CountingStage : public OutputStage {
public:
    void OutputPicture(DecoderContext&, FrameStore& p) override
    {
        ++calls;
        y.assign(p.y, p.y + std::size_t(p.lumaStride) * p.lumaRows);
        cb.assign(p.cb, p.cb + std::size_t(p.chromaStride) * p.chromaRows);
        cr.assign(p.cr, p.cr + std::size_t(p.chromaStride) * p.chromaRows);
        view.y = y.data(), view.cb = cb.data(), view.cr = cr.data();
        view.lumaStride = p.lumaStride, view.lumaRows = p.lumaRows;
        view.chromaStride = p.chromaStride, view.chromaRows = p.chromaRows;
    }
    int calls = 0;
    std::vector<std::uint8_t> y, cb, cr;
    FrameStore view;
};

struct Outcome {
    int direct = 0;     // B pictures that went out without the output stage
    int mismatches = 0; // of those, outputs unlike the whole conversion
    int staged = 0;
};

// The same stream twice, call by call: to YUY2, and to a format that always
// goes through the output stage, whose pictures give the whole conversion.
Outcome DecodeToYuy2(const std::vector<std::uint8_t>& stream, int deInterlace, int outputHeight, int width = 352,
                     int height = 288)
{
    DecoderCore core, whole;
    CountingStage stage, wholeStage;
    core.context->output = &stage;
    whole.context->output = &wholeStage;
    for (DecoderCore* d : {&core, &whole}) {
        d->buffer.Allocate(4 << 20);
        d->buffer.Append(stream.data(), static_cast<std::uint32_t>(stream.size()));
        d->EndOfData();
    }
    const int stride = 2 * width;
    std::vector<std::uint8_t> output(std::size_t(stride) * (height + 32), 0), expected(output.size()),
        other(std::size_t(width) * (height + 32));
    DecodeRecord record;
    record.outputFormat = 1;
    record.outputStride = stride;
    record.pictureWidth = width;
    record.pictureHeight = outputHeight;
    record.deInterlace = deInterlace;
    record.outputBuffer = output.data();
    DecodeRecord wholeRecord = record;
    wholeRecord.outputFormat = 11; // grey: never the direct route
    wholeRecord.outputStride = width;
    wholeRecord.outputBuffer = other.data();
    Outcome o;
    while (core.Pending() > 0) {
        const int before = stage.calls, wholeBefore = wholeStage.calls;
        if (core.Decode(record) != kCoreOk || whole.Decode(wholeRecord) != kCoreOk) break;
        if (record.noOutput || stage.calls != before || record.pictureType != 3) continue;
        ++o.direct;
        if (wholeStage.calls == wholeBefore) {
            ++o.mismatches;
            continue;
        }
        const DecoderContext& c = *core.context;
        const Yuy2Mode mode = c.progressiveFrame ? Yuy2Mode::Frame
            : deInterlace                        ? Yuy2Mode::Deinterlaced
                                                 : Yuy2Mode::Fields;
        std::fill(expected.begin(), expected.end(), 0);
        Yuy2Rows(ScalarKernels(), mode, wholeStage.view, expected.data(), stride, width,
                 std::min(outputHeight, height), 0, height);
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

// The picture passes through a band of rows as it decodes: slices of
// several rows and rows left out (concealed from the forward reference)
// give the same bytes as the whole picture.
TEST(Nodratn2CoreDirectOutput, SlicesOfManyRowsAndMissingRows)
{
    struct Case {
        const char* what;
        bool mpeg2, progressive;
        int deInterlace, sliceRows, dropSlice;
    };
    const Case cases[] = {
        {"MPEG-1, a slice of three rows", false, true, 0, 3, -1},
        {"MPEG-1, one slice for the picture", false, true, 0, 10, -1},
        {"MPEG-1, the second of three-row slices missing", false, true, 0, 3, 3},
        {"fields, slices of four rows", true, false, 0, 4, -1},
        {"de-interlaced, two-row slices, rows 4 and 5 missing", true, false, 1, 2, 4},
        {"fields, row 2 missing", true, false, 0, 1, 2},
    };
    for (const Case& c : cases) {
        Nodratn2Test::SequenceSpec seq;
        seq.width = 64;
        seq.height = 160;
        seq.mpeg2 = c.mpeg2;
        seq.progressive = c.progressive;
        Nodratn2Test::StreamWriter w(seq);
        w.SequenceHeader();
        w.Gop();
        const int order[][2] = {{1, 0}, {2, 3}, {3, 1}, {3, 2}, {2, 6}, {3, 4}, {3, 5}};
        int seed = 1;
        for (const auto& [type, reference] : order) {
            Nodratn2Test::PictureSpec p;
            p.type = type;
            p.temporalReference = reference;
            p.seed = seed++;
            if (type == 3) p.sliceRows = c.sliceRows, p.dropSlice = c.dropSlice;
            w.Picture(p);
        }
        w.SequenceEnd();
        const Outcome o = DecodeToYuy2(w.Finish(), c.deInterlace, 160, 64, 160);
        EXPECT_EQ(o.direct, 4) << c.what;
        EXPECT_EQ(o.mismatches, 0) << c.what;
    }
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
