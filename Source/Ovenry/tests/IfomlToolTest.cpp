// discaro-ifoml on DVDML documents over ffmpeg-made NTSC MPEG-2 and AC-3:
// the IFOML the verifier derives, fed by this package's method table into
// the multiplexer, judged by xmllint, lsdvd, the materialiser and a
// libdvdnav player; and the end codes of a missing stream and a dangling
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "DvdmlVerifier/testing/SmallMenuFixture.h"
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Com/Com.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Pfsrc/SKObservable.h"
#include "Tagwright/testing/ModelDoubles.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"

namespace fs = std::filesystem;
using TestSupport::Capture;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

class OvenryIfoml : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        s_media = *s_dir / "media";
        // Made once per run; each process links them into a folder of its
        // own, where cases add streams of their own.
        const std::string shared = TestSupport::RunFixture("ovenry-ifoml-media-1", [](const std::string& m) {
            // Three seconds: one chapter a second, every chapter on a GOP's start.
            return Capture("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=3 -c:v "
                           "mpeg2video -aspect 4:3 -g 15 -bf 0 -b:v 3M -f mpeg2video '" +
                           m +
                           "/title.m2v' </dev/null && ffmpeg -v error -y -f lavfi -i "
                           "sine=frequency=440:duration=3:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" +
                           m +
                           "/title.ac3' </dev/null && ffmpeg -v error -y -f lavfi -i "
                           "smptebars=size=720x480:rate=30000/1001:duration=2 -c:v mpeg2video -aspect 16:9 -g 15 "
                           "-bf 0 -b:v 2M -f mpeg2video '" +
                           m + "/wide.m2v' </dev/null && echo ok")
                       .find("ok") != std::string::npos;
        });
        s_made = !shared.empty() && TestSupport::LinkRunFixture(shared, s_media);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // The fixture with the media folder filled in and one text replaced.
    std::string Prepare(const std::string& fixture, const std::string& from = {}, const std::string& to = {})
    {
        std::string text = ReadFile(std::string(DVDML_FIXTURES) + "/" + fixture);
        for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, s_media);
        if (!from.empty()) {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        return WriteFile(m_out / "project.dvdml", text);
    }

    int Run(const std::string& options, const std::string& dvdml, const std::string& out, std::string* output = nullptr)
    {
        const std::string text =
            Capture(std::string(DISCARO_IFOML) + " " + options + " '" + dvdml + "' '" + out + "' 2>&1; echo rc=$?");
        if (output != nullptr) *output = text;
        const std::size_t rc = text.rfind("rc=");
        return rc == std::string::npos ? -1 : std::stoi(text.substr(rc + 3));
    }

    // The generator's document of a model over the run's streams, as
    // OUT/title.dvdml.
    std::string Generate(const std::string& options, const std::string& out)
    {
        std::filesystem::create_directories(out);
        return Capture(std::string(DISCARO_TITLE_DVDML) + " " + options + " '" + s_media + "/title.m2v' '" + s_media +
                       "/title.ac3' '" + out + "/title.dvdml' 2>&1; echo rc=$?");
    }

    static TempDir* s_dir;
    static std::string s_media;
    static bool s_made;
    TempDir m_out;
};

TempDir* OvenryIfoml::s_dir = nullptr;
std::string OvenryIfoml::s_media;
bool OvenryIfoml::s_made = false;

// Every "value" of a field that is not text: hex digits, two per byte.
std::vector<std::string> OddValues(const std::string& ifoml)
{
    static const std::set<std::string> kText = {"VMG_ID", "PVR_ID", "VTS_ID", "Source"};
    static const std::regex kHex("([0-9A-Fa-f]{2})*");
    std::vector<std::string> odd;
    Discaro::Xml::DocumentPtr doc;
    if (Discaro::Xml::ParseFile(ifoml, doc) != Discaro::Xml::ParseResult::Ok) return {"unparsed"};
    for (const Discaro::Xml::Node& n : Discaro::Xml::Node::DocumentElement(doc.get()).Select("//*[@value]")) {
        if (kText.count(n.Name()) != 0) continue;
        std::string value;
        n.Attribute("value", value);
        if (!std::regex_match(value, kHex)) odd.push_back(n.Name() + "=" + value);
    }
    return odd;
}

} // namespace

TEST_F(OvenryIfoml, FixturesGivePlayablePreviews)
{
    ASSERT_TRUE(s_made);
    // The fixtures over this suite's media (the button menu's own media and
    // preview are the verifier's tests).
    const std::vector<std::string> fixtures = {"movie-three-chapters.xml", "two-title-sets.xml", "angle-block.xml"};
    for (const std::string& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string out = m_out / fs::path(fixture).stem().string();
        std::string output;
        ASSERT_EQ(Run("--preview", Prepare(fixture), out, &output), 0) << output;
        const std::string ifoml = out + "/ifoml.xml";
        EXPECT_EQ(Capture("xmllint --noout '" + ifoml + "' 2>&1; echo rc=$?"), "rc=0\n");
        const std::string text = ReadFile(ifoml);
        // The start fields PTL_MAIT_SA and TXTDT_MG_SA are there; the tables are not.
        EXPECT_FALSE(std::regex_search(text, std::regex("<(PTL_MAIT|TXTDT_MG)[ />]")));
        EXPECT_EQ(OddValues(ifoml), std::vector<std::string>{});

        const std::string listed = Capture("lsdvd -x '" + out + "' 2>/dev/null");
        EXPECT_NE(listed.find("Title: 01"), std::string::npos) << listed;
        if (fixture == "angle-block.xml") {
            // The second and third chapters play either of two angles.
            EXPECT_NE(listed.find("Chapters: 03, Cells: 05"), std::string::npos) << listed;
            EXPECT_NE(listed.find("Number of Angles: 2"), std::string::npos) << listed;
        }
        const std::string disc = out + "-disc";
        ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"),
                  "rc=0\n");
        EXPECT_EQ(Capture(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
        // The commands asked for: first play jumps to the title, which
        // calls the title set's root menu at its end.
        const std::string unauthored = out + "-unauthored";
        fs::create_directories(unauthored);
        Capture("cd '" + unauthored + "' && dvdunauthor '" + disc + "' >/dev/null 2>&1");
        const std::string xml = ReadFile(unauthored + "/dvdauthor.xml");
        EXPECT_NE(xml.find("<fpc>\n      jump title 1;"), std::string::npos) << xml;
        EXPECT_NE(xml.find("call menu entry root"), std::string::npos) << xml;
    }
}

// A menu cell without video (an intro movie that has none) plays a still
// black clip made beside the document: the preview is built and played.
TEST_F(OvenryIfoml, CellWithoutVideoPlaysAStill)
{
    ASSERT_TRUE(s_made);
    const std::string out = m_out / "still";
    std::string output;
    const std::string dvdml =
        Prepare("movie-three-chapters.xml",
                "<VIDEO ID=\"VIDEO.3\"><VU ID=\"VU.3\" In=\"00:00:00:00\" Out=\"00:00:01:00\" Source=\"" + s_media +
                    "/title.m2v\"/></VIDEO>",
                "");
    ASSERT_EQ(Run("--preview", dvdml, out, &output), 0) << output;
    EXPECT_NE(ReadFile(out + "/ifoml.xml").find(out + "/blank-4000bmp5L.m2v"), std::string::npos);
    const std::string disc = out + "-disc";
    ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"), "rc=0\n");
    EXPECT_EQ(Capture(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
    // The manager menu's VOB holds the still's one picture.
    EXPECT_EQ(Capture("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                      "default=nw=1:nk=1 '" +
                      disc + "/VIDEO_TS/VIDEO_TS.VOB'"),
              "1\n");
}

// A smaller top menu with a cell that has no video: the still made for it
// has the menu's frame size and coding, so the menu's VOB holds one picture
// size throughout.
TEST_F(OvenryIfoml, StillOfASmallMenuHasItsFrame)
{
    ASSERT_TRUE(s_made);
    struct Case {
        const char* name;
        const char* attributes; // the menu's V_ATR from Coding on
        const char* encode; // ffmpeg's options for the menu's own clip
        const char* still;
        const char* frames; // ffprobe's size of every picture
        const char* codec;
    } cases[] = {
        {"half-D1", R"(Coding="MPEG-2" Letterbox="Off" Resolution="352x480")",
         "-s 352x480 -c:v mpeg2video -b:v 2M -f mpeg2video", "blank-4010bmp_352x480_5L.m2v", "352,480", "mpeg2video"},
        {"SIF", R"(Coding="MPEG-1" Letterbox="Off" Resolution="352x240")",
         "-s 352x240 -c:v mpeg1video -b:v 1M -f mpeg1video", "blank-0018bmp_352x240-mpeg1_5L.m2v", "352,240",
         "mpeg1video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = s_media + "/menu-" + c.name + ".m2v";
        ASSERT_EQ(Capture("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=1 -aspect 4:3 "
                          "-g 15 -bf 0 " +
                          std::string(c.encode) + " '" + clip + "' </dev/null 2>&1; echo rc=$?"),
                  "rc=0\n");
        std::string text = ReadFile(Prepare("movie-three-chapters.xml"));
        std::string missing;
        ASSERT_TRUE(
            TestSupport::MakeSmallMenuWithACellWithoutVideo(text, s_media + "/title.m2v", clip, c.attributes, missing))
            << missing;
        const std::string dvdml = WriteFile(m_out / (std::string(c.name) + ".dvdml"), text);
        const std::string out = m_out / c.name;
        std::string output;
        ASSERT_EQ(Run("--preview", dvdml, out, &output), 0) << output;
        EXPECT_NE(ReadFile(out + "/ifoml.xml").find(out + "/" + c.still), std::string::npos) << c.still;
        const std::string disc = out + "-disc";
        ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"),
                  "rc=0\n");
        EXPECT_EQ(Capture(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
        const std::string vob = disc + "/VIDEO_TS/VIDEO_TS.VOB";
        // The clip's 30 pictures and the still's one, all of one size.
        EXPECT_EQ(Capture("ffprobe -v error -select_streams v -show_entries frame=width,height -of csv=p=0 '" + vob +
                          "' | grep . | sort | uniq -c"),
                  std::string("     31 ") + c.frames + ",\n");
        EXPECT_EQ(Capture("ffprobe -v error -select_streams v -show_entries stream=codec_name -of default=nw=1:nk=1 '" +
                          vob + "'"),
                  std::string(c.codec) + "\n");
        EXPECT_EQ(TestSupport::DecodeComplaints(vob), "");
    }
}

TEST_F(OvenryIfoml, GeneratedOneMovieDisc)
{
    ASSERT_TRUE(s_made);
    const std::string out = m_out / "title";
    std::string output;
    ASSERT_EQ(Generate("--title", out), "rc=0\n");
    ASSERT_EQ(Run("--preview", out + "/title.dvdml", out, &output), 0) << output;
    EXPECT_EQ(Capture("xmllint --noout '" + out + "/title.dvdml' '" + out + "/ifoml.xml' 2>&1; echo rc=$?"), "rc=0\n");
    EXPECT_EQ(OddValues(out + "/ifoml.xml"), std::vector<std::string>{});
    const std::string listed = Capture("lsdvd -x '" + out + "' 2>/dev/null");
    EXPECT_NE(listed.find("Chapters: 03, Cells: 03, Audio streams: 01"), std::string::npos) << listed;
    const std::string disc = out + "-disc";
    ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"), "rc=0\n");
    EXPECT_EQ(Capture(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
}

// A disc of one or two movies and no menu, as a project without menus gives
// the generator (no start glyph): first play starts the title, which plays
// to its end and stops; the preview lists every chapter.
TEST_F(OvenryIfoml, GeneratedDiscWithoutMenusPlaysFromFirstPlay)
{
    ASSERT_TRUE(s_made);
    for (const int movies : {1, 2}) {
        SCOPED_TRACE(std::to_string(movies) + " movies");
        const std::string out = m_out / ("menuless" + std::to_string(movies));
        std::string output;
        ASSERT_EQ(Generate("--menuless " + std::to_string(movies), out), "rc=0\n");
        ASSERT_EQ(Run("--preview", out + "/title.dvdml", out, &output), 0) << output;
        const std::string listed = Capture("lsdvd -x '" + out + "' 2>/dev/null");
        EXPECT_NE(listed.find("Title: 01, Length: 00:00:0" + std::to_string(movies) + ".000 Chapters: 0" +
                              std::to_string(movies) + ", Cells: 0" + std::to_string(movies)),
                  std::string::npos)
            << listed;
        const std::string disc = out + "-disc";
        ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"),
                  "rc=0\n");
        const std::string walked = Capture(std::string(DVDNAV_WALK) + " '" + disc + "' 2>&1; echo rc=$?");
        for (const char* line : {"first play -> title 1 chapter 1\n", "first play: title 1 played to its end\n",
                                 "first play: then stop\n", "rc=0"})
            EXPECT_NE(walked.find(line), std::string::npos) << line << walked;
    }
}

namespace {

// The frames at which an elementary stream's GOPs start, counted by ffprobe
// (pictures between two I pictures in coded order), its frame total last.
std::vector<long long> ProbedGopStarts(const std::string& clip)
{
    const std::string flags =
        Capture("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + clip + "'");
    std::vector<long long> starts;
    long long pictures = 0;
    for (std::size_t at = 0; at < flags.size();) {
        const std::size_t end = std::min(flags.find('\n', at), flags.size());
        if (end > at) {
            if (flags[at] == 'K') starts.push_back(pictures);
            ++pictures;
        }
        at = end + 1;
    }
    starts.push_back(pictures);
    return starts;
}

// The lengths lsdvd gives the cells of title 1, in milliseconds.
std::vector<long> CellLengths(const std::string& listed)
{
    std::vector<long> lengths;
    static const std::regex kCell("Cell: \\d+, Length: (\\d+):(\\d+):(\\d+)\\.(\\d+)");
    for (auto it = std::sregex_iterator(listed.begin(), listed.end(), kCell); it != std::sregex_iterator(); ++it)
        lengths.push_back(((std::stol((*it)[1]) * 60 + std::stol((*it)[2])) * 60 + std::stol((*it)[3])) * 1000 +
                          std::stol((*it)[4]));
    return lengths;
}

} // namespace

// Clips with B pictures, whose GOPs seldom start on the second: the three
// one-second chapters become cells on the GOP starts nearest each second,
// the preview plays to its end, and its title VOB holds every picture of
// the clip and the audio of the whole title.
TEST_F(OvenryIfoml, ChaptersOfClipsWithBPicturesLandOnTheirGops)
{
    ASSERT_TRUE(s_made);
    const struct {
        const char* name;
        bool pal;
        const char* options;
    } cases[] = {
        {"NTSC closed GOPs", false, "-g 15 -bf 2 -flags +cgop"},
        {"NTSC open GOPs", false, "-g 15 -bf 2"},
        {"PAL closed GOPs", true, "-g 12 -bf 2 -flags +cgop"},
        {"PAL open GOPs", true, "-g 12 -bf 2"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string media = m_out / ("media" + std::to_string(++n));
        fs::create_directories(media);
        const int fps = c.pal ? 25 : 30;
        const std::string clip = media + "/title.m2v";
        ASSERT_EQ(Capture(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") +
                          (c.pal ? "720x576:rate=25" : "720x480:rate=30000/1001") +
                          ":duration=3 -c:v mpeg2video -aspect 4:3 -sc_threshold 1000000000 -b:v 1M " + c.options +
                          " -f mpeg2video '" + clip + "' </dev/null && cp '" + s_media + "/title.ac3' '" + media +
                          "/' && echo ok"),
                  "ok\n");
        const std::vector<long long> gops = ProbedGopStarts(clip);
        ASSERT_GE(gops.size(), 4u);
        std::string text = ReadFile(std::string(DVDML_FIXTURES) + "/movie-three-chapters.xml");
        const auto replaceAll = [&](const std::string& from, const std::string& to) {
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        };
        replaceAll("@MEDIA@", media);
        if (c.pal) {
            replaceAll("System=\"525\"", "System=\"625\"");
            replaceAll("720x480", "720x576");
        }
        const std::string dvdml = WriteFile(media + "/project.dvdml", text);
        const std::string out = media + "/out";
        std::string output;
        ASSERT_EQ(Run("--preview", dvdml, out, &output), 0) << output;

        // Each second moves to the nearer GOP start (the earlier on a tie).
        std::vector<long long> bounds = {0};
        for (long long second = 1; second <= 2; ++second) {
            const long long frame = second * fps;
            const auto after = std::lower_bound(gops.begin(), gops.end(), frame);
            bounds.push_back(frame - *(after - 1) <= *after - frame ? *(after - 1) : *after);
        }
        bounds.push_back(gops.back());
        const std::string listed = Capture("lsdvd -x '" + out + "' 2>/dev/null");
        const std::vector<long> lengths = CellLengths(listed);
        ASSERT_EQ(lengths.size(), 3u) << listed;
        for (std::size_t i = 0; i < 3; ++i) {
            // lsdvd counts NTSC frames at 29.97 a second.
            const double expected = (bounds[i + 1] - bounds[i]) * (c.pal ? 40.0 : 1000.0 / 29.97);
            EXPECT_NEAR(lengths[i], expected, 2.0) << "cell " << i + 1 << "\n" << listed;
        }

        const std::string disc = out + "-disc";
        ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"),
                  "rc=0\n");
        const std::string walked = Capture(std::string(DVDNAV_WALK) + " '" + disc + "' 2>&1; echo rc=$?");
        EXPECT_NE(walked.find("title 1: chapters 3, cells 3"), std::string::npos) << walked;
        EXPECT_NE(walked.find("end reached"), std::string::npos) << walked;
        EXPECT_NE(walked.find("rc=0"), std::string::npos) << walked;
        const std::string vob = disc + "/VIDEO_TS/VTS_01_1.VOB";
        EXPECT_EQ(TestSupport::DecodeComplaints(vob), "");
        Capture("ffmpeg -v error -y -i '" + vob + "' -map 0:v -c copy -f mpeg2video '" + media + "/copied.m2v'");
        EXPECT_TRUE(ReadFile(media + "/copied.m2v") == ReadFile(clip)) << "the clip's pictures, every one";
        const std::string audio = Capture("ffprobe -v error -select_streams a -show_entries stream=duration -of "
                                          "csv=p=0 '" +
                                          vob + "'");
        EXPECT_NEAR(std::atof(audio.c_str()), 3.0, 0.1) << audio;
    }
}

namespace {

// An 8-bit bitmap of four colours with three button fields side by side.
std::string ButtonBitmap(const std::string& path)
{
    const int width = 720, height = 480;
    std::string bmp;
    auto le = [&](std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) bmp += static_cast<char>(v >> (8 * k));
    };
    const std::uint32_t offset = 14 + 40 + 4 * 4;
    bmp += "BM";
    for (std::uint32_t v : {offset + width * height, 0u, offset, 40u}) le(v, 4);
    le(width, 4);
    le(height, 4);
    le(1, 2);
    le(8, 2);
    for (std::uint32_t v : {0u, static_cast<std::uint32_t>(width * height), 2835u, 2835u, 4u, 4u}) le(v, 4);
    for (std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x0000FFu}) le(colour, 4);
    // Bottom-up rows: the buttons stand at y 100..159 from the top.
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x)
            bmp += static_cast<char>(row >= 100 && row < 160 && x % 200 >= 60 && x % 200 < 210 && x < 600 ? 1 : 0);
    return WriteFile(path, bmp);
}

} // namespace

// The generator's button menu: each button's chapter, as the player lands
// on it from the first menu, and the commands as dvdunauthor reads them.
// The sound's analysis is left to the write-back: an index or pack plan
// that a crash left cut short or with zeros is made again, and the
// derivation comes out as from a whole one.
TEST_F(OvenryIfoml, ADamagedSoundAnalysisIsMadeAgain)
{
    ASSERT_TRUE(s_made);
    const std::string media = m_out / "media";
    fs::create_directories(media);
    for (const char* name : {"title.m2v", "title.ac3"}) fs::copy_file(s_media + "/" + name, media + "/" + name);
    std::string text = ReadFile(std::string(DVDML_FIXTURES) + "/movie-three-chapters.xml");
    for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, media);
    const std::string dvdml = WriteFile(media + "/project.dvdml", text);
    std::string output;
    ASSERT_EQ(Run("", dvdml, m_out / "whole", &output), 0) << output;
    const std::string ifoml = ReadFile(m_out / "whole/ifoml.xml");
    const std::string indexPath = media + "/titleac3.ipf", planPath = media + "/titleac3.pvf";
    const std::string index = ReadFile(indexPath), plan = ReadFile(planPath);
    ASSERT_GT(plan.size(), 20u);
    std::string zeroTail = plan;
    std::fill(zeroTail.end() - 10, zeroTail.end(), '\0');
    const struct {
        const char* what;
        std::string index;
        std::string plan;
    } cases[] = {
        {"an index cut short", index.substr(0, index.size() - 5), plan},
        {"a pack plan whose last record is zeros", index, zeroTail},
        {"a pack plan reserved and never written", index, std::string(plan.size(), '\0')},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(indexPath, c.index);
        WriteFile(planPath, c.plan);
        const std::string out = m_out / ("case" + std::to_string(++n));
        ASSERT_EQ(Run("", dvdml, out, &output), 0) << output;
        EXPECT_TRUE(ReadFile(out + "/ifoml.xml") == ifoml);
        EXPECT_TRUE(ReadFile(indexPath) == index);
        EXPECT_TRUE(ReadFile(planPath) == plan);
    }
}

TEST_F(OvenryIfoml, ButtonMenuLandsWhereTheDocumentSays)
{
    ASSERT_TRUE(s_made);
    using namespace TagwrightFakes;
    const auto file = [](const std::string& path) { return LFile(LString(Discaro::Text::Utf8ToUtf16(path))); };
    DiscFixture model;
    std::vector<FakeCut*> cuts;
    for (std::uint32_t chapter = 0; chapter < 3; ++chapter) {
        FakeCut& cut = model.AddCut(1);
        FakeImageSource& movie = *cut.movies[0];
        movie.video = file(s_media + "/title.m2v");
        movie.audio = file(s_media + "/title.ac3");
        movie.frame.SetBeginFrame(chapter * 30);
        movie.frame.SetEndFrame(chapter * 30 + 29);
        cuts.push_back(&cut);
    }
    FakeMenuGroup& top = model.AddGroup(true);
    FakeMenu& page = model.AddMenu(top);
    page.image = file(s_media + "/title.m2v");
    page.duration = 1000;
    page.subPicturePath = LString(Discaro::Text::Utf8ToUtf16(ButtonBitmap(m_out / "buttons.bmp")));
    for (int b = 0; b < 3; ++b) model.AddButton(page, cuts[static_cast<std::size_t>(b)], 60 + 200 * b, 100, 150, 60);
    model.disc.jumpRoot = file(s_media + "/title.m2v");
    model.disc.startGlyph = &top;
    ILTagwright* generator = CreateTagwright(model.manager);
    ASSERT_NE(generator, nullptr);
    const std::string dvdml = m_out / "menu.dvdml";
    const bool written = generator->GenerateDvdml(LString(Discaro::Text::Utf8ToUtf16(dvdml)));
    generator->Release();
    ASSERT_TRUE(written);

    const std::string out = m_out / "menu";
    std::string output;
    ASSERT_EQ(Run("--preview", dvdml, out, &output), 0) << output;
    const std::string disc = out + "-disc";
    ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"), "rc=0\n");
    const std::string walked = Capture(std::string(DVDNAV_WALK) + " '" + disc + "' 2>&1; echo rc=$?");
    EXPECT_NE(walked.find("rc=0"), std::string::npos) << walked;
    EXPECT_NE(walked.find("first menu: 3 buttons"), std::string::npos) << walked;
    for (int b = 1; b <= 3; ++b) {
        const std::string landing = "button " + std::to_string(b) + " -> title 1 chapter " + std::to_string(b) + "\n";
        EXPECT_NE(walked.find(landing), std::string::npos) << landing << walked;
    }
    const std::string unauthored = out + "-unauthored";
    fs::create_directories(unauthored);
    Capture("cd '" + unauthored + "' && dvdunauthor '" + disc + "' >/dev/null 2>&1");
    const std::string xml = ReadFile(unauthored + "/dvdauthor.xml");
    for (int b = 1; b <= 3; ++b) {
        const std::string button = "<button name=\"" + std::to_string(b) +
            "\">\n                jump title 1 chapter " + std::to_string(b) + ";";
        EXPECT_NE(xml.find(button), std::string::npos) << button << "\n" << xml;
    }
}

// Two menu language units through the feed: each reaches the multiplexer
// whole, so the French menu leads where the French unit says.
TEST_F(OvenryIfoml, EachMenuLanguageUnitReachesThePreview)
{
    ASSERT_TRUE(s_made);
    ButtonBitmap(s_media + "/buttons.bmp");
    const std::string out = m_out / "wide";
    std::string output;
    ASSERT_EQ(Run("--preview", Prepare("wide-menus.xml"), out, &output), 0) << output;
    const std::string disc = out + "-disc";
    ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"), "rc=0\n");
    for (const char* language : {"en", "fr"}) {
        SCOPED_TRACE(language);
        const std::string walked = Capture(std::string(DVDNAV_WALK) + " --menu-language " + language + " '" + disc +
                                           "' 2>/dev/null; echo rc=$?");
        EXPECT_NE(walked.find("rc=0"), std::string::npos) << walked;
        const std::string first = std::string(language) == "en" ? "1" : "3";
        EXPECT_NE(walked.find("button 1 -> title 1 chapter " + first + "\n"), std::string::npos) << walked;
    }
}

TEST_F(OvenryIfoml, MissingStreamEndsTheCheck)
{
    ASSERT_TRUE(s_made);
    const std::string out = m_out / "out";
    std::string output;
    EXPECT_EQ(Run("", Prepare("movie-three-chapters.xml", "title.ac3", "gone.ac3"), out, &output), 3);
    // The verdict reaches the callback and the checker's file.
    EXPECT_NE(output.find("gone.ac3"), std::string::npos) << output;
    EXPECT_NE(ReadFile(out + "/#EsChecker.XML").find("gone.ac3"), std::string::npos);
    EXPECT_FALSE(fs::exists(out + "/ifoml.xml"));
}

TEST_F(OvenryIfoml, DanglingReferenceEndsTheDerivation)
{
    ASSERT_TRUE(s_made);
    const std::string out = m_out / "out";
    std::string output;
    EXPECT_EQ(Run("", Prepare("movie-three-chapters.xml", "Cell=\"CELL.0\"", "Cell=\"CELL.77\""), out, &output), 4)
        << output;
    const std::string report = ReadFile(out + "/report.xml");
    EXPECT_TRUE(report.find("CELL.77") != std::string::npos || report.find("\"C.0\"") != std::string::npos) << report;
}

namespace {

// The end of a build, and what the checker's verdict file said then.
class EndWatch : public SKObserver {
public:
    explicit EndWatch(std::string folder) : m_folder(std::move(folder)) { }
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<Varnis::LDvdmlMuxResult*>(static_cast<Varnis::LCommandResult*>(argument));
        if (r == nullptr || (r->step != 15 && r->step != 18)) return;
        std::lock_guard<std::mutex> hold(lock);
        code = r->code;
        verdict = ReadFile(m_folder + "/#EsChecker.XML");
        ended = true;
        done.notify_all();
    }
    std::mutex lock;
    std::condition_variable done;
    bool ended = false;
    int code = -1;
    std::string verdict;

private:
    std::string m_folder;
};

bool Register(const char* module)
{
    void* handle = ::dlopen(module, RTLD_NOW);
    auto reg = handle != nullptr ? reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllRegisterServer")) : nullptr;
    return reg != nullptr && SUCCEEDED(reg());
}

} // namespace

// The user's files in the output folder stay, the document itself among
// them when it is the very file the build copies it to.
TEST_F(OvenryIfoml, ManagerEndsAMissingStreamWithThreeAndKeepsTheUsersFile)
{
    ASSERT_TRUE(s_made);
    CoInitialize(nullptr);
    ASSERT_TRUE(Register(DISCARO_VERIFIER_MODULE));
    for (const bool documentIsTheCopy : {false, true}) {
        SCOPED_TRACE(documentIsTheCopy ? "the document is OUT/DVDML.xml" : "the document is elsewhere");
        const std::string out = m_out / (documentIsTheCopy ? "own" : "out");
        fs::create_directories(out);
        WriteFile(out + "/holiday.txt", "the user's own file");
        std::string dvdml = Prepare("movie-three-chapters.xml", "title.ac3", "gone.ac3");
        std::vector<std::string> expected{"holiday.txt"};
        if (documentIsTheCopy) {
            fs::copy_file(dvdml, out + "/DVDML.xml");
            dvdml = out + "/DVDML.xml";
            expected.insert(expected.begin(), "DVDML.xml");
        }
        const std::string text = ReadFile(dvdml);

        Varnis::ILDvdmlMuxManager* manager = Varnis::CreateDvdmlMuxManager();
        ASSERT_NE(manager, nullptr);
        EndWatch watch(out);
        manager->AddObserver(&watch);
        const auto wide = [](const std::string& path) { return Varnis::LString(Discaro::Text::Utf8ToUtf16(path)); };
        EXPECT_EQ(manager->BuildImage(Varnis::LFile(wide(dvdml)), Varnis::LFolder(wide(out))), 0);
        {
            std::unique_lock<std::mutex> hold(watch.lock);
            ASSERT_TRUE(watch.done.wait_for(hold, std::chrono::seconds(60), [&] { return watch.ended; }));
            EXPECT_EQ(watch.code, 3);
            // Read when the end was sent, before the clean-up took the file away.
            EXPECT_NE(watch.verdict.find("gone.ac3"), std::string::npos) << watch.verdict;
        }
        manager->RemoveObserver(&watch);
        manager->Release();
        // The verdict is the one file that goes after the end.
        for (int i = 0; i < 500 && fs::exists(out + "/#EsChecker.XML"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, expected);
        EXPECT_EQ(ReadFile(dvdml), text);
    }
    CoUninitialize();
}

TEST_F(OvenryIfoml, ManagerBuildsAPreviewThatPlays)
{
    ASSERT_TRUE(s_made);
    CoInitialize(nullptr);
    ASSERT_TRUE(Register(DISCARO_VERIFIER_MODULE));
    ASSERT_TRUE(Register(DISCARO_MUXER_MODULE));
    ASSERT_TRUE(Register(DISCARO_PREPACK_MODULE));
    const std::string out = m_out / "preview";
    const std::string dvdml = Prepare("movie-three-chapters.xml");

    Varnis::ILDvdmlMuxManager* manager = Varnis::CreateDvdmlMuxManager();
    ASSERT_NE(manager, nullptr);
    EndWatch watch(out);
    manager->AddObserver(&watch);
    const auto wide = [](const std::string& path) { return Varnis::LString(Discaro::Text::Utf8ToUtf16(path)); };
    EXPECT_EQ(manager->BuildPreview(Varnis::LFile(wide(dvdml)), Varnis::LFolder(wide(out))), 0);
    {
        std::unique_lock<std::mutex> hold(watch.lock);
        ASSERT_TRUE(watch.done.wait_for(hold, std::chrono::seconds(120), [&] { return watch.ended; }));
        EXPECT_EQ(watch.code, 0);
    }
    manager->RemoveObserver(&watch);
    manager->Release();
    // The build's own files are gone; the preview stays.
    for (const char* gone : {"DVDML.xml", "ifoml.xml", "#EsChecker.XML", "DVDVideoSchema.xml", "romml.xml"})
        EXPECT_FALSE(fs::exists(out + "/" + gone)) << gone;
    const std::string listed = Capture("lsdvd -x '" + out + "' 2>/dev/null");
    EXPECT_NE(listed.find("Chapters: 03"), std::string::npos) << listed;
    const std::string disc = out + "-disc";
    ASSERT_EQ(Capture(std::string(DISCARO_MATERIALISE) + " '" + out + "' '" + disc + "' 2>&1; echo rc=$?"), "rc=0\n");
    EXPECT_EQ(Capture(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
    CoUninitialize();
}
