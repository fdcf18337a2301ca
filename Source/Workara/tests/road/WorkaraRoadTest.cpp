// The road through project files: a project made, saved, read back and
// built by three processes of their own, judged by outside readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Assemblo/testing/road/ProjectFiles.h"
#include "Assemblo/testing/road/RoadMedia.h"
#include "Base/testing/TempDir.h"

namespace {

using Road::Lines;

namespace fs = std::filesystem;

// What the tool printed; what the libraries below it wrote on the error
// stream is left out.
std::string Tool(const std::string& arguments, int* status)
{
    return Road::Shell("{ '" + std::string(DISCARO_WORKARA_PROJECT) + "' " + arguments + " 2>/dev/null; }", status);
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The lines after the first (the outcome line).
std::string Listing(const std::string& output)
{
    const std::size_t end = output.find('\n');
    return end == std::string::npos ? std::string() : output.substr(end + 1);
}

// The project made once per run; the build, which renders the menu videos,
// once more on top of it for the case that judges the disc, so that the
// cases that read the project do not wait for it. The producer's road tests
// judge the same project and build.
const Road::ProjectFiles& TheRoad(bool built = false)
{
    return Road::MadeProject(DISCARO_WORKARA_PROJECT, built);
}

} // namespace

TEST(WorkaraRoad, ANewProcessReadsWhatMakeSaved)
{
    const Road::ProjectFiles& road = TheRoad();
    ASSERT_FALSE(road.dir.empty()) << "no media or no project";
    ASSERT_EQ(0, road.madeStatus) << road.made;
    ASSERT_EQ(0u, road.made.find("save result 10000 step 20000 path " + road.dir + "/trip.qdp\n")) << road.made;
    int status = -1;
    const std::string dumped = Tool("dump '" + road.dir + "/trip.qdp'", &status);
    ASSERT_EQ(0, status) << dumped;
    EXPECT_EQ(0u, dumped.find("load result 10000 step 20003 path " + road.dir + "/trip.qdp\n")) << dumped;
    EXPECT_EQ(Listing(road.made), Listing(dumped));
    // The menus keep their titles, the cuts their captions, in any script.
    const std::string listing = Listing(dumped);
    EXPECT_FALSE(Lines(listing,
                       "/DiscaroProject/Dvd/MenuGroup/Menu/EffectText/Text string=Reise \xC3\xBC"
                       "ber Land")
                     .empty())
        << listing;
    EXPECT_EQ(2u, Lines(listing, "/DiscaroProject/CutList/Cut caption_title=Kapitel ").size()) << listing;
    EXPECT_EQ(2u, Lines(listing, "/DiscaroProject/StillList/Still copy_file=").size()) << listing;
    EXPECT_EQ(1u, Lines(listing, "/DiscaroProject/SlideShowInformation bgm_name=").size()) << listing;
}

TEST(WorkaraRoad, TheFileIsPlainXmlAndResavesToTheSameBytes)
{
    const Road::ProjectFiles& road = TheRoad();
    ASSERT_EQ(0, road.madeStatus) << road.made;
    int status = -1;
    const std::string lint = ::Road::Shell("xmllint --noout '" + road.dir + "/trip.qdp'", &status);
    EXPECT_EQ(0, status) << lint;
    const std::string bytes = Read(road.dir + "/trip.qdp");
    EXPECT_EQ(0u,
              bytes.find("<?xml version=\"1.0\"?>\n<DiscaroProject version=\"1.0\"><ThemeInfomation content_title="));
    // Elements in their order under the root, no text, no comment.
    std::vector<std::string> order;
    for (const char* name :
         {"<ThemeInfomation ", "<CutList ", "<StillList", "<SlideShowInformation ", "<Dvd ", "<DvdInformation "})
        order.push_back(std::to_string(bytes.find(name) + 100000000));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << bytes.substr(0, 400);
    EXPECT_EQ(std::string::npos, bytes.find("<!--"));
    EXPECT_EQ(std::string::npos, bytes.find(">\n<", 30)) << "text between elements";

    const std::string again = road.dir + "/again-" + std::to_string(::getpid()) + ".qdp";
    const std::string out = Tool("resave '" + road.dir + "/trip.qdp' '" + again + "'", &status);
    ASSERT_EQ(0, status) << out;
    EXPECT_EQ(bytes, Read(again));
}

TEST(WorkaraRoad, TheLoadedProjectBuildsADiscThatPlays)
{
    const Road::ProjectFiles& road = TheRoad(true);
    ASSERT_EQ(0, road.madeStatus) << road.made;
    ASSERT_EQ(0, road.builtStatus) << road.built;
    const std::string folder = road.builtDir + "/final";
    const std::string listing = ::Road::Shell("lsdvd -x '" + folder + "'");
    EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
    const std::vector<std::string> titles = Lines(listing, "Title: ");
    ASSERT_FALSE(titles.empty()) << listing;
    EXPECT_EQ(0u, titles[0].find("Title: 01")) << titles[0];
    EXPECT_NE(std::string::npos, titles[0].find("Chapters: 02")) << titles[0];
    int status = -1;
    const std::string walk = ::Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + folder + "'", &status);
    EXPECT_EQ(0, status) << walk;
}

// The clean-up tool's scan finds the project and offers only files of the
// work folder (the still copies the packages made there), nothing of the
// media the project was made of.
TEST(WorkaraRoad, QdpPjEraserScanOffersOnlyTheWorkFoldersFiles)
{
    const Road::ProjectFiles& road = TheRoad();
    ASSERT_EQ(0, road.madeStatus) << road.made;
    const std::string work = road.dir + "/work/work";
    int status = -1;
    const std::string scan = ::Road::Shell("'" + std::string(DISCARO_ERASER_SCAN) + "' --work '" + work + "' --capture '" + road.dir +
                                               "/capture' '" + road.dir + "'",
                                           &status);
    EXPECT_EQ(0, status) << scan;
    EXPECT_EQ(1u, Lines(scan, "project " + road.dir + "/trip.qdp").size()) << scan;
    EXPECT_TRUE(Lines(scan, "unreadable ").empty()) << scan;
    const std::vector<std::string> offers = Lines(scan, "offer ");
    for (const std::string& offer : offers) EXPECT_EQ(0u, offer.find("offer " + work + "/")) << scan;
}

// The tool's inputs are only read: a movie, picture or music file that is
// not there is named, and neither it nor the project is made.
TEST(WorkaraTool, AMissingInputIsNamedNotMade)
{
    TestSupport::TempDir dir;
    for (const char* name : {"missing.mpg", "missing.jpg", "missing.wav"}) {
        SCOPED_TRACE(name);
        const std::string input = dir.path() + "/" + name;
        int status = -1;
        const std::string made =
            Tool("make '" + dir.path() + "/work' '" + dir.path() + "/p.qdp' '" + input + "'", &status);
        EXPECT_NE(0, status) << made;
        EXPECT_NE(std::string::npos, made.find(input)) << made;
        EXPECT_FALSE(fs::exists(input));
        EXPECT_FALSE(fs::exists(dir.path() + "/p.qdp"));
    }
}

// Usage asked for goes to standard output with status 0; a wrong command
// line gets it on standard error with status 2.
TEST(WorkaraTool, TellsItsUsage)
{
    // Road::Shell reads both streams: each is taken apart here.
    const auto out = [](const std::string& arguments, int* status) {
        return ::Road::Shell("{ '" + std::string(DISCARO_WORKARA_PROJECT) + "' " + arguments + " 2>/dev/null; }", status);
    };
    const auto err = [](const std::string& arguments) {
        return ::Road::Shell("{ '" + std::string(DISCARO_WORKARA_PROJECT) + "' " + arguments + " 2>&1 >/dev/null; }");
    };
    int status = -1;
    EXPECT_EQ(0u, out("--help", &status).find("usage: discaro-project make"));
    EXPECT_EQ(0, status);
    for (const char* wrong : {"--no-such-option", "make", "dump", "dump p.qdp --no-such-option", "make --still-menus",
                              "dump p.qdp --still-menus"}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ("", out(wrong, &status));
        EXPECT_EQ(2, status);
        EXPECT_EQ(0u, err(wrong).find("usage: discaro-project make"));
    }
}
