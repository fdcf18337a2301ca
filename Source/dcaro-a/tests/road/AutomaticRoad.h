#pragma once
// What the automatic-mode program's road tests share: a short camcorder
// tape made once per run, the camcorder plug-ins registered as the set-up
// registers them, the run's settings in a scratch folder, and the outside
// readers' verdict on the written disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Assemblo/testing/road/RoadMedia.h"
#include "Assemblo/testing/road/RoadSteps.h"
#include "Base/testing/RunFixture.h"
#include "Base/Utf8.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"

namespace DcaroARoad {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

inline Varnis::LString L(const std::string& text)
{
    return Varnis::LString(Discaro::Text::Utf8ToUtf16(text));
}

// Two camcorder recordings of two seconds on an NTSC DV tape, then blank
// tape: the index's path, made once per run.
inline std::string Tape()
{
    const std::string folder = TestSupport::RunFixture(
        "dcaro-a-dv-tape", [](const std::string& dir) { return Road::MakeTwoRecordingDvTape(dir, 2, DISCARO_SIMTAPE); });
    return folder.empty() ? folder : folder + "/tape";
}

// A camcorder switched to playback with the tape of index `tape` in,
// plugged into the process's bus until the handle goes; null (and why in
// `error`) when the tape does not load.
std::shared_ptr<void> PlugCamcorder(const std::string& tape, std::string& error);

// The camcorder plug-ins in the settings store the test's processes share.
inline void RegisterCamcorderPlugins()
{
    for (const char* module : {CAPTURE_FRAMEWORK_MODULE, DOVETTA_MODULE, REXIL_MODULE, TESSARO_MODULE}) {
        int status = 0;
        const std::string out =
            Road::Shell("'" + std::string(DISCARO_REGSVR) + "' --user '" + std::string(module) + "'", &status);
        ASSERT_EQ(0, status) << module << "\n" << out;
    }
}

// A run's folders under `dir`, as installed: work (with its DVD image
// folder), capture, and unit Z as the "stdio:" disc `disc`.
inline void Settings(const std::string& dir, const std::string& disc)
{
    fs::create_directories(dir + "/work/DVDImage");
    Varnis::LRegistry(u"Tervane\\Discaro\\1.3").Save(u"DvdImageFolder", L(dir + "/work/DVDImage"));
    Road::Steps::Settings(dir);
    fs::create_directories(dir + "/capture");
    Varnis::LUnique::GetInstance()->SetCaptureFolder(Varnis::LFolder(L(dir + "/capture/")));
    Varnis::LRegistry(u"Tervane\\Discaro\\1.3\\Burnell").Save(u"DriveZ", L("stdio:" + disc));
}

// The "Img" folder of the run's DVD image folder that holds a VIDEO_TS.
inline std::string ImageFolder(const std::string& dir)
{
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(dir) / "work" / "DVDImage", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("Img", 0) == 0 && fs::exists(it->path() / "VIDEO_TS", ec))
            return it->path().string();
    return {};
}

// The outside readers on the run's image folder and disc file: one title
// of the two recordings with a chapter each, played through with every menu
// button pressed, and the disc's file system holding VIDEO_TS.
inline void JudgeDisc(const std::string& image, const std::string& disc)
{
    ASSERT_FALSE(image.empty()) << "no image folder";
    int status = -1;
    const std::string listing = Road::Shell("lsdvd -x " + Quote(image) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << listing;
    const std::vector<std::string> titles = Road::Lines(listing, "Title: ");
    ASSERT_EQ(titles.size(), 1u) << listing;
    EXPECT_NE(titles[0].find("Chapters: 02"), std::string::npos) << titles[0];
    const std::string walk = Road::Shell(Quote(DVDNAV_WALK) + " " + Quote(image) + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << walk;
    const std::vector<std::string> played = Road::Lines(walk, "title 1: ");
    ASSERT_EQ(played.size(), 1u) << walk;
    EXPECT_NE(played[0].find("end reached"), std::string::npos) << played[0];
    const std::vector<std::string> buttons = Road::Lines(walk, "button ");
    for (const char* chapter : {"-> title 1 chapter 1", "-> title 1 chapter 2"})
        EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(),
                                [&](const std::string& b) { return b.find(chapter) != std::string::npos; }))
            << chapter << "\n"
            << walk;
    const std::string found = Road::Shell("xorriso -indev " + Quote(disc) + " -find / 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << found;
    EXPECT_NE(found.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << found;
}

} // namespace DcaroARoad
