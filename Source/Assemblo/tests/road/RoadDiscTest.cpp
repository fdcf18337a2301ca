// The road's outputs judged by outside readers only: lsdvd lists what was
// built, a libdvdnav player plays every title to its end and presses every
// button, ffprobe reads every VOB, xorriso and isoinfo read the disc image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "RoadDisc.h"
#include "RoadMedia.h"
#include "RoadProject.h"
#include "RoadReaders.h"
#include "tests/VobPacks.h"

namespace {

using Road::Lines;

namespace fs = std::filesystem;
using Road::ReadableVobs;

// The road's output of a step, or "" with the step's failure recorded as a
// test failure.
std::string Output(const std::string& step, const std::string& path)
{
    std::string why;
    const std::string road = Road::Project(&why);
    if (road.empty()) {
        ADD_FAILURE() << why;
        return {};
    }
    const std::string failure = Road::Failure(road, step);
    if (!failure.empty()) {
        ADD_FAILURE() << failure;
        return {};
    }
    return road + "/" + path;
}

std::string Probe(const std::string& path, const std::string& entries)
{
    return Road::Shell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + path + "'");
}

// lsdvd's title lines of a folder: the movie title's chapters and, when the
// photos joined, the still title's pictures and the slide show.
void ExpectTheRoadsTitles(const std::string& folder, bool photos)
{
    const std::string listing = Road::Shell("lsdvd -x '" + folder + "'");
    EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
    const std::vector<std::string> titles = Lines(listing, "Title: ");
    ASSERT_EQ(photos ? 3u : 1u, titles.size()) << listing;
    EXPECT_NE(std::string::npos, titles[0].find("Length: 00:00:11.")) << titles[0];
    EXPECT_NE(std::string::npos, titles[0].find("Chapters: 05")) << titles[0];
    EXPECT_NE(std::string::npos, titles[0].find("Audio streams: 01")) << titles[0];
    if (photos) {
        EXPECT_NE(std::string::npos, titles[1].find("Chapters: 03")) << titles[1];
    }
    EXPECT_NE(std::string::npos, listing.find("Format: ac3")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Aspect ratio: 4/3")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Width: 720, Height: 480")) << listing;
}

TEST(RoadImage, OutsideReadersFindTheTitleItsChaptersAndStreams)
{
    const std::string image = Output("final", "final");
    ASSERT_FALSE(image.empty());
    ExpectTheRoadsTitles(image, false);

    EXPECT_GE(ReadableVobs(image), 3u);
    // The movie title's set holds every picture of the two movies (6 s and
    // 5 s at 29.97) and their sound as AC-3.
    const std::string title = image + "/VIDEO_TS/VTS_01_1.VOB";
    EXPECT_EQ("mpeg2video,330",
              Probe(title, "stream=codec_name,nb_read_frames -count_frames -select_streams v:0").substr(0, 14));
    EXPECT_EQ("ac3", Probe(title, "stream=codec_name -select_streams a:0").substr(0, 3));
}

TEST(RoadImage, EveryChapterKeepsItsSound)
{
    const std::string image = Output("final", "final");
    ASSERT_FALSE(image.empty());
    const std::string pcm =
        Road::Shell("ffmpeg -v quiet -i '" + image +
                    "/VIDEO_TS/VTS_01_1.VOB' -map 0:a:0 -f s16le -ac 2 -ar 48000 - 2>/dev/null | wc -c");
    const double seconds = std::atof(pcm.c_str()) / 192000.0;
    EXPECT_NEAR(11.0, seconds, 0.2) << "seconds of sound in the movie title";
}

// Every disc the road builds, the preview discs and the photos' still title
// included: each VOB of each title set, read pack by pack by its VOB id,
// holds its sound to its last picture. The photos' still title (VOB 2) has
// none; the slide show's music (8 s, played twice) ends 15 ms before its
// pictures; a preview holds the photos as stills of their own length.
TEST(RoadImage, EveryVobOfEveryDiscKeepsItsSoundToItsLastPicture)
{
    AssembloTest::SoundRules finalRules;
    finalRules.silent = {"1:2"};
    finalRules.shortBy = 0.02;
    AssembloTest::SoundRules previewRules;
    previewRules.unjudged = {"1:2", "1:3"};
    const struct {
        const char* step;
        const char* folder;
        const AssembloTest::SoundRules& rules;
        std::size_t vobs;
    } discs[] = {{"final", "final", finalRules, 1},
                 {"again", "again", finalRules, 1},
                 {"preview", "preview-disc", previewRules, 1},
                 {"photos-preview", "photos-preview-disc", previewRules, 1},
                 {"photos-final", "photos-final", finalRules, 3}};
    for (const auto& disc : discs) {
        SCOPED_TRACE(disc.step);
        const std::string folder = Output(disc.step, disc.folder);
        if (folder.empty()) continue;
        EXPECT_EQ(disc.vobs, AssembloTest::ExpectSoundToTheLastPicture(folder, disc.rules));
    }
}

// Each chapter sounds like its movie (the first movie's tone is 440 Hz, the
// second's 660 Hz), counted by zero crossings in the middle of the chapter.
TEST(RoadImage, EveryChapterSoundsLikeItsMovie)
{
    const std::string image = Output("final", "final");
    ASSERT_FALSE(image.empty());
    const std::string vob = image + "/VIDEO_TS/VTS_01_1.VOB";
    const std::string pcm = Road::Shell("ffmpeg -v quiet -i '" + vob +
                                        "' -map 0:a:0 -f s16le -ac 1 -ar 48000 - 2>/dev/null | od -An -v -td2 -w2");
    std::vector<int> samples;
    std::istringstream in(pcm);
    for (int v; in >> v;) samples.push_back(v);
    const double video = std::atof(Probe(vob, "stream=start_time -select_streams v:0").c_str());
    const double audio = std::atof(Probe(vob, "stream=start_time -select_streams a:0").c_str());
    // 0.8 s in the middle of each chapter, in title time: the cuts at 1.969,
    // 3.971, 6.006 and 8.476 s.
    const struct {
        double middle;
        int tone;
    } chapters[] = {{1.0, 440}, {3.0, 440}, {5.0, 440}, {7.2, 660}, {9.7, 660}};
    for (const auto& chapter : chapters) {
        SCOPED_TRACE("chapter at " + std::to_string(chapter.middle) + " s");
        const double from = chapter.middle - 0.4 + video - audio, to = chapter.middle + 0.4 + video - audio;
        const std::size_t first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(to * 48000);
        ASSERT_LE(last, samples.size());
        int crossings = 0;
        for (std::size_t i = first + 1; i < last; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        const double rate = crossings / 2.0 / (to - from);
        EXPECT_NEAR(chapter.tone, rate, chapter.tone * 0.02);
    }
}

// The player starts at first play, reaches the top menu after the intro and
// presses every button, each landing where it was built to.
TEST(RoadImage, APlayerPlaysEveryTitleAndPressesEveryButton)
{
    const std::string image = Output("final", "final");
    ASSERT_FALSE(image.empty());
    int status = 0;
    const std::string walk =
        Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + image + "' 2>&1 | grep -v '^\\*\\*\\|^libdvd'", &status);
    EXPECT_NE(std::string::npos, walk.find("title 1: chapters 5, cells 5")) << walk;
    EXPECT_NE(std::string::npos, walk.find("end reached")) << walk;
    // The top menu: play the movie, the chapter menu; the chapter menu: one
    // button per chapter.
    EXPECT_NE(std::string::npos, walk.find("button 1 -> title 1 chapter 1")) << walk;
    for (int chapter = 1; chapter <= 4; ++chapter)
        EXPECT_NE(std::string::npos, walk.find("-> title 1 chapter " + std::to_string(chapter))) << walk;
    EXPECT_EQ(std::string::npos, walk.find("nothing happened")) << walk;
}

TEST(RoadPreview, ThePreviewDiscHoldsTheSameTitles)
{
    const std::string preview = Output("preview", "preview-disc");
    ASSERT_FALSE(preview.empty());
    ExpectTheRoadsTitles(preview, false);
    EXPECT_GE(ReadableVobs(preview), 3u);
    int status = 0;
    const std::string walk = Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + preview + "'", &status);
    EXPECT_EQ(0, status) << walk;
}

TEST(RoadDisc, TheImageShowsVideoTsAtTheRootOfBothViews)
{
    const std::string iso = Output("disc", "disc.iso");
    ASSERT_FALSE(iso.empty());
    const std::string image = Output("final", "final");
    const std::string found = Road::Shell("xorriso -indev '" + iso + "' -find / 2>/dev/null");
    EXPECT_NE(std::string::npos, found.find("'/VIDEO_TS/VIDEO_TS.IFO'")) << found;
    for (const auto& entry : fs::directory_iterator(image + "/VIDEO_TS"))
        EXPECT_NE(std::string::npos, found.find("'/VIDEO_TS/" + entry.path().filename().string() + "'")) << found;
    const std::string descriptors = Road::Shell("isoinfo -d -i '" + iso + "'");
    EXPECT_NE(std::string::npos, descriptors.find("Volume id: ROAD_TRIP")) << descriptors;
    EXPECT_NE(std::string::npos, Road::Shell("isoinfo -f -i '" + iso + "'").find("/VIDEO_TS/VIDEO_TS.IFO"));
    // The UDF view, read by the kernel's own reader's counterpart in udftools.
    const std::string udf = Road::Shell("udfinfo '" + iso + "'");
    EXPECT_NE(std::string::npos, udf.find("label=ROAD_TRIP")) << udf;
    // What the ISO 9660 view gives back is what the build wrote.
    TestSupport::TempDir out;
    int status = 0;
    const std::string extract = Road::Shell(
        "xorriso -osirrox on -indev '" + iso + "' -extract /VIDEO_TS '" + out.path() + "/VIDEO_TS'", &status);
    ASSERT_EQ(0, status) << extract;
    for (const auto& entry : fs::directory_iterator(image + "/VIDEO_TS")) {
        const std::string name = entry.path().filename();
        EXPECT_EQ(0,
                  Road::Shell("cmp '" + entry.path().string() + "' '" + out.path() + "/VIDEO_TS/" + name + "'", &status)
                          .size() +
                      status)
            << name;
    }
}

TEST(RoadImage, TwoBuildsOfOneProjectAreByteIdentical)
{
    const std::string first = Output("final", "final");
    ASSERT_FALSE(first.empty());
    const std::string second = Output("again", "again");
    ASSERT_FALSE(second.empty());
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(first + "/VIDEO_TS")) {
        const std::string name = entry.path().filename();
        int status = 0;
        const std::string out =
            Road::Shell("cmp '" + entry.path().string() + "' '" + second + "/VIDEO_TS/" + name + "'", &status);
        EXPECT_EQ(0, status) << name << ": " << out;
        ++files;
    }
    // The video manager and the title set, each with its backup and VOBs.
    EXPECT_GE(files, 6u);
}

// The still title and the slide show reach the preview and the final disc.
TEST(RoadImage, StillsAndSlideShowReachTheDisc)
{
    for (const char* step : {"photos-preview", "photos-final"}) {
        SCOPED_TRACE(step);
        const std::string folder =
            Output(step, std::string(step) == "photos-final" ? "photos-final" : "photos-preview-disc");
        if (folder.empty()) continue;
        ExpectTheRoadsTitles(folder, true);
        EXPECT_GE(ReadableVobs(folder), 3u);
        int status = 0;
        const std::string walk = Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + folder + "'", &status);
        EXPECT_EQ(0, status) << walk;
    }
}

} // namespace
