// The sound renderer as the graph's RenderFile finds it: a WAVE file's
// samples reach the sound output scaled by the volume, silence at -10000.
#include "MediaRender/AudioRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "Sound/Sound.h"

using Discaro::Com::Ptr;

namespace {

// The samples the sound output took while the graph played the file at the
// volume.
std::vector<std::int16_t> Played(const std::string& file, LONG volume)
{
    // The class has to be registered before RenderFile, which looks for a renderer for the file's
    // sound.
    Discaro::Media::RegisterAudioRenderer();
    // The recording outlasts a graph, so without this a table row would also get the samples of
    // the row before.
    Discaro::Sound::ClearRecording();
    Ptr<IGraphBuilder> graph;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
              S_OK);
    // ASSERT macros cannot be used in a function that returns a value. An empty answer makes the
    // caller's size check fail instead.
    if (!graph) return {};
    // Widens byte by byte, which holds only for ASCII paths.
    const std::u16string wide(file.begin(), file.end());
    EXPECT_EQ(graph->RenderFile(wide.c_str(), nullptr), S_OK);
    Ptr<IBaseFilter> renderer;
    EXPECT_EQ(graph->FindFilterByName(u"Default DirectSound Device", renderer.Out()), S_OK);
    Ptr<IBasicAudio> audio;
    if (!renderer || FAILED(renderer->QueryInterface(IID_IBasicAudio, audio.OutVoid()))) return {};
    EXPECT_EQ(audio->put_Volume(volume), S_OK);
    // Volumes end at 0, so 1 must be refused and must leave the earlier volume in place, as the
    // reading below proves.
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    // Starts at a value that is no valid volume, so a get_Volume that wrote nothing would be
    // noticed.
    LONG read = 1;
    EXPECT_EQ(audio->get_Volume(&read), S_OK);
    EXPECT_EQ(read, volume);
    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    EXPECT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Waits for the end of the file, at most 20 seconds.
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    control->Stop();
    return Discaro::Sound::RecordedSamples();
}

TEST(MediaRenderAudio, TheFilesSamplesAreScaledByTheVolume)
{
    TestSupport::TempDir dir;
    const std::string wav = dir / "tone.wav";
    ASSERT_EQ(TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 "
                               "-ac 2 -c:a pcm_s16le '" + wav + "'"),
              0);
    // The expected samples are decoded from the finished file, not computed from the sine. Half a
    // second at 48000 Hz in two channels comes to about 48000 values.
    const std::string bytes = TestSupport::Capture("ffmpeg -nostdin -v error -i '" + wav + "' -f s16le -");
    std::vector<std::int16_t> source(bytes.size() / 2);
    std::memcpy(source.data(), bytes.data(), source.size() * 2);

    // Volumes are hundredths of a decibel: -602 gives 10^(-602/2000), about 0.5, and -2000 gives
    // 0.1. By the same formula -10000 would be 0.00001, but it stands for full silence.
    const struct {
        LONG volume;
        double gain;
    } table[] = {{0, 1.0}, {-602, 0.5}, {-2000, 0.1}, {-10000, 0.0}};
    for (const auto& row : table) {
        EXPECT_NEAR(Discaro::Media::GainOfVolume(row.volume), row.gain, 0.001) << row.volume;
        const auto played = Played(wav, row.volume);
        // Has to stop the test on a mismatch, because the loop below indexes source by the length
        // of played.
        ASSERT_EQ(played.size(), source.size()) << row.volume;
        int worst = 0;
        for (std::size_t i = 0; i < played.size(); ++i)
            worst = std::max(worst, std::abs(played[i] - int(std::lround(source[i] * row.gain))));
        // Two steps leave room for rounding and for -602 being only nearly one half.
        EXPECT_LE(worst, 2) << row.volume;
    }
}

// The renderer's clock is the sound played: a recorder takes a second of it
// at once, and the clock stands while the graph is stopped.
TEST(MediaRenderAudio, ItsClockIsTheSoundPlayed)
{
    TestSupport::TempDir dir;
    const std::string wav = dir / "second.wav";
    ASSERT_EQ(TestSupport::Run("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                               "-ac 2 -c:a pcm_s16le '" + wav + "'"),
              0);
    ::setenv("DISCARO_SOUND_BACKEND", "recorder", 1);
    Discaro::Media::RegisterAudioRenderer();
    Ptr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
              S_OK);
    const std::u16string wide(wav.begin(), wav.end());
    ASSERT_EQ(graph->RenderFile(wide.c_str(), nullptr), S_OK);
    Ptr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(u"Default DirectSound Device", renderer.Out()), S_OK);
    Ptr<IReferenceClock> clock;
    ASSERT_EQ(renderer->QueryInterface(IID_IReferenceClock, clock.OutVoid()), S_OK);
    REFERENCE_TIME before = 0, after = 0, later = 0;
    // Read before Run, since only the difference counts: the clock need not start at zero.
    ASSERT_EQ(clock->GetTime(&before), S_OK);
    Ptr<IMediaControl> control;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    control->Stop();
    // Taken after Stop, so it spans the whole time in which the wall clock could have stood in.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(clock->GetTime(&after), S_OK);
    // Reference time counts 100 ns units, ten million to the second.
    const double moved = double(after - before) / 1e7;
    EXPECT_GE(moved, 0.99) << "a second of sound played";
    EXPECT_LE(moved, 1.0 + wall + 0.01) << "and the wall clock only while none waited";
    // Long enough for a clock still following the wall to show a clear difference in the next
    // reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(clock->GetTime(&later), S_OK);
    EXPECT_EQ(later, after) << "stopped, it stands";
}

} // namespace
