// The recording planner over scripted recorder figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Utility/testing/SettingsTestSupport.h"
#include "VhExLive/VhExLive.h"

namespace {

// Drives PlanLiveRecording with a scripted recorder and compares its result, chosen quality, movie
// format and the exact calls it made. Scripted hives supply the AreaSet value, and each planner
// run happens inside a child process. The first test walks a table of recorder figures with the
// area set; the second leaves it unset and expects no recorder call.
const char16_t* const TV_SETUP = u"SOFTWARE\\Tervane\\Vidhaven\\TVSetup";

// Stands in for the recorder: state and rate are indexed by quality, so only 0 to 2 may be asked
// for. The calls log keeps order and arguments, which lets a test catch an extra query or a check
// made too early.
struct Figures final : ILiveRecordingSpecs {
    virtual ~Figures() = default;
    int state[3] = {2, 2, 2};
    int rate[3] = {0, 0, 0};
    int check = 0;
    std::vector<std::string> calls;

    int QueryRecordingSpec(int quality, int* bitRate, int*, bool*) override
    {
        calls.push_back("query " + std::to_string(quality));
        *bitRate = rate[quality];
        return state[quality];
    }
    int CheckExLiveRecording(int quality, int minutes) override
    {
        calls.push_back("check " + std::to_string(quality) + " " + std::to_string(minutes));
        return check;
    }
};

TEST(VhExLivePlanner, TakesTheFirstQualityTheMovieFormatCanCarry)
{
    // Expected video rates are the chosen recorder rate less 384000: 8004000 gives 7620000. One
    // bit more, 8004001, moves the 60 minute case on to quality 1. State 1 rules out a quality
    // even when its rate would fit, as 4000000 would at 120 minutes. When nothing fits, no check
    // is made and the format still gets 3940000, the 120 minute limit of 4324000 less 384000.
    const struct {
        const char* name;
        int minutes;
        int state[3];
        int rate[3];
        int check;
        int result;
        int quality;
        std::uint32_t videoRate;
        std::vector<std::string> calls;
    } cases[] = {
        {"60 min, H exactly at the limit", 60, {2, 2, 2}, {8004000, 4000000, 2000000}, 0, 0, 0, 7620000,
         {"query 0", "check 0 60"}},
        {"60 min, H a bit fast", 60, {2, 2, 2}, {8004001, 4000000, 2000000}, 0, 0, 1, 3616000,
         {"query 0", "query 1", "check 1 60"}},
        {"90 min limit 5653000", 90, {2, 2, 2}, {8000000, 5653000, 2000000}, 0, 0, 1, 5269000,
         {"query 0", "query 1", "check 1 90"}},
        {"120 min: H refused, S too fast", 120, {1, 2, 2}, {4000000, 4324001, 4324000}, 0, 0, 2, 3940000,
         {"query 0", "query 1", "query 2", "check 2 120"}},
        {"a failed check still ends the search", 60, {2, 2, 2}, {6000000, 4000000, 2000000}, 7, 7, 0, 5616000,
         {"query 0", "check 0 60"}},
        {"nothing fits", 120, {2, 2, 0}, {9000000, 9000000, 1000000}, 0, -9999, 2, 3940000,
         {"query 0", "query 1", "query 2"}},
    };
    SettingsTest::ScopedHives hives;
    ASSERT_TRUE(SettingsTest::PutDword(hives.Machine(), TV_SETUP, u"AreaSet", 1));
    // In a child: whether the area is set is decided once a process.
    EXPECT_TRUE(SettingsTest::InChild([&] {
        bool ok = true;
        for (const auto& c : cases) {
            Figures f;
            std::copy(std::begin(c.state), std::end(c.state), f.state);
            std::copy(std::begin(c.rate), std::end(c.rate), f.rate);
            f.check = c.check;
            // Not a valid quality, so a planner that never writes its choice fails the comparison.
            int quality = -1;
            Varnis::LMovieFormat format;
            const int result = PlanLiveRecording(quality, format, c.minutes, f);
            if (result != c.result || quality != c.quality || format.bitRate != c.videoRate ||
                format.compressedAudio != 1u || f.calls != c.calls) {
                std::fprintf(stderr, "%s: result %d quality %d video rate %u\n", c.name, result, quality,
                             format.bitRate);
                // Carry on after a mismatch so that one run names every failing case.
                ok = false;
            }
        }
        return ok;
    }));
}

TEST(VhExLivePlanner, WithoutABroadcastAreaNothingIsAsked)
{
    SettingsTest::ScopedHives hives;
    EXPECT_TRUE(SettingsTest::InChild([] {
        Figures f;
        int quality = -1;
        Varnis::LMovieFormat format;
        // -9000 must come back before the recorder is touched, with quality and bit rate left as
        // they were.
        CHILD_CHECK(PlanLiveRecording(quality, format, 60, f) == -9000);
        CHILD_CHECK(f.calls.empty() && quality == -1 && format.bitRate == 0);
        return true;
    }));
}

} // namespace
