// The output step over the core: the record's format index picks the
// conversion and row order, the picture's structure the mode, the post pass
// supplies the luma, and pre-roll or formats without a conversion leave the
// sample alone.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/PictureOutput.h"
#include "nodratn2/testing/StreamWriter.h"
#include "RgbModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Nodratn2 {
namespace {

using Nodratn2Test::PictureSpec;
using Nodratn2Test::SequenceSpec;
using Nodratn2Test::StreamWriter;

std::vector<std::uint8_t> Stream(bool progressive)
{
    SequenceSpec s;
    s.width = 48;
    s.height = 32;
    s.progressive = progressive;
    StreamWriter w(s);
    w.SequenceHeader();
    w.Gop();
    for (int i = 0; i < 4; ++i) {
        PictureSpec p;
        p.type = i == 0 ? 1 : 2;
        p.temporalReference = i;
        p.seed = 3 + i;
        w.Picture(p);
    }
    w.SequenceEnd();
    return w.Finish();
}

// Checks every picture the stage hands out against the per-pixel model run
// on the decoded planes.
class Checking : public OutputStage {
public:
    void OutputPicture(DecoderContext& c, FrameStore& p) override
    {
        DecodeRecord& r = *c.record;
        // The buffer is saved before the real stage runs. The expected image starts from this
        // copy, so padding and pixels outside the picture are checked to be untouched as well.
        std::vector<std::uint8_t> before(r.outputBuffer, r.outputBuffer + bytes);
        stage.OutputPicture(c, p);
        std::vector<std::uint8_t> got(r.outputBuffer, r.outputBuffer + bytes);
        // Counted ahead of the early return, so pictures that must write nothing still add to the
        // total.
        ++pictures;
        if (expectUntouched) {
            EXPECT_EQ(got, before);
            return;
        }
        std::vector<std::uint8_t> want = before;
        // The converted area is the smaller of picture and output, rounded down to even numbers
        // because two rows and two columns share a chroma sample. A 48-wide picture in a 64-wide
        // output leaves 16 columns alone.
        const int rows = std::min(c.verticalSize, r.pictureHeight) & ~1;
        const int columns = std::min(c.horizontalSize, r.pictureWidth) & ~1;
        // A progressive picture takes Frame whatever the de-interlace setting; that setting only
        // decides between the two modes for interlaced pictures.
        const Yuy2Mode mode = c.progressiveFrame ? Yuy2Mode::Frame : c.deInterlace ? Yuy2Mode::Deinterlaced
                                                                                   : Yuy2Mode::Fields;
        // The post pass supplies luma alone, so chroma still comes from the decoded picture.
        const std::uint8_t* luma = post ? c.postStore().y : p.y;
        std::uint8_t* out = want.data();
        std::ptrdiff_t stride = r.outputStride;
        // For top-down output the model gets the address of the last row and a negated stride,
        // which reverses the row order: with 32 rows it begins at row 31 and walks back to row 0.
        if (topDown) {
            out += stride * (rows - 1);
            stride = -stride;
        }
        Model::Convert(Model::CoefficientsFor(false, 0), format, mode, {luma, p.cb, p.cr, columns, rows, p.lumaStride},
                       out, stride);
        EXPECT_EQ(got, want) << "picture " << pictures;
        if (post) {
            // With the post pass on, the whole luma store must lie within 16 to 240, the area
            // beyond the visible picture included.
            for (int i = 0; i < p.lumaStride * p.lumaRows; ++i) ASSERT_TRUE(luma[i] >= 16 && luma[i] <= 240);
        }
    }
    PictureOutput stage;
    // Set by the test before decoding starts; bytes has to equal the size of the output buffer,
    // since it bounds both snapshots.
    std::size_t bytes = 0;
    RgbFormat format = RgbFormat::Rgb32;
    bool topDown = false, post = false, expectUntouched = false;
    int pictures = 0;
};

struct Case {
    const char* name;
    int index;
    RgbFormat format;
    int bpp;
    // The cases below fill these flags by position, so their order matters.
    bool topDown, progressive, deInterlace, post, preRoll, untouched;
    int outputWidth;
};

TEST(Nodratn2FilterOutput, FormatsModesAndPostPass)
{
    const Case cases[] = {
        {"RGB32 bottom-up", kFormatRgb32, RgbFormat::Rgb32, 4, false, true, true, false, false, false, 48},
        {"RGB32 top-down", kFormatRgb32TopDown, RgbFormat::Rgb32, 4, true, true, true, false, false, false, 48},
        {"RGB24 interlaced de-interlaced", kFormatRgb24, RgbFormat::Rgb24, 3, false, false, true, false, false, false,
         48},
        {"RGB565 fields", kFormatRgb565TopDown, RgbFormat::Rgb565, 2, true, false, false, false, false, false, 48},
        {"RGB555 wider output", kFormatRgb555, RgbFormat::Rgb555, 2, false, true, true, false, false, false, 64},
        {"RGB32 after the post pass", kFormatRgb32, RgbFormat::Rgb32, 4, false, true, true, true, false, false, 48},
        {"pre-roll writes nothing", kFormatRgb32, RgbFormat::Rgb32, 4, false, true, true, false, true, true, 48},
        {"UYVY has no conversion", kFormatUyvy, RgbFormat::Rgb32, 2, false, true, true, false, false, true, 48},
        {"RGB8 has no conversion", kFormatRgb8, RgbFormat::Rgb32, 1, false, true, true, false, false, true, 48},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DecoderCore core(CpuFeatures());
        ASSERT_TRUE(core.context);
        Checking check;
        check.format = k.format;
        check.topDown = k.topDown;
        check.post = k.post;
        check.expectUntouched = k.untouched;
        core.context->output = &check;
        core.buffer.Allocate(1 << 20);
        DecodeRecord record;
        record.outputFormat = k.index;
        // Rows are padded to a multiple of 4 bytes, bpp being bytes per pixel: 48 pixels at 3
        // bytes give 144.
        record.outputStride = ((k.bpp * 8 * k.outputWidth + 7) / 8 + 3) & ~3;
        record.pictureWidth = k.outputWidth;
        record.pictureHeight = 32;
        record.deInterlace = k.deInterlace;
        record.mpegPostSwitch2 = k.post;
        record.horizontalDeblock = record.verticalDeblock = k.post;
        record.preRoll = k.preRoll;
        check.bytes = static_cast<std::size_t>(record.outputStride) * 32;
        // A nonzero fill lets black pixels be told apart from bytes that were never written.
        std::vector<std::uint8_t> sample(check.bytes, 0x5A);
        record.outputBuffer = sample.data();
        const auto stream = Stream(k.progressive);
        // The whole stream goes in at once, and the loop then decodes until nothing is pending,
        // checking each step's result.
        ASSERT_TRUE(core.buffer.Feed(stream.data(), stream.data() + stream.size(), nullptr, 0));
        while (core.Pending() > 0) ASSERT_EQ(core.Decode(record), kCoreOk);
        // Without this total a case would pass if the stage were never called, because the
        // comparisons sit inside the callback.
        EXPECT_EQ(check.pictures, 4);
    }
}

} // namespace
} // namespace Nodratn2
