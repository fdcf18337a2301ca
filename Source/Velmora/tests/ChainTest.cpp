// The planning stages end to end on ffmpeg-made streams through
// discaro-velmora: defCell to CellInfo, then the multiplex plan judged by
// pstd-check, interleave.info against the pack counts, the VOBU tables
// against the navigation records, and the VOBU count against what
// mplex and dvdauthor make of the same streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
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
        EXPECT_EQ(DvdauthorVobus(work + "/dvd/VIDEO_TS/VTS_01_0.IFO"), static_cast<long>(vobus.size()));
    }
}

} // namespace
