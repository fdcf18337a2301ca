/*
 * Checks how the version and the settled-area answer are read from the machine's registry hive.
 * Each case gets fresh ScopedHives, seeds keys or values and then asks. The version follows later
 * changes, whereas the area answer is kept for the life of the process and so is asked for in a
 * child.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Utility/LVidhaven.h"
#include "Utility/testing/SettingsTestSupport.h"

using namespace Varnis;
using Discaro::Registry::Store;

namespace {

const char16_t* const TV_SETUP = u"SOFTWARE\\Tervane\\Vidhaven\\TVSetup";
const char16_t* const AREA = u"SOFTWARE\\Tervane\\Ombrel\\SAreaSet";

} // namespace

TEST(LVidhaven, Version)
{
    SettingsTest::ScopedHives hives;
    EXPECT_TRUE(LVidhaven::GetVersion().IsEmpty());
    ASSERT_TRUE(hives.Machine().CreateKey(TV_SETUP));
    // The version is the name of a subkey: TVSetup is returned as it stands while alone, and 5.5
    // takes its place once it exists.
    EXPECT_TRUE(LVidhaven::GetVersion() == u"TVSetup");
    ASSERT_TRUE(hives.Machine().CreateKey(u"SOFTWARE\\Tervane\\Vidhaven\\5.5"));
    EXPECT_TRUE(LVidhaven::GetVersion() == u"5.5");
    // The user's hive is not looked at.
    ASSERT_TRUE(hives.User().CreateKey(u"SOFTWARE\\Tervane\\Vidhaven\\4.0"));
    EXPECT_TRUE(LVidhaven::GetVersion() == u"5.5");
}

TEST(LVidhaven, SettledArea)
{
    // Each case in a process of its own: the answer is kept once known.
    const struct {
        const char* name;
        // Returns false when a write fails, so a seeding problem is not mistaken for a wrong
        // answer.
        std::function<bool(const Store& machine, const Store& user)> seed;
        // A numeric AreaSet decides alone. Without one, the mere presence of Area or FixedChBand
        // is enough, even if empty or 0.
        bool settled;
    } cases[] = {
        {"nothing", [](const Store&, const Store&) { return true; }, false},
        {"AreaSet 1", [](const Store& m, const Store&) { return SettingsTest::PutDword(m, TV_SETUP, u"AreaSet", 1); },
         true},
        {"AreaSet 0 decides alone",
         [](const Store& m, const Store&) {
             return SettingsTest::PutDword(m, TV_SETUP, u"AreaSet", 0) &&
                 SettingsTest::PutText(m, AREA, u"Area", u"Kanto") &&
                 SettingsTest::PutDword(m, AREA, u"FixedChBand", 1);
         },
         false},
        {"empty Area", [](const Store& m, const Store&) { return SettingsTest::PutText(m, AREA, u"Area", u""); }, true},
        {"FixedChBand 0",
         [](const Store& m, const Store&) { return SettingsTest::PutDword(m, AREA, u"FixedChBand", 0); }, true},
        {"AreaSet of the wrong type",
         [](const Store& m, const Store&) { return SettingsTest::PutText(m, TV_SETUP, u"AreaSet", u"1"); }, false},
        {"user values ignored",
         [](const Store&, const Store& u) {
             return SettingsTest::PutDword(u, TV_SETUP, u"AreaSet", 1) && SettingsTest::PutText(u, AREA, u"Area", u"x");
         },
         false},
    };
    for (const auto& c : cases) {
        // New hives for each row; values left from an earlier row would decide the next one.
        SettingsTest::ScopedHives hives;
        ASSERT_TRUE(c.seed(hives.Machine(), hives.User())) << c.name;
        const bool settled = c.settled;
        EXPECT_TRUE(SettingsTest::InChild([&] {
            CHILD_CHECK(LVidhaven::IsSettledArea() == settled);
            // Changes after the first answer are not seen.
            SettingsTest::PutDword(hives.Machine(), TV_SETUP, u"AreaSet", settled ? 0 : 1);
            // The stored AreaSet now says the opposite, so an unchanged answer must come from
            // memory.
            CHILD_CHECK(LVidhaven::IsSettledArea() == settled);
            return true;
        })) << c.name;
    }
}
