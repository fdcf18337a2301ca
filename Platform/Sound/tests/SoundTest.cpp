/*
 * Checks the recorder output: which formats OpenOutput refuses, that queued samples come back in
 * order, and when UsesRecorder picks the recorder.
 */
#include "Sound/Sound.h"

#include <gtest/gtest.h>

#include "Base/testing/ScopedEnv.h"

using namespace Discaro::Sound;
using TestSupport::ScopedEnv;

TEST(SoundRecorder, TakesTheSamplesInOrderAndRefusesImpossibleFormats)
{
    ScopedEnv backend("DISCARO_SOUND_BACKEND", "recorder");
    EXPECT_TRUE(UsesRecorder());
    // Each pair lies just outside one limit or is zero: 7999 and 192001 for the rate, 0 and 9 for
    // the channels.
    for (auto [rate, channels] : {std::pair{0, 2}, {7999, 2}, {48000, 0}, {48000, 9}, {192001, 1}})
        EXPECT_EQ(OpenOutput(rate, channels), nullptr) << rate << "/" << channels;
    ClearRecording();
    auto out = OpenOutput(48000, 2);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Rate(), 48000);
    EXPECT_EQ(out->Channels(), 2);
    const std::int16_t a[] = {1, -1, 2, -2};
    const std::int16_t b[] = {3, -3};
    EXPECT_TRUE(out->Queue(a, 4));
    EXPECT_TRUE(out->Queue(b, 2));
    EXPECT_FALSE(out->Queue(nullptr, 2));
    EXPECT_EQ(RecordedSampleCount(), 6u);
    EXPECT_EQ(RecordedSamples(), (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3}));
}

TEST(SoundRecorder, WithoutADisplayTheRecorderIsChosen)
{
    ScopedEnv backend("DISCARO_SOUND_BACKEND", nullptr);
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_TRUE(UsesRecorder());
    // The explicit setting wins although both display variables are still unset.
    ScopedEnv sdl("DISCARO_SOUND_BACKEND", "sdl");
    EXPECT_FALSE(UsesRecorder());
}
