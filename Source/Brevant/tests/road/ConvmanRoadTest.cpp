// The conversion manager over the real producer, multiplexer, build server
// and writer: a project made by one process, written to a "stdio:" disc
// and previewed by discaro-convman in two others side by side, each with
// settings of its own; the image, the disc and what the previewer was
// given judged by outside readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "Assemblo/testing/road/RoadEnvironment.h"
#include "Assemblo/testing/road/RoadMedia.h"
#include "Base/testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Road::Lines;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The "Img" folder of a run's DVD image folder that holds a VIDEO_TS.
std::string ImageOf(const std::string& work)
{
    const fs::path images = fs::path(work) / "work" / "DVDImage";
    if (!fs::exists(images)) return {};
    for (const auto& entry : fs::directory_iterator(images))
        if (entry.path().filename().string().rfind("Img", 0) == 0 && fs::exists(entry.path() / "VIDEO_TS"))
            return entry.path().string();
    return {};
}

// The results' codes in order.
std::vector<int> Codes(const std::string& out)
{
    std::vector<int> codes;
    for (const std::string& line : Lines(out, "result ")) codes.push_back(std::stoi(line.substr(7)));
    return codes;
}

TEST(QuickoraConversionRoad, WriteAndPreviewAProject)
{
    const std::string media = Road::Media();
    ASSERT_FALSE(media.empty()) << "no media";
    TestSupport::TempDir dir;
    const std::string d = dir.path();
    int status = -1;
    // Still menus: each of the motion theme's menus is fifteen seconds of
    // video that the write and the preview would each render again, which
    // made this the suite's slowest test; the roads are the same for both
    // kinds, and the motion menus' road is the editing tests' and the
    // project tool's own.
    const std::string made =
        Road::Shell("'" + std::string(DISCARO_PROJECT) + "' make --still-menus '" + d + "/make' '" + d + "/trip.qdp' '" + media +
                        "/ntsc43-ac3.mpg' '" + media + "/ntsc43-mp2.mpg' '" + media + "/photo1.jpg' '" + media +
                        "/photo2.jpg' '" + media + "/music.wav'",
                    &status);
    ASSERT_EQ(0, status) << made;

    // The preview road, beside the write: the previewer is a script that
    // lists the folder it was given.
    const Road::SecondSettings previewSettings;
    ASSERT_EQ("", previewSettings.Failure());
    const std::string previewer = d + "/previewer";
    std::ofstream(previewer) << "#!/bin/sh\nlsdvd \"$1\" > '" << d << "/previewed.txt' 2>&1\n";
    ::chmod(previewer.c_str(), 0755);
    struct Run {
        std::string out;
        int status = -1;
    };
    std::future<Run> preview = std::async(std::launch::async, [&] {
        Run run;
        run.out = Road::Shell(previewSettings.Environment() + " '" + std::string(DISCARO_CONVMAN) + "' preview '" + d +
                                  "/trip.qdp' --work '" + d + "/preview' --previewer '" + previewer + "'",
                              &run.status);
        return run;
    });

    // The write road to a disc file; aborted after the first disc.
    const std::string written =
        Road::Shell("'" + std::string(DISCARO_CONVMAN) + "' write '" + d + "/trip.qdp' --drive 'stdio:" + d +
                        "/disc.iso' --work '" + d + "/write'",
                    &status);
    ASSERT_EQ(0, status) << written;
    const std::vector<int> codes = Codes(written);
    ASSERT_FALSE(codes.empty()) << written;
    // The image build's end, the write's end, then the abort.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 38), codes.end()) << written;
    EXPECT_NE(std::find(codes.begin(), codes.end(), 47), codes.end()) << written;
    EXPECT_EQ(codes.back(), 1) << written;
    EXPECT_EQ(std::find(codes.begin(), codes.end(), 16), codes.end()) << written;

    const std::string image = ImageOf(d + "/write");
    ASSERT_FALSE(image.empty()) << written;
    const std::string listing = Road::Shell("lsdvd -x '" + image + "'");
    const std::vector<std::string> titles = Lines(listing, "Title: ");
    ASSERT_GE(titles.size(), 3u) << listing;
    EXPECT_NE(std::string::npos, titles[0].find("Chapters: 02")) << titles[0];

    const std::string walk = Road::Shell("'" + std::string(DVDNAV_WALK) + "' '" + image + "' 2>/dev/null", &status);
    EXPECT_EQ(0, status) << walk;
    for (std::size_t t = 1; t <= titles.size(); ++t) {
        const std::vector<std::string> played = Lines(walk, "title " + std::to_string(t) + ": ");
        ASSERT_EQ(1u, played.size()) << walk;
        EXPECT_NE(std::string::npos, played[0].find("end reached")) << played[0];
    }
    const std::vector<std::string> pressed = Lines(walk, "button ");
    EXPECT_GE(pressed.size(), 4u) << walk;

    const std::string found = Road::Shell("xorriso -indev '" + d + "/disc.iso' -find / 2>/dev/null");
    EXPECT_NE(std::string::npos, found.find("/VIDEO_TS/VIDEO_TS.IFO")) << found;

    // The preview road.
    const Run previewRun = preview.get();
    const std::string& previewed = previewRun.out;
    ASSERT_EQ(0, previewRun.status) << previewed;
    const std::vector<int> previewCodes = Codes(previewed);
    ASSERT_GE(previewCodes.size(), 4u) << previewed;
    EXPECT_EQ(std::vector<int>(previewCodes.end() - 4, previewCodes.end()), (std::vector<int>{39, 40, 49, 50}))
        << previewed;
    const std::vector<std::string> previewTitles = Lines(Read(d + "/previewed.txt"), "Title: ");
    ASSERT_EQ(previewTitles.size(), titles.size()) << Read(d + "/previewed.txt");
    for (std::size_t t = 0; t < titles.size(); ++t)
        EXPECT_EQ(previewTitles[t].substr(0, 30), Lines(Road::Shell("lsdvd '" + image + "'"), "Title: ")[t].substr(0, 30));
}

} // namespace
