// Sound put into DV frames comes back out of the media layer's DV audio
// decoder as it went in: count, rate and every sample, whether the frame had
// audio packs of its own or none.
#include "DvDif/DvAudioFrame.h"
#include "DvCodec/testing/DvFixtures.h"
#include "MediaGraph/CodecBackEnds.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace Discaro::DvCodec;

TEST(DvAudioFrame, SamplesPerFrameKeepTheNominalCount)
{
    // Each frame count spans a time that holds a whole number of samples, so the sum must be
    // exact: five 525/60 frames last 5 * 1001 / 30000 s, which at 48 kHz is 8008 samples. The
    // unsupported rate 22050 gives 0.
    struct Case {
        bool pal;
        int rate;
        std::uint64_t frames;
        std::uint64_t total;
    } cases[] = {
        {true, 48000, 25, 48000}, {true, 44100, 25, 44100}, {true, 32000, 25, 32000},
        {false, 48000, 5, 8008},  {false, 44100, 100, 147147}, {false, 32000, 15, 16016},
        {false, 22050, 1, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < c.frames; ++i) total += static_cast<std::uint64_t>(SamplesOfFrame(c.pal, c.rate, i));
        EXPECT_EQ(total, c.total) << c.pal << " " << c.rate;
    }
    // The short frame comes first: 1600 + 4 * 1602 = 8008.
    EXPECT_EQ(SamplesOfFrame(false, 48000, 0), 1600);
    EXPECT_EQ(SamplesOfFrame(false, 48000, 1), 1602);
}

TEST(DvAudioFrame, SoundPutIntoAFrameDecodesAsItWent)
{
    struct Case {
        const char* file; // ntsc-silent.dv has no audio packs at all
        int rate;
        std::uint64_t index;
    } cases[] = {
        {"ntsc-silent.dv", 48000, 0}, {"ntsc-silent.dv", 48000, 1}, {"ntsc-silent.dv", 32000, 2},
        {"ntsc-silent.dv", 44100, 3}, {"pal.dv", 48000, 0},         {"pal.dv", 32000, 0},
        {"ntsc.dv", 44100, 0},
    };
    // One decoder takes all the cases in turn, so rate and system change under it between calls.
    auto decoder = Discaro::Media::DvAudioDecoder::Create();
    ASSERT_TRUE(decoder);
    for (const auto& c : cases) {
        const std::string path = DvTest::Media::Get().Path(c.file);
        ASSERT_FALSE(path.empty());
        const auto media = DvTest::ReadBytes(path);
        const bool pal = std::string(c.file).rfind("pal", 0) == 0;
        const std::size_t bytes = pal ? 144000 : 120000;
        ASSERT_GE(media.size(), bytes);
        std::vector<std::uint8_t> frame(media.begin(), media.begin() + static_cast<std::ptrdiff_t>(bytes));
        const int samples = SamplesOfFrame(pal, c.rate, c.index);
        std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples) * 2);
        // Values start at -30000 and climb by 37, wrapping at 16 bits; odd positions, the second
        // channel, get 7 more. Lost, moved or swapped samples therefore show up in the comparison.
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 37 - 30000 + (i % 2) * 7);
        // The count is per channel, half the number of values in pcm.
        ASSERT_TRUE(PutPcm16(frame.data(), frame.size(), pcm.data(), samples, c.rate)) << c.file;
        Discaro::Media::DvAudioInfo info;
        std::vector<std::int16_t> back;
        ASSERT_TRUE(decoder->Decode(frame.data(), frame.size(), info, back)) << c.file << " " << c.rate;
        EXPECT_EQ(info.sampleRate, c.rate) << c.file;
        EXPECT_EQ(info.samples, samples) << c.file;
        // Equality covers the length too, so the decoder must return exactly samples * 2 values.
        EXPECT_TRUE(back == pcm) << c.file << " " << c.rate;
    }
}

TEST(DvAudioFrame, AFrameOfAnotherSizeOrACountThatDoesNotFitIsRefused)
{
    const auto media = DvTest::ReadBytes(DvTest::Media::Get().Path("ntsc.dv"));
    ASSERT_GE(media.size(), 120000u);
    std::vector<std::uint8_t> frame(media.begin(), media.begin() + 120000);
    // Room for 2000 stereo pairs, so even the largest refused count points at enough memory.
    std::vector<std::int16_t> pcm(2 * 2000);
    // In turn: one byte short of a frame, more samples than a 525/60 frame takes at 48 kHz, and an
    // unsupported rate.
    EXPECT_FALSE(PutPcm16(frame.data(), 119999, pcm.data(), 1600, 48000));
    EXPECT_FALSE(PutPcm16(frame.data(), frame.size(), pcm.data(), 2000, 48000));
    EXPECT_FALSE(PutPcm16(frame.data(), frame.size(), pcm.data(), 1600, 22050));
}
