// The road through the producer: a project made, read back and built by
// three processes of their own, the build driven by the producer's steps
// (menu videos, slide show, DVDML, image); the disc judged by outside
// readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Assemblo/testing/road/RoadMedia.h"
#include "Base/testing/RunFixture.h"

namespace {

using Road::Lines;

std::string Tool(const std::string& arguments, int* status)
{
    return Road::Shell("{ '" + std::string(DISCARO_PROJECT) + "' " + arguments + " 2>/dev/null; }", status);
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Walk {
    std::string dir, builtDir, made, dumped, built, estimated;
    int madeStatus = -1, dumpedStatus = -1, builtStatus = -1;
};

// make, dump and estimate once per run; the build, which renders the menu
// videos, once more on top of them for the case that judges the disc, so
// that the estimate's case does not wait for it.
const Walk& TheRoad(bool built)
{
    static Walk road;
    static bool made = false, builtDone = false;
    if (!made) {
        made = true;
        const std::string media = ::Road::Media();
        if (media.empty()) return road;
        road.dir = TestSupport::RunFixture("authorly-road-made-1", [&](const std::string& dir) {
            int status = -1;
            const std::string project = dir + "/trip.qdp";
            std::ofstream(dir + "/make.out")
                << Tool("make '" + dir + "/work' '" + project + "' '" + media + "/ntsc43-ac3.mpg' '" + media +
                            "/ntsc43-mp2.mpg' '" + media + "/photo1.jpg' '" + media + "/photo2.jpg' '" + media +
                            "/music.wav'",
                        &status);
            std::ofstream(dir + "/make.status") << status;
            if (status != 0) return true;
            std::ofstream(dir + "/dump.out") << Tool("dump '" + project + "'", &status);
            std::ofstream(dir + "/dump.status") << status;
            std::ofstream(dir + "/estimate.out") << Tool("estimate '" + project + "'", &status);
            return true;
        });
        if (road.dir.empty()) return road;
        road.made = Read(road.dir + "/make.out");
        road.madeStatus = std::atoi(Read(road.dir + "/make.status").c_str());
        road.dumped = Read(road.dir + "/dump.out");
        road.dumpedStatus = road.dumped.empty() ? -1 : std::atoi(Read(road.dir + "/dump.status").c_str());
        road.estimated = Read(road.dir + "/estimate.out");
    }
    if (!built || builtDone || road.madeStatus != 0) return road;
    builtDone = true;
    const std::string project = road.dir + "/trip.qdp";
    const std::string builtDir = TestSupport::RunFixture("authorly-road-built-1", [&](const std::string& dir) {
        int status = -1;
        std::ofstream(dir + "/build.out")
            << Tool("build '" + dir + "/build' '" + project + "' '" + dir + "/final'", &status);
        std::ofstream(dir + "/build.status") << status;
        return true;
    });
    if (builtDir.empty()) return road;
    road.built = Read(builtDir + "/build.out");
    road.builtStatus = road.built.empty() ? -1 : std::atoi(Read(builtDir + "/build.status").c_str());
    road.builtDir = builtDir;
    return road;
}

} // namespace

TEST(AuthorlyRoad, TheProducerEstimatesThatTheMoviesFit)
{
    const Walk& road = TheRoad(false);
    ASSERT_FALSE(road.dir.empty()) << "no media or no project";
    ASSERT_EQ(0, road.madeStatus) << road.made;
    ASSERT_EQ(0, road.dumpedStatus) << road.dumped;
    const std::vector<std::string> lines = Lines(road.estimated, "usage ");
    ASSERT_EQ(1u, lines.size()) << road.estimated;
    EXPECT_NE(std::string::npos, lines[0].find(" ok 1 fits 1 fit 0")) << lines[0];
}

TEST(AuthorlyRoad, TheProducerBuildsADiscWithEveryTitle)
{
    const Walk& road = TheRoad(true);
    ASSERT_EQ(0, road.madeStatus) << road.made;
    ASSERT_EQ(0, road.builtStatus) << road.built << Read(road.builtDir + "/build/build.log");
    const std::string folder = road.builtDir + "/final";
    const std::string listing = ::Road::Shell("lsdvd -x '" + folder + "'");
    EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
    const std::vector<std::string> titles = Lines(listing, "Title: ");
    // The movies as one title with a chapter each, the still title and the
    // slide show.
    ASSERT_GE(titles.size(), 3u) << listing;
    EXPECT_EQ(0u, titles[0].find("Title: 01")) << titles[0];
    EXPECT_NE(std::string::npos, titles[0].find("Chapters: 02")) << titles[0];

    int status = -1;
    const std::string walk = ::Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + folder + "' 2>/dev/null", &status);
    EXPECT_EQ(0, status) << walk;
    // Every title played to its end; every button of the menus pressed.
    for (std::size_t t = 1; t <= titles.size(); ++t) {
        const std::vector<std::string> played = Lines(walk, "title " + std::to_string(t) + ": ");
        ASSERT_EQ(1u, played.size()) << walk;
        EXPECT_NE(std::string::npos, played[0].find("end reached")) << played[0];
    }
    const std::vector<std::string> pressed = Lines(walk, "button ");
    EXPECT_GE(pressed.size(), 4u) << walk;
    for (const std::string& line : pressed) EXPECT_NE(std::string::npos, line.find(" -> ")) << line;
    // The producer's motion-menu run ended once, with every item counted.
    const std::string log = Read(road.builtDir + "/build/build.log");
    EXPECT_EQ(1u, Lines(log, "producer 22 result 6 progress 100").size()) << log;
    EXPECT_EQ(1u, Lines(log, "producer 8 result 12 ").size()) << log;
    EXPECT_EQ(1u, Lines(log, "producer 7 result 0 ").size()) << log;
    EXPECT_FALSE(Lines(log, "mux step 15 code 0").empty()) << log;
}
