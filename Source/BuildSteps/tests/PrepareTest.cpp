// The preparation step's pure parts: IFOML time codes and the GOP that a
// frame starts or falls in; and the working files of angle blocks, from
// hand-written IFOML documents over ffmpeg-made streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "BuildSteps/Prepare.h"

namespace {

TEST(AssembloPrepare, TimeCodes)
{
    struct Case {
        const char* hex;
        bool ok;
        std::int64_t frames;
    } cases[] = {
        {"000000C0", true, 0}, // 30 frames a second
        {"00000041", true, 1}, // 25 frames a second, frame 1
        {"000000C1", true, 1}, // 30, frame 1
        {"00000140", true, 25}, // one second at 25
        {"00010040", true, 1500}, // one minute at 25
        {"010203D9", true, ((1 * 60 + 2) * 60 + 3) * 30 + 19},
        {"00000000", false, 0}, // no rate flag
        {"00000080", false, 0}, // rate flag 10
        {"0000005A", false, 0}, // BCD digit out of range
        {"00000065", false, 0}, // frame 25 at 25 frames a second
        {"00600040", false, 0}, // minute 60
        {"0000C0", false, 0}, // too short
        {"0000XYC0", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t frames = -1;
        EXPECT_EQ(c.ok, BuildSteps::TimeCodeFrames(c.hex, frames)) << c.hex;
        if (c.ok) {
            EXPECT_EQ(c.frames, frames) << c.hex;
        }
    }
}

TEST(AssembloPrepare, GopsOfFrames)
{
    const std::vector<std::int64_t> starts = {0, 15, 30, 45};
    int gop = -1;
    EXPECT_TRUE(BuildSteps::GopStartingAt(starts, 30, gop));
    EXPECT_EQ(2, gop);
    EXPECT_FALSE(BuildSteps::GopStartingAt(starts, 31, gop));
    EXPECT_FALSE(BuildSteps::GopStartingAt(starts, 60, gop));
    EXPECT_EQ(0, BuildSteps::GopHolding(starts, 0));
    EXPECT_EQ(0, BuildSteps::GopHolding(starts, 14));
    EXPECT_EQ(1, BuildSteps::GopHolding(starts, 15));
    EXPECT_EQ(3, BuildSteps::GopHolding(starts, 100));
}

// Streams of 15-frame GOPs at 29.97 (two GOPs a second), and one of
// 10-frame GOPs (three a second). The ffmpeg coder heads every GOP with a
// sequence header.
std::string AngleStreams()
{
    return TestSupport::RunFixture("prepare-angle-streams", [](const std::string& d) {
        auto video = [&](const char* source, int seconds, int gop, const char* name) {
            return TestSupport::Run(std::string("ffmpeg -v error -y -f lavfi -i ") + source +
                                    "=size=720x480:rate=30000/1001:duration=" + std::to_string(seconds) +
                                    " -c:v mpeg2video -aspect 4:3 -b:v 2M -g " + std::to_string(gop) +
                                    " -bf 0 -sc_threshold 1000000000 -f mpeg2video '" + d + "/" + name + "'") == 0;
        };
        return video("testsrc", 3, 15, "main.m2v") && video("testsrc", 6, 15, "six.m2v") &&
            video("smptebars", 1, 15, "two.m2v") && video("rgbtestsrc", 1, 15, "three.m2v") &&
            video("smptebars", 1, 10, "short-gops.m2v") &&
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=3:sample_rate=48000 -ac 2 -c:a ac3 '" + d +
                             "/a.ac3'") == 0 &&
            TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=330:d=3:sample_rate=48000 -ac 2 -c:a ac3 '" + d +
                             "/b.ac3'") == 0;
    });
}

// A VOB of one cell of a source from In to Out (IFOML time codes), with
// the sound of an audio file if given.
std::string Vob(const std::string& source, const char* in, const char* out, const std::string& audio = "")
{
    const std::string sound = audio.empty() ? "" : "<A Stream=\"0\"><AU><Source value=\"" + audio + "\"/></AU></A>";
    return "<VOB><CELL><V><VU><Source value=\"" + source + "\"/><In value=\"" + in + "\"/><Out value=\"" + out +
        "\"/></VU></V>" + sound + "</CELL></VOB>";
}

std::string Posi(int vob)
{
    char text[96];
    std::snprintf(text, sizeof text, "<C_POSI><C_VOB_IDN value=\"%04X\"/><C_IDN value=\"01\"/></C_POSI>", vob);
    return text;
}

// A title set whose chain plays a cell, an angle block of the given VOBs
// and, if given, a last cell, each a program.
std::string TitleWithBlock(const std::string& first, const std::vector<std::string>& angles,
                           const std::string& last = "")
{
    std::string chain = "<VTS_PGCI><PGC_PGMAP><EN_CN value=\"01\"/><EN_CN value=\"02\"/>";
    if (!last.empty()) chain += "<EN_CN value=\"" + std::to_string(angles.size() + 2) + "\"/>";
    chain += "</PGC_PGMAP><C_POSIT>";
    for (std::size_t v = 1; v <= angles.size() + (last.empty() ? 1 : 2); ++v) chain += Posi(static_cast<int>(v));
    chain += "</C_POSIT></VTS_PGCI>";
    std::string block = "<VOB_BLK>";
    for (const std::string& a : angles) block += a;
    block += "</VOB_BLK>";
    if (!last.empty()) block += "<VOB_BLK>" + last + "</VOB_BLK>";
    return "<?xml version=\"1.0\"?><DVD><VTS><VTSI><VTS_PGCIT>" + chain + "</VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK>" +
        first + "</VOB_BLK>" + block + "</VTSTT_VOBS></VTS></DVD>";
}

// The byte offset of each GOP of a stream (at its sequence header), and
// the stream's size last.
std::vector<unsigned long long> GopOffsets(const std::string& path)
{
    const std::string bytes = TestSupport::ReadFile(path);
    std::vector<unsigned long long> offsets;
    for (std::size_t at = bytes.find(std::string("\0\0\1\xB3", 4)); at != std::string::npos;
         at = bytes.find(std::string("\0\0\1\xB3", 4), at + 4))
        offsets.push_back(at);
    offsets.push_back(bytes.size());
    return offsets;
}

// A title of one VOB whose cells (source, In, Out) one chain plays in
// order, as one program.
std::string TitleOfOneVob(const std::vector<std::array<std::string, 3>>& cells)
{
    std::string chain = "<VTS_PGCI><PGC_PGMAP><EN_CN value=\"01\"/></PGC_PGMAP><C_POSIT>";
    std::string vob = "<VOB>";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        char posi[96];
        std::snprintf(posi, sizeof posi, "<C_POSI><C_VOB_IDN value=\"0001\"/><C_IDN value=\"%02zX\"/></C_POSI>", c + 1);
        chain += posi;
        vob += "<CELL><V><VU><Source value=\"" + cells[c][0] + "\"/><In value=\"" + cells[c][1] + "\"/><Out value=\"" +
            cells[c][2] + "\"/></VU></V></CELL>";
    }
    return "<?xml version=\"1.0\"?><DVD><VTS><VTSI><VTS_PGCIT>" + chain +
        "</C_POSIT></VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK>" + vob +
        "</VOB></VOB_BLK></VTSTT_VOBS></VTS></DVD>";
}

// The cells of a VOB share its ENC, and the scheduler makes its cells of the
// ENC's units in order, one cell of the same units: a cell that goes back,
// skips ahead or plays the same frames again gets GOPs of its own in the
// ENC, the source's bytes of its own frames.
TEST(AssembloPrepare, EachCellOfAVobPlaysItsOwnFrames)
{
    const std::string d = AngleStreams();
    ASSERT_FALSE(d.empty());
    const std::string six = d + "/six.m2v", two = d + "/two.m2v";
    const std::vector<unsigned long long> gopsOfSix = GopOffsets(six);
    ASSERT_EQ(13u, gopsOfSix.size());
    struct Case {
        const char* what;
        std::vector<std::array<std::string, 3>> cells;
        const char* units; // pgc01.info
        std::vector<std::pair<int, int>> gops; // the source GOPs of each range of Video.0.adr, none: the whole stream
    } cases[] = {
        {"a jump ahead, then back",
         {{six, "000000C0", "000002C0"}, {six, "000004C0", "000006C0"}, {six, "000001C0", "000003C0"}},
         "1 1 0 3 0 0\n1 1 4 7 0 0\n1 1 8 11 0 0\n",
         {{0, 4}, {8, 12}, {2, 6}}},
        {"the same frames twice, as two languages' menus on one background",
         {{six, "000000C0", "000001C0"}, {six, "000000C0", "000001C0"}},
         "1 1 0 1 0 0\n1 1 2 3 0 0\n",
         {{0, 2}, {0, 2}}},
        {"another source between",
         {{six, "000000C0", "000001C0"}, {two, "000000C0", "000001C0"}, {six, "000001C0", "000002C0"}},
         "1 1 0 1 0 0\n1 1 2 3 0 0\n1 1 4 5 0 0\n",
         {{0, 2}, {-1, -1}, {2, 4}}},
        {"one stretch on and on",
         {{six, "000000C0", "000001C0"}, {six, "000001C0", "000003C0"}},
         "1 1 0 1 0 0\n1 1 2 5 0 0\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TempDir dir;
        TestSupport::WriteFile(dir.path() + "/ifoml.xml", TitleOfOneVob(c.cells));
        BuildSteps::Prepare(dir.path());
        const std::string title = dir.path() + "/VMG/VTS01/TITLE/";
        EXPECT_EQ(c.units, TestSupport::ReadFile(title + "INFO/pgc01.info"));
        EXPECT_NE(std::string::npos, TestSupport::ReadFile(title + "INFO/contents.info").find("NUM_ENCS 1\n"));
        if (c.gops.empty()) {
            EXPECT_EQ("0 0 \"" + six + "\"\n", TestSupport::ReadFile(title + "ENC/ENC1/enc.list"));
            continue;
        }
        std::istringstream ranges(TestSupport::ReadFile(title + "ENC/ENC1/Video.0.adr"));
        std::vector<std::pair<int, int>> gops;
        unsigned long long offset = 0, size = 0;
        std::string path;
        while (ranges >> offset >> size >> path) {
            if (path == two) {
                EXPECT_EQ(0u, offset);
                EXPECT_EQ(std::filesystem::file_size(two), size);
                gops.emplace_back(-1, -1);
                continue;
            }
            EXPECT_EQ(six, path);
            const auto first = std::find(gopsOfSix.begin(), gopsOfSix.end(), offset);
            const auto end = std::find(gopsOfSix.begin(), gopsOfSix.end(), offset + size);
            ASSERT_TRUE(first != gopsOfSix.end() && end != gopsOfSix.end()) << offset << " " << size;
            gops.emplace_back(first - gopsOfSix.begin(), end - gopsOfSix.begin());
        }
        EXPECT_EQ(c.gops, gops);
    }
}

// The second and later angles become ENCs of their own, which the
// scheduler fills from the first angle's units: the chain names the first
// angle only, with the block's number as ILB# and AGLB#.
TEST(AssembloPrepare, AngleBlockFiles)
{
    const std::string d = AngleStreams();
    ASSERT_FALSE(d.empty());
    TestSupport::TempDir dir;
    TestSupport::WriteFile(
        dir.path() + "/ifoml.xml",
        TitleWithBlock(Vob(d + "/main.m2v", "000000C0", "000001C0"),
                       {Vob(d + "/main.m2v", "000001C0", "000002C0"), Vob(d + "/two.m2v", "000000C0", "000001C0"),
                        Vob(d + "/main.m2v", "000002C0", "000003C0")},
                       Vob(d + "/main.m2v", "000002C0", "000003C0")));
    BuildSteps::Prepare(dir.path());
    const std::string info = dir.path() + "/VMG/VTS01/TITLE/INFO/";
    // The block continues the cells around it on their ENC: no link cells.
    EXPECT_EQ("1 1 0 1 0 0\n2 1 2 3 1 1\n3 1 4 5 0 0\n", TestSupport::ReadFile(info + "pgc01.info"));
    EXPECT_EQ("Seamless\n2\n3\n", TestSupport::ReadFile(info + "angle_block01.info"));
    EXPECT_NE(std::string::npos, TestSupport::ReadFile(info + "contents.info").find("NUM_ENCS 3\n"));
    // The third angle, cut from its source's third second on, is that
    // stretch's bytes and GOPs.
    const std::string enc3 = dir.path() + "/VMG/VTS01/TITLE/ENC/ENC3/";
    EXPECT_EQ("0 0 \"" + enc3 + "Video.0.adr\"\n", TestSupport::ReadFile(enc3 + "enc.list"));
    unsigned long long offset = 0, size = 0;
    char path[512] = {};
    ASSERT_EQ(
        3, std::sscanf(TestSupport::ReadFile(enc3 + "Video.0.adr").c_str(), "%llu %llu %511s", &offset, &size, path));
    EXPECT_EQ(d + "/main.m2v", path);
    unsigned long long sizes = 0, gops = 0;
    std::istringstream lines(TestSupport::ReadFile(enc3 + "Video.0.enci"));
    for (std::string line; std::getline(lines, line);) {
        sizes += std::stoull(line.substr(line.find(' ') + 1));
        gops += line.rfind("0 ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(2u, gops);
    EXPECT_EQ(size, sizes);
    EXPECT_EQ(std::filesystem::file_size(d + "/main.m2v"), offset + size);
}

TEST(AssembloPrepare, AngleBlockRefusals)
{
    const std::string d = AngleStreams();
    ASSERT_FALSE(d.empty());
    const std::string first = Vob(d + "/main.m2v", "000000C0", "000001C0");
    const std::string angle1 = Vob(d + "/main.m2v", "000001C0", "000002C0");
    const std::string other = Vob(d + "/two.m2v", "000000C0", "000001C0");
    struct Case {
        std::string ifoml;
        const char* refusal;
    } cases[] = {
        // Into or out of a block from other video, where the chain that
        // plays both goes on: the scheduler would join them by link cells.
        {TitleWithBlock(other, {angle1, Vob(d + "/three.m2v", "000000C0", "000001C0")}),
         "VTS01/TITLE VOB 2 cell 1 (an angle block's first angle) follows VTS01/TITLE VOB 1 cell 1 on other video"},
        {TitleWithBlock(first, {angle1, Vob(d + "/three.m2v", "000000C0", "000001C0")},
                        Vob(d + "/main.m2v", "000000C0", "000001C0")),
         "VTS01/TITLE VOB 4 cell 1 follows VTS01/TITLE VOB 2 cell 1 (an angle block's first angle) on other video"},
        // The chain plays another cell between them, and goes on after the
        // block.
        {"<?xml version=\"1.0\"?><DVD><VTS><VTSI><VTS_PGCIT><VTS_PGCI><PGC_PGMAP><EN_CN value=\"01\"/></PGC_PGMAP>"
         "<C_POSIT>" +
             Posi(1) + Posi(4) + Posi(2) + Posi(3) + Posi(5) +
             "</C_POSIT></VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK>" + other + "</VOB_BLK><VOB_BLK>" + angle1 +
             Vob(d + "/three.m2v", "000000C0", "000001C0") + "</VOB_BLK><VOB_BLK>" +
             Vob(d + "/three.m2v", "000000C0", "000001C0") + "</VOB_BLK><VOB_BLK>" +
             Vob(d + "/main.m2v", "000002C0", "000003C0") + "</VOB_BLK></VTSTT_VOBS></VTS></DVD>",
         "VTS01/TITLE VOB 2 cell 1 (an angle block's first angle) follows VTS01/TITLE VOB 1 cell 1 on other video"},
        {TitleWithBlock(first, {angle1, Vob(d + "/main.m2v", "000001C5", "000002C5")}),
         "the In point of VTS01/TITLE VOB 3 cell 1 (angle 2) is not the start of a GOP of"},
        // Three GOPs against the first angle's two.
        {TitleWithBlock(first, {angle1, Vob(d + "/short-gops.m2v", "000000C0", "000001C0")}),
         "the GOPs of VTS01/TITLE VOB 3 cell 1 (angle 2, 3) are not those of its first angle, VTS01/TITLE VOB 2 "
         "cell 1 (2)"},
        // The angles of a block share their first angle's sound.
        {TitleWithBlock(first,
                        {Vob(d + "/main.m2v", "000001C0", "000002C0", d + "/a.ac3"),
                         Vob(d + "/two.m2v", "000000C0", "000001C0", d + "/b.ac3")}),
         "VTS01/TITLE VOB 3 cell 1 (angle 2) has other sound or sub-pictures than its first angle, VTS01/TITLE VOB 2 "
         "cell 1"},
        {"<?xml version=\"1.0\"?><DVD><VTS><VTSI><VTSM_PGCI_UT><VTSM_LU><VTSM_PGCI><C_POSIT>" + Posi(1) +
             "</C_POSIT></VTSM_PGCI></VTSM_LU></VTSM_PGCI_UT></VTSI><VTSM_VOBS><VOB_BLK>" + angle1 +
             Vob(d + "/two.m2v", "000000C0", "000001C0") + "</VOB_BLK></VTSM_VOBS></VTS></DVD>",
         "VTS01/MENU VOB 1 cell 1 lies in an angle block, which only titles may have"},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        TestSupport::WriteFile(dir.path() + "/ifoml.xml", c.ifoml);
        try {
            BuildSteps::Prepare(dir.path());
            ADD_FAILURE() << "prepared: " << c.refusal;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.refusal)) << e.what();
        }
    }
}

} // namespace
