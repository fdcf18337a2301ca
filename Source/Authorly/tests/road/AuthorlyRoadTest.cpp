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

#include "Assemblo/testing/road/ProjectFiles.h"
#include "Assemblo/testing/road/RoadMedia.h"

namespace {

using Road::Lines;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The project made, dumped and estimated once per run; built once more on
// top of it for the case that judges the disc, so that the estimate's case
// does not wait for the build. The project package's road tests judge the
// same project and build.
const Road::ProjectFiles& TheRoad(bool built)
{
    return Road::MadeProject(DISCARO_PROJECT, built);
}

} // namespace

TEST(AuthorlyRoad, TheProducerEstimatesThatTheMoviesFit)
{
    const Road::ProjectFiles& road = TheRoad(false);
    ASSERT_FALSE(road.dir.empty()) << "no media or no project";
    ASSERT_EQ(0, road.madeStatus) << road.made;
    ASSERT_EQ(0, road.dumpedStatus) << road.dumped;
    const std::vector<std::string> lines = Lines(road.estimated, "usage ");
    ASSERT_EQ(1u, lines.size()) << road.estimated;
    EXPECT_NE(std::string::npos, lines[0].find(" ok 1 fits 1 fit 0")) << lines[0];
}

TEST(AuthorlyRoad, TheProducerBuildsADiscWithEveryTitle)
{
    const Road::ProjectFiles& road = TheRoad(true);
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
