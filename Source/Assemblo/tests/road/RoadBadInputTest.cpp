// Bad input on the road: a stop request, a missing stream, a damaged stream
// and a full disk each end the final build with the error of the step that
// met them, naming the file; no half-written VOB stays behind, the user's
// files and the project's document stay as they were, and the finished
// image beside them does not change.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "RoadMedia.h"
#include "RoadProject.h"

namespace {

std::string Kept(const std::string& road, const std::string& name, const char* kind)
{
    std::ifstream in(road + "/" + name + kind);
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
        const char* names; // what a line the build printed names
    } cases[] = {
        {"stopped", "code 5\n", ""},
        {"missing", "code 3\n", "no-such-movie.m2v"},
        // Garbage after a stream's first half, in every cell that plays it:
        // the stream's analysis finds fewer pictures than its sound covers.
        {"damaged", "code 2\n", "damaged-movie.m2v"},
        // The image's first VOB does not fit (in the work folder the build
        // writes the new disc into).
        {"full", "code 2\n", "/out/#VIDEO_TS/VIDEO_TS.VOB"},
    };
    std::string notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = Kept(road, c.name, ".outcome");
        if (outcome.rfind("no small file system", 0) == 0) {
            notRun += std::string(c.name) + ": " + outcome;
            continue;
        }
        EXPECT_EQ(0u, outcome.find(c.code)) << outcome;
        const std::string printed = Kept(road, c.name, ".printed");
        if (*c.names) {
            // The line that names the file is the step's error, not its
            // progress: it says what went wrong.
            bool named = false;
            for (std::size_t at = printed.find(c.names); at != std::string::npos && !named;
                 at = printed.find(c.names, at + 1)) {
                const std::size_t from = printed.rfind('\n', at) + 1;
                std::string line = printed.substr(from, printed.find('\n', at) - from);
                for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                named = line.find("error") != std::string::npos || line.find("missing") != std::string::npos;
            }
            EXPECT_TRUE(named) << printed;
        }
        EXPECT_EQ(std::string::npos, outcome.find(".VOB\n")) << outcome;
        // The user's files are those of the build, unchanged.
        EXPECT_NE(std::string::npos, outcome.find("users-files ")) << outcome;
        EXPECT_EQ(std::string::npos, outcome.find("\nusers-files 0\n")) << outcome;
        EXPECT_EQ(std::string::npos, outcome.find("\nchanged ")) << outcome;
    }
    // The finished image is what a clean second build gives.
    int status = 0;
    const std::string differences =
        Road::Shell("diff -r '" + road + "/final/VIDEO_TS' '" + road + "/again/VIDEO_TS'", &status);
    EXPECT_EQ(0, status) << differences;
    // A case this machine could not stage is said, not passed over.
    if (!notRun.empty()) GTEST_SKIP() << notRun;
}

} // namespace
