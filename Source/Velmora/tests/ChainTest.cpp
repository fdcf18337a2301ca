// The planning stages end to end on ffmpeg-made streams through
// discaro-velmora: defCell to CellInfo, then the multiplex plan judged by
// pstd-check, interleave.info against the pack counts, the VOBU tables
// against the navigation records, and the VOBU count against what
// mplex and dvdauthor make of the same streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"

namespace {

std::string Shell(const std::string& command)
{
    int status = 0;
    std::string out = TestSupport::Output(command, &status);
    if (status != 0) out += "\nexit " + std::to_string(status);
    return out;
}

bool Ok(const std::string& command)
{
    return Shell(command + " >/dev/null 2>&1 && echo ok").find("ok") != std::string::npos;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// VOBUs of the title set that dvdauthor writes: its VOBU address map.
long DvdauthorVobus(const std::string& ifo)
{
    std::ifstream in(ifo, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t at) {
        return at + 4 <= d.size()
            ? static_cast<unsigned long>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3]
            : 0ul;
    };
    const std::size_t map = be32(0xE4) * 2048;
    return static_cast<long>((be32(map) + 1 - 4) / 4);
}

struct Title {
    const char* name;
    const char* video; // ffmpeg arguments of the picture
    const char* format;
    std::vector<std::string> audio; // files made in SetUp, by name
    const char* mplexAudio;
    bool subpicture = false; // a hand-made sub-picture stream of four units
    bool classChain = false; // LeadVOB, AllocAUI and SetVOBUs instead of max_br, BuildUpAUI and SetFlags
};

class VelmoraChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        const std::string d = dir_->path();
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1.9:sample_rate=48000 -ac 2 -c:a pcm_s16le '" + d +
                       "/w.wav'"));
        ASSERT_TRUE(Ok("ffmpeg -v error -y -i '" + d + "/w.wav' -c:a ac3 -b:a 192k '" + d + "/a.ac3'"));
        ASSERT_TRUE(Ok("twolame --quiet -p -b 192 '" + d + "/w.wav' '" + d + "/m.mpa'"));
        // No B pictures: ffmpeg ends such a stream with a lone I picture, a
        // GOP that the VOBU rules join to the one before while dvdauthor
        // gives it a VOBU of its own.
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 60 -c:v "
                       "mpeg2video -aspect 4:3 -b:v 5M -maxrate 7M -bufsize 1835k -g 15 -bf 0 -sc_threshold "
                       "1000000000 -f mpeg2video '" +
                       d + "/ntsc.m2v'"));
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 60 -c:v mpeg2video "
                       "-aspect 4:3 -b:v 4M -maxrate 7M -bufsize 1835k -g 12 -bf 0 -sc_threshold 1000000000 -f "
                       "mpeg2video '" +
                       d + "/pal.m2v'"));
        // With B pictures ffmpeg ends the stream with a GOP of an I and a B
        // picture.
        ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 60 -c:v "
                       "mpeg2video -aspect 4:3 -b:v 5M -maxrate 7M -bufsize 1835k -g 15 -bf 2 -sc_threshold "
                       "1000000000 -f mpeg2video '" +
                       d + "/ntsc-b.m2v'"));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static TestSupport::TempDir* dir_;
};

TestSupport::TempDir* VelmoraChain::dir_ = nullptr;

TEST_F(VelmoraChain, StreamsToNavigationData)
{
    const std::string d = dir_->path();
    const Title titles[] = {
        {"ntsc", "ntsc.m2v", "NTSC", {"a.ac3", "w.wav"}, "a.ac3"},
        {"pal", "pal.m2v", "PAL", {"m.mpa"}, "m.mpa"},
        {"ntsc-subpicture", "ntsc.m2v", "NTSC", {"a.ac3"}, "a.ac3", true},
        {"pal-class-chain", "pal.m2v", "PAL", {"m.mpa"}, "m.mpa", false, true},
        {"ntsc-b-pictures", "ntsc-b.m2v", "NTSC", {"a.ac3"}, "a.ac3"},
    };
    for (const Title& t : titles) {
        SCOPED_TRACE(t.name);
        const std::string work = d + "/" + t.name;
        std::string fixture = std::string(DISCARO_VELMORA_TOOL) + " fixture '" + d + "/" + t.video + "'";
        for (const std::string& a : t.audio) fixture += " '" + d + "/" + a + "'";
        const std::string made = Shell(fixture + " '" + work + "' 2>&1");
        ASSERT_NE(std::string::npos, made.find("gops ")) << made;
        if (t.subpicture) {
            // start and length in frames, size in bytes
            std::ofstream(work + "/ENC/ENC1/enc.list", std::ios::app) << "6 0 \"sub.sup\"\n";
            std::ofstream(work + "/ENC/ENC1/SubP.0.enci") << "0 15 3000\n15 15 6000\n30 20 30000\n50 9 100\n";
        }
        for (const char* method : {"defCell", "PreProc", "max_br", "BuildUpAUI", "SetFlags", "RevAUI", "sch", "RevPi",
                                   "InterLeave", "MkVobui", "PciDsi", "CellInfo"}) {
            const std::string out =
                Shell(std::string(DISCARO_VELMORA_TOOL) + " run " + method + " '" + work + "' 2>&1");
            ASSERT_NE(std::string::npos, out.find("result 00000000")) << method << "\n" << out;
        }
        const std::string judged = Shell(std::string(DISCARO_PSTD_CHECK) + " '" + work + "'");
        EXPECT_NE(std::string::npos, judged.find("1 VOBs, 0 failures")) << judged;

        // interleave.info covers every pack once.
        long packs = 0;
        std::sscanf(Lines(work + "/packinfo.list").at(0).c_str(), "%ld", &packs);
        const auto ilv = Lines(work + "/interleave.info");
        ASSERT_EQ(1u, ilv.size());
        int vob = 0;
        long start = -1, length = 0;
        std::sscanf(ilv[0].c_str(), "%d %ld %ld", &vob, &start, &length);
        EXPECT_EQ(0, start);
        EXPECT_EQ(packs, length);

        // VOBUs tile the VOB; one navigation record each.
        const auto vobus = Lines(work + "/VOB1/BITGEN/vobu.info");
        ASSERT_FALSE(vobus.empty());
        unsigned long next = 0;
        for (const std::string& line : vobus) {
            int v = 0, cell = 0;
            unsigned long first = 0, last = 0;
            unsigned startPts = 0, endPts = 0, displayEnd = 0;
            unsigned long refs[3] = {};
            ASSERT_EQ(10,
                      std::sscanf(line.c_str(), "%d %d %lu %lu %x %x %lu %lu %lu %x", &v, &cell, &first, &last,
                                  &startPts, &endPts, &refs[0], &refs[1], &refs[2], &displayEnd));
            EXPECT_EQ(next, first);
            // No picture of a moving title carries a display duration, so no
            // VOBU asks the bit generator for a sequence end code.
            EXPECT_EQ(0u, displayEnd) << line;
            next = last + 1;
        }
        EXPECT_EQ(static_cast<unsigned long>(packs), next);
        EXPECT_EQ(vobus.size() * 560, std::filesystem::file_size(work + "/VOB1/BITGEN/navi.dat"));
        EXPECT_EQ(1u, Lines(work + "/INFO/mux_cell_pgc01.info").size());
        if (t.subpicture) {
            const auto sync = Lines(work + "/VOB1/BITGEN/subp0.sync");
            EXPECT_EQ(4u, sync.size());
        }

        // The same streams through mplex and dvdauthor: as many VOBUs.
        const std::string mpg = work + "/ref.mpg";
        ASSERT_TRUE(
            Ok("mplex -v 0 -f 8 -o '" + mpg + "' '" + d + "/" + t.video + "' '" + d + "/" + t.mplexAudio + "'"));
        ASSERT_TRUE(Ok(std::string("VIDEO_FORMAT=") + t.format + " dvdauthor -o '" + work + "/dvd' -t '" + mpg + "'"));
        ASSERT_TRUE(Ok(std::string("VIDEO_FORMAT=") + t.format + " dvdauthor -o '" + work + "/dvd' -T"));
        // dvdauthor gives every GOP a VOBU of its own. A last GOP shorter
        // than 0.4 s (ffmpeg's closing I picture) joins the VOBU before it
        // here, as VOBUs of at least 0.4 s ask, which makes one VOBU less.
        const auto enci = Lines(work + "/ENC/ENC1/Video.0.enci");
        int lastGopPictures = 0;
        for (const std::string& line : enci) lastGopPictures = line.rfind("0 ", 0) == 0 ? 0 : lastGopPictures + 1;
        const int frames04 = std::string(t.format) == "NTSC" ? 12 : 10;
        const long joined = lastGopPictures < frames04 ? 1 : 0;
        EXPECT_EQ(std::string(t.name) == "ntsc-b-pictures", joined == 1);
        EXPECT_EQ(DvdauthorVobus(work + "/dvd/VIDEO_TS/VTS_01_0.IFO"), static_cast<long>(vobus.size()) + joined);
    }
}

// Blocks of two VOBs ----------------------------------------------------------

// Two 8 s pictures of the same shape (15-frame GOPs, no B pictures) and one
// AC-3 stream: enough VOBUs for several interleaved units per cell.
std::string BlockStreams()
{
    return TestSupport::RunFixture("velmora-block-streams", [](const std::string& d) {
        auto video = [&](const char* source, const char* rate, int gop, const char* name) {
            return Ok(std::string("ffmpeg -v error -y -f lavfi -i ") + source +
                      "=size=720x480:rate=30000/1001 -frames:v 240 -c:v mpeg2video -aspect 4:3 " + rate +
                      " -bufsize 1835k -g " + std::to_string(gop) + " -bf 0 -sc_threshold 1000000000 -f mpeg2video '" +
                      d + "/" + name + "'");
        };
        // The pair of 0.4 s GOPs: 7.6 Mbit/s, whose units need three VOBUs
        // to bridge a jump, against 2 Mbit/s, whose units would need two.
        return video("testsrc", "-b:v 5M -maxrate 7M", 15, "one.m2v") &&
            video("smptebars", "-b:v 5M -maxrate 7M", 15, "two.m2v") &&
            video("testsrc", "-b:v 7.6M -minrate 7.6M -maxrate 7.6M", 12, "fast.m2v") &&
            video("smptebars", "-b:v 2M -maxrate 7M", 12, "slow.m2v") &&
            Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:d=8:sample_rate=48000 -ac 2 -c:a ac3 -b:a 192k '" + d +
               "/a.ac3'");
    });
}

struct IlvuRun {
    int vob = 0;
    long start = 0;
    long sectors = 0;
};

// The elementary streams of the packs of one VOB in sector order: video by
// its stream id, AC-3 by its sub-stream id without the 4-byte header.
std::map<int, std::string> Streams(const std::string& disc, const std::vector<IlvuRun>& runs, int vob)
{
    std::map<int, std::string> out;
    for (const IlvuRun& r : runs) {
        if (r.vob != vob) continue;
        for (long s = r.start; s < r.start + r.sectors; ++s) {
            const std::string pack = disc.substr(static_cast<std::size_t>(s) * 2048, 2048);
            std::size_t at = 14 + (static_cast<unsigned char>(pack[13]) & 7);
            while (at + 6 <= pack.size() && pack.compare(at, 3, std::string("\x00\x00\x01", 3)) == 0) {
                const int id = static_cast<unsigned char>(pack[at + 3]);
                const std::size_t length =
                    (static_cast<unsigned char>(pack[at + 4]) << 8) | static_cast<unsigned char>(pack[at + 5]);
                if (id == 0xE0 || id == 0xBD) {
                    const std::size_t header = 3 + static_cast<unsigned char>(pack[at + 8]);
                    std::string data = pack.substr(at + 6 + header, length - header);
                    if (id == 0xBD) data.erase(0, 4);
                    out[id] += data;
                }
                at += 6 + length;
            }
        }
    }
    return out;
}

// The program stream of one VOB: its runs put together.
std::string VobOf(const std::string& disc, const std::vector<IlvuRun>& runs, int vob)
{
    std::string out;
    for (const IlvuRun& r : runs)
        if (r.vob == vob)
            out += disc.substr(static_cast<std::size_t>(r.start) * 2048, static_cast<std::size_t>(r.sectors) * 2048);
    return out;
}

// ffmpeg's AC-3 parser dates a frame whose sync word is split between two
// packets by the second packet's time stamp, which is the next frame's, and
// then warns of a repeated time; the stamps of the stream are right.
std::string Complaints(const std::string& text)
{
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!line.empty() && line.find("non monotonically increasing dts") == std::string::npos) out += line + "\n";
        at = end + 1;
    }
    return out;
}

struct BlockCase {
    const char* kind;
    int cells; // per VOB
    const char* one = "one.m2v";
    const char* two = "two.m2v";
    int gops = 16;
};

// A block made, planned, written by the bit generator and judged.
void JudgeBlock(const BlockCase& c)
{
    const std::string d = BlockStreams();
    ASSERT_FALSE(d.empty());
    const bool angles = std::string(c.kind) == "seamless";
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.cells) + " " + c.one);
    TestSupport::TempDir dir;
    const std::string work = dir.path() + "/work";
    const std::string made =
        Shell(std::string(DISCARO_VELMORA_TOOL) + " block " + c.kind + " " + std::to_string(c.cells) + " '" + d + "/" +
              c.one + "' '" + d + "/" + c.two + "' '" + d + "/a.ac3' '" + work + "' 2>&1");
    const std::string gops = std::to_string(c.gops);
    ASSERT_NE(std::string::npos, made.find("gops " + gops + " " + gops)) << made;
    std::vector<std::string> methods = {"defCell", "PreProc", "max_br",     "BuildUpAUI", "SetFlags", "RevAUI",
                                        "sch",     "RevPi",   "InterLeave", "MkVobui",    "PciDsi",   "CellInfo"};
    if (angles) {
        methods.insert(methods.begin() + 5, "PreAngle");
        methods.insert(methods.begin() + 9, "PostAngle");
    }
    for (const std::string& method : methods) {
        const std::string out = Shell(std::string(DISCARO_VELMORA_TOOL) + " run " + method + " '" + work + "' 2>&1");
        ASSERT_NE(std::string::npos, out.find("result 00000000")) << method << "\n" << out;
    }
    EXPECT_EQ(angles ? "{[ 1  2 ]};" : "{ 1  2 };", Lines(work + "/vob_struct.info").at(0));
    const std::string judged = Shell(std::string(DISCARO_PSTD_CHECK) + " '" + work + "'");
    EXPECT_NE(std::string::npos, judged.find("2 VOBs, 0 failures")) << judged;

    // The runs tile the block; each VOB's runs add up to its packs and
    // alternate with the other VOB's.
    long packs[3] = {};
    const auto counts = Lines(work + "/packinfo.list");
    ASSERT_EQ(2u, counts.size());
    for (int v = 1; v <= 2; ++v) packs[v] = std::atol(counts[static_cast<std::size_t>(v - 1)].c_str());
    std::vector<IlvuRun> runs;
    long next = 0;
    long perVob[3] = {};
    for (const std::string& line : Lines(work + "/interleave.info")) {
        IlvuRun r;
        ASSERT_EQ(3, std::sscanf(line.c_str(), "%d %ld %ld", &r.vob, &r.start, &r.sectors)) << line;
        ASSERT_TRUE(r.vob == 1 || r.vob == 2) << line;
        EXPECT_EQ(next, r.start) << line;
        if (!runs.empty()) {
            EXPECT_NE(runs.back().vob, r.vob) << line;
        }
        next = r.start + r.sectors;
        perVob[r.vob] += r.sectors;
        runs.push_back(r);
    }
    EXPECT_EQ(packs[1], perVob[1]);
    EXPECT_EQ(packs[2], perVob[2]);
    EXPECT_GE(runs.size(), 4u);

    std::filesystem::create_directories(dir / "dvd/VIDEO_TS");
    const std::string vobPath = dir / "dvd/VIDEO_TS/VTS_01_1.VOB";
    const std::string out =
        Shell(std::string(DISCARO_BITGEN_TOOL) + " '0,0,0,0,8,8,0," + work + ",0,0," + vobPath + "' 2>&1");
    ASSERT_NE(std::string::npos, out.find("result 00000000")) << out;
    const std::string disc = ReadAll(vobPath);
    ASSERT_EQ(static_cast<std::size_t>(next) * 2048, disc.size());

    std::set<long> cellEnds; // last sectors of the cells
    for (const std::string& line : Lines(work + "/INFO/cell.info")) {
        int v = 0, cell = 0;
        unsigned end = 0, last = 0;
        if (std::sscanf(line.c_str(), "%d %d %x %x", &v, &cell, &end, &last) == 4) cellEnds.insert(last);
    }
    EXPECT_EQ(static_cast<std::size_t>(2 * c.cells), cellEnds.size());

    // Every navigation pack, read by libdvdread, against the runs: the
    // unit it lies in, the next unit of its VOB, and for angles the next
    // unit of every angle.
    std::vector<int> unitVobus;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const IlvuRun& r = runs[i];
        const IlvuRun* after = nullptr;
        for (std::size_t k = i + 1; k < runs.size() && !after; ++k)
            if (runs[k].vob == r.vob) after = &runs[k];
        if (after) {
            // Far below the shortest jump any rate allows.
            EXPECT_LE(after->start - (r.start + r.sectors), 5000) << r.start;
        }
        int navis = 0;
        long lastNavi = -1;
        for (long s = r.start; s < r.start + r.sectors; ++s) {
            std::string pack = disc.substr(static_cast<std::size_t>(s) * 2048, 2048);
            if (pack.compare(14, 4, std::string("\x00\x00\x01\xBB", 4)) != 0) {
                ASSERT_NE(s, r.start) << "a unit opens with a navigation pack";
                continue;
            }
            ++navis;
            lastNavi = s;
            auto* bytes = reinterpret_cast<unsigned char*>(pack.data());
            dsi_t dsi{};
            navRead_DSI(&dsi, bytes + 14 + 24 + 6 + 980 + 6 + 1);
            const unsigned long rel = static_cast<unsigned long>(s);
            EXPECT_EQ(rel, dsi.dsi_gi.nv_pck_lbn);
            EXPECT_EQ(static_cast<unsigned long>(r.start + r.sectors - 1) - rel, dsi.sml_pbi.ilvu_ea) << s;
            EXPECT_TRUE(dsi.sml_pbi.category & 0x4000) << s;
            EXPECT_EQ(s == r.start, (dsi.sml_pbi.category & 0x2000) != 0) << s;
            if (after) {
                EXPECT_EQ(static_cast<unsigned long>(after->start) - rel, dsi.sml_pbi.ilvu_sa) << s;
                EXPECT_EQ(static_cast<unsigned long>(after->sectors), dsi.sml_pbi.size) << s;
            }
            if (angles && after) {
                // The turn's other angle lies next to this unit; both
                // angles' next units follow the turn. A unit that ends
                // its cell offers no angle change.
                const std::size_t turnEnd = (i / 2) * 2 + 2;
                const bool cellEnd = cellEnds.count(r.start + r.sectors - 1) > 0;
                for (int a = 0; a < 2 && turnEnd + static_cast<std::size_t>(a) < runs.size(); ++a) {
                    const IlvuRun& to = runs[turnEnd + static_cast<std::size_t>(a)];
                    ASSERT_EQ(a + 1, to.vob);
                    EXPECT_EQ(cellEnd ? 0x7FFFFFFFul : static_cast<unsigned long>(to.start) - rel,
                              dsi.sml_agli.data[a].address)
                        << s;
                    EXPECT_EQ(cellEnd ? 0ul : static_cast<unsigned long>(to.sectors), dsi.sml_agli.data[a].size) << s;
                }
            }
        }
        EXPECT_GE(navis, 2) << "unit at " << r.start;
        unitVobus.push_back(navis);
        // The last VOBU of the unit carries its end.
        if (lastNavi >= 0) {
            std::string pack = disc.substr(static_cast<std::size_t>(lastNavi) * 2048, 2048);
            dsi_t dsi{};
            navRead_DSI(&dsi, reinterpret_cast<unsigned char*>(pack.data()) + 14 + 24 + 6 + 980 + 6 + 1);
            EXPECT_TRUE(dsi.sml_pbi.category & 0x1000) << lastNavi;
        }
    }

    // The angles of a turn change at the same VOBU.
    for (std::size_t i = 0; angles && i + 1 < unitVobus.size(); i += 2)
        EXPECT_EQ(unitVobus[i], unitVobus[i + 1]) << "turn " << i / 2;

    // Each VOB read on its own: its streams are the inputs byte for byte
    // and ffmpeg decodes it without a word.
    const char* inputs[3] = {nullptr, c.one, c.two};
    for (int v = 1; v <= 2; ++v) {
        SCOPED_TRACE(v);
        std::map<int, std::string> streams = Streams(disc, runs, v);
        EXPECT_TRUE(ReadAll(d + "/" + inputs[v]) == streams[0xE0]) << "video";
        EXPECT_TRUE(ReadAll(d + "/a.ac3") == streams[0xBD]) << "audio";
        const std::string one = dir.path() + "/vob" + std::to_string(v) + ".mpg";
        std::ofstream(one, std::ios::binary) << VobOf(disc, runs, v);
        EXPECT_EQ("", Complaints(Shell("ffmpeg -v error -i '" + one + "' -f null - 2>&1")));
    }
}

// One cell is cut from its end only; two and three cells end in the re-test
// and re-cut of the unit sets at every cell's start.
TEST(VelmoraBlocks, InterleavedBlocksThroughTheBitGenerator)
{
    for (int cells = 1; cells <= 3; ++cells) JudgeBlock({"interleaved", cells});
}

TEST(VelmoraBlocks, SeamlessAngleBlocksThroughTheBitGenerator)
{
    for (int cells : {1, 3}) JudgeBlock({"seamless", cells});
}

// Angles of different rates take different VOBU counts in a turn, which all
// become the largest.
TEST(VelmoraBlocks, AnglesOfDifferentRatesShareTheirUnits)
{
    JudgeBlock({"seamless", 1, "fast.m2v", "slow.m2v", 20});
}

} // namespace
