// The sound renderer's clock over a run of readings: the sound played leads,
// the wall clock stands in only while no sound waits and nothing is paused.
#include <gtest/gtest.h>

#include <vector>

#include "MediaRender/SoundClock.h"

namespace Discaro::Media {
namespace {

TEST(MediaRenderSoundClock, FollowsTheSoundPlayedAndTheWallClockWhenStarved)
{
    struct Reading {
        const char* what;
        double played;
        bool waiting, paused;
        double wall;
        double expected;
    };
    const std::vector<Reading> readings = {
        {"the first reading starts the clock", 0, false, false, 50.0, 0},
        {"no sound yet: the wall clock moves it", 0, false, false, 50.5, 0.5},
        {"sound queued, none played: it waits for the device", 0, true, false, 51.5, 0.5},
        {"the device played a second", 1.0, true, false, 52.5, 1.5},
        {"a recorder took two more at once", 3.0, false, false, 52.6, 3.5},
        {"starved again: the wall clock", 3.0, false, false, 53.0, 3.9},
        {"paused: it stands", 3.0, false, true, 60.0, 3.9},
        {"resumed: only the time since the last reading counts", 3.0, false, false, 60.25, 4.15},
        {"a new output counts on from the old one's sound", 3.5, true, false, 60.3, 4.65},
        {"the wall clock never takes it backwards", 3.5, false, false, 59.0, 4.65},
    };
    SoundClock clock;
    for (const Reading& r : readings)
        EXPECT_NEAR(clock.Advance(r.played, r.waiting, r.paused, r.wall), r.expected, 1e-9) << r.what;
}

} // namespace
} // namespace Discaro::Media
