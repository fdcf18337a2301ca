// A cut's sound through the queue and the real media converter: the AC-3
// and MPEG audio of DVD program streams made by ffmpeg, and AC-3 files,
// become the PCM the disc's sources are cut from, the tone and the length kept; sound the
// converter cannot decode fails, naming the file, and leaves no PCM behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/RunFixture.h"
#include "QueueFixture.h"

using namespace Varnis;
using namespace ConversionFakes;
using namespace KeelformFakes;

namespace {

constexpr std::uint32_t LENGTH_MS = 2000;

// 2 s program streams: a 440 Hz tone in AC-3, a 660 Hz tone in MPEG layer
// II, a 440 Hz tone in AC-3 whose second half is 5.1 (as broadcasts switch),
// and a tone in DTS, which the converter does not decode.
std::string Clips()
{
    return TestSupport::RunFixture("cut-sound-clips-2", [](const std::string& dir) {
        const std::string ff = "ffmpeg -v error -nostdin -y ";
        const std::string sine = " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 ";
        const std::string switching = ff + sine + "-ac 2 -c:a ac3 -b:a 192k '" + dir + "/2.ac3' && " + ff + sine +
            "-af 'pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0' -c:a ac3 -b:a 384k '" + dir + "/6.ac3' && cat '" + dir +
            "/2.ac3' '" + dir + "/6.ac3' > '" + dir + "/26.ac3' && " + ff +
            "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -i '" + dir +
            "/26.ac3' -t 2 -c:v mpeg2video -b:v 2M -c:a copy -f dvd '" + dir + "/ac3-switch.mpg'";
        const auto make = [&](const std::string& codec, int tone, const std::string& name) {
            const std::string command =
                "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                "sine=frequency=" +
                std::to_string(tone) + ":sample_rate=48000 -t 2 -ac 2 -c:v mpeg2video -b:v 2M -c:a " + codec +
                " -f dvd '" + dir + "/" + name + "'";
            return std::system(command.c_str()) == 0;
        };
        return make("ac3 -b:a 192k", 440, "ac3.mpg") && make("mp2 -b:a 192k", 660, "mp2.mpg") &&
            make("dca -strict -2", 440, "dts.mpg") && std::system(switching.c_str()) == 0;
    });
}

// The left channel of a DVD-order PCM file (48 kHz, stereo, 16 bits, most
// significant byte first).
std::vector<std::int16_t> LeftChannel(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        left.push_back(static_cast<std::int16_t>(bytes[i] << 8 | bytes[i + 1]));
    return left;
}

// Hz, from the zero crossings between the two times (in seconds).
double Tone(const std::vector<std::int16_t>& samples, double from, double to)
{
    const auto first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(to * 48000);
    if (samples.size() < last) return 0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0 / ((last - first) / 48000.0);
}

class CutSoundTest : public QueueFixture {
protected:
    // The real converter; the prepackaging a glyph may ask for is not
    // what this test is about.
    CutSoundTest() : QueueFixture(Converter::Real) { }

    // The conversion's last report, once it ended (it may come after the
    // queue has let go of the task); -1 when none came.
    int End()
    {
        for (int i = 0; i < 3000; ++i) {
            const std::vector<Report> reports = recorder.Reports();
            if (!reports.empty() && reports.back().status >= 2) return reports.back().status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
};

TEST_F(CutSoundTest, SoundBecomesPcmOfTheSameToneAndLength)
{
    const std::string clips = Clips();
    ASSERT_FALSE(clips.empty()) << "ffmpeg could not make the clips";
    const struct {
        const char* file;
        LAudioFormat kind; // as the analysis of the stream names its sound
        int tone;
        double seconds;
    } cases[] = {
        {"ac3.mpg", AUDIO_FORMAT_AC3, 440, LENGTH_MS / 1000.0},
        {"mp2.mpg", AUDIO_FORMAT_MPEG_TYPE1, 660, LENGTH_MS / 1000.0},
        {"ac3-switch.mpg", AUDIO_FORMAT_AC3, 440, LENGTH_MS / 1000.0},
        // A user's AC-3 music for a linear-PCM disc: two files of 32 frames.
        {"26.ac3", AUDIO_FORMAT_AC3, 440, 2 * 32 * 1536 / 48000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        recorder.Clear();
        const LFile source(LString(Utf8ToUtf16(clips + "/" + c.file)));
        cache.AddAudio(source, {LENGTH_MS, 48000, c.kind});
        std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(source));
        ASSERT_TRUE(audio);
        Convertible::AddAudioConversionTask(source, c.kind, AUDIO_FORMAT_PCM, audio.get());
        ASSERT_EQ(2, End());
        LFile pcm;
        ASSERT_TRUE(audio->GetMaterialAudio().FindConvertedFile(AUDIO_FORMAT_PCM, pcm));
        const std::vector<std::int16_t> left = LeftChannel(pcm.GetPathName().GetMBCSString());
        EXPECT_NEAR(c.seconds, left.size() / 48000.0, 0.04);
        // Each half (the switching stream's halves were encoded apart, so
        // the seam between them is left out).
        EXPECT_NEAR(c.tone, Tone(left, 0.2, 0.9), c.tone * 0.02);
        EXPECT_NEAR(c.tone, Tone(left, 1.1, 1.8), c.tone * 0.02);
    }
}

TEST_F(CutSoundTest, SoundThatCannotBeDecodedFailsNamingItsFile)
{
    const std::string clips = Clips();
    ASSERT_FALSE(clips.empty()) << "ffmpeg could not make the clips";
    const std::string path = clips + "/dts.mpg";
    const LFile source(LString(Utf8ToUtf16(path)));
    cache.AddAudio(source, {LENGTH_MS, 48000, AUDIO_FORMAT_MPEG_TYPE1});
    std::unique_ptr<GlyphAudio> audio(CreateGlyphAudio(source));
    ASSERT_TRUE(audio);
    Convertible::AddAudioConversionTask(source, AUDIO_FORMAT_MPEG_TYPE1, AUDIO_FORMAT_PCM, audio.get());
    ASSERT_EQ(4, End());
    EXPECT_EQ(path, recorder.Files().back());
    LFile pcm;
    EXPECT_FALSE(audio->GetMaterialAudio().FindConvertedFile(AUDIO_FORMAT_PCM, pcm));
    EXPECT_EQ(AUDIO_FORMAT_MPEG_TYPE1, audio->GetAudioFormat());
}

} // namespace
