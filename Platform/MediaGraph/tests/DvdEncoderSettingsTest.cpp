// DVD video settings are judged by outside readers: ffprobe for what the
// stream says of itself, mplex and dvdauthor for whether a disc accepts it.
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/DvdEncoderSettings.h"
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace Discaro::Media;
using MediaTest::ProbeStream;

namespace {

TEST(DvdEncoderSettings, SampleAspectMakesTheDisplayAspect)
{
    struct Row {
        TvSystem system;
        DisplayAspect aspect;
        Ratio sar;
    } table[] = {
        {TvSystem::Ntsc, DisplayAspect::Standard4x3, {8, 9}},
        {TvSystem::Ntsc, DisplayAspect::Wide16x9, {32, 27}},
        {TvSystem::Pal, DisplayAspect::Standard4x3, {16, 15}},
        {TvSystem::Pal, DisplayAspect::Wide16x9, {64, 45}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(DvdSampleAspect(row.system, row.aspect), row.sar);
        VideoEncoderConfig c = DvdVideoConfig(row.system, row.aspect, 6000000);
        // width * sar / height is the display aspect.
        const long dar = 1000L * c.width * c.sampleAspect.num / (c.height * c.sampleAspect.den);
        EXPECT_EQ(dar, row.aspect == DisplayAspect::Wide16x9 ? 1777 : 1333);
    }
}

TEST(DvdEncoderSettings, AverageRateNeverExceedsThePeak)
{
    // A request of 12000000 is brought down to the 9800000 peak, while the 8000000 on the next
    // line is below it and passes unchanged.
    EXPECT_EQ(DvdVideoConfig(TvSystem::Ntsc, DisplayAspect::Standard4x3, 12000000).bitRate, 9800000);
    EXPECT_EQ(DvdVideoConfig(TvSystem::Pal, DisplayAspect::Standard4x3, 8000000).bitRate, 8000000);
}

// Frames with moving content, so that every picture type gets coded.
void FillPicture(AVFrame* f, int n)
{
    // The pattern moves three columns and one row per picture. y - n is negative in the first rows
    // of later pictures, and the cast to a byte simply wraps it. Rows are reached through linesize
    // because they may be padded.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>((x + 3 * n) ^ (y - n));
    // Both loops halve the size, so this fits 4:2:0 frames only. The values run from 128 to 159.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            for (int x = 0; x < f->width / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = static_cast<std::uint8_t>(128 + ((x + y + n) & 31));
}

// Returns the stream and also writes it to path, so the scanners below and the outside tools judge
// the same bytes. The result is empty when no encoder could be made, which callers assert against.
std::string EncodeStream(const VideoEncoderConfig& config, int frames, const std::string& path)
{
    std::string error;
    auto encoder = VideoEncoder::Create(config, &error);
    EXPECT_TRUE(encoder) << error;
    if (!encoder) return {};
    std::vector<PacketPtr> packets;
    for (int n = 0; n < frames; ++n) {
        FramePtr frame = AllocVideoFrame(config.width, config.height, encoder->PixelFormat());
        FillPicture(frame.get(), n);
        // No time stamp is given, so the order of the calls is all the encoder knows about timing.
        frame->pts = AV_NOPTS_VALUE;
        EXPECT_TRUE(encoder->Encode(frame.get(), packets, &error)) << error;
    }
    // Pictures the encoder still holds come out only here. Joining the packets earlier would lose
    // the tail and break the exact picture counts the tests expect.
    EXPECT_TRUE(encoder->Flush(packets, &error)) << error;
    std::string bytes;
    for (const auto& p : packets) bytes.append(reinterpret_cast<const char*>(p->data), p->size);
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
}

// Lengths are counted in coded pictures, taken from the picture start codes between two group
// headers.
struct GopReport {
    int gops = 0;
    int openGops = 0;
    int longestGop = 0;
    int pictures = 0;
};

// Walks the start codes of the elementary stream: every GOP closed, none longer
// than the DVD allows.
GopReport ScanGops(const std::string& es)
{
    GopReport r;
    int inGop = 0;
    // The bound keeps es[i + 7], the furthest byte read below, inside the string.
    for (std::size_t i = 0; i + 8 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const auto code = static_cast<unsigned char>(es[i + 3]);
        if (code == 0xB8) {
            // A group's length is known only when the next one starts. The test on r.gops skips
            // this at the first header, where no group has ended yet.
            if (r.gops) r.longestGop = std::max(r.longestGop, inGop);
            ++r.gops;
            inGop = 0;
            // Four bytes follow the group start code: a 25-bit time code, then the closed flag,
            // which is therefore bit 0x40 of the fourth byte.
            if (!(static_cast<unsigned char>(es[i + 7]) & 0x40)) ++r.openGops;
        } else if (code == 0x00) {
            ++inGop;
            ++r.pictures;
        }
    }
    // No header follows the last group, so it is measured here. Without this, a stream with a
    // single long group would report 0.
    r.longestGop = std::max(r.longestGop, inGop);
    return r;
}

// The fields of the first sequence header a DVD player reads.
struct SequenceHeader {
    // All fields start at -1, which no real header value equals, so a stream without a sequence
    // header fails the comparisons.
    int aspectCode = -1; // 2 = 4:3, 3 = 16:9
    int frameRateCode = -1; // 3 = 25, 4 = 30000/1001
    long bitRateValue = -1; // units of 400 bit/s
    long vbvBufferSize = -1; // units of 16 kbit
};

SequenceHeader ReadSequenceHeader(const std::string& es)
{
    SequenceHeader h;
    // The length must be given: the literal begins with a zero byte, and without the 4 the string
    // would be empty and match at offset 0.
    const std::size_t at = es.find(std::string("\x00\x00\x01\xB3", 4));
    // Four bytes of start code and the eight that b(0) to b(7) reach make 12.
    if (at == std::string::npos || at + 12 > es.size()) return h;
    // The byte goes through unsigned char first, otherwise values from 0x80 up would be
    // sign-extended and spoil the shifts.
    auto b = [&](std::size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(es[at + 4 + i])); };
    // b(0) to b(2) hold the 12-bit width and height, so the two codes share b(3): 0x34 means 16:9
    // at 30000/1001.
    h.aspectCode = static_cast<int>(b(3) >> 4);
    h.frameRateCode = static_cast<int>(b(3) & 0x0F);
    // An 18-bit number over three bytes. For 9800000 / 400 = 24500 the bytes give 23 << 10 =
    // 23552, 237 << 2 = 948 and 0 from the top two bits of b(6).
    h.bitRateValue = static_cast<long>((b(4) << 10) | (b(5) << 2) | (b(6) >> 6));
    // The mask drops the marker bit between the two numbers. A size of 112 arrives as 3 << 5 = 96
    // plus 16.
    h.vbvBufferSize = static_cast<long>(((b(6) & 0x1F) << 5) | (b(7) >> 3));
    return h;
}

// size, rate and dar are text because they are compared with what ffprobe prints; aspectCode and
// frameRateCode are compared with the raw header fields. name ends up in the test's name, so it
// must be unique and made of letters, digits or underscores.
struct StreamCase {
    const char* name;
    TvSystem system;
    DisplayAspect aspect;
    const char* size;
    const char* rate;
    const char* dar;
    int maxGop;
    int aspectCode;
    int frameRateCode;
};

class DvdStream : public ::testing::TestWithParam<StreamCase> { };

TEST_P(DvdStream, ReadsAsMainAtMainInterlacedBottomFirst)
{
    const StreamCase& c = GetParam();
    TestSupport::TempDir dir;
    const std::string path = dir / "video.m2v";
    const std::string es = EncodeStream(DvdVideoConfig(c.system, c.aspect, 5000000), 40, path);
    ASSERT_FALSE(es.empty());
    EXPECT_EQ(ProbeStream(path, "v:0", "profile"), "Main");
    // ffprobe prints the level as its MPEG-2 number, and 8 stands for Main.
    EXPECT_EQ(ProbeStream(path, "v:0", "level"), "8");
    EXPECT_EQ(ProbeStream(path, "v:0", "width") + "x" + ProbeStream(path, "v:0", "height"), c.size);
    EXPECT_EQ(ProbeStream(path, "v:0", "r_frame_rate"), c.rate);
    // The two letters mean that the bottom field is both coded first and shown first.
    EXPECT_EQ(ProbeStream(path, "v:0", "field_order"), "bb");
    EXPECT_EQ(ProbeStream(path, "v:0", "display_aspect_ratio"), c.dar);
    const SequenceHeader seq = ReadSequenceHeader(es);
    EXPECT_EQ(seq.aspectCode, c.aspectCode);
    EXPECT_EQ(seq.frameRateCode, c.frameRateCode);
    EXPECT_EQ(seq.vbvBufferSize, 1835008 / 16384);
    // The stream was encoded for an average of 5000000, which would read 12500 here; the field
    // must say 24500.
    EXPECT_EQ(seq.bitRateValue, 9800000 / 400); // the peak, as DVD players read it
    const GopReport gops = ScanGops(es);
    EXPECT_EQ(gops.pictures, 40);
    // Forty pictures cannot fit into one group of at most 18 or 15, so fewer than two headers
    // would mean the limit below is already broken.
    EXPECT_GE(gops.gops, 2);
    EXPECT_EQ(gops.openGops, 0);
    EXPECT_LE(gops.longestGop, c.maxGop);
}

// Each row becomes a test of its own, and the last argument names it after the row instead of by
// index.
INSTANTIATE_TEST_SUITE_P(Systems, DvdStream,
                         ::testing::Values(StreamCase{"Ntsc4x3", TvSystem::Ntsc, DisplayAspect::Standard4x3, "720x480",
                                                      "30000/1001", "4:3", 18, 2, 4},
                                           StreamCase{"Ntsc16x9", TvSystem::Ntsc, DisplayAspect::Wide16x9, "720x480",
                                                      "30000/1001", "16:9", 18, 3, 4},
                                           StreamCase{"Pal16x9", TvSystem::Pal, DisplayAspect::Wide16x9, "720x576",
                                                      "25/1", "16:9", 15, 3, 3}),
                         [](const auto& testParam) { return std::string(testParam.param.name); });

TEST(DvdEncoderSettings, MultiplexerAndAuthoringToolAcceptTheStreams)
{
    TestSupport::TempDir dir;
    const std::string video = dir / "video.m2v";
    ASSERT_FALSE(EncodeStream(DvdVideoConfig(TvSystem::Ntsc, DisplayAspect::Wide16x9, 6000000), 60, video).empty());

    // Two seconds of AC-3 from the audio back end beside the video.
    std::string error;
    auto ac3 = AudioEncoder::Create({AudioCodec::Ac3, 48000, 2, 192000}, &error);
    ASSERT_TRUE(ac3) << error;
    // Two seconds of 48000 Hz with two interleaved channels is 192000 values. Encode takes the
    // count per channel, hence size() / 2 below.
    std::vector<std::int16_t> pcm(48000 * 2 * 2);
    // Values run from -1000 to 999. Below 1000 the subtraction wraps in size_t, and the cast to 16
    // bits brings back the negative number, so i = 0 gives -1000.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
    std::vector<PacketPtr> packets;
    ASSERT_TRUE(ac3->Encode(pcm.data(), pcm.size() / 2, packets, &error)) << error;
    ASSERT_TRUE(ac3->Flush(packets, &error)) << error;
    std::ofstream audio(dir / "audio.ac3", std::ios::binary);
    for (const auto& p : packets) audio.write(reinterpret_cast<const char*>(p->data), p->size);
    // The stream object lives on to the end of the test, so it has to be closed here for mplex to
    // find the whole file on disk.
    audio.close();

    const std::string vob = dir / "title.mpg";
    // The three commands depend on each other: mplex joins the streams in its DVD format 8,
    // dvdauthor -t builds a title set from the result, and -T then writes the disc's table of
    // contents over that title set.
    ASSERT_EQ(MediaTest::Run("mplex -f 8 -o '" + vob + "' '" + video + "' '" + (dir / "audio.ac3") + "'"), 0);
    ASSERT_EQ(MediaTest::Run("cd '" + dir.path() + "' && VIDEO_FORMAT=NTSC dvdauthor -o disc -t '" + vob + "'"), 0);
    ASSERT_EQ(MediaTest::Run("cd '" + dir.path() + "' && VIDEO_FORMAT=NTSC dvdauthor -o disc -T"), 0);
    // Exit codes of 0 are not enough; the title set must also hold data.
    EXPECT_FALSE(TestSupport::ReadFile(dir / "disc/VIDEO_TS/VTS_01_1.VOB").empty());
}

} // namespace

namespace {

TEST(DvCodec, FramesEncodeToTheSystemsSizeAndDecodeBack)
{
    struct Row {
        TvSystem system;
        std::size_t bytes;
        int height;
    } table[] = {{TvSystem::Ntsc, DV_FRAME_BYTES_525, 480}, {TvSystem::Pal, DV_FRAME_BYTES_625, 576}};
    for (const Row& row : table) {
        std::string error;
        auto encoder = VideoEncoder::Create(DvConfig(row.system, DisplayAspect::Standard4x3), &error);
        ASSERT_TRUE(encoder) << error;
        auto decoder = VideoDecoder::Create(VideoCodec::Dv, &error);
        ASSERT_TRUE(decoder) << error;
        std::vector<PacketPtr> packets;
        for (int n = 0; n < 3; ++n) {
            FramePtr frame = AllocVideoFrame(720, row.height, encoder->PixelFormat());
            // Luma is a flat 16, 76 and 136 for the three pictures, chroma a neutral 128. The
            // chroma planes have half the rows for 625/50 but all of them for 525/60, which is
            // 4:1:1. Filling linesize bytes covers the row padding as well.
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < (p ? frame->height / (row.system == TvSystem::Pal ? 2 : 1) : frame->height); ++y)
                    std::memset(frame->data[p] + y * frame->linesize[p], p ? 128 : 16 + 60 * n,
                                static_cast<std::size_t>(frame->linesize[p]));
            frame->pts = AV_NOPTS_VALUE;
            ASSERT_TRUE(encoder->Encode(frame.get(), packets, &error)) << error;
        }
        ASSERT_TRUE(encoder->Flush(packets, &error)) << error;
        // DV codes each picture by itself, so three frames in must give three packets out.
        ASSERT_EQ(packets.size(), 3u);
        std::vector<FramePtr> pictures;
        for (const auto& p : packets) {
            ASSERT_EQ(static_cast<std::size_t>(p->size), row.bytes);
            // Reads the size from the header block the encoder wrote, so header and packet length
            // have to agree.
            EXPECT_EQ(DvFrameBytes(p->data, static_cast<std::size_t>(p->size)), row.bytes);
            ASSERT_TRUE(decoder->Decode(p.get(), pictures, &error)) << error;
        }
        // A null packet drains the decoder, so pictures it still holds are out before they are
        // counted.
        ASSERT_TRUE(decoder->Decode(nullptr, pictures, &error)) << error;
        ASSERT_EQ(pictures.size(), 3u);
        EXPECT_EQ(pictures[2]->height, row.height);
        // The third picture's luma is what was coded, give or take the codec.
        EXPECT_NEAR(pictures[2]->data[0][pictures[2]->linesize[0] * 100 + 100], 136, 4);
    }
}

TEST(VideoEncoder, RefusesFramesOfAnotherSizeOrFormat)
{
    auto encoder = VideoEncoder::Create(DvdVideoConfig(TvSystem::Pal, DisplayAspect::Standard4x3, 4000000));
    ASSERT_TRUE(encoder);
    std::vector<PacketPtr> packets;
    // The frame has the encoder's own pixel format, so its size is the only ground for refusal.
    FramePtr small = AllocVideoFrame(352, 288, encoder->PixelFormat());
    EXPECT_FALSE(encoder->Encode(small.get(), packets));
    VideoEncoderConfig bad = DvdVideoConfig(TvSystem::Pal, DisplayAspect::Standard4x3, 4000000);
    // The rest of the configuration equals the one accepted above, which leaves the zero rate as
    // the only reason for Create to fail.
    bad.frameRate = {0, 1};
    EXPECT_FALSE(VideoEncoder::Create(bad));
}

} // namespace

namespace {

TEST(DvdEncoderSettings, Mpeg1StreamsHaveTheSystemsRateAndClosedGops)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "still.m1v";
    const std::string es = EncodeStream(DvdMpeg1Config(TvSystem::Pal, 352, 288, 1150000), 20, path);
    ASSERT_FALSE(es.empty());
    EXPECT_EQ(ProbeStream(path, "v:0", "codec_name"), "mpeg1video");
    EXPECT_EQ(ProbeStream(path, "v:0", "width") + "x" + ProbeStream(path, "v:0", "height"), "352x288");
    EXPECT_EQ(ProbeStream(path, "v:0", "r_frame_rate"), "25/1");
    // MPEG-1 uses the same start codes for groups and pictures and keeps the closed flag in the
    // same place, so the scan works unchanged.
    const GopReport gops = ScanGops(es);
    EXPECT_EQ(gops.pictures, 20);
    EXPECT_EQ(gops.openGops, 0);
    EXPECT_LE(gops.longestGop, DVD_MAX_GOP_PAL);
}

} // namespace
