/*
 * Exercises PlaySound from call to recorded samples, using sine WAVs written on the fly and the
 * recorder back end in place of a device. The fixture empties the process-wide event log and
 * recording before a test and stops playback after it, so one test's sounds do not leak into the
 * next. The tests then read the sample count to see how much was played and the event log to see
 * which calls, starts and stops took place.
 */
#include "Sound/Sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "Base/testing/ScopedEnv.h"

using namespace Discaro::Sound;
using TestSupport::ScopedEnv;

namespace {

// A PCM WAV of a sine tone: `frames` frames at `rate`, `channels` channels.
std::string WriteWav(const std::string& name, int rate, int channels, int frames)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/" + name;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(frames * channels * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 gives 36, plus the
    // samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.05))));
    return path;
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

int Count(SoundEvent::Kind kind)
{
    int n = 0;
    for (const SoundEvent& e : SoundEvents()) n += e.kind == kind;
    return n;
}

class PlaySoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearSoundEvents();
        ClearRecording();
    }
    // Stops a loop that a failed ASSERT left running. TearDown comes before the members are
    // destroyed, so the recorder setting is still in place.
    void TearDown() override { PlaySound(nullptr, 0); }
    ScopedEnv backend{"DISCARO_SOUND_BACKEND", "recorder"};
};

} // namespace

TEST_F(PlaySoundTest, ASynchronousFileIsConvertedTo48kStereoAndPlayedOnce)
{
    struct Case {
        int rate, channels, frames;
    };
    for (const Case& c : {Case{48000, 2, 4800}, Case{22050, 1, 2205}, Case{44100, 2, 4410}}) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
        ClearRecording();
        const std::string path = WriteWav("once.wav", c.rate, c.channels, c.frames);
        EXPECT_TRUE(PlaySound(Wide(path).c_str(), kSoundFile));
        // A tenth of a second, resampled: 4800 frames of two samples, give or
        // take the resampler's edges.
        EXPECT_NEAR(static_cast<double>(RecordedSampleCount()), 9600.0, 200.0);
        std::remove(path.c_str());
    }
}

TEST_F(PlaySoundTest, ALoopingFileStartsOverUntilTheNextCall)
{
    const std::string path = WriteWav("loop.wav", 48000, 2, 2400); // 50 ms
    ASSERT_TRUE(PlaySound(Wide(path).c_str(), kSoundFile | kSoundAsync | kSoundLoop));
    // The deadline turns a loop that never restarts into a failed check instead of a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(SoundEvent::Start) < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(Count(SoundEvent::Start), 4);
    ASSERT_TRUE(PlaySound(nullptr, 0));
    const auto events = SoundEvents();
    // Every pass that started has stopped once the stopping call returns.
    EXPECT_EQ(Count(SoundEvent::Start), Count(SoundEvent::Stop));
    EXPECT_EQ(events.front().kind, SoundEvent::Call);
    EXPECT_EQ(events.front().file, Wide(path));
    EXPECT_EQ(events.front().flags, kSoundFile | kSoundAsync | kSoundLoop);
    // The 100 ms wait is two passes of the 50 ms file, so a player still running would add
    // samples.
    const std::uint64_t after = RecordedSampleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(RecordedSampleCount(), after);
    std::remove(path.c_str());
}

TEST_F(PlaySoundTest, WhatCannotBePlayedIsRefusedAndLogged)
{
    const std::string path = WriteWav("refused.wav", 48000, 2, 480);
    EXPECT_FALSE(PlaySound(Wide(path).c_str(), kSoundAsync)); // not a file sound
    EXPECT_FALSE(PlaySound(u"/nonexistent/sound.wav", kSoundFile | kSoundAsync));
    // The path stays valid and only the content is spoilt, so this refusal comes from decoding and
    // not from a missing file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a sound";
    EXPECT_FALSE(PlaySound(Wide(path).c_str(), kSoundFile));
    // Refused calls are logged as well, but none of them gets as far as a Start.
    EXPECT_EQ(Count(SoundEvent::Call), 3);
    EXPECT_EQ(Count(SoundEvent::Start), 0);
    std::remove(path.c_str());
}
