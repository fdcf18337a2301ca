// From a DVDML document to a disc image: the check and IFOML derivation
// (discaro-ifoml), then the build program (discaro-build) with the real
// plan, on ffmpeg-made streams of a chapter a second. The images are judged
// by lsdvd, libdvdread (no CHECK_VALUE complaint), dvdnav-walk, and a BUP
// equal to its IFO; two builds of one document give the same bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "AssembloTestSupport.h"
#include "VobPacks.h"
#include "DvdmlVerifier/testing/SmallMenuFixture.h"
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SharedMemoryChannel.h"

using namespace AssembloTest;

namespace {

// An 8-bit bottom-up BMP of four colours: the sub-picture of the button
// menu, a frame of colour 1 around colour 0.
void WriteBitmap(const std::string& path, int width, int height)
{
    std::string b;
    auto le = [&](std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b += static_cast<char>(v >> (8 * k));
    };
    const std::uint32_t offset = 14 + 40 + 4 * 4, pixels = static_cast<std::uint32_t>((width + 3) / 4 * 4 * height);
    b += "BM";
    for (std::uint32_t v :
         {offset + pixels, 0u, offset, 40u, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
        le(v, 4);
    le(1, 2);
    le(8, 2);
    for (std::uint32_t v : {0u, pixels, 2835u, 2835u, 4u, 4u}) le(v, 4);
    for (std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x0000FFu}) le(colour, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < (width + 3) / 4 * 4; ++x)
            b += static_cast<char>(x < width && (x == 0 || y == 0 || x == width - 1 || y == height - 1) ? 1 : 0);
    TestSupport::WriteFile(path, b);
}

std::string Edited(const std::string& dir, const std::string& name, const std::string& fixture,
                   const std::vector<std::pair<std::string, std::string>>& edits);

bool AngleMedia(const std::string& media);

// The streams the documents name (their @MEDIA@), made into folder m.
void MakeMedia(const std::string& m)
{
    // GOPs of 15 pictures: every chapter (one second) starts a GOP.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 "
                               "-c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k "
                               "-f mpeg2video '" +
                               m + "/title.m2v'"));
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 "
                               "-ac 2 -c:a ac3 -b:a 192k '" +
                               m + "/title.ac3'"));
    // 24-bit mono, where the document's attributes say 16-bit stereo.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 "
                               "-ac 1 -c:a pcm_s24le '" +
                               m + "/title24.wav'"));
    // One second of AC-3 at other rates: 448 kbit/s in one channel,
    // 384 kbit/s in two.
    for (const auto& [name, options] : {std::pair<const char*, const char*>{"mono448", "-ac 1 -b:a 448k"},
                                        {"stereo384", "-ac 2 -b:a 384k"}})
        ASSERT_EQ(0, TestSupport::Run(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=550:duration=1:"
                                                  "sample_rate=48000 -c:a ac3 ") +
                                      options + " '" + m + "/" + name + ".ac3'"));
    // The 3 s tone in one channel and in 5.1.
    for (const auto& [name, layout] : {std::pair<const char*, const char*>{"mono", "mono"}, {"six", "5.1"}})
        ASSERT_EQ(0, TestSupport::Run(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:"
                                                  "sample_rate=48000 -af aformat=channel_layouts=") +
                                      layout + " -c:a ac3 -b:a 192k '" + m + "/" + name + ".ac3'"));
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=4:sample_rate=48000 "
                               "-ac 1 -c:a pcm_s24le '" +
                               m + "/long24.wav'"));
    // Three one-second movies, each with a tone of its own.
    for (const auto& [name, tone] : {std::pair<const char*, int>{"one", 440}, {"two", 660}, {"three", 880}}) {
        ASSERT_EQ(0,
                  TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:"
                                   "duration=1 -c:v mpeg2video -aspect 4:3 -g 15 -b:v 3M -maxrate 7M "
                                   "-bufsize 1835k -f mpeg2video '" +
                                   m + "/" + name + ".m2v'"));
        ASSERT_EQ(0,
                  TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(tone) +
                                   ":duration=1:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" + m + "/" +
                                   name + ".ac3'"));
    }
    // One picture, which cells show for longer.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 1 "
                               "-c:v mpeg2video -aspect 4:3 -f mpeg2video '" +
                               m + "/still.m2v'"));
    // The button menu's background and its sub-picture bitmap.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                               "-c:v mpeg2video -aspect 4:3 -g 15 -bf 2 -b:v 3M -f mpeg2video '" +
                               m + "/menu.m2v'"));
    // The wide menus of the two-language fixture.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i smptebars=size=720x480:rate=30000/1001:duration=1 "
                               "-c:v mpeg2video -aspect 16:9 -g 15 -bf 0 -b:v 2M -f mpeg2video '" +
                               m + "/wide.m2v'"));
    // The same movies for PAL documents: 3 s, three of 1 s, the still;
    // GOPs of 5 pictures, so that every second starts one.
    std::filesystem::create_directories(m + "/pal");
    for (const auto& [name, seconds] : {std::pair<const char*, const char*>{"title", "3"}, {"one", "1"},
                                        {"two", "1"}, {"three", "1"}}) {
        ASSERT_EQ(0,
                  TestSupport::Run(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25:"
                                               "duration=") +
                                   seconds +
                                   " -c:v mpeg2video -aspect 4:3 -g 5 -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k "
                                   "-f mpeg2video '" +
                                   m + "/pal/" + name + ".m2v'"));
        ASSERT_EQ(0, TestSupport::Run(std::string("cp '") + m + "/" + name + ".ac3' '" + m + "/pal/'"));
    }
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 "
                               "-c:v mpeg2video -aspect 4:3 -f mpeg2video '" +
                               m + "/pal/still.m2v'"));
    WriteBitmap(m + "/buttons.bmp", 720, 480);
    ASSERT_TRUE(AngleMedia(m));
}

// A playback time of the tables in frames of its own rate (BCD digits, the
// rate in the frame byte's two high bits: 1 for 25, 3 for 30 frames).
long Frames(const dvd_time_t& t)
{
    const auto bcd = [](std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
    const long fps = (t.frame_u >> 6) == 1 ? 25 : 30;
    return ((bcd(t.hour) * 60L + bcd(t.minute)) * 60L + bcd(t.second)) * fps + bcd(t.frame_u & 0x3F);
}

// Every title set's tables against its title VOBs, as a player reads them:
// the VOBU map lists the sector of each navigation pack, in order, none left
// out and none more; each chain lasts as long as its cells (an angle block's
// cells once). How many title sets were judged.
int ExpectTheTablesMatchTheVobs(const std::string& out)
{
    dvd_reader_t* reader = DVDOpen(out.c_str());
    EXPECT_NE(nullptr, reader) << out;
    if (!reader) return 0;
    ifo_handle_t* vmg = ifoOpen(reader, 0);
    EXPECT_NE(nullptr, vmg) << out;
    const int sets = vmg ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
    if (vmg) ifoClose(vmg);
    for (int set = 1; set <= sets; ++set) {
        SCOPED_TRACE(out + " title set " + std::to_string(set));
        ifo_handle_t* vts = ifoOpen(reader, set);
        EXPECT_NE(nullptr, vts);
        if (!vts) continue;
        std::string vobs;
        char name[48]; // room for any two ints (GCC's -O1 analysis cannot see the loops' bounds)
        for (int part = 1; part <= 9; ++part) {
            std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_%d.VOB", set, part);
            if (!std::filesystem::exists(out + name)) break;
            vobs += TestSupport::ReadFile(out + name);
        }
        std::vector<std::uint32_t> navigation;
        for (std::size_t sector = 0; sector * 2048 + 18 <= vobs.size(); ++sector)
            if (vobs.compare(sector * 2048 + 14, 4, std::string("\0\0\1\xBB", 4)) == 0)
                navigation.push_back(static_cast<std::uint32_t>(sector));
        const vobu_admap_t* map = vts->vts_vobu_admap;
        std::vector<std::uint32_t> listed;
        if (map)
            listed.assign(map->vobu_start_sectors,
                          map->vobu_start_sectors + (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4);
        EXPECT_EQ(navigation, listed) << "the VOBU map against the navigation packs";
        for (int chain = 0; vts->vts_pgcit && chain < vts->vts_pgcit->nr_of_pgci_srp; ++chain) {
            const pgc_t* pgc = vts->vts_pgcit->pgci_srp[chain].pgc;
            long cells = 0;
            for (int c = 0; c < pgc->nr_of_cells; ++c)
                if (pgc->cell_playback[c].block_mode <= 1) cells += Frames(pgc->cell_playback[c].playback_time);
            EXPECT_EQ(Frames(pgc->playback_time), cells) << "chain " << chain + 1 << ": its time and its cells'";
        }
        ifoClose(vts);
    }
    DVDClose(reader);
    return sets;
}

class AssembloDvdml : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        const std::string d = dir_->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/run").c_str(), 1);
        std::filesystem::create_directories(d + "/run");
        ::chmod((d + "/run").c_str(), 0700);
        // The streams are made once per run and shared by every case; each
        // case sees them, linked, in a media folder of its own, where it may
        // add streams of its own.
        const std::string shared = TestSupport::RunFixture("assemblo-dvdml-media-2", [](const std::string& m) {
            MakeMedia(m);
            return !::testing::Test::HasFatalFailure();
        });
        ASSERT_FALSE(shared.empty()) << "the shared media could not be made";
        ASSERT_TRUE(TestSupport::LinkRunFixture(shared, d + "/media"));
        for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE,
                                   DISCARO_ORBISANT_MODULE, DISCARO_VERIFIER_MODULE, DISCARO_PREPACK_MODULE})
            ASSERT_EQ(0, TestSupport::Run(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "'")) << module;
    }
    static void TearDownTestSuite()
    {
        // The build server started by the manager leaves by itself a few
        // seconds after its last client; do not wait for it.
        for (pid_t pid : ServerPids(DISCARO_ASSEMBLO, dir_->path() + "/run")) ::kill(pid, SIGKILL);
        // The builds' stop channel, named with the runtime folder's secret.
        Discaro::Ipc::RemoveChannel(Discaro::Ipc::kStopChannelName);
        delete dir_;
        dir_ = nullptr;
    }
    // The image folder of one build of a fixture, or empty.
    // A fixture is a file of this suite's data, or a path.
    static std::string Build(const std::string& fixture, const std::string& name, std::string& log)
    {
        const std::string d = dir_->path();
        const std::string out = d + "/" + name;
        std::filesystem::create_directories(out);
        std::string dvdml = TestSupport::ReadFile(
            fixture.find('/') == std::string::npos ? std::string(DISCARO_ASSEMBLO_TESTDATA) + "/" + fixture : fixture);
        for (std::size_t at; (at = dvdml.find("@MEDIA@")) != std::string::npos;) dvdml.replace(at, 7, d + "/media");
        TestSupport::WriteFile(d + "/" + name + ".xml", dvdml);
        log = TestSupport::Output("'" + std::string(DISCARO_IFOML_TOOL) + "' '" + d + "/" + name + ".xml' '" + out + "' 2>&1");
        if (!std::filesystem::exists(out + "/ifoml.xml")) return {};
        log += TestSupport::Capture("'" + std::string(DISCARO_BUILD_TOOL) + "' '" + out + "' 2>&1; echo status $?");
        return log.find("status 0") == std::string::npos ? std::string() : out;
    }
    // A fixture's document with this run's media, as d/name.xml.
    static std::string Document(const std::string& fixture, const std::string& name)
    {
        const std::string d = dir_->path();
        std::string dvdml = TestSupport::ReadFile(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/" + fixture);
        for (std::size_t at; (at = dvdml.find("@MEDIA@")) != std::string::npos;) dvdml.replace(at, 7, d + "/media");
        TestSupport::WriteFile(d + "/" + name + ".xml", dvdml);
        return d + "/" + name + ".xml";
    }
    // The whole package build through the server program; its output ends
    // with "status N". prefix runs it (a limit, say).
    static std::string PackageBuild(const std::string& document, const std::string& out, const std::string& prefix = "")
    {
        std::filesystem::create_directories(out);
        return TestSupport::Output(prefix + "'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + document + "' '" + out +
                                   "' 2>&1; echo status $?");
    }
    // "name md5" of every entry of the image folder, in name order: a
    // listing that also catches a file too many.
    static std::string Sums(const std::string& out)
    {
        return TestSupport::Output("cd '" + out + "/VIDEO_TS' 2>/dev/null && md5sum -- * 2>&1");
    }
    // Ends the suite's build servers and clears the sockets they leave: a
    // wait for a new server's socket must not take a dead one's for it.
    static void KillServers()
    {
        const std::string run = dir_->path() + "/run";
        for (pid_t pid : ServerPids(DISCARO_ASSEMBLO, run)) ::kill(pid, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ServerPids(DISCARO_ASSEMBLO, run).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(run + "/discaro/com", ec))
            if (e.path().extension() == ".sock") std::filesystem::remove(e.path(), ec);
    }
    static std::string Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& n : names) joined += n + " ";
        return joined;
    }
    static TestSupport::TempDir* dir_;
};

TestSupport::TempDir* AssembloDvdml::dir_ = nullptr;

TEST_F(AssembloDvdml, ImagesForTheOutsideReaders)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> titles; // lsdvd's title lines, in order
        std::vector<std::string> ifos;
        const char* audio; // lsdvd's audio line from its format on
        std::vector<std::pair<std::string, std::string>> edits = {};
    } cases[] = {
        {"movie-three-chapters.xml",
         {"Title: 01, Length: 00:00:03.000 Chapters: 03, Cells: 03, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0"},
         "Format: ac3"},
        {"two-title-sets.xml",
         {"Title: 01, Length: 00:00:02.000 Chapters: 02, Cells: 02, Audio streams: 01, Subpictures: 00",
          "Title: 02, Length: 00:00:01.000 Chapters: 01, Cells: 01, Audio streams: 01, Subpictures: 00",
          "Title: 03, Length: 00:00:03.000 Chapters: 03, Cells: 03, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0", "VTS_02_0"},
         "Format: ac3"},
        // One picture shown for 2 s, then for 1.5 s under the sound's last
        // second and its first half second.
        {"still-and-slide.xml",
         {"Title: 01, Length: 00:00:03.500 Chapters: 02, Cells: 02, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0"},
         "Format: ac3"},
        // The title set declares its LPCM as the clips are.
        {"movie-lpcm.xml",
         {"Title: 01, Length: 00:00:03.000 Chapters: 03, Cells: 03, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0"},
         "Format: lpcm , Frequency: 48000, Quantization: 24bit, Channels: 1,"},
        // AC-3 in one channel and in 5.1, where the document declares two
        // (its ACH elements): the attribute says what the stream carries.
        {"movie-three-chapters.xml",
         {"Title: 01, Length: 00:00:03.000 Chapters: 03, Cells: 03, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0"},
         "Format: ac3, Frequency: 48000, Quantization: 16bit, Channels: 1,",
         {{"title.ac3", "mono.ac3"}}},
        {"movie-three-chapters.xml",
         {"Title: 01, Length: 00:00:03.000 Chapters: 03, Cells: 03, Audio streams: 01, Subpictures: 00"},
         {"VIDEO_TS", "VTS_01_0"},
         "Format: ac3, Frequency: 48000, Quantization: 16bit, Channels: 6,",
         {{"title.ac3", "six.ac3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.audio);
        std::string log;
        const std::string name = std::string("img-") + c.fixture + (c.edits.empty() ? "" : c.edits[0].second);
        const std::string out = Build(c.edits.empty() ? c.fixture : Edited(dir_->path(), name, c.fixture, c.edits),
                                      name, log);
        ASSERT_FALSE(out.empty()) << log;
        const std::string listing = TestSupport::Output("lsdvd -x '" + out + "' 2>&1");
        EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
        std::vector<std::string> titles;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Title: ", 0) == 0) titles.push_back(line);
        EXPECT_EQ(c.titles, titles) << listing;
        EXPECT_NE(std::string::npos, listing.find(c.audio)) << listing;
        for (const std::string& ifo : c.ifos) {
            const std::string bytes = TestSupport::ReadFile(out + "/VIDEO_TS/" + ifo + ".IFO");
            EXPECT_FALSE(bytes.empty()) << ifo;
            EXPECT_TRUE(bytes == TestSupport::ReadFile(out + "/VIDEO_TS/" + ifo + ".BUP")) << ifo;
        }
        EXPECT_EQ("rc=0\n", TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + out + "' >/dev/null 2>&1; echo rc=$?"));
        EXPECT_EQ(static_cast<int>(c.ifos.size()) - 1, ExpectTheTablesMatchTheVobs(out));
    }
}

// The LPCM title's samples are the clip's, whole: no header bytes, none
// lost at the cells' joins, the clip's 24 bits.
TEST_F(AssembloDvdml, LpcmSamplesAreTheClips)
{
    std::string log;
    const std::string out = Build("movie-lpcm.xml", "lpcm-samples", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string d = dir_->path();
    TestSupport::Run("ffmpeg -v error -y -i '" + out + "/VIDEO_TS/VTS_01_1.VOB' -map 0:a -f s24le '" + d +
                     "/lpcm-vob.raw'");
    TestSupport::Run("ffmpeg -v error -y -i '" + d + "/media/title24.wav' -f s24le '" + d + "/lpcm-clip.raw'");
    const std::string vob = TestSupport::ReadFile(d + "/lpcm-vob.raw");
    const std::string clip = TestSupport::ReadFile(d + "/lpcm-clip.raw");
    // 3 s less the last audio unit at most.
    EXPECT_GE(vob.size(), clip.size() - 48000 * 3 / 20);
    EXPECT_TRUE(clip.compare(0, vob.size(), vob) == 0) << "the VOB's samples are not the clip's";
}

// A title whose cells come from three movies, each with its own sound: the
// VOB holds every cell's sound, in step with its pictures.
TEST_F(AssembloDvdml, EveryCellOfATitleOfSeveralMoviesKeepsItsSound)
{
    std::string log;
    const std::string out = Build("movie-three-sources.xml", "three-sources", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string vob = out + "/VIDEO_TS/VTS_01_1.VOB";
    const std::string d = dir_->path();
    TestSupport::Run("ffmpeg -v error -y -i '" + vob + "' -map 0:a -f s16le -ac 1 -ar 48000 '" + d +
                     "/three-sources.raw'");
    const std::string pcm = TestSupport::ReadFile(d + "/three-sources.raw");
    const std::size_t samples = pcm.size() / 2;
    EXPECT_NEAR(3.0, samples / 48000.0, 0.05) << "seconds of sound";
    // Where the sound starts against the pictures.
    const std::string starts = TestSupport::Capture("ffprobe -v error -show_entries stream=codec_type,start_time "
                                                    "-of csv=p=0 '" +
                                                    vob + "'");
    double video = -1, audio = -1;
    std::istringstream lines(starts);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("video,", 0) == 0) video = std::atof(line.c_str() + 6);
        if (line.rfind("audio,", 0) == 0) audio = std::atof(line.c_str() + 6);
    }
    ASSERT_GE(video, 0.0) << starts;
    ASSERT_GE(audio, 0.0) << starts;
    // Each cell's second, less a frame at either end, holds its own tone
    // (counted by the signal's zero crossings).
    auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(pcm[2 * i]) |
                                         static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
    };
    const int tones[] = {440, 660, 880};
    for (int cell = 0; cell < 3; ++cell) {
        SCOPED_TRACE("cell " + std::to_string(cell + 1));
        const double from = cell + 0.034 + video - audio, to = cell + 1 - 0.034 + video - audio;
        ASSERT_GE(from, 0.0);
        const std::size_t first = static_cast<std::size_t>(from * 48000), last = static_cast<std::size_t>(to * 48000);
        ASSERT_LE(last, samples);
        int crossings = 0;
        for (std::size_t i = first + 1; i < last; ++i) crossings += (sample(i - 1) < 0) != (sample(i) < 0);
        EXPECT_NEAR(tones[cell], crossings / 2.0 / (to - from), tones[cell] * 0.02);
    }
}

// A fixture's text with its edits (each a text and its replacement) made,
// written to a file of the suite: the path.
std::string Edited(const std::string& dir, const std::string& name, const std::string& fixture,
                   const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string text = TestSupport::ReadFile(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/" + fixture);
    for (const auto& [from, to] : edits)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    const std::string path = dir + "/" + name + ".xml";
    TestSupport::WriteFile(path, text);
    return path;
}

// Every VOB of a title set holds, by the VOB id of its navigation packs,
// every audio unit that starts before its last picture ends: whether it ends
// its title, runs on into another VOB of its title, or is followed by a
// still title, in NTSC and in PAL, with AC-3 and with LPCM.
TEST_F(AssembloDvdml, EveryVobKeepsItsSoundToItsLastPicture)
{
    const std::string d = dir_->path();
    const std::vector<std::pair<std::string, std::string>> pal = {
        {"System=\"525\"", "System=\"625\""}, {"720x480", "720x576"}, {"@MEDIA@/", "@MEDIA@/pal/"}};
    // The second title of the two-title fixture shows the still for 2 s.
    const std::pair<std::string, std::string> stillTitle = {
        "<VU ID=\"VU.2\" In=\"00:00:00:00\" Out=\"00:00:01:00\" Source=\"@MEDIA@/title.m2v\"/></VIDEO><AUDIO "
        "ID=\"AUDIO.2\" Stream=\"AST.0\"><AU ID=\"AU.2\" In=\"00:00:00:00\" Out=\"00:00:01:00\" "
        "Source=\"@MEDIA@/title.ac3\"/></AUDIO>",
        "<VU ID=\"VU.2\" In=\"00:00:00:00\" Out=\"00:00:02:00\" Source=\"@MEDIA@/still.m2v\"/></VIDEO>"};
    // Each cell of the three-movie title in a VOB of its own.
    const std::string block = "</CELL></VOB></VOB_BLK><VOB_BLK ID=\"VOB_BLK.9%d\" Connectivity=\"Seamless\" "
                              "Format=\"Contiguous\" ILVpath=\"Angle\"><VOB ID=\"VOB.9%d\"><CELL ID=\"CELL.%d\">";
    const auto vobOfItsOwn = [&](int cell) {
        std::string to = block;
        for (std::size_t at; (at = to.find("%d")) != std::string::npos;) to.replace(at, 2, std::to_string(cell));
        return std::pair<std::string, std::string>("</CELL><CELL ID=\"CELL." + std::to_string(cell) + "\">", to);
    };
    struct Case {
        const char* name;
        const char* fixture;
        std::vector<std::pair<std::string, std::string>> edits;
        std::size_t vobs; // of the title sets
        std::vector<std::string> silent; // "set:vob"
    } cases[] = {
        {"one-vob", "movie-three-chapters.xml", {}, 1, {}},
        // Sound that outlasts the pictures, as in the others.
        {"one-vob-lpcm", "movie-lpcm.xml", {{"title24.wav", "long24.wav"}}, 1, {}},
        {"two-titles", "two-title-sets.xml", {}, 3, {}},
        {"two-titles-pal", "two-title-sets.xml", {}, 3, {}},
        {"three-vobs-in-a-title", "movie-three-sources.xml", {vobOfItsOwn(1), vobOfItsOwn(2)}, 3, {}},
        {"three-vobs-in-a-title-pal", "movie-three-sources.xml", {vobOfItsOwn(1), vobOfItsOwn(2)}, 3, {}},
        // One stream whose VOBs carry AC-3 of three rates and two channel
        // counts.
        {"three-vobs-of-three-ac3-rates",
         "movie-three-sources.xml",
         {vobOfItsOwn(1), vobOfItsOwn(2), {"/one.ac3", "/mono448.ac3"}, {"/two.ac3", "/stereo384.ac3"}},
         3,
         {}},
        {"movie-then-still", "two-title-sets.xml", {stillTitle}, 3, {"1:2"}},
        {"movie-then-still-pal", "two-title-sets.xml", {stillTitle}, 3, {"1:2"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("-pal") != std::string::npos) c.edits.insert(c.edits.end(), pal.begin(), pal.end());
        std::string log;
        const std::string out = Build(Edited(d, std::string("sound-") + c.name, c.fixture, c.edits),
                                      std::string("sound-") + c.name, log);
        ASSERT_FALSE(out.empty()) << log;
        AssembloTest::SoundRules rules;
        rules.silent = c.silent;
        EXPECT_EQ(c.vobs, AssembloTest::ExpectSoundToTheLastPicture(out, rules));
        EXPECT_GT(ExpectTheTablesMatchTheVobs(out), 0);
    }
}

// A stream of the other TV system than its document's is refused naming the
// file, where the IFO field model would only say its error number.
TEST_F(AssembloDvdml, AStreamOfTheOtherTvSystemIsNamed)
{
    const std::string d = dir_->path();
    std::string log;
    const std::string path =
        Edited(d, "pal-in-ntsc", "movie-three-chapters.xml", {{"@MEDIA@/title.m2v", "@MEDIA@/pal/title.m2v"}});
    EXPECT_EQ("", Build(path, "pal-in-ntsc", log));
    EXPECT_NE(std::string::npos, log.find("/media/pal/title.m2v is PAL video, where ")) << log;
    EXPECT_EQ(std::string::npos, log.find("error 160")) << log;
}

// A menu of three buttons (the verifier's fixture): the navigation packs of
// the menu carry its button table, so that a player selects and activates
// each button and lands where the document sends it.
TEST_F(AssembloDvdml, MenuButtonsLandWhereTheDocumentSays)
{
    std::string log;
    const std::string out = Build(std::string(DISCARO_VERIFIER_TESTDATA) + "/button-menu.xml", "buttons", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string walked = TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + out + "' 2>&1; echo rc=$?");
    EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
    EXPECT_EQ(std::string::npos, walked.find("CHECK_VALUE")) << walked;
    EXPECT_NE(std::string::npos, walked.find("first menu: 3 buttons")) << walked;
    for (const char* landing :
         {"button 1 -> title 1 chapter 1", "button 2 -> title 1 chapter 2", "button 3 -> title 2 chapter 1"})
        EXPECT_NE(std::string::npos, walked.find(landing)) << landing << "\n" << walked;
}

std::uint32_t BigEndian(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k)
        v = v << 8 | (at + k < b.size() ? static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]) : 0);
    return v;
}

// Per language unit of an IFO's menu PGCI unit table (its sector number at
// pointerAt): the language code and the playback time (hh:mm:ss.ff) of
// each of its program chains.
std::vector<std::string> MenuLanguageUnits(const std::string& ifo, std::size_t pointerAt)
{
    std::vector<std::string> units;
    const std::size_t table = BigEndian(ifo, pointerAt, 4) * 2048u;
    if (table == 0 || table >= ifo.size()) return units;
    const std::uint32_t count = BigEndian(ifo, table, 2);
    for (std::uint32_t u = 0; u < count; ++u) {
        const std::size_t pointer = table + 8 + 8 * u;
        std::string line = ifo.substr(pointer, 2) + ":";
        const std::size_t unit = table + BigEndian(ifo, pointer + 4, 4);
        for (std::uint32_t p = 0; p < BigEndian(ifo, unit, 2); ++p) {
            const std::size_t pgc = unit + BigEndian(ifo, unit + 8 + 8 * p + 4, 4);
            char time[24];
            std::snprintf(time, sizeof time, " %02x:%02x:%02x.%02x", BigEndian(ifo, pgc + 4, 1),
                          BigEndian(ifo, pgc + 5, 1), BigEndian(ifo, pgc + 6, 1), BigEndian(ifo, pgc + 7, 1) & 0x3F);
            line += time;
        }
        units.push_back(line);
    }
    return units;
}

// Menus in English and in French: the video manager's two language units
// play one cell, the title set's two play a cell each. Every unit reaches
// the image with its chains laid out, and a player in either language lands
// where that language's buttons say.
TEST_F(AssembloDvdml, EveryMenuLanguageUnitReachesTheImage)
{
    std::string log;
    const std::string out = Build("menus-in-two-languages.xml", "languages", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string vmg = TestSupport::ReadFile(out + "/VIDEO_TS/VIDEO_TS.IFO");
    const std::string vts = TestSupport::ReadFile(out + "/VIDEO_TS/VTS_01_0.IFO");
    EXPECT_EQ((std::vector<std::string>{"en: 00:00:01.00", "fr: 00:00:01.00"}), MenuLanguageUnits(vmg, 0xC8));
    EXPECT_EQ((std::vector<std::string>{"en: 00:00:00.00 00:00:01.00", "fr: 00:00:00.00 00:00:01.00"}),
              MenuLanguageUnits(vts, 0xD0));
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const std::string walked = TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' --menu-language " + std::string(language) +
                                                        " '" + out + "' 2>&1; echo rc=$?");
        EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
        EXPECT_EQ(std::string::npos, walked.find("CHECK_VALUE")) << walked;
        EXPECT_NE(std::string::npos, walked.find("first menu: 3 buttons\n")) << walked;
        for (int b = 1; b <= 3; ++b) {
            const int chapter = std::string(language) == "en" ? b : 4 - b;
            const std::string landing =
                "button " + std::to_string(b) + " -> title 1 chapter " + std::to_string(chapter) + "\n";
            EXPECT_NE(std::string::npos, walked.find(landing)) << landing << walked;
        }
    }
}

// lsdvd's title, chapter and cell lines of an image.
std::vector<std::string> Structure(const std::string& image)
{
    std::vector<std::string> lines;
    std::istringstream listing(TestSupport::Capture("lsdvd -x '" + image + "' 2>/dev/null"));
    for (std::string line; std::getline(listing, line);) {
        const std::size_t text = line.find_first_not_of('\t');
        if (text == std::string::npos) continue;
        for (const char* kind : {"Title: ", "Chapter: ", "Cell: "})
            if (line.compare(text, std::strlen(kind), kind) == 0) lines.push_back(line);
    }
    return lines;
}

// The same streams authored by dvdauthor (multiplexed by mplex) as the
// fixture lays them out: the same titles, chapters and cells, each as long.
TEST_F(AssembloDvdml, DvdauthorMakesTheSameTitlesChaptersAndCells)
{
    const std::string d = dir_->path();
    ASSERT_EQ(0,
              TestSupport::Run("mplex -v 0 -f 8 -o '" + d + "/media/title.mpg' '" + d + "/media/title.m2v' '" + d +
                               "/media/title.ac3' >/dev/null 2>&1"));
    const std::string vobOfTheStreams = "<vob file='" + d + "/media/title.mpg'>";
    auto cells = [&](std::initializer_list<int> starts) {
        std::string vob = vobOfTheStreams;
        for (int start : starts)
            // The streams' last second runs to their end (3.003 s).
            vob += "<cell start='" + std::to_string(start) +
                (start < 2 ? "' end='" + std::to_string(start + 1) : std::string()) + "' chapter='1'/>";
        return "<pgc>" + vob + "</vob></pgc>";
    };
    struct Case {
        const char* fixture;
        std::vector<std::string> titleSets; // dvdauthor's titles of each
    } cases[] = {
        {"movie-three-chapters.xml", {cells({0, 1, 2})}},
        {"two-title-sets.xml", {cells({0, 1}) + cells({0}), cells({0, 1, 2})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string log;
        const std::string ours = Build(c.fixture, std::string("ours-") + c.fixture, log);
        ASSERT_FALSE(ours.empty()) << log;
        const std::string theirs = d + "/dvdauthor-" + c.fixture;
        std::string xml = "<dvdauthor dest='" + theirs + "'><vmgm/>";
        for (const std::string& titles : c.titleSets) xml += "<titleset><titles>" + titles + "</titles></titleset>";
        TestSupport::WriteFile(theirs + ".xml", xml + "</dvdauthor>");
        ASSERT_EQ(
            "rc=0\n",
            TestSupport::Capture("VIDEO_FORMAT=NTSC dvdauthor -x '" + theirs + ".xml' >/dev/null 2>&1; echo rc=$?"));
        const std::vector<std::string> expected = Structure(theirs);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, Structure(ours));
    }
}

// The whole package: the DVDML multiplexer manager checks, derives and has
// the build server program (a local server) build the image, reporting the
// steps of a final build.
TEST_F(AssembloDvdml, BuildImageThroughTheServerProgram)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    std::string dvdml = TestSupport::ReadFile(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/movie-three-chapters.xml");
    for (std::size_t at; (at = dvdml.find("@MEDIA@")) != std::string::npos;) dvdml.replace(at, 7, d + "/media");
    TestSupport::WriteFile(d + "/package.xml", dvdml);
    std::filesystem::create_directories(d + "/package");
    const std::string out = TestSupport::Capture("'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + d + "/package.xml' '" + d +
                                                 "/package'; echo status $?");
    std::string steps;
    std::istringstream lines(out);
    int last = -1;
    for (std::string line; std::getline(lines, line);) {
        int step = 0, code = 0;
        if (std::sscanf(line.c_str(), "step %d code %d", &step, &code) != 2 || step == last) continue;
        steps += std::to_string(step) + " ";
        last = step;
        if (step == 15) {
            EXPECT_EQ(0, code) << out;
        }
    }
    EXPECT_EQ("1 2 6 7 8 9 10 11 12 13 14 15 ", steps) << out;
    EXPECT_NE(std::string::npos, out.find("status 0")) << out;
    EXPECT_NE(
        std::string::npos,
        TestSupport::Output("lsdvd '" + d + "/package' 2>&1").find("Title: 01, Length: 00:00:03.000 Chapters: 03"));
}

// The final build of a project of two movies without any menu (the
// generator's document over the model's doubles, without a start glyph):
// the image lists its chapters, and a player starts the title at first play,
// plays it to its end and stops.
TEST_F(AssembloDvdml, DiscWithoutMenusPlaysFromFirstPlay)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    // The movies' pictures are also the disc's jump-root clip, whose cell
    // lasts 15 s.
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=15 "
                               "-c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 1M -f mpeg2video '" +
                               d + "/media/long.m2v'"));
    std::filesystem::create_directories(d + "/menuless-doc");
    const std::string made =
        TestSupport::Capture("'" + std::string(DISCARO_TITLE_DVDML) + "' --menuless 2 '" + d + "/media/long.m2v' '" + d +
                             "/media/title.ac3' '" + d + "/menuless-doc/title.dvdml' 2>&1; echo status $?");
    ASSERT_NE(std::string::npos, made.find("status 0")) << made;
    std::filesystem::create_directories(d + "/menuless");
    const std::string out = TestSupport::Capture("'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + d +
                                                 "/menuless-doc/title.dvdml' '" + d + "/menuless'; echo status $?");
    ASSERT_NE(std::string::npos, out.find("status 0")) << out;
    const std::string listing = TestSupport::Output("lsdvd -x '" + d + "/menuless' 2>&1");
    EXPECT_NE(std::string::npos,
              listing.find("Title: 01, Length: 00:00:02.000 Chapters: 02, Cells: 02, Audio streams: 01"))
        << listing;
    const std::string walked = TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + d + "/menuless' 2>&1; echo rc=$?");
    for (const char* line : {"first play -> title 1 chapter 1\n", "first play: title 1 played to its end\n",
                             "first play: then stop\n", "rc=0"})
        EXPECT_NE(std::string::npos, walked.find(line)) << line << "\n" << walked;
}

// The interleaved units of each scheduled VOB of a working folder, in disc
// order: first and last sector.
std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> Units(const std::string& folder)
{
    std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> units;
    std::istringstream lines(TestSupport::ReadFile(folder + "/interleave.info"));
    int vob = 0;
    std::uint32_t first = 0, sectors = 0;
    while (lines >> vob >> first >> sectors) units[vob].emplace_back(first, first + sectors - 1);
    return units;
}

// The angle fixtures' streams: a 4 s movie and its sound, a 5 s one, and
// two more angles (15-frame GOPs, two a second).
bool AngleMedia(const std::string& media)
{
    if (std::filesystem::exists(media + "/angle-main.ac3")) return true;
    auto video = [&](const char* source, int seconds, const char* name) {
        return TestSupport::Run("ffmpeg -v error -y -f lavfi -i " + std::string(source) +
                                "=size=720x480:rate=30000/1001:duration=" + std::to_string(seconds) +
                                " -c:v mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 3M -maxrate 7M -bufsize 1835k "
                                "-f mpeg2video '" +
                                media + "/" + name + "'") == 0;
    };
    // The third angle is cut from its second second on.
    return video("testsrc", 4, "angle-main.m2v") && video("testsrc", 5, "angle-long.m2v") &&
        video("smptebars", 2, "angle-two.m2v") && video("rgbtestsrc", 3, "angle-three.m2v") &&
        TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=4:sample_rate=48000 "
                         "-ac 2 -c:a ac3 -b:a 192k '" +
                         media + "/angle-main.ac3'") == 0;
}

// A title of a cell, a three-angle block (the first angle continues the
// movie, the others are streams of their own, the third a stretch of its
// source) and a last cell: every angle
// plays through, the IFO describes the block as the scheduler interleaved
// it, and a second build gives the same bytes.
TEST_F(AssembloDvdml, ThreeAngleBlock)
{
    const std::string media = dir_->path() + "/media";
    ASSERT_TRUE(AngleMedia(media));
    std::string log;
    const std::string out = Build("angle-block.xml", "angles", log);
    ASSERT_FALSE(out.empty()) << log;

    const std::string listing = TestSupport::Capture("lsdvd -x '" + out + "' 2>&1");
    EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Title: 01, Length: 00:00:04.000 Chapters: 03, Cells: 05,")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Number of Angles: 3")) << listing;
    for (const char* ifo : {"VIDEO_TS", "VTS_01_0"})
        EXPECT_TRUE(TestSupport::ReadFile(out + "/VIDEO_TS/" + ifo + ".IFO") ==
                    TestSupport::ReadFile(out + "/VIDEO_TS/" + ifo + ".BUP"))
            << ifo;
    // The first and last cells, and in between the cell of the angle played;
    // or the first angle's, changed as it plays to another angle's VOB at
    // the end of an interleaved unit.
    for (const char* played : {"--angle 1|title 1 angle 1: cells 1 2 5, VOBs 1 2 5\n",
                               "--angle 2|title 1 angle 2: cells 1 3 5, VOBs 1 3 5\n",
                               "--angle 3|title 1 angle 3: cells 1 4 5, VOBs 1 4 5\n",
                               "--switch-angle 2|title 1 to angle 2: cells 1 2 5, VOBs 1 2 3 5\n",
                               "--switch-angle 3|title 1 to angle 3: cells 1 2 5, VOBs 1 2 4 5\n"}) {
        const std::string option(played, std::strchr(played, '|'));
        const std::string walked =
            TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' " + option + " '" + out + "' 2>&1; echo rc=$?");
        EXPECT_NE(std::string::npos, walked.find(std::strchr(played, '|') + 1)) << walked;
        EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
    }
    for (const char* vob : {"VIDEO_TS.VOB", "VTS_01_1.VOB"})
        EXPECT_NE(std::string::npos,
                  TestSupport::Capture("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + out +
                                       "/VIDEO_TS/" + vob + "' 2>&1; echo rc=$?")
                      .find("mpeg2video,\n"))
            << vob;

    // Each angle's cell: a block of angles, interleaved, changing angle
    // seamlessly, its first interleaved unit and its address pieces those
    // of its scheduled VOB (2 to 4, as the IFOML numbers them).
    const auto units = Units(out + "/VMG/VTS01/TITLE");
    dvd_reader_t* reader = DVDOpen(out.c_str());
    ASSERT_NE(nullptr, reader);
    ifo_handle_t* vts = ifoOpen(reader, 1);
    ASSERT_NE(nullptr, vts);
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(5, pgc->nr_of_cells);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c + 1);
        const cell_playback_t& cell = pgc->cell_playback[c];
        const bool angle = c >= 1 && c <= 3;
        EXPECT_EQ(angle ? 1u : 0u, cell.block_type);
        EXPECT_EQ(angle ? static_cast<unsigned>(c) : 0u, cell.block_mode);
        EXPECT_EQ(angle ? 1u : 0u, cell.interleaved);
        EXPECT_EQ(angle ? 1u : 0u, cell.seamless_angle);
        if (!angle) continue;
        const auto& own = units.at(c + 1);
        ASSERT_GE(own.size(), 2u);
        EXPECT_EQ(own.front().first, cell.first_sector);
        EXPECT_EQ(own.front().second, cell.first_ilvu_end_sector);
        EXPECT_EQ(own.back().second, cell.last_sector);
        EXPECT_EQ(c + 1, pgc->cell_position[c].vob_id_nr);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
        const c_adt_t* adt = vts->vts_c_adt;
        const int entries = static_cast<int>((adt->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t));
        for (int i = 0; i < entries; ++i)
            if (adt->cell_adr_table[i].vob_id == c + 1)
                pieces.emplace_back(std::uint32_t{adt->cell_adr_table[i].start_sector},
                                    std::uint32_t{adt->cell_adr_table[i].last_sector});
        EXPECT_EQ(own, pieces);
    }
    // The third angle's pictures are its source's from the GOP at one
    // second on (ffmpeg heads every GOP with a sequence header), byte for
    // byte: the video packets of its interleaved units.
    const std::string source = TestSupport::ReadFile(media + "/angle-three.m2v");
    std::size_t second = std::string::npos;
    for (int k = 0; k < 3; ++k) second = source.find(std::string("\0\0\1\xB3", 4), second + 1);
    ASSERT_NE(std::string::npos, second);
    const std::string titleVob = TestSupport::ReadFile(out + "/VIDEO_TS/VTS_01_1.VOB");
    std::string pictures;
    for (const auto& [first, last] : units.at(4))
        for (std::uint32_t sector = first; sector <= last; ++sector) {
            const std::string pack = titleVob.substr(std::size_t{sector} * 2048, 2048);
            for (std::size_t at = 14 + (static_cast<unsigned char>(pack[13]) & 7);
                 at + 9 <= pack.size() && pack.compare(at, 3, std::string("\0\0\1", 3)) == 0;) {
                const std::size_t length =
                    static_cast<unsigned char>(pack[at + 4]) << 8 | static_cast<unsigned char>(pack[at + 5]);
                if (static_cast<unsigned char>(pack[at + 3]) == 0xE0) {
                    const std::size_t header = 3 + static_cast<unsigned char>(pack[at + 8]);
                    pictures += pack.substr(at + 6 + header, length - header);
                }
                at += 6 + length;
            }
        }
    EXPECT_TRUE(source.substr(second) == pictures) << pictures.size() << " bytes against " << source.size() - second;

    // The VOBU map holds every VOBU of every angle, in disc order.
    const vobu_admap_t* map = vts->vts_vobu_admap;
    const std::size_t vobus = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    for (std::size_t i = 1; i < vobus; ++i) EXPECT_LT(map->vobu_start_sectors[i - 1], map->vobu_start_sectors[i]) << i;
    ifoClose(vts);
    DVDClose(reader);

    const std::string again = Build("angle-block.xml", "angles-again", log);
    ASSERT_FALSE(again.empty()) << log;
    for (const auto& entry : std::filesystem::directory_iterator(out + "/VIDEO_TS")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(TestSupport::ReadFile(entry.path().string()) == TestSupport::ReadFile(again + "/VIDEO_TS/" + name))
            << name;
    }
}

// A title of one cell, and a title of a block whose first angle is a source
// of its own: the cell before the block in the VOB set ends its chain, so
// the block needs no link to it.
TEST_F(AssembloDvdml, AngleBlockOfATitleOfItsOwn)
{
    ASSERT_TRUE(AngleMedia(dir_->path() + "/media"));
    std::string log;
    const std::string out = Build("angle-block-title.xml", "angle-title", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string listing = TestSupport::Capture("lsdvd -x '" + out + "' 2>&1");
    EXPECT_NE(std::string::npos, listing.find("Title: 02, Length: 00:00:02.000 Chapters: 01, Cells: 03,")) << listing;
    for (const char* angle : {"1: cells 1, VOBs 2", "2: cells 2, VOBs 3", "3: cells 3, VOBs 4"}) {
        const std::string walked = TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' --angle " + std::string(angle, 1) + " '" +
                                                        out + "' 2>&1; echo rc=$?");
        EXPECT_NE(std::string::npos, walked.find(std::string("title 2 angle ") + angle + "\n")) << walked;
        EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
    }
}

// Two blocks in one title, of three angles and of two, each its own
// block number: a player in angle 3 plays the second block's first angle.
TEST_F(AssembloDvdml, TwoAngleBlocksInATitle)
{
    ASSERT_TRUE(AngleMedia(dir_->path() + "/media"));
    std::string log;
    const std::string out = Build("angle-blocks-two.xml", "angle-blocks", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string listing = TestSupport::Capture("lsdvd -x '" + out + "' 2>&1");
    EXPECT_NE(std::string::npos, listing.find("Title: 01, Length: 00:00:05.000 Chapters: 04, Cells: 07,")) << listing;
    for (const char* angle :
         {"1: cells 1 2 5 6, VOBs 1 2 5 6\n", "2: cells 1 3 5 7, VOBs 1 3 5 7\n", "3: cells 1 4 5 6, VOBs 1 4 5 6\n"}) {
        const std::string walked = TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' --angle " + std::string(angle, 1) + " '" +
                                                        out + "' 2>&1; echo rc=$?");
        EXPECT_NE(std::string::npos, walked.find(std::string("title 1 angle ") + angle)) << walked;
        EXPECT_NE(std::string::npos, walked.find("rc=0")) << walked;
    }
}

// A smaller top menu with a cell that has no video: the final build's
// manager menu holds the menu clip's pictures and those of the still made
// for the empty cell, all of the menu's one frame size and coding, and a
// player goes through it.
TEST_F(AssembloDvdml, StillOfASmallMenuHasItsFrame)
{
    const std::string d = dir_->path();
    struct Case {
        const char* name;
        const char* attributes; // the menu's V_ATR from Coding on
        const char* encode; // ffmpeg's options for the menu's own clip
        const char* frames; // ffprobe's size of every picture
        const char* codec;
    } cases[] = {
        {"half-D1", R"(Coding="MPEG-2" Letterbox="Off" Resolution="352x480")",
         "-s 352x480 -c:v mpeg2video -b:v 2M -f mpeg2video", "352,480", "mpeg2video"},
        {"SIF", R"(Coding="MPEG-1" Letterbox="Off" Resolution="352x240")",
         "-s 352x240 -c:v mpeg1video -b:v 1M -f mpeg1video", "352,240", "mpeg1video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = d + "/media/menu-" + c.name + ".m2v";
        ASSERT_EQ(0,
                  TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 "
                                   "-aspect 4:3 -g 15 -bf 0 " +
                                   std::string(c.encode) + " '" + clip + "'"));
        std::string text = TestSupport::ReadFile(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/movie-three-chapters.xml");
        std::string missing;
        ASSERT_TRUE(
            TestSupport::MakeSmallMenuWithACellWithoutVideo(text, "@MEDIA@/title.m2v", clip, c.attributes, missing))
            << missing;
        const std::string fixture = d + "/small-menu-" + c.name + ".dvdml";
        TestSupport::WriteFile(fixture, text);
        std::string log;
        const std::string out = Build(fixture, std::string("small-menu-") + c.name, log);
        ASSERT_FALSE(out.empty()) << log;
        EXPECT_EQ("rc=0\n", TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + out + "' >/dev/null 2>&1; echo rc=$?"));
        const std::string vob = out + "/VIDEO_TS/VIDEO_TS.VOB";
        // The clip's 30 pictures and the still's, all of one size.
        const std::string sizes = TestSupport::Capture("ffprobe -v error -select_streams v -show_entries "
                                                       "frame=width,height -of csv=p=0 '" +
                                                       vob + "' | grep . | sort | uniq -c");
        int pictures = 0;
        char size[32] = {};
        ASSERT_EQ(2, std::sscanf(sizes.c_str(), "%d %31s", &pictures, size)) << sizes;
        EXPECT_EQ(std::string(c.frames) + ",", size) << sizes;
        EXPECT_GT(pictures, 30) << sizes;
        EXPECT_EQ(1, std::count(sizes.begin(), sizes.end(), '\n')) << sizes;
        EXPECT_EQ(std::string(c.codec) + "\n",
                  TestSupport::Capture("ffprobe -v error -select_streams v -show_entries stream=codec_name -of "
                                       "default=nw=1:nk=1 '" +
                                       vob + "'"));
        EXPECT_EQ("", TestSupport::DecodeComplaints(vob));
    }
}

// One source played out of order in one VOB: a second, the third second,
// then the half-seconds either side of the first's end. The title VOB
// holds each cell's own pictures one after the other, and each chapter
// lasts its second.
TEST_F(AssembloDvdml, CellsOfOneSourceOutOfOrderPlayTheirOwnFrames)
{
    const std::string d = dir_->path();
    std::string text = TestSupport::ReadFile(std::string(DISCARO_ASSEMBLO_TESTDATA) + "/movie-three-chapters.xml");
    // The fixture's cells play 0-1 s, 1-2 s and 2-3 s, video and sound
    // alike; the second becomes 2-3 s, the third 0.5-1.5 s.
    const auto replaceAll = [&](const std::string& from, const std::string& to) {
        int count = 0;
        for (std::size_t at; (at = text.find(from)) != std::string::npos; ++count) text.replace(at, from.size(), to);
        EXPECT_EQ(2, count) << from;
    };
    replaceAll(R"(In="00:00:02:00" Out="00:00:03:00")", "@THIRD@");
    replaceAll(R"(In="00:00:01:00" Out="00:00:02:00")", R"(In="00:00:02:00" Out="00:00:03:00")");
    replaceAll("@THIRD@", R"(In="00:00:00:15" Out="00:00:01:15")");
    const std::string fixture = d + "/out-of-order.dvdml";
    TestSupport::WriteFile(fixture, text);
    std::string log;
    const std::string out = Build(fixture, "out-of-order", log);
    ASSERT_FALSE(out.empty()) << log;
    const std::string listing = TestSupport::Capture("lsdvd -x '" + out + "' 2>&1");
    EXPECT_NE(std::string::npos, listing.find("Title: 01, Length: 00:00:03.000 Chapters: 03, Cells: 03,")) << listing;
    EXPECT_EQ("rc=0\n", TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + out + "' >/dev/null 2>&1; echo rc=$?"));
    // Every picture's checksum, in the order they play.
    const auto sums = [](const std::string& path) {
        std::vector<std::string> lines;
        std::istringstream listed(TestSupport::Capture("ffmpeg -v error -i '" + path +
                                                       "' -map 0:v -f framemd5 - 2>/dev/null | grep -v '^#' | "
                                                       "awk '{print $NF}'"));
        for (std::string line; std::getline(listed, line);) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> source = sums(d + "/media/title.m2v");
    ASSERT_EQ(90u, source.size());
    std::vector<std::string> expected(source.begin(), source.begin() + 30);
    expected.insert(expected.end(), source.begin() + 60, source.end());
    expected.insert(expected.end(), source.begin() + 15, source.begin() + 45);
    EXPECT_EQ(expected, sums(out + "/VIDEO_TS/VTS_01_1.VOB"));
}

TEST_F(AssembloDvdml, TwoBuildsAreByteIdentical)
{
    std::string log;
    const std::string first = Build("movie-three-chapters.xml", "first", log);
    ASSERT_FALSE(first.empty()) << log;
    const std::string second = Build("movie-three-chapters.xml", "second", log);
    ASSERT_FALSE(second.empty()) << log;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(first + "/VIDEO_TS")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(TestSupport::ReadFile(entry.path().string()) == TestSupport::ReadFile(second + "/VIDEO_TS/" + name))
            << name;
        ++files;
    }
    EXPECT_EQ(6u, files);
}

// A build server killed at any moment of a rebuild leaves the earlier disc
// as it was (or, killed after the exchange, the whole new one), never a
// mixture; the rebuild that is let finish equals a build into a fresh folder.
TEST_F(AssembloDvdml, AKilledServerLeavesTheEarlierDiscWhole)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    const std::string older = Document("movie-three-chapters.xml", "older"),
                      newer = Document("two-title-sets.xml", "newer");
    const auto started = std::chrono::steady_clock::now();
    std::string log = PackageBuild(newer, d + "/fresh");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string newSums = Sums(d + "/fresh");

    const std::string out = d + "/kept";
    log = PackageBuild(older, out);
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    const std::string oldSums = Sums(out);
    TestSupport::WriteFile(d + "/kept.md5", oldSums);
    ASSERT_NE(oldSums, newSums);

    std::random_device seed;
    const unsigned first = seed();
    std::mt19937 random(first);
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    for (int trial = 0; trial < 8; ++trial) {
        const long long ms = moment(random);
        SCOPED_TRACE("seed " + std::to_string(first) + ", trial " + std::to_string(trial) + ", kill after " +
                     std::to_string(ms) + " ms");
        auto build = std::async(std::launch::async, [&] { return PackageBuild(newer, out); });
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        KillServers();
        const std::string result = build.get();
        const std::string now = Sums(out);
        if (now == newSums) {
            // The kill came after the exchange: the earlier disc comes back
            // for the next trial.
            log = PackageBuild(older, out);
            ASSERT_NE(std::string::npos, log.find("status 0")) << log;
        } else {
            EXPECT_EQ(0, TestSupport::Run("cd '" + out + "/VIDEO_TS' && md5sum -c --quiet '" + d + "/kept.md5'"))
                << result;
            EXPECT_EQ(oldSums, now) << result;
        }
        EXPECT_EQ("VIDEO_TS ", Names(out)) << result;
    }
    log = PackageBuild(newer, out);
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    EXPECT_EQ(newSums, Sums(out));
    EXPECT_EQ("VIDEO_TS ", Names(out));
}

// A disk that fills up during a rebuild, or a file size limit the server
// meets, fails the build and leaves the earlier disc byte for byte: on a
// small memory file system (only as root) and under a size limit.
TEST_F(AssembloDvdml, AFullDiskLeavesTheEarlierDiscWhole)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    const std::string older = Document("movie-three-chapters.xml", "older"),
                      newer = Document("two-title-sets.xml", "newer");
    std::string log = PackageBuild(older, d + "/older");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    log = PackageBuild(newer, d + "/newer");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    std::uintmax_t oldBytes = 0, largestNew = 0;
    for (const auto& e : std::filesystem::directory_iterator(d + "/older/VIDEO_TS")) oldBytes += e.file_size();
    for (const auto& e : std::filesystem::directory_iterator(d + "/newer/VIDEO_TS"))
        largestNew = std::max(largestNew, e.file_size());
    const std::string oldSums = Sums(d + "/older");
    TestSupport::WriteFile(d + "/older.md5", oldSums);

    struct Case {
        const char* what;
        bool rootOnly;
        // The build's command prefix and the mount around it for folder F.
        std::string script;
    };
    const std::string limit = std::to_string(largestNew / 2);
    const std::string room = std::to_string((oldBytes + largestNew / 2) / 1024 + 64) + "k";
    const Case cases[] = {
        {"file size limit", false, "prlimit --fsize=" + limit + ":" + limit},
        {"full memory file system", true,
         "mount -t tmpfs -o size=" + room + " tmpfs \"$F\" && cp -a '" + d + "/older/VIDEO_TS' \"$F/\" && "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootOnly && ::geteuid() != 0) continue;
        // The server must start under the limit, so none may be running.
        KillServers();
        const std::string out = d + "/small";
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        std::string command;
        if (c.rootOnly) {
            // The mount lives in a namespace of its own and goes with it;
            // the listing is taken before it does.
            const std::string inner = "F='" + out + "'; " + c.script + "'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + newer +
                "' \"$F\" 2>&1; echo status $?; cd \"$F/VIDEO_TS\" && md5sum -c --quiet '" + d +
                "/older.md5' && echo whole; ls -A \"$F\"";
            TestSupport::WriteFile(d + "/full.sh", inner + "\n");
            command = "unshare -m sh '" + d + "/full.sh'";
        } else {
            std::filesystem::copy(d + "/older/VIDEO_TS", out + "/VIDEO_TS");
            // The server the build reaches runs under the limit, started
            // before the client as the component layer would start it.
            TestSupport::Run(c.script + " '" + std::string(DISCARO_ASSEMBLO) + "' -Embedding &");
            // A loaded machine (a sanitizer build) may take long to start
            // it; a client that found none would start one without the limit.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            bool listening = false;
            while (!(listening = TestSupport::Run("ls '" + d + "/run/discaro/com/'*.sock >/dev/null 2>&1") == 0) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(listening) << "the limited build server did not start";
            command = "sh -c \"'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + newer + "' '" + out +
                "' 2>&1; echo status \\$?; cd '" + out + "/VIDEO_TS' && md5sum -c --quiet '" + d +
                "/older.md5' && echo whole; ls -A '" + out + "'\"";
        }
        const std::string result = TestSupport::Output(command + " 2>&1");
        EXPECT_EQ(std::string::npos, result.find("status 0")) << result;
        EXPECT_NE(std::string::npos, result.find("whole\nVIDEO_TS\n")) << result;
        if (!c.rootOnly) {
            EXPECT_EQ(oldSums, Sums(out));
        }
        KillServers();
    }
}

// Two programs build at once through the one build server: the one that
// finds it busy waits its turn, and both discs are made.
TEST_F(AssembloDvdml, TwoProgramsBuildAtOnce)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    const std::string one = Document("movie-three-chapters.xml", "one"), two = Document("two-title-sets.xml", "two");
    std::string log = PackageBuild(one, d + "/one-alone");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    log = PackageBuild(two, d + "/two-alone");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        auto first =
            std::async(std::launch::async, [&] { return PackageBuild(one, d + "/one-" + std::to_string(trial)); });
        auto second =
            std::async(std::launch::async, [&] { return PackageBuild(two, d + "/two-" + std::to_string(trial)); });
        const std::string a = first.get(), b = second.get();
        EXPECT_NE(std::string::npos, a.find("status 0")) << a;
        EXPECT_NE(std::string::npos, b.find("status 0")) << b;
        EXPECT_EQ(Sums(d + "/one-alone"), Sums(d + "/one-" + std::to_string(trial)));
        EXPECT_EQ(Sums(d + "/two-alone"), Sums(d + "/two-" + std::to_string(trial)));
    }
}

// A build into a folder another build is writing into is refused at once,
// naming the folder, and leaves the folder alone.
TEST_F(AssembloDvdml, ASecondBuildIntoTheSameFolderIsRefused)
{
    const std::string d = dir_->path();
    const std::string out = d + "/busy";
    std::filesystem::create_directories(out);
    const std::string document = Document("movie-three-chapters.xml", "busy");
    // What every build of every program holds on its output folder.
    const int held = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));
    const auto started = std::chrono::steady_clock::now();
    const std::string refused = PackageBuild(document, out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ::close(held);
    EXPECT_NE(std::string::npos, refused.find("status 1")) << refused;
    EXPECT_NE(std::string::npos, refused.find("another build is writing into the folder " + out)) << refused;
    EXPECT_EQ("", Names(out));
}

// Two builds into one folder that is not there yet, the second started at
// moments of the first's run: whichever takes the folder first makes the
// whole disc, the other is refused naming the folder, and no build that
// reports success leaves no disc. A second build whose start took longer
// than what was left of the first finds the folder free and makes the disc
// again: that round shows no race, and is run again.
TEST_F(AssembloDvdml, TwoBuildsIntoOneNewFolder)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    const std::string document = Document("movie-three-chapters.xml", "racing");
    std::string log = PackageBuild(document, d + "/racing-alone");
    ASSERT_NE(std::string::npos, log.find("status 0")) << log;
    const std::string sums = Sums(d + "/racing-alone");
    const auto build = [&](const std::string& out) {
        return TestSupport::Output("'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + document + "' '" + out +
                                   "' 2>&1; echo status $?");
    };
    // When the second starts: with the first; once the first's copy of the
    // document is in the folder; once its IFO description is.
    const std::pair<const char*, const char*> moments[] = {
        {"at once", ""}, {"after the document's copy", "DVDML.xml"}, {"after the IFO description", "ifoml.xml"}};
    int round = 0;
    for (const auto& [when, file] : moments) {
        SCOPED_TRACE(when);
        bool raced = false;
        for (int attempt = 0; attempt < 10 && !raced; ++attempt) {
            // Its parent is new too.
            const std::string out = d + "/racing-" + std::to_string(++round) + "/disc";
            auto first = std::async(std::launch::async, [&, out] { return build(out); });
            while (*file && !std::filesystem::exists(out + "/" + file) &&
                   first.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) { }
            ASSERT_TRUE(!*file || first.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                << "the first build ended before the moment came";
            const std::string second = build(out), one = first.get();
            const std::string& made = one.find("status 0") != std::string::npos ? one : second;
            const std::string& refused = &made == &one ? second : one;
            EXPECT_NE(std::string::npos, made.find("status 0")) << one << second;
            EXPECT_EQ(sums, Sums(out)) << one << second;
            EXPECT_EQ("VIDEO_TS ", Names(out));
            raced = refused.find("status 0") == std::string::npos;
            if (raced) {
                EXPECT_NE(std::string::npos, refused.find("status 1")) << refused;
                EXPECT_NE(std::string::npos, refused.find("another build is writing into the folder " + out)) << refused;
            }
        }
        EXPECT_TRUE(raced) << "the second build never started while the first ran";
    }
}

// The build program tried by hand: a failed build says on standard error
// where it stopped and why, naming the file; a document that is not there
// is named and not made.
TEST_F(AssembloDvdml, AFailedBuildSaysWhyOnStandardError)
{
    ASSERT_EQ(0, TestSupport::Run("'" + std::string(DISCARO_ASSEMBLO) + "' -RegServer"));
    const std::string d = dir_->path();
    std::string text = TestSupport::ReadFile(Document("movie-three-chapters.xml", "gone"));
    for (std::size_t at; (at = text.find("/media/title.m2v")) != std::string::npos;)
        text.replace(at, 16, "/media/gone-title.m2v");
    TestSupport::WriteFile(d + "/gone.xml", text);
    const struct Case {
        const char* document;
        const char* says;
    } cases[] = {
        {"gone.xml", "gone-title.m2v"},
        {"no-such-document.xml", "no-such-document.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string out = d + "/said-" + c.document;
        std::filesystem::create_directories(out);
        const std::string errors = TestSupport::Output("'" + std::string(DISCARO_BUILD_TOOL) + "' --dvdml '" + d + "/" + c.document +
                                                       "' '" + out + "' 2>&1 >/dev/null; echo status $?");
        EXPECT_NE(std::string::npos, errors.find("status 1")) << errors;
        EXPECT_NE(std::string::npos, errors.find("discaro-build: ")) << errors;
        EXPECT_NE(std::string::npos, errors.find(c.says)) << errors;
    }
    EXPECT_FALSE(std::filesystem::exists(d + "/no-such-document.xml"));
}

} // namespace
