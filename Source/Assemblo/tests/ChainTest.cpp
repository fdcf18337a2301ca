// A whole build through the real plan template and servers: the
// preparation step, the scheduler's stages per domain and the bit
// generator, on ffmpeg-made streams and a hand-written IFOML document. The
// VOB is judged by ffmpeg, and a second build must give the same bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "AssembloTestSupport.h"
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/SmallTmpfs.h"
#include "Base/testing/TempDir.h"
#include "DVDBuild.h"

using namespace AssembloTest;

namespace {

// audioCut: the AU's own In and Out fields, if any; more: the cell's other
// elements (NAVIGATION, sub-pictures), if any.
std::string Ifoml(const std::string& video, const std::string& audio, const char* in, const char* out,
                  const std::string& audioCut = "", const std::string& more = "")
{
    // The pieces join into one disc with a single title set, one program entered at cell 01, and a
    // cell position (VOB 1, cell 1) that has to match the only CELL below. Values go in unescaped,
    // so paths must not contain quotes, ampersands or angle brackets.
    return std::string(R"(<?xml version="1.0"?><DVD><VTS><VTSI><VTS_PGCIT><VTS_PGCI>)"
                       R"(<PGC_PGMAP><EN_CN value="01"/></PGC_PGMAP>)"
                       R"(<C_POSIT><C_POSI><C_VOB_IDN value="0001"/><C_IDN value="01"/></C_POSI></C_POSIT>)"
                       R"(</VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK><VOB><CELL><V><VU><Source value=")") +
        video + R"("/><In value=")" + in + R"("/><Out value=")" + out + R"("/></VU></V><A Stream="0"><AU>)" + audioCut +
        R"(<Source value=")" + audio + R"("/></AU></A>)" + more + R"(</CELL></VOB></VOB_BLK></VTSTT_VOBS></VTS></DVD>)";
}

// The tests share the folder, streams, module registrations and plan that the suite setup makes.
// They stay apart by building in project folders with different names, so a new test needs a
// folder name of its own.
class AssembloChain : public ::testing::Test {
protected:
    // The order matters: the folder comes first because every path hangs off it, then the
    // environment, which the commands run afterwards inherit, then the streams, the module
    // registrations and last the plan.
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        const std::string d = dir_->path();
        ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        // The streams are made once per run; each process links them into
        // its own folder, where its builds write beside them.
        const std::string shared = TestSupport::RunFixture("assemblo-chain-media-1", [](const std::string& m) {
            // Each step starts with made &&, so after one failed ffmpeg run the later ones are
            // skipped and the callback returns false.
            bool made = true;
            // Closed GOPs and a scene-cut threshold too high to trigger keep the GOP starts
            // regular. The In and Out points and the expected picture counts of the tests depend
            // on that, so a change to these options means working them out again.
            made = made &&
                TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 "
                                 "-c:v mpeg2video -aspect 4:3 -b:v 4M -maxrate 8M -bufsize 1835k -g 15 -bf 2 "
                                 "-flags +cgop -sc_threshold 1000000000 -f mpeg2video '" +
                                 m + "/v.m2v'") == 0;
            // At 192 kbit/s and 48 kHz an AC-3 frame lasts 32 ms and takes 192000 x 0.032 / 8 =
            // 768 bytes, the unit in which the audio test counts.
            made = made &&
                TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=2:sample_rate=48000 -ac 2 -c:a ac3 "
                                 "-b:a 192k '" +
                                 m + "/a.ac3'") == 0;
            // One second longer than the video, because a clip that starts at one second and runs
            // 39 pictures needs sound up to about 2.3 s.
            made = made &&
                TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=330:d=3:sample_rate=48000 -ac 2 -c:a ac3 "
                                 "-b:a 192k '" +
                                 m + "/long.ac3'") == 0;
            return made;
        });
        ASSERT_FALSE(shared.empty()) << "ffmpeg could not make the streams";
        ASSERT_TRUE(TestSupport::LinkRunFixture(shared, d));
        // The multiplexer codes the cells' sub-picture units.
        for (const char* module :
             {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE, DISCARO_ORBISANT_MODULE})
            ASSERT_EQ(0, TestSupport::Run(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "'")) << module;
        // The IFOML documents here describe the VOBs only: no IFO files.
        ASSERT_TRUE(UsePlanWithoutComposite(DISCARO_TEMPLATE_FOLDER_U, d + "/xml"));
    }
    static void TearDownTestSuite()
    {
        // Clearing the pointer as well lets the setup start afresh if the suite is repeated in the
        // same process.
        delete dir_;
        dir_ = nullptr;
    }
    // Runs the build inside the test process and returns its result; the messages collect in call.
    // Use a new TestCall for each build, since the tests look at the first and last message.
    static HRESULT Build(const std::string& project, TestCall& call)
    {
        Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(project));
        return Assemblo::RunBuild(&call, path.Get());
    }
    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and valid only
    // between the two.
    static TestSupport::TempDir* dir_;
};

TestSupport::TempDir* AssembloChain::dir_ = nullptr;

// Time codes read as hours, minutes, seconds and frames in BCD, with the top two bits of the last
// byte marking the 30-frame rate. So 000000C0 is frame 0 and 000001C9 is 1 s and 9 frames, 30 + 9
// = 39, which is the first frame no longer in the cell.
TEST_F(AssembloChain, OneTitleToAVob)
{
    const std::string d = dir_->path();
    std::string vobs[2];
    for (int run = 0; run < 2; ++run) {
        // Both runs read the same streams but write to different folders, so the final comparison
        // also shows that the project path does not leak into the VOB.
        const std::string project = d + "/p" + std::to_string(run);
        std::filesystem::create_directories(project);
        // ffmpeg's GOPs of this stream start every 13 frames: the cell
        // takes the first three, frames 0 to 38.
        TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3", "000000C0", "000001C9"));
        TestCall call;
        const HRESULT hr = Build(project, call);
        // Joined only so that a failing check can show the whole build log.
        std::string lines;
        for (const std::string& s : call.Prints()) lines += s + "\n";
        ASSERT_EQ(S_OK, hr) << lines;
        EXPECT_EQ("DVD Multiplexer/Builder Start...", call.Prints().front());
        EXPECT_EQ("DVD Multiplexer/Builder Done", call.Prints().back());
        EXPECT_NE(std::string::npos, lines.find("Multiplexing VTS01/TITLE domain"));
        const std::string vob = project + "/VIDEO_TS/VTS_01_1.VOB";
        ASSERT_TRUE(std::filesystem::exists(vob)) << lines;
        vobs[run] = TestSupport::ReadFile(vob);
        ASSERT_FALSE(vobs[run].empty());
        // A DVD sector is 2048 bytes, and a VOB consists of whole sectors.
        EXPECT_EQ(0u, vobs[run].size() % 2048);
        EXPECT_EQ("", TestSupport::DecodeComplaints(vob));
        // With -count_frames ffprobe really decodes the stream instead of trusting a header, and
        // the output options leave just the bare number.
        const std::string frames =
            TestSupport::Trim(TestSupport::Capture("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                   "stream=nb_read_frames -of default=nw=1:nk=1 '" +
                                                   vob + "'"));
        // Every picture of the cell decodes, the last B picture included.
        EXPECT_EQ("39", frames);
        const std::string video = TestSupport::ReadFile(d + "/v.m2v");
        // The fourth GOP's sequence header ends the cell.
        std::size_t gop = 0;
        // Finds the fourth GOP header, moving 4 bytes past each hit so the same one is not found
        // twice. The explicit length 4 is needed because the start code contains zero bytes, which
        // would end a plain C string.
        for (int k = 0; k < 4 && gop != std::string::npos; ++k)
            gop = video.find(std::string("\x00\x00\x01\xB8", 4), k == 0 ? 0 : gop + 4);
        // Searches backwards from that GOP header, as the sequence header stands in front of it
        // and already belongs to the next GOP. The bytes before cut are therefore exactly the
        // first three GOPs.
        const std::size_t cut = video.rfind(std::string("\x00\x00\x01\xB3", 4), gop);
        // Stream copy takes the video out without coding it again, which makes a byte comparison
        // with the input possible.
        TestSupport::Run("ffmpeg -v error -y -i '" + vob + "' -map 0:v -c copy -f mpeg2video '" + project +
                         "/out.m2v'");
        std::string payload = TestSupport::ReadFile(project + "/out.m2v");
        // Sequence end codes are removed first, so the comparison does not depend on whether one
        // was added at the end of the cell.
        for (std::size_t at; (at = payload.find(std::string("\x00\x00\x01\xB7", 4))) != std::string::npos;)
            payload.erase(at, 4);
        ASSERT_NE(std::string::npos, cut);
        // Checked apart from the content, because the comparison below covers only the payload's
        // own length and would accept a video that stops early.
        EXPECT_EQ(cut, payload.size()) << "the cell's video is not whole";
        EXPECT_TRUE(video.compare(0, payload.size(), payload) == 0) << "the VOB's video is not the input's";
    }
    EXPECT_TRUE(vobs[0] == vobs[1]) << "two builds of one project differ";
}

// The cell's audio is its clip's, from the clip's In point on, whole AC-3
// frames of the source; the cell's forbidden user operations reach every
// navigation pack.
TEST_F(AssembloChain, AudioCutAndUserOperations)
{
    const std::string d = dir_->path();
    const std::string source = TestSupport::ReadFile(d + "/long.ac3");
    // The numbers come from 90 kHz ticks, 2880 to an AC-3 frame. An In point of one second is 30 x
    // 3003 = 90090 ticks, or 31.28 frames, so the first whole frame is 32; half a second gives
    // 45045 / 2880 = 15.64, so 16. The cell lasts 39 x 3003 = 117117 ticks, or 40.67 frames.
    struct Case {
        const char* name;
        std::string cut;
        std::size_t firstFrame; // of 768 bytes: 32 ms, NTSC frames of 3003 ticks
        std::string navigation;
        unsigned uop;
        std::size_t frames; // at least: 39 pictures of 3003 ticks hold 40 frames and a part
    } cases[] = {
        {"with its video", "", 0, "", 0, 40},
        {"from one second on", R"(<In value="000001C0"/><Out value="000002C9"/>)", 32,
         R"(<NAVIGATION><VOBU_UOP_CTL start="000000C0" value="00020104"/></NAVIGATION>)", 0x00020104, 40},
        {"from 0.5 s on", R"(<In value="000000D5"/><Out value="000001E4"/>)", 16, "", 0, 40},
        // The clip's audio ends at 2 s: frame 63 of the source.
        {"cut short", R"(<In value="000001C0"/><Out value="000002C0"/>)", 32, "", 0, 31},
    };
    // Folders are numbered because the case names contain spaces.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string project = d + "/cut-" + std::to_string(run++);
        std::filesystem::create_directories(project);
        TestSupport::WriteFile(project + "/ifoml.xml",
                               Ifoml(d + "/v.m2v", d + "/long.ac3", "000000C0", "000001C9", c.cut, c.navigation));
        TestCall call;
        const HRESULT hr = Build(project, call);
        std::string lines;
        for (const std::string& s : call.Prints()) lines += s + "\n";
        ASSERT_EQ(S_OK, hr) << lines;
        const std::string vob = project + "/VIDEO_TS/VTS_01_1.VOB";
        EXPECT_EQ("", TestSupport::DecodeComplaints(vob));
        TestSupport::Run("ffmpeg -v error -y -i '" + vob + "' -map 0:a -c copy -f ac3 '" + project + "/out.ac3'");
        const std::string audio = TestSupport::ReadFile(project + "/out.ac3");
        EXPECT_GE(audio.size(), c.frames * 768);
        // A full cell may hold the started 41st frame too, while the clip that ends early must
        // give exactly its 31 frames, 32 to 62.
        EXPECT_LE(audio.size(), (c.frames == 40 ? 41 : c.frames) * 768);
        EXPECT_EQ(0u, audio.size() % 768);
        // On a mismatch the message also gives the byte offset at which the VOB's first audio
        // frame does occur in the source, which shows how far the cut is off.
        EXPECT_TRUE(source.compare(c.firstFrame * 768, audio.size(), audio) == 0)
            << "the VOB's audio is not the source's from frame " << c.firstFrame << "; found at "
            << source.find(audio.substr(0, 768));

        const std::string bytes = TestSupport::ReadFile(vob);
        int navigationPacks = 0;
        for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
            // The pack header takes 14 bytes; a system header start code right after it marks the
            // navigation pack.
            if (bytes.compare(at + 14, 4, std::string("\x00\x00\x01\xBB", 4)) != 0) continue;
            ++navigationPacks;
            // The offset is 14 bytes of pack header, 24 of system header, 6 of packet header and 1
            // of substream number. The user operation field is the big-endian word at byte 8 of
            // what follows.
            const auto* pci = reinterpret_cast<const unsigned char*>(bytes.data() + at + 45);
            EXPECT_EQ(c.uop, static_cast<unsigned>(pci[8] << 24 | pci[9] << 16 | pci[10] << 8 | pci[11]))
                << "navigation pack at sector " << at / 2048;
        }
        // Without this, a VOB in which no navigation pack was recognised would pass, as the loop
        // would have checked nothing.
        EXPECT_GE(navigationPacks, 2);
    }
}

// A subtitle: the cell's sub-picture unit, coded from its bitmap, reaches
// the VOB as stream 0x20, shown from its start for its display time.
TEST_F(AssembloChain, SubPictureUnitOfTheCell)
{
    const std::string d = dir_->path();
    const std::string project = d + "/subtitle";
    std::filesystem::create_directories(project + "/spu");
    // The drawing uses four colours, as many as a sub-picture can hold, and its 64x20 size equals
    // the display area: 163 - 100 + 1 by 419 - 400 + 1.
    ASSERT_EQ(0,
              TestSupport::Run("convert -size 64x20 xc:black -fill white -draw 'rectangle 8,4 55,15' -fill red -draw "
                               "'rectangle 0,0 3,3' -fill blue -draw 'point 60,18' -colors 4 "
                               "-type Palette BMP3:'" +
                               project + "/sub.bmp'"));
    // Shown at 0.5 s for 88 x 1024 ticks (1.0 s), at x 100..163, y 400..419.
    const std::string unit =
        R"(<SP Stream="0"><SPU><SPU_S_PTM value="000000D5"/><SPU_SZ value="0000"/><SP_DCSQT_SA value="0000"/>)"
        R"(<PXD><BMP><Source value=")" +
        project +
        R"(/sub.bmp"/></BMP></PXD><SP_DCSQT>)"
        R"(<SP_DCSQ><SP_DCSQ_STM value="0000"/><DCMD><FSTA_DSP value="00"/><SET_COLOR value="033210"/>)"
        R"(<SET_CONTR value="04FFF0"/><SET_DAREA value="050640A31901A3"/><SET_DSPXA hint="1"/>)"
        R"(<CMD_END value="FF"/></DCMD></SP_DCSQ>)"
        R"(<SP_DCSQ><SP_DCSQ_STM value="0058"/><DCMD><STP_DSP value="02"/><CMD_END value="FF"/></DCMD>)"
        R"(</SP_DCSQ></SP_DCSQT></SPU></SP>)";
    TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3", "000000C0", "000001C9", "", unit));
    TestCall call;
    const HRESULT hr = Build(project, call);
    std::string lines;
    for (const std::string& s : call.Prints()) lines += s + "\n";
    ASSERT_EQ(S_OK, hr) << lines;
    const std::string vob = project + "/VIDEO_TS/VTS_01_1.VOB";
    EXPECT_NE(std::string::npos,
              TestSupport::Capture("ffprobe -v error -show_entries stream=codec_name,id -of compact '" + vob + "'")
                  .find("codec_name=dvd_subtitle|id=0x20"));
    EXPECT_EQ("", TestSupport::DecodeComplaints(vob));
    // The exit status is not looked at; a failed extraction shows up in the checks of the XML it
    // should have written.
    TestSupport::Run("spuunmux -o '" + project + "/spu/s' '" + vob + "' >/dev/null 2>&1");
    const std::string xml = TestSupport::ReadFile(project + "/spu/s.xml");
    EXPECT_NE(std::string::npos, xml.find("xoffset=\"100\"")) << xml;
    EXPECT_NE(std::string::npos, xml.find("yoffset=\"400\"")) << xml;
    // The start at frame 15 is 45045 ticks and the stop command comes 88 x 1024 = 90112 ticks
    // later; 135157 / 90000 gives 1.50 s.
    EXPECT_NE(std::string::npos, xml.find("end=\"00:00:01.50\"")) << xml;
    const std::size_t image = xml.find("image=\"");
    ASSERT_NE(std::string::npos, image) << xml;
    // The 7 is the length of image=" and the name runs to the next quote. The assertion above must
    // come first, since adding to npos would wrap round.
    const std::string png = xml.substr(image + 7, xml.find('"', image + 7) - image - 7);
    EXPECT_EQ("64x20\n",
              TestSupport::Output("identify -format '%wx%h\\n' '" + (png.front() == '/' ? png : project + "/" + png) +
                                  "' 2>&1"));
}

// Frame 3 lies inside the first GOP, which runs to frame 12. The build must refuse it instead of
// moving the cut, and must leave no VOB in the output folder.
TEST_F(AssembloChain, AnInPointOffAGopStartFailsNamingTheCell)
{
    const std::string d = dir_->path();
    const std::string project = d + "/off";
    std::filesystem::create_directories(project);
    TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3", "000000C3", "000001D5"));
    TestCall call;
    EXPECT_EQ(E_FAIL, Build(project, call));
    std::string lines;
    for (const std::string& s : call.Prints()) lines += s + "\n";
    EXPECT_NE(std::string::npos, lines.find("the In point of VTS01/TITLE VOB 1 cell 1 is not the start of a GOP"))
        << lines;
    EXPECT_EQ("COM Method or DLL Module Execute Failed.", call.Prints().back());
    EXPECT_FALSE(std::filesystem::exists(project + "/VIDEO_TS/VTS_01_1.VOB"));
}

} // namespace

namespace {

// Runs the same kind of build through the command-line program and checks both its printed result
// and its exit status: 80004005 is E_FAIL and goes with status 1.
TEST_F(AssembloChain, TheBuildProgram)
{
    const std::string d = dir_->path();
    struct Case {
        const char* name;
        const char* in;
        int status;
        const char* line;
    } cases[] = {
        {"good", "000000C0", 0, "result 00000000"},
        {"bad", "000000C3", 1, "result 80004005"},
    };
    for (const Case& c : cases) {
        const std::string project = d + "/tool-" + c.name;
        std::filesystem::create_directories(project);
        TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3", c.in, "000001C9"));
        // The shell appends the exit status to the captured text, so one string carries both.
        const std::string out =
            TestSupport::Capture("'" + std::string(DISCARO_BUILD_TOOL) + "' '" + project + "'; echo status $?");
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_NE(std::string::npos, out.find("status " + std::to_string(c.status))) << out;
    }
    // A wrong command line.
    EXPECT_EQ(2, WEXITSTATUS(std::system(("'" + std::string(DISCARO_BUILD_TOOL) + "' >/dev/null 2>&1").c_str())));
}

} // namespace

namespace {

// A stream that is no MPEG video, and a project folder on a disk that runs
// full: the build fails with its stage's message, and nothing outside the
// project folder changes.
TEST_F(AssembloChain, CorruptStreamAndFullDisk)
{
    const std::string d = dir_->path();
    std::string noise(200000, '\0');
    // A fixed formula rather than a random source, so each run feeds the build the same bytes.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    TestSupport::WriteFile(d + "/noise.m2v", noise);
    // Mode, size and time of each input, not its link count: the streams are
    // links to media the run shares, which tests beside this one link and
    // unlink meanwhile.
    const auto streams = [&] {
        // The wildcards stand outside the quotes so that the shell expands them.
        return TestSupport::Capture("stat -c '%A %s %y %n' '" + d + "'/*.m2v '" + d + "'/*.ac3");
    };
    // Taken after noise.m2v is written, since the pattern matches that file too.
    const std::string streamsBefore = streams();

    const std::string corrupt = d + "/corrupt";
    std::filesystem::create_directories(corrupt);
    TestSupport::WriteFile(corrupt + "/ifoml.xml", Ifoml(d + "/noise.m2v", d + "/a.ac3", "000000C0", "000001C9"));
    TestCall first;
    EXPECT_EQ(E_FAIL, Build(corrupt, first));
    std::string lines;
    for (const std::string& s : first.Prints()) lines += s + "\n";
    EXPECT_NE(std::string::npos, lines.find("ERROR: ")) << lines;
    EXPECT_EQ("COM Method or DLL Module Execute Failed.", first.Prints().back()) << lines;

    TestSupport::SmallTmpfs disk(200);
    // Skipping ends the test here, after the corrupt stream has been checked.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted";
    TestSupport::WriteFile(disk / "ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3", "000000C0", "000001C9"));
    TestCall second;
    const HRESULT hr = Build(disk.path(), second);
    lines.clear();
    for (const std::string& s : second.Prints()) lines += s + "\n";
    // Any failure code will do, because the stage that first meets the full disk is not fixed; for
    // the same reason two closing messages are accepted below.
    EXPECT_LT(hr, 0) << lines;
    const std::string last = second.Prints().empty() ? std::string() : second.Prints().back();
    EXPECT_TRUE(last == "COM Method or DLL Module Execute Failed." || last == "BITGEN BitGen Execute Failed.") << lines;
    EXPECT_EQ(streamsBefore, streams());
}

} // namespace
