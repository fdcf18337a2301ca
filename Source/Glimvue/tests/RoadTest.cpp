// A preview made by the suite's own road (discaro-title-dvdml, discaro-ifoml --preview),
// played and copied by outside programs linked with libdvdread while
// glimvue-preload.so serves its placeholder VOBs: libdvdnav plays every
// title to its end, dvdbackup's mirror holds the VOBs discaro-materialise
// writes, ffmpeg decodes them without a complaint, and their pictures are
// the final disc's from discaro-build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SharedMemoryChannel.h"

using TestSupport::Capture;
using TestSupport::ReadFile;

namespace {

class GlimvueEngineRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TestSupport::TempDir;
        const std::string d = s_dir->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        std::filesystem::create_directories(d + "/run");
        ::chmod((d + "/run").c_str(), 0700);
        std::filesystem::create_directories(d + "/media");
        // The title's menu holds 15 seconds of the clip.
        s_log = Capture(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=15 -c:v "
            "mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k -f mpeg2video '" +
            d +
            "/media/title.m2v' </dev/null 2>&1 && ffmpeg -v error -y -f lavfi -i "
            "sine=frequency=440:duration=3:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" +
            d + "/media/title.ac3' </dev/null 2>&1 && mkdir -p '" + d + "/preview' '" + d + "/final' && '" +
            std::string(DISCARO_TITLE_DVDML) + "' --title '" + d + "/media/title.m2v' '" + d + "/media/title.ac3' '" +
            d + "/preview/title.dvdml' 2>&1 && '" + std::string(DISCARO_TITLE_DVDML) + "' --title '" + d +
            "/media/title.m2v' '" + d + "/media/title.ac3' '" + d + "/final/title.dvdml' 2>&1 && '" +
            std::string(DISCARO_IFOML) + "' --preview '" + d + "/preview/title.dvdml' '" + d + "/preview' 2>&1 && '" +
            std::string(DISCARO_IFOML) + "' '" + d + "/final/title.dvdml' '" + d + "/final' 2>&1 && echo made");
        for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                                   DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE})
            s_log += Capture(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "' 2>&1");
        s_log += Capture("'" + std::string(DISCARO_BUILD_TOOL) + "' '" + d + "/final' 2>&1; echo build $?");
        s_log += Capture("'" + std::string(DISCARO_MATERIALISE) + "' '" + d + "/preview' '" + d +
                         "/materialised' 2>&1; echo made $?");
    }
    static void TearDownTestSuite()
    {
        // The builds' stop channel, named with the runtime folder's secret.
        Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
        delete s_dir;
        s_dir = nullptr;
    }

    // `suppressions` names the leaks of the outside program that are its own
    // (a sanitizer build judges every other leak in it, the preload
    // library's included).
    static std::string Preloaded(const std::string& folder, const std::string& command,
                                 const std::string& suppressions = {})
    {
#ifdef GLIMVUE_SANITIZER_RUNTIME
        std::string leaks;
        if (!suppressions.empty()) {
            const std::string file = TestSupport::WriteFile(s_dir->path() + "/lsan-suppressions.txt", suppressions);
            leaks = "LSAN_OPTIONS=suppressions='" + file + "':print_suppressions=0 ";
        }
        return "env DISCARO_PREVIEW_FOLDER='" + folder + "' " + leaks + "LD_PRELOAD='" GLIMVUE_SANITIZER_RUNTIME " " +
            std::string(GLIMVUE_PRELOAD) + "' " + command;
#else
        (void)suppressions;
        return "env DISCARO_PREVIEW_FOLDER='" + folder + "' LD_PRELOAD='" + std::string(GLIMVUE_PRELOAD) + "' " +
            command;
#endif
    }

    // Every picture's checksum, in order.
    static std::vector<std::string> Pictures(const std::string& vob)
    {
        std::vector<std::string> lines;
        std::istringstream listed(Capture("ffmpeg -v error -i '" + vob +
                                          "' -map 0:v -f framemd5 - 2>/dev/null | grep -v '^#' | awk '{print $NF}'"));
        for (std::string line; std::getline(listed, line);) lines.push_back(line);
        return lines;
    }

    static TestSupport::TempDir* s_dir;
    static std::string s_log;
};

TestSupport::TempDir* GlimvueEngineRoad::s_dir = nullptr;
std::string GlimvueEngineRoad::s_log;

const char* const kVobs[] = {"VIDEO_TS.VOB", "VTS_01_1.VOB"};

} // namespace

TEST_F(GlimvueEngineRoad, LibdvdnavPlaysThePlaceholders)
{
    ASSERT_NE(s_log.find("made\n"), std::string::npos) << s_log;
    const std::string preview = s_dir->path() + "/preview";
    EXPECT_EQ(std::filesystem::file_size(preview + "/vts_01_1.vob"), 0u);
    const std::string walked =
        Capture(Preloaded(preview, "'" + std::string(DVDNAV_WALK) + "' '" + preview + "' 2>&1; echo rc=$?"));
    for (const char* line : {"title 1: chapters 3, cells 3, blocks ", ", end reached\n",
                             "first play: title 1 played to its end\n", "rc=0\n"})
        EXPECT_NE(walked.find(line), std::string::npos) << line << walked;
    EXPECT_EQ(walked.find("Error"), std::string::npos) << walked;
    // Without the engine the same player finds empty VOBs.
    const std::string bare = Capture("'" + std::string(DVDNAV_WALK) + "' '" + preview + "' 2>&1; echo rc=$?");
    EXPECT_NE(bare.find("Error reading NAV packet"), std::string::npos) << bare;
}

TEST_F(GlimvueEngineRoad, DvdbackupMirrorsWhatTheFinalDiscShows)
{
    ASSERT_NE(s_log.find("build 0\n"), std::string::npos) << s_log;
    ASSERT_NE(s_log.find("made 0\n"), std::string::npos) << s_log;
    const std::string d = s_dir->path();
    // dvdbackup (0.4) leaves two copy buffers of its own and the two files it
    // opened through libdvdread (DVDOpenFile's blocks) unfreed at its exit:
    // about 25 KB, the same in every run. Neither has frame pointers, so only
    // the modules can be named.
    ASSERT_EQ(Capture(Preloaded(d + "/preview",
                                "dvdbackup -M -i '" + d + "/preview' -o '" + d +
                                    "/backup' -n COPY >/dev/null 2>&1; echo rc=$?",
                                "leak:bin/dvdbackup\nleak:libdvdread.so\n")),
              "rc=0\n");
    for (const char* vob : kVobs) {
        SCOPED_TRACE(vob);
        const std::string copied = d + "/backup/COPY/VIDEO_TS/" + vob;
        const std::string bytes = ReadFile(copied);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == ReadFile(d + "/materialised/VIDEO_TS/" + vob)) << "the materialised VOB";
        EXPECT_EQ(TestSupport::Output("ffmpeg -v error -i '" + copied + "' -f null - 2>&1"), "");
        const std::vector<std::string> pictures = Pictures(copied);
        EXPECT_FALSE(pictures.empty());
        EXPECT_EQ(pictures, Pictures(d + "/final/VIDEO_TS/" + vob)) << "the final disc's pictures";
    }
}

// A preview whose stream was cut short: the player reports a read error and
// ends; nothing crashes.
TEST_F(GlimvueEngineRoad, ACutSourceEndsPlayWithAnError)
{
    ASSERT_NE(s_log.find("made\n"), std::string::npos) << s_log;
    const std::string d = s_dir->path();
    const std::string cut = d + "/cut";
    std::filesystem::copy(d + "/preview", cut, std::filesystem::copy_options::recursive);
    // The file table names the media by absolute path: point it at a copy
    // of the clip (a name of the same length) cut inside the title's first second.
    const std::string clip = d + "/media/cut__.m2v";
    std::filesystem::copy_file(d + "/media/title.m2v", clip);
    std::filesystem::resize_file(clip, std::filesystem::file_size(clip) / 12);
    const auto be = [](const std::string& s) {
        std::string b;
        for (char c : s) b += std::string{'\0', c};
        return b;
    };
    std::string table = ReadFile(cut + "/FileTable.tbl");
    std::size_t replaced = 0;
    for (std::size_t at; (at = table.find(be("title.m2v"))) != std::string::npos; ++replaced)
        table.replace(at, 18, be("cut__.m2v"));
    ASSERT_GT(replaced, 0u);
    TestSupport::WriteFile(cut + "/FileTable.tbl", table);
    const std::string walked =
        Capture(Preloaded(cut, "'" + std::string(DVDNAV_WALK) + "' '" + cut + "' 2>&1; echo rc=$?"));
    EXPECT_NE(walked.find("Error"), std::string::npos) << walked;
    ASSERT_NE(walked.find("rc="), std::string::npos) << walked;
    const std::size_t rc = std::stoi(walked.substr(walked.rfind("rc=") + 3));
    EXPECT_LT(rc, 128u) << "ended by a signal: " << walked;
}
