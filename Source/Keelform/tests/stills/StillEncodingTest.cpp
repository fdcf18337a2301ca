// The flicker filter and the still-to-MPEG encoder, checked with ffprobe,
// ffmpeg's PSNR and mpeg2dec.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Encovia/Encovia.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/MpegEncoder.h"
#include "Keelform/MpegEncoderObservable.h"
#include "StillTestSupport.h"

using namespace Varnis;
using namespace StillTest;

namespace {

// A memory picture whose row r (from the top) has every byte of colour(r).
template <class Colour>
std::unique_ptr<TImage> Rows(int width, int height, Colour colour, int bits = 24)
{
    auto picture = std::make_unique<TImage>();
    picture->UseMemoryDib();
    EXPECT_TRUE(picture->Create(width, height, bits));
    const int bytes = bits / 8;
    for (int r = 0; r < height; ++r) {
        // Rows are stored bottom-up, so row r from the top starts (height - 1 - r) strides into
        // the bits: in a 40-row picture, row 0 sits 39 strides in.
        BYTE* row = picture->GetBits() + static_cast<std::ptrdiff_t>(height - 1 - r) * picture->GetStride();
        const auto c = colour(r); // {B, G, R}
        // Three colour bytes are copied per pixel while x advances by the full pixel size, so at
        // 32 bits the fourth byte stays as Create left it. The depth must be at least 24, because
        // at 8 bits the copies would overlap and run past the row.
        for (int x = 0; x < width; ++x) std::memcpy(row + x * bytes, c.data(), 3);
    }
    return picture;
}

using Bgr = std::array<unsigned char, 3>;

// Uses the same bottom-up arithmetic as Rows, so row numbers in the tests count from the top in
// both source and result. The pointer reaches into the picture's own bits and is good only as long
// as they are.
const BYTE* RowOf(TImage& picture, int r)
{
    return picture.GetBits() + static_cast<std::ptrdiff_t>(picture.GetHeight() - 1 - r) * picture.GetStride();
}

// A flat colour must come through unchanged whatever rows are blended, provided the blending
// weights add up to one. The tolerance of 1 leaves room for integer rounding.
TEST(FilterHalfHeight, HalvesTheHeightAndKeepsFlatColours)
{
    const Bgr colours[] = {{128, 128, 128}, {0, 0, 0}, {255, 255, 255}, {200, 40, 90}};
    for (const Bgr& c : colours) {
        auto source = Rows(720, 960, [&](int) { return c; });
        TImage halved;
        halved.UseMemoryDib();
        FilterHalfHeight(*source, halved);
        ASSERT_EQ(halved.GetWidth(), 720);
        ASSERT_EQ(halved.GetHeight(), 480);
        ASSERT_EQ(halved.GetBitCount(), 24);
        // Samples both edges and the middle, since rows at the edges have fewer neighbours to
        // blend. Byte 360 * 3 + k is channel k of the centre pixel.
        for (int r : {0, 1, 2, 240, 477, 478, 479})
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(RowOf(halved, r)[360 * 3 + k], c[k], 1) << "row " << r;
    }
}

TEST(FilterHalfHeight, InterlaceFlickerIsSmoothedAndEdgeRowsPair)
{
    // Alternate black and white lines: the worst flicker there is.
    auto source = Rows(64, 40, [](int r) { return r % 2 ? Bgr{255, 255, 255} : Bgr{0, 0, 0}; });
    TImage halved;
    halved.UseMemoryDib();
    FilterHalfHeight(*source, halved);
    ASSERT_EQ(halved.GetHeight(), 20);
    for (int r = 0; r < 20; ++r) {
        const BYTE* p = RowOf(halved, r) + 10 * 3;
        // Middle grey, neutral: black rows and white rows weigh the same.
        EXPECT_NEAR(p[0], 127, 2) << r;
        // The channels must match exactly, although the grey level itself may be off by 2:
        // rounding that differed between channels would tint the picture.
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    // A picture that changes from row to row: the first two rows and the
    // last two share their values.
    auto ramp = Rows(16, 40, [](int r) { return Bgr{static_cast<unsigned char>(r * 6), 30, 200}; });
    TImage out;
    out.UseMemoryDib();
    FilterHalfHeight(*ramp, out);
    // 48 bytes are the 16 pixels of a row at 3 bytes each, so padding is not compared. The blue
    // ramp peaks at 39 * 6 = 234 and does not wrap within a byte.
    EXPECT_EQ(std::memcmp(RowOf(out, 0), RowOf(out, 1), 48), 0);
    EXPECT_EQ(std::memcmp(RowOf(out, 18), RowOf(out, 19), 48), 0);
    // Rows 1 and 2 must differ, otherwise a filter that gave every row the same value would pass
    // the two checks above.
    EXPECT_NE(std::memcmp(RowOf(out, 1), RowOf(out, 2), 48), 0);
}

TEST(FilterHalfHeight, RefusesWhatItCannotFilter)
{
    // Each case has one thing wrong: heights 6 and 7 come with the accepted depth of 24, and
    // depths 32 and 8 come with the height of 960 that the first test filters.
    const struct {
        int height;
        int bits;
    } cases[] = {{6, 24}, {7, 24}, {960, 32}, {960, 8}};
    for (const auto& c : cases) {
        auto source = std::make_unique<TImage>();
        source->UseMemoryDib();
        ASSERT_TRUE(source->Create(32, c.height, c.bits));
        TImage halved;
        FilterHalfHeight(*source, halved);
        // A refusal shows only in the destination, which stays invalid; the call reports no error
        // of its own.
        EXPECT_FALSE(halved.IsValid()) << c.height << "/" << c.bits;
    }
}

// Bmp makes the source picture, Probe reads the stream's properties from the encoded file, and
// Psnr measures how close its pixels are to a BMP.
class MpegEncoderTest : public Scope {
protected:
    // A 24-bit BMP of a colour gradient with some detail, written by the
    // model's own writer.
    std::string Bmp(int height, bool topDown = false)
    {
        // Height and direction are both part of the name, so the top-down file and the upright one
        // of the same height can exist side by side for comparison.
        const std::string path = dir / ("frame" + std::to_string(height) + (topDown ? "td" : "") + ".bmp");
        Picture(path,
                "-size 720x" + std::to_string(height) +
                    " gradient:'#204080'-'#e0c040' -fill white -draw 'circle 360,200 360,260' -type TrueColor",
                "BMP3:");
        if (topDown) {
            // Rewrite as top-down: negative height, rows reversed.
            std::string bytes = TestSupport::ReadFile(path);
            // The height is a signed 32-bit field at byte 22 of a BMP. It is not aligned to 4
            // bytes there, hence memcpy instead of a pointer cast.
            std::int32_t h;
            std::memcpy(&h, bytes.data() + 22, 4);
            const std::int32_t negative = -h;
            std::memcpy(bytes.data() + 22, &negative, 4);
            // Bytes 10 to 13 hold the offset of the pixel data, so the header length need not be
            // assumed.
            std::uint32_t offset;
            std::memcpy(&offset, bytes.data() + 10, 4);
            // 720 * 3 = 2160 is already a multiple of 4, so these rows carry no padding. Another
            // width might need its stride rounded up.
            const std::size_t stride = 720 * 3;
            // The reversal reads from this copy. Working within bytes alone would overwrite rows
            // that are still to be read: row 0 receives row h - 1, and later row h - 1 needs the
            // old row 0.
            std::string rows = bytes.substr(offset);
            for (int r = 0; r < h; ++r)
                std::memcpy(bytes.data() + offset + r * stride, rows.data() + (h - 1 - r) * stride, stride);
            TestSupport::WriteFile(path, bytes);
        }
        return path;
    }
    // Counting frames makes ffprobe decode the stream, so nb_read_frames is what was really read
    // and not a header value. The answer is one key=value line per entry.
    std::string Probe(const std::string& path, const std::string& entries)
    {
        return Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                     " -of default=noprint_wrappers=1 '" + path + "'");
    }
    // Both inputs are converted to yuv420p first, so the loss of colour resolution hits them alike
    // and only the encoding loss is measured. ffmpeg logs the figure to stderr, hence the
    // redirection.
    double Psnr(const std::string& encoded, const std::string& bmp)
    {
        const std::string out =
            Shell("ffmpeg -hide_banner -nostats -i '" + encoded + "' -i '" + bmp +
                  "' -lavfi '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr' -f null - 2>&1");
        const auto at = out.find("average:");
        // "average:" is 8 characters long, and atof stops at the first character after the number.
        // Output without the word gives 0.0, which fails a minimum check.
        return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 8);
    }
};

TEST_F(MpegEncoderTest, ParametersFollowTheDiscSettings)
{
    // The fifth parameter follows PAL (0 or 1) and the sixth follows the aspect ratio (1 or 2).
    // The wide NTSC case tells the two apart, as they change together in the first two.
    const struct {
        bool pal;
        bool wide;
        MpegEncoder::Parameters expected;
    } cases[] = {
        {false, false, {3, 7620000, 720, 480, 0, 1}},
        {true, true, {3, 7620000, 720, 576, 1, 2}},
        {false, true, {3, 7620000, 720, 480, 0, 2}},
    };
    for (const auto& c : cases) {
        c.pal ? settings->SetVideoSystemToPAL() : settings->SetVideoSystemToNTSC();
        c.wide ? settings->SetVideoAspectRatioToWide() : settings->SetVideoAspectRatioToNormal();
        // An empty source file is enough here: the parameters come from the settings and the bit
        // rate, without a picture being read.
        MpegEncoder encoder(LFile(), 7620000);
        MpegEncoder::Parameters p{};
        ASSERT_TRUE(encoder.MakeParameters(p));
        EXPECT_EQ(std::memcmp(&p, &c.expected, sizeof p), 0) << c.pal << c.wide;
    }
}

TEST_F(MpegEncoderTest, AStillIsOneMpeg2PictureOfTheDiscFormat)
{
    const struct {
        bool pal;
        bool wide;
        bool topDown;
        const char* stream;
    } cases[] = {
        {false, false, false,
         "codec_name=mpeg2video\nwidth=720\nheight=480\ndisplay_aspect_ratio=4:3\nr_frame_rate=30000/"
         "1001\nnb_read_frames=1\n"},
        {true, true, false,
         "codec_name=mpeg2video\nwidth=720\nheight=576\ndisplay_aspect_ratio=16:9\nr_frame_rate=25/"
         "1\nnb_read_frames=1\n"},
        {false, false, true,
         "codec_name=mpeg2video\nwidth=720\nheight=480\ndisplay_aspect_ratio=4:3\nr_frame_rate=30000/"
         "1001\nnb_read_frames=1\n"},
    };
    for (const auto& c : cases) {
        c.pal ? settings->SetVideoSystemToPAL() : settings->SetVideoSystemToNTSC();
        c.wide ? settings->SetVideoAspectRatioToWide() : settings->SetVideoAspectRatioToNormal();
        // The picture gets the height of the disc format, 576 or 480, so that it fills the frame
        // and can be compared pixel by pixel.
        const std::string bmp = Bmp(c.pal ? 576 : 480, c.topDown);
        MpegEncoder encoder(LFile(U16(bmp)), 7620000);
        LFile out;
        ASSERT_TRUE(encoder.Encode(out));
        const std::string path = U8(out.GetPathName());
        // rfind with position 0 matches only at the start, so this checks that the file lies in
        // the work folder and its name begins with Q2R.
        EXPECT_EQ(path.rfind(work + "/Q2R", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".m2v");
        EXPECT_EQ(Probe(path, "codec_name,width,height,display_aspect_ratio,r_frame_rate,nb_read_frames"), c.stream);
        // A second decoder, independent of ffmpeg, must also find exactly one picture in the
        // stream.
        const std::string decoded = Shell("mpeg2dec -o null '" + path + "' 2>&1");
        EXPECT_NE(decoded.find("1 frames"), std::string::npos) << decoded;
        if (!c.topDown) {
            EXPECT_GE(Psnr(path, bmp), 35.0);
        } else {
            // Rows go to the encoder as the file stores them.
            EXPECT_LT(Psnr(path, Bmp(480)), 20.0);
        }
        // A successful encode leaves its file to the caller, so the test removes it.
        std::filesystem::remove(path);
    }
}

TEST_F(MpegEncoderTest, AFrameOfAnotherSizeIsLeftUnfilled)
{
    settings->SetVideoSystemToPAL();
    const std::string bmp = Bmp(480); // NTSC size on a PAL disc
    MpegEncoder encoder(LFile(U16(bmp)), 7620000);
    LFile out;
    // A size mismatch is not an error: the 480-line picture still encodes, and the stream keeps
    // the 576 lines of the disc format.
    ASSERT_TRUE(encoder.Encode(out));
    EXPECT_EQ(Probe(U8(out.GetPathName()), "height,nb_read_frames"), "height=576\nnb_read_frames=1\n");
}

TEST_F(MpegEncoderTest, AFailedEncodeReportsFalseAndLeavesNoFile)
{
    const std::string bmp = Bmp(480);
    for (int code : {3, 4, 5}) {
        EncoviaInjectFault(code, 0);
        MpegEncoder encoder(LFile(U16(bmp)), 7620000);
        LFile out;
        EXPECT_FALSE(encoder.Encode(out)) << code;
        EXPECT_TRUE(out.IsNullFile());
        // The fault is cleared in each round, so the encoder with bit rate 0 below fails for its
        // own reason and not because of a leftover fault.
        EncoviaInjectFault(0, 0);
    }
    // A bit rate the encoder refuses fails its set-up.
    MpegEncoder refused(LFile(U16(bmp)), 0);
    LFile out;
    EXPECT_FALSE(refused.Encode(out));
    // Checked once at the end, this covers the three injected faults and the refused bit rate
    // together.
    EXPECT_EQ(CountWork("Q2R"), 0);
}

} // namespace

namespace {

TEST(MpegEncoderObservable, ReportsCarryTheListStatusAndValue)
{
    TestStillList stills;
    MpegEncoderObservable observable(stills);
    struct Seen : SKObserver {
        void update(SKObservable*, void* argument) override
        {
            const auto* r = static_cast<LMpegEncoderResult*>(argument);
            // Compares addresses: the report must refer to the very list the observable was built
            // with, not to a copy.
            EXPECT_EQ(&r->GetStillList(), expected);
            trace += std::to_string(r->GetStatus()) + ":" + std::to_string(r->GetValue()) + " ";
        }
        ILGlyphStillList* expected = nullptr;
        std::string trace;
    } seen;
    seen.expected = &stills;
    observable.addObserver(&seen);
    observable.NotifyStart();
    observable.NotifyProgress(50);
    observable.NotifyEnd(LMpegEncoderResult::FINISHED);
    observable.NotifyEnd(LMpegEncoderResult::CANCELLED);
    // Both endings report the value 100, so only the status, 2 for finished and 3 for cancelled,
    // tells an observer which one it was.
    EXPECT_EQ(seen.trace, "0:0 1:50 2:100 3:100 ");
    // seen is declared after observable and so is destroyed first; it must be taken off before
    // that.
    observable.deleteObserver(&seen);
}

} // namespace
