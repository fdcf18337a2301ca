// The code-buffer model of the lead-delay stage and the stage itself: pack
// payloads, buffer sizes, model errors, the start-SCR search, and the K and
// N of kalpha.args.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/EsBufferModel.h"
#include "Velmora/VobStageRunner.h"

using namespace Velmora;
using VelmoraTest::Hex;
using VelmoraTest::StageHarness;

namespace {

// Groups of an I picture and P pictures, one period apart in decoding.
std::string Groups(int groups, int pictures, int iSize, int pSize, std::uint32_t start = 0x10000)
{
    std::string s;
    std::uint32_t t = start;
    for (int g = 0; g < groups; ++g) {
        // The head takes the time of the picture after it, because t moves on only after a picture
        // has been written.
        s += "0 " + Hex(t) + " " + Hex(t + 3003) + "       30 1 0\n";
        for (int p = 0; p < pictures; ++p) {
            s += std::to_string(p == 0 ? 1 : 2) + " " + Hex(t) + " " + Hex(t + 3003) + " " +
                std::to_string(p == 0 ? iSize : pSize) + " 0 0\n";
            t += 3003;
        }
    }
    // The end record carries the time at which the next picture would have been decoded: with 2
    // groups of 8 pictures that is start + 16 * 3003 = start + 48048.
    s += "-1 " + Hex(t) + " " + Hex(t + 3003) + "        0\n";
    return s;
}

// What one run of the model leaves behind: its result, the two values ComputeStartScr hands back,
// and the lines of the pack list.
struct SimRun {
    HRESULT hr;
    std::int64_t start, delay;
    std::vector<std::string> packs;
};

// Runs the model once over the given records. Pack list and trace go to files in the harness
// folder, so a caller can read the trace with h.Read("log") after the return.
SimRun Simulate(StageHarness& h, const std::string& aui, int mpegId = 2, std::int64_t interval = 43885)
{
    h.Write("v.aui", aui);
    std::FILE* packs = std::fopen(h.Path("packs").c_str(), "w");
    std::FILE* log = std::fopen(h.Path("log").c_str(), "w");
    SimRun r{};
    {
        // The inner block ends the model before the two files are closed. The model is given the
        // addresses of the local file pointers, so it must not outlive them.
        AuiEsBuffer model(0, mpegId);
        model.packList = &packs;
        model.trace = &log;
        model.tracing = true;
        // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns
        // void. After a failed Open the run goes on, and hr shows what the model makes of it.
        EXPECT_EQ(S_OK, model.Open(h.Path("v.aui"), 0));
        model.packInterval = interval;
        r.hr = model.ComputeStartScr(r.start, r.delay);
    }
    // Closing flushes the buffered lines. Without it, reading the pack list below could miss its
    // end.
    std::fclose(packs);
    std::fclose(log);
    r.packs = h.Lines("packs");
    return r;
}

TEST(VelmoraEsBufferModel, PayloadsOfFirstAndLaterPacks)
{
    // The picture has 2012 - 10 - 30 + 2015 = 3987 bytes. With the 30 bytes of the group head that
    // makes 4017 = 2002 + 2015, so the first pack is filled by 2002 bytes, the second by 2015, and
    // nothing is left for a third.
    StageHarness h;
    // One picture of exactly two first-pack payloads' worth after the head.
    const SimRun r = Simulate(h, Groups(1, 1, 2012 - 10 - 30 + 2015, 0));
    ASSERT_EQ(S_OK, r.hr);
    ASSERT_EQ(2u, r.packs.size());
    // The first pack has room 2012, 10 of it for the I picture's stamps.
    EXPECT_NE(std::string::npos, r.packs[0].find("   0  0    0 "));
    // This pattern has no blank at its end, unlike the one for the first pack. There another field
    // has to follow the zero, while here the line may stop after it.
    EXPECT_NE(std::string::npos, r.packs[1].find("   0  0    0"));
    EXPECT_GT(r.delay, 0);
}

TEST(VelmoraEsBufferModel, ModelErrors)
{
    struct Case {
        const char* name;
        std::string aui;
        int mpegId;
        HRESULT hr;
    };
    // The first two cases use the same records and differ only in mpegId: a picture of 47200 bytes
    // is refused for 1 and accepted for 2. In the last case Groups writes 2 heads, 60 pictures and
    // the end, 63 records in all, with pictures so small that their size cannot be the cause.
    const Case cases[] = {
        {"MPEG-1 buffer", Groups(1, 2, 47200, 100), 1, ES_E_AU_TOO_LARGE},
        {"MPEG-2 buffer", Groups(1, 2, 47200, 100), 2, S_OK},
        {"more than 47 records", Groups(2, 30, 100, 100), 2, ES_E_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageHarness h;
        EXPECT_EQ(c.hr, Simulate(h, c.aui, c.mpegId).hr);
    }
    AuiEsBuffer model(0, 2);
    // A model whose Open failed must still answer: ComputeStartScr returns an error instead of
    // working without records, and ErrorText still gives its text.
    EXPECT_EQ(E_FAIL, model.Open("/nonexistent/v.aui", 0));
    std::int64_t start = 0, delay = 0;
    EXPECT_EQ(E_FAIL, model.ComputeStartScr(start, delay));
    EXPECT_STREQ("video rate is too low", model.ErrorText(ES_E_RATE_TOO_LOW));
}

// The first picture with its head has 20030 bytes, about ten packs, so its own lead is near ten
// pack intervals. Both cases have to end with more than twice that, which shows that the later
// pictures moved the start and not the first one.
TEST(VelmoraEsBufferModel, StartMovesEarlierUntilTheGroupsDecodeInTime)
{
    struct Case {
        int pSize;
        HRESULT hr;
    };
    // P pictures above what a pack interval per frame carries need more
    // lead than the first picture's: the search retries with earlier
    // starts, at most ten times.
    const Case cases[] = {{45000, S_OK}, {200000, ES_E_UNDERFLOW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pSize);
        StageHarness h;
        const SimRun r = Simulate(h, Groups(2, 8, 20000, c.pSize));
        EXPECT_EQ(c.hr, r.hr);
        const std::string log = h.Read("log");
        // The pattern has to match the traced message letter for letter, spelling included, so the
        // two can only change together.
        EXPECT_NE(std::string::npos, log.find("RE-TRY to calcurate start SCR. (1 th)"));
        // Compares two truths: a search that succeeds must not have reached its ninth retry, and
        // one that ends in underflow must have.
        EXPECT_EQ(c.hr == S_OK, log.find("RE-TRY to calcurate start SCR. (9 th)") == std::string::npos);
        // The delay is checked for the failing case as well, so ComputeStartScr has to hand it
        // back even with ES_E_UNDERFLOW. The bound is 20 * 43885 = 877700.
        EXPECT_GT(r.delay, 20 * 43885);
    }
}

// Writes the folder-wide inputs of lead_vob; the caller adds the files under ENC. The arguments
// have to agree with each other: both callers give one cell line per VOB and pass that same count
// as vobs.
void LeadFolder(StageHarness& h, const std::string& structure, const std::string& cells, int vobs)
{
    h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS " + std::to_string(vobs) + "\n");
    h.Write("INFO/es.globals", "0 0 NTSC MPEG2\n");
    h.Write("vob_struct.info", structure);
    h.Write("INFO/cell_def.table", cells);
}

// Reads the number pairs in the order of the file. A line that does not start with two numbers is
// skipped, so callers compare the count or the whole list to notice a bad line.
std::vector<std::pair<long, long>> KN(const StageHarness& h)
{
    std::vector<std::pair<long, long>> kn;
    for (const std::string& l : h.Lines("kalpha.args")) {
        long k = 0, n = 0;
        if (std::sscanf(l.c_str(), "%ld %ld", &k, &n) == 2) kn.push_back({k, n});
    }
    return kn;
}

// With K for the heavy lead and k for the light one, the three lines have to read K K, K k and k
// 0. The first number is the VOB's own lead, raised to the largest of its line, and the second is
// the lead of the VOB that follows.
TEST(VelmoraLeadVob, LeadsOfALineAndOfTheVobAfter)
{
    StageHarness h;
    // VOB 1 and 2 on one line, then a ";" line: VOB 1's part is heavy.
    LeadFolder(h, "1 2\n3;\n",
               "  1   1        0        1     1        0        1\n"
               "  2   1        0        0     2        0        0\n"
               "  3   1        0        0     2        0        0\n",
               3);
    h.Write("ENC/ENC1/enc.list", "0 0 \"a.m2v\"\n");
    h.Write("ENC/ENC1/Video.0.eaui", Groups(2, 8, 60000, 20000));
    h.Write("ENC/ENC2/enc.list", "0 0 \"b.m2v\"\n");
    h.Write("ENC/ENC2/Video.0.eaui", Groups(2, 8, 2000, 500));
    ASSERT_EQ(S_OK, h.Run("LeadVOB", &lead_vob)) << h.LastPrint();
    const auto kn = KN(h);
    // Fatal, because the lines below index three entries.
    ASSERT_EQ(3u, kn.size());
    EXPECT_EQ(kn[0].first, kn[1].first); // the line's largest
    // Must be strictly greater: with equal leads, the raising of VOB 2 to the lead of VOB 1 could
    // not be seen. Hence pictures of 60000 and 20000 bytes against 2000 and 500.
    EXPECT_GT(kn[0].first, kn[2].first);
    EXPECT_EQ(kn[1].first, kn[0].second);
    EXPECT_EQ(kn[2].first, kn[1].second);
    EXPECT_EQ(0, kn[2].second); // end of a ";" line
    EXPECT_TRUE(h.Exists("ENC/ENC1/prepack.info"));
    EXPECT_TRUE(h.Exists("ENC/ENC1/premux.log"));
}

TEST(VelmoraLeadVob, AudioLeavingTooLittleForVideo)
{
    StageHarness h;
    LeadFolder(h, "1;\n", "  1   1        0        1     1        0        1\n", 1);
    std::string lpcm;
    // Four frames without a gap, each 1700 bytes in 150 ticks. At 90000 ticks a second that is
    // 1020000 bytes a second, so the two streams together need about 16 Mbit/s.
    for (int i = 0; i < 4; ++i)
        lpcm += "3 " + Hex(0x10000 + 150u * i) + " " + Hex(0x10000 + 150u * (i + 1)) + " 1700\n";
    h.Write("ENC/ENC1/enc.list", "0 0 \"a.m2v\"\n5 0 \"a.wav\"\n5 1 \"b.wav\"\n");
    h.Write("ENC/ENC1/Video.0.eaui", Groups(2, 8, 2000, 500));
    h.Write("ENC/ENC1/LPCM.0.eaui", lpcm);
    h.Write("ENC/ENC1/LPCM.1.eaui", lpcm);
    // Too low a video rate is no failure of the stage: it returns S_OK, still writes a line with
    // the lead 3600, and reports the problem only as a message.
    ASSERT_EQ(S_OK, h.Run("LeadVOB", &lead_vob)) << h.LastPrint();
    EXPECT_EQ((std::vector<std::pair<long, long>>{{3600, 0}}), KN(h));
    bool warned = false;
    // The whole list is searched, so other messages before or after the warning do not matter.
    for (const auto& e : h.call.errors)
        warned = warned || e.text.find("video rate is too low at VOB1.") != std::string::npos;
    EXPECT_TRUE(warned);
}

} // namespace

namespace {

// GOPs of the given lengths in ticks, one I picture each; a still picture
// carries its display duration.
std::string Gops(const std::vector<std::uint32_t>& lengths, std::uint32_t duration = 0)
{
    // The first decoding time 0xFFFF puts the first presentation at 0xFFFF + 3003 = 0x10BBA, the
    // value expected later in cell.sptm.
    std::string s;
    std::uint32_t t = 0xFFFF;
    for (std::uint32_t length : lengths) {
        // Decoded one frame period before presented (525 lines).
        s += "0 " + Hex(t) + " " + Hex(t + 3003) + "       30 0 0\n";
        // The length of a GOP shows only in the distance to the next head or to the end record,
        // since there is one picture whatever the length.
        s += "1 " + Hex(t) + " " + Hex(t + 3003) + "     9000 0 " + std::to_string(duration) + "\n";
        t += length;
    }
    s += "-1 " + Hex(t) + " " + Hex(t + 3003) + "        0\n";
    return s;
}

// Collects the fifth field of each group head from the records the stage wrote. The input has the
// name Video.0.aui0, so the two are not mixed up.
std::vector<int> HeadFlags(const StageHarness& h)
{
    std::vector<int> flags;
    for (const std::string& l : h.Lines("VOB1/AUI/Video.0.aui")) {
        int kind = 0, size = 0, flag = 0, cell = 0;
        unsigned a = 0, b = 0;
        // Asking for six fields drops the end record, which has four, and kind == 0 drops the
        // pictures. The sixth field is read only to be counted.
        if (std::sscanf(l.c_str(), "%d %x %x %d %d %d", &kind, &a, &b, &size, &flag, &cell) == 6 && kind == 0)
            flags.push_back(flag);
    }
    return flags;
}

} // namespace

TEST(VelmoraSetVobus, VobusOfCellsUnderTheRules)
{
    struct Case {
        const char* name;
        std::string aui;
        int groups;
        HRESULT hr;
        std::vector<int> flags;
    };
    // A still picture of 900900 ticks cut in steps of 15 * 3003 = 45045 gives 20 units, so one
    // input GOP becomes twenty heads, all flagged.
    const std::vector<int> twenty(20, 1);
    // Flag 1 starts a VOBU and 0 continues it: three GOPs of 27027 ticks join to 81081, about 0.9
    // s. S_FALSE is the result expected when the rules hold. A field lasts 1501.5 ticks, so 45045
    // is 30 fields and 45046 is not whole. In the last case 99099 ticks are 1.1 s, and only three
    // flags are expected for four GOPs, as the output stops short.
    const Case cases[] = {
        {"half-second GOPs", Gops({45045, 45045, 45045, 45045, 45045}), 5, S_FALSE, {1, 1, 1, 1, 1}},
        {"0.3-s GOPs join", Gops({27027, 27027, 27027, 27027, 27027, 27027}), 6, S_FALSE, {1, 0, 0, 1, 0, 0}},
        {"a still picture is cut in 15-frame steps", Gops({900900}, 900900), 1, S_FALSE, twenty},
        {"45046 is no whole number of fields",
         Gops({45046, 45046, 45046}),
         3,
         static_cast<HRESULT>(0x80006102),
         {1, 1, 1}},
        {"a GOP of 1.1 s in a cell's middle",
         Gops({45045, 99099, 45045, 45045}),
         4,
         static_cast<HRESULT>(0x80006106),
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageHarness h;
        h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 1\n");
        h.Write("vob_struct.info", "1;\n");
        // GOP numbers in the cell table count from 0. The groups member is kept apart from the
        // size of flags because the still picture has one GOP but twenty flags.
        const std::string last = std::to_string(c.groups - 1);
        h.Write("INFO/cell_def.table", "  1   1        0 " + last + "     1        0 " + last + "\n");
        h.Write("VOB1/AUI/Video.0.aui0", c.aui);
        EXPECT_EQ(c.hr, h.Run("SetVOBUs", &set_navi_flags)) << h.LastPrint();
        EXPECT_EQ(c.flags, HeadFlags(h));
        // The start time is expected from the failing cases too. With at(0) an empty result throws
        // instead of reading past the end.
        EXPECT_EQ("00010bba", h.Lines("VOB1/AUI/cell.sptm").at(0));
    }
}

TEST(VelmoraAllocAui, AudioGapRules)
{
    struct Case {
        std::uint32_t stop1, gap1, stop2, gap2;
        HRESULT hr;
    };
    // VOB from 0x10000 to 0x10000 + 10 s; frames of 2880 ticks.
    const Case cases[] = {
        {0x10000 + 90000, 100, 0, 0, S_OK},
        {0x10000 + 90000, 2881, 0, 0, static_cast<HRESULT>(0x80006500)},
        {0x10000 + 3599, 100, 0, 0, static_cast<HRESULT>(0x80006501)},
        {0x10000 + 900000 - 3600 - 100, 100, 0, 0, static_cast<HRESULT>(0x80006502)},
        {0x10000 + 90000, 100, 0x10000 + 90000 + 100 + 90000, 100, static_cast<HRESULT>(0x80006503)},
        {0x10000 + 90000, 100, 0x10000 + 900000 - 3600 - 50, 50, static_cast<HRESULT>(0x80006504)},
        {0x10000 + 90000, 100, 0x10000 + 90000 + 100 + 90001, 100, S_OK},
        // A lone second gap counts as the first.
        {0, 0, 0x10000 + 3599, 100, static_cast<HRESULT>(0x80006501)},
    };
    for (const Case& c : cases) {
        AudioGapTable table;
        table.vobStart = 0x10000;
        table.vobEnd = 0x10000 + 900000;
        // The first index is the stream passed to CheckAudioGap, the second the number of the gap.
        // A stop and gap of 0 mean that there is no such gap.
        table.stop[3][0] = c.stop1;
        table.gap[3][0] = c.gap1;
        table.stop[3][1] = c.stop2;
        table.gap[3][1] = c.gap2;
        std::string rule;
        EXPECT_EQ(c.hr, CheckAudioGap(table, 3, 2880, rule)) << c.stop1 << " " << c.stop2 << " " << rule;
        // The rule text must be filled exactly when a rule is broken. It is declared inside the
        // loop, so a text from the case before cannot remain.
        EXPECT_EQ(c.hr == S_OK, rule.empty());
    }
}
