// Bad input on the road: a stop request, a missing stream, a damaged stream
// and a full disk each end the final build with the error of the step that
// met them, naming the file; no half-written VOB stays behind and the
// finished image beside them does not change.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "RoadMedia.h"
#include "RoadProject.h"

namespace {

std::string Outcome(const std::string& road, const std::string& name)
{
    std::ifstream in(road + "/" + name + ".outcome");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RoadBadInput, EachEndsWithItsStepsErrorAndLosesNothing)
{
    std::string why;
    const std::string road = Road::Project(&why);
    ASSERT_FALSE(road.empty()) << why;
    ASSERT_EQ("", Road::Failure(road, "final")) << "no finished image to hold the bad builds against";
    struct Case {
        const char* name;
        const char* code; // of the end notification
        const char* names; // what the error names
    } cases[] = {
        {"stopped", "code 5\n", ""},
        {"missing", "code 3\n", "no-such-movie.m2v"},
        // The check passes garbage after a stream's first half; the build
        // meets it (the package's notification carries no words to name the
        // file by).
        {"damaged", "code 2\n", ""},
        {"full", "code 2\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = Outcome(road, c.name);
        if (outcome.rfind("no small file system", 0) == 0) continue;
        EXPECT_EQ(0u, outcome.find(c.code)) << outcome;
        if (*c.names) {
            EXPECT_NE(std::string::npos, outcome.find(c.names)) << outcome;
        }
        EXPECT_EQ(std::string::npos, outcome.find(".VOB\n")) << outcome;
    }
    // The finished image is what a clean second build gives.
    int status = 0;
    const std::string differences =
        Road::Shell("diff -r '" + road + "/final/VIDEO_TS' '" + road + "/again/VIDEO_TS'", &status);
    EXPECT_EQ(0, status) << differences;
}

} // namespace
