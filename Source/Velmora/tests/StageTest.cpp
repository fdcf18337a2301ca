// The planning stages on small working folders: cells from program lists,
// EAUI files from the encoder's descriptions, lead times from bit rates,
// AUI files cut along cells, VOBU flags, reversal and angle preparation.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/VobStageRunner.h"

using namespace Velmora;
using VelmoraTest::Hex;
using VelmoraTest::StageHarness;

namespace {

// The literal has its high bit set and does not fit a signed 32-bit HRESULT, so the cast turns it
// into the negative value the runner returns. Tests pair it with a check of the printed text,
// because the code alone does not tell one failed stage from another.
constexpr HRESULT REPORTED = static_cast<HRESULT>(0x8004FFE0);

// With vobs left at 0 the NUM_VOBS line is missing, which is how the folder looks before def_cell,
// the stage that appends it. Tests of later stages pass the count themselves, since def_cell does
// not run in their folders.
std::string Contents(int encs, int pgcs, int vobs = 0)
{
    std::string s = "NUM_ENCS " + std::to_string(encs) + "\nNUM_PGCS " + std::to_string(pgcs) + "\nSECTOR_HEADER 0\n";
    if (vobs > 0) s += "NUM_VOBS " + std::to_string(vobs) + "\n";
    return s;
}

// def_cell -----------------------------------------------------------------------------

TEST(VelmoraDefCell, OneProgramMakesOneCellInOneVob)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(1, 1));
    // The fields are program, ENC, first and last unit with both ends included, ILB# and AGLB#. A
    // 0 in the last two puts the program in no block.
    h.Write("INFO/pgc01.info", "1 1 0 99 0 0\n");
    ASSERT_EQ(S_OK, h.Run("DefCell", &def_cell)) << h.LastPrint();
    EXPECT_EQ("   1    1          0         99   0   0 1 1\n", h.Read("INFO/pgcall.info"));
    EXPECT_EQ("1;\n", h.Read("vob_struct.info"));
    EXPECT_EQ("  1   1   1\n", h.Read("INFO/pgc01.def"));
    EXPECT_EQ("  1   1        0       99     1        0       99\n", h.Read("INFO/cell_def.table"));
    // The stage keeps the text that was there and appends its count of VOBs, so the earlier lines
    // must come through unchanged.
    EXPECT_EQ(Contents(1, 1) + "NUM_VOBS        1\n", h.Read("INFO/contents.info"));
    std::string vobInfo = "CELL: 1\n00000000\n";
    // A cell takes 43 lines here: its CELL line, the line of eight zeros and these 41. Zeros stand
    // in because this folder has no pgc01_prog01.info. Later tests use the 43 to find a cell's
    // place in the file.
    for (int i = 0; i < 41; ++i) vobInfo += "0\n";
    EXPECT_EQ(vobInfo, h.Read("INFO/vob01.info"));
    EXPECT_TRUE(h.Printed("Cell configuration...\n"));
}

// Both programs play ENC 1, one units 0 to 99 and the other 50 to 149. A cell has to begin
// wherever either program begins or ends, so the cuts at 50 and 100 give three cells. The middle
// one is stored once and played by both chains.
TEST(VelmoraDefCell, OverlappingProgramsCutTheEncIntoCells)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(1, 2));
    h.Write("INFO/pgc01.info", "1 1 0 99 0 0\n");
    h.Write("INFO/pgc02.info", "1 1 50 149 0 0\n");
    std::string program;
    // These 42 lines fill one cell's record in vob01.info completely, which with the CELL line
    // makes 43.
    for (int i = 0; i < 42; ++i) program += "line" + std::to_string(i) + "\n";
    h.Write("INFO/pgc02_prog01.info", program);
    ASSERT_EQ(S_OK, h.Run("DefCell", &def_cell)) << h.LastPrint();
    EXPECT_EQ("  1   1        0       49     1        0       49\n"
              "  1   2       50       99     1       50       99\n"
              "  1   3      100      149     1      100      149\n",
              h.Read("INFO/cell_def.table"));
    // The columns are program, VOB and cell. Chain 1 plays cells 1 and 2, chain 2 plays 2 and 3,
    // so cell 2 turns up in both files.
    EXPECT_EQ("  1   1   1\n  1   1   2\n", h.Read("INFO/pgc01.def"));
    EXPECT_EQ("  1   1   2\n  1   1   3\n", h.Read("INFO/pgc02.def"));
    // Cells 2 and 3 belong to chain 2's program, whose information exists.
    const auto lines = h.Lines("INFO/vob01.info");
    // Three cells of 43 lines each put cell 2's CELL line at index 43 and the first line of its
    // program information at 44. Index 1 belongs to cell 1, which has no such file and keeps the
    // zeros.
    ASSERT_EQ(3u * 43u, lines.size());
    EXPECT_EQ("CELL: 2", lines[43]);
    EXPECT_EQ("line0", lines[44]);
    EXPECT_EQ("00000000", lines[1]);
}

// One program in an angle block becomes two VOBs, one for its own ENC 1 and one for ENC 2, which
// the angle file names on its second line. The first line picks the brackets: square for seamless,
// round for non-seamless.
TEST(VelmoraDefCell, AngleBlockFirstLine)
{
    struct Case {
        const char* first;
        HRESULT hr;
        const char* structure;
    };
    // "Seamless2" passes, so text after the word does no harm, while "Seamles" is refused. The
    // empty case does not make an empty file: the "2" that is added below moves up and is read as
    // the first line.
    const Case cases[] = {
        {"Seamless\n", S_OK, "{[ 1  2 ]};\n"},
        {"Seamless2\n", S_OK, "{[ 1  2 ]};\n"},
        {"Non-Seamless\n", S_OK, "{( 1  2 )};\n"},
        {"Seamles\n", REPORTED, nullptr},
        {"", REPORTED, nullptr},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/contents.info", Contents(2, 1));
        h.Write("INFO/pgc01.info", "1 1 0 9 1 1\n");
        h.Write("INFO/angle_block01.info", std::string(c.first) + "2\n");
        EXPECT_EQ(c.hr, h.Run("DefCell", &def_cell)) << c.first;
        if (c.structure) {
            EXPECT_EQ(c.structure, h.Read("vob_struct.info"));
            // Both VOBs get the same unit range, each from its own ENC, because the angles run
            // side by side.
            EXPECT_EQ("  1   1        0        9     1        0        9\n"
                      "  2   1        0        9     2        0        9\n",
                      h.Read("INFO/cell_def.table"));
        } else {
            EXPECT_TRUE(h.Printed("First line must be \"Seamless\" or \"Non-Seamless\"")) << h.LastPrint();
        }
    }
}

TEST(VelmoraDefCell, InterleavedBlockGetsLinkCells)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(4, 1));
    // Programs 1 and 3 have ILB# 0 and surround the block; program 2 has two lines with ILB# 1,
    // one for each VOB of the block.
    h.Write("INFO/pgc01.info", "1 1 0 99 0 0\n2 2 0 49 1 0\n2 3 0 49 1 0\n3 4 0 99 0 0\n");
    ASSERT_EQ(S_OK, h.Run("DefCell", &def_cell)) << h.LastPrint();
    EXPECT_EQ("1\n{ 2  3 }\n4;\n", h.Read("vob_struct.info"));
    // Four units of the VOBs around the block move into every VOB of it.
    EXPECT_EQ("  1   1        0       95     1        0       95\n"
              "  2   1        0        3     1       96       99\n"
              "  2   2        4       53     2        0       49\n"
              "  2   3       54       57     4        0        3\n"
              "  3   1        0        3     1       96       99\n"
              "  3   2        4       53     3        0       49\n"
              "  3   3       54       57     4        0        3\n"
              "  4   1        0       95     4        4       99\n",
              h.Read("INFO/cell_def.table"));
    // The moved units still belong to the programs around the block. Program 1 plays VOB 1 and
    // then the opening link cell of VOB 2; program 3 plays the closing link cell of VOB 3 and then
    // VOB 4. Program 2 has a line for each VOB of the block.
    EXPECT_EQ("  1   1   1\n  1   2   1\n  2   2   2\n  2   3   2\n  3   3   3\n  3   4   1\n",
              h.Read("INFO/pgc01.def"));
    EXPECT_EQ(43u, h.Lines("INFO/vob04.info").size());
    EXPECT_EQ(3u * 43u, h.Lines("INFO/vob02.info").size());
}

TEST(VelmoraDefCell, APlainBlockClosesWithoutAnAngleBracket)
{
    // A block that ends the table: the record after it is blank, which is
    // no angle group to close.
    struct Case {
        const char* pgcs;
        const char* structure;
    };
    // The angle file is written for all three cases but matters just to the second, whose AGLB# is
    // 1. The third case puts an ordinary VOB after the block, so closing is tested both at the end
    // of the table and before another record.
    const Case cases[] = {
        {"1 1 0 9 1 0\n2 2 0 9 1 0\n", "{ 1  2 };\n"},
        {"1 1 0 9 1 1\n", "{[ 1  2 ]};\n"},
        {"1 1 0 9 1 0\n2 2 0 9 1 0\n3 3 0 9 0 0\n", "{ 1  2 }\n3;\n"},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/contents.info", Contents(3, 1));
        h.Write("INFO/pgc01.info", c.pgcs);
        h.Write("INFO/angle_block01.info", "Seamless\n2\n");
        ASSERT_EQ(S_OK, h.Run("DefCell", &def_cell)) << h.LastPrint();
        EXPECT_EQ(c.structure, h.Read("vob_struct.info")) << c.pgcs;
    }
}

// A chain that plays on from one ENC's VOB into another's ends the
// connection there: the next VOB's sound does not cover the lead a seamless
// join would take from this VOB's end. Programs of one ENC stay one VOB.
TEST(VelmoraDefCell, AChainThatGoesOnToAnotherEncEndsTheConnection)
{
    struct Case {
        int encs;
        const char* pgc;
        const char* structure;
    };
    // A ";" ends a connection. In the last case two programs take units 0 to 9 and 10 to 19 of the
    // same ENC, so they become cells of one VOB and there is nothing to part.
    const Case cases[] = {
        {2, "1 1 0 9 0 0\n2 2 0 9 0 0\n", "1;\n2;\n"},
        {3, "1 1 0 9 0 0\n2 2 0 9 0 0\n3 3 0 9 0 0\n", "1;\n2;\n3;\n"},
        {1, "1 1 0 9 0 0\n2 1 10 19 0 0\n", "1;\n"},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/contents.info", Contents(c.encs, 1));
        h.Write("INFO/pgc01.info", c.pgc);
        ASSERT_EQ(S_OK, h.Run("DefCell", &def_cell)) << h.LastPrint();
        EXPECT_EQ(c.structure, h.Read("vob_struct.info")) << c.pgc;
    }
}

TEST(VelmoraDefCell, AVobHoldsAtMost255Cells)
{
    // The link cells of an interleaved block add two cells to each of its
    // VOBs: 253 cells of the part pass, 254 are one too many.
    for (int cells : {253, 254}) {
        StageHarness h;
        h.Write("INFO/contents.info", Contents(4, 1));
        std::string lines = "1 1 0 99 0 0\n";
        // Each line plays a single unit of ENC 2, so none overlap and each becomes a cell of its
        // own in VOB 2.
        for (int i = 0; i < cells; ++i) lines += "2 2 " + std::to_string(i) + " " + std::to_string(i) + " 1 0\n";
        lines += "2 3 0 49 1 0\n3 4 0 99 0 0\n";
        h.Write("INFO/pgc01.info", lines);
        const HRESULT hr = h.Run("DefCell", &def_cell);
        if (cells == 253) {
            EXPECT_EQ(S_OK, hr) << h.LastPrint();
            // VOB 1 has one cell, VOB 2 its 253 and two link cells, VOB 3 its one and two link
            // cells, and VOB 4 one: 1 + 255 + 3 + 1 = 260 lines.
            EXPECT_EQ(1u + 255u + 3u + 1u, h.Lines("INFO/cell_def.table").size());
        } else {
            EXPECT_EQ(REPORTED, hr);
            EXPECT_TRUE(h.Printed("Error: Invalid Too many number of Cell in a VOB. VOB2, CELL257 should be less 256"))
                << h.LastPrint();
        }
    }
}

TEST(VelmoraDefCell, BadProgramListsEndTheStage)
{
    struct Case {
        const char* pgc;
        const char* message;
    };
    // In order: a last unit before the first, a line with too few fields, and two overlapping
    // ranges of ENC 1 that claim different ILB numbers. The third needs the overlap, since the
    // units 10 to 20 would have to lie in two blocks at once.
    const Case cases[] = {
        {"1 1 9 0 0 0\n", "Error: Invalid 1. Line:1"},
        {"1 1 0\n", "Error: Invalid 1. Line:1"},
        {"1 1 0 99 1 0\n1 1 10 20 2 0\n", "ILB# or AGLB# inconsistency exists between pgc01.info"},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/contents.info", Contents(1, 1));
        h.Write("INFO/pgc01.info", c.pgc);
        EXPECT_EQ(REPORTED, h.Run("DefCell", &def_cell));
        EXPECT_TRUE(h.Printed(c.message)) << h.LastPrint();
        // A reported error goes to two places, the callback's text and mux_error.log in the
        // working folder, where it carries the module's name.
        EXPECT_NE(std::string::npos, h.Read("mux_error.log").find("Module:def_cell Error: "));
    }
    // This second harness has a fresh, empty folder, so the stage fails as soon as it opens its
    // first input.
    StageHarness none;
    EXPECT_EQ(REPORTED, none.Run("DefCell", &def_cell));
    EXPECT_TRUE(none.Printed("Error: Failed to open "));
}

// Programs of one unit each lie end to end, so 256 of them have 257 boundaries, from 0 to 256, the
// number the message gives. One program fewer passes and makes 255 cells.
TEST(VelmoraDefCell, TooManyCutPointsInOneEnc)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(1, 1));
    std::string lines;
    for (int i = 0; i < 256; ++i) lines += "1 1 " + std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
    h.Write("INFO/pgc01.info", lines);
    EXPECT_EQ(REPORTED, h.Run("DefCell", &def_cell));
    EXPECT_TRUE(h.Printed("Too many number of Cell in an ENC. Set 257 Cells, shall be less than 256")) << h.LastPrint();
    StageHarness ok;
    ok.Write("INFO/contents.info", Contents(1, 1));
    lines.clear();
    for (int i = 0; i < 255; ++i) lines += "1 1 " + std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
    ok.Write("INFO/pgc01.info", lines);
    EXPECT_EQ(S_OK, ok.Run("DefCell", &def_cell));
    EXPECT_EQ(255u, ok.Lines("INFO/cell_def.table").size());
}

// pre_processor ---------------------------------------------------------------------

void PreProcFolder(StageHarness& h, const std::string& globals, const std::string& encList,
                   const std::string& video = "0 12 0 0 x\n1 1000 0 0 x\n3 200 0 0 x\n3 210 0 0 x\n2 500 0 0 x\n")
{
    h.Write("INFO/contents.info", Contents(1, 1));
    h.Write("INFO/es.globals", globals);
    h.Write("ENC/ENC1/enc.list", encList);
    h.Write("ENC/ENC1/Video.0.enci", video);
}

std::string AuLine(int type, std::uint32_t a, std::uint32_t b, unsigned size)
{
    char line[64];
    std::snprintf(line, sizeof line, "%2d  %08x  %08x  %6u", type, a, b, size);
    return line;
}

TEST(VelmoraPreProc, NtscGroupTimes)
{
    StageHarness h;
    PreProcFolder(h, "0 0 NTSC MPEG2\n", "0 0 \"movie.m2v\"\n");
    ASSERT_EQ(S_OK, h.Run("PreProc", &pre_processor)) << h.LastPrint();
    const std::uint32_t t0 = 19618;
    const std::uint32_t p = 3003;
    const std::vector<std::string> expected = {
        AuLine(0, t0 - p, t0 + 2 * p, 12),
        AuLine(1, t0 - p, t0 + 2 * p, 1000),
        AuLine(3, t0, t0, 200),
        AuLine(3, t0 + p, t0 + p, 210),
        AuLine(2, t0 + 2 * p, t0 + 3 * p, 500),
        AuLine(-1, t0 + 3 * p, t0 + 4 * p, 0),
    };
    EXPECT_EQ(expected, h.Lines("ENC/ENC1/Video.0.eaui"));
}

// The PAL period is 90000 / 25 = 3600 ticks. The P picture comes second in the file but is shown
// last, after both B pictures, at t0 + 3p. Its repeated field makes it last 1.5 frames, or 5400
// ticks, so the end line's second time is t0 + 4.5p = 35818.
TEST(VelmoraPreProc, RepeatedFieldsAndPalPeriod)
{
    StageHarness h;
    // Closed group: I P B B, the P with repeat_first_field.
    PreProcFolder(h, "0 0 PAL MPEG2\n", "0 0 v.m2v\n",
                  "0 0 0 0 x\n1 900 0 0 x\n2 400 0 1 x\n3 100 0 0 x\n3 90 0 0 x\n");
    ASSERT_EQ(S_OK, h.Run("PreProc", &pre_processor)) << h.LastPrint();
    const std::uint32_t t0 = 19618;
    const std::uint32_t p = 3600;
    const std::vector<std::string> expected = {
        AuLine(0, t0 - p, t0, 0),
        AuLine(1, t0 - p, t0, 900),
        AuLine(2, t0, t0 + 3 * p, 400),
        AuLine(3, t0 + p, t0 + p, 100),
        AuLine(3, t0 + 2 * p, t0 + 2 * p, 90),
        AuLine(-1, t0 + 3 * p, t0 + 3 * p + 3 * p / 2, 0),
    };
    EXPECT_EQ(expected, h.Lines("ENC/ENC1/Video.0.eaui"));
}

// Field pictures (repeat number -1) last half a frame each; a B picture with
// repeat_first_field a frame and a half. Times that fall between 90 kHz
// ticks keep their base (the 27 MHz remainder is not written).
TEST(VelmoraPreProc, FieldPicturesAndRepeatedBPictures)
{
    const std::uint32_t t0 = 19618;
    const std::uint32_t p = 3003;
    struct Case {
        const char* name;
        const char* video;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"I and P field, two B fields", "0 0 0 0 x\n1 500 0 -1 x\n2 300 0 -1 x\n3 100 0 -1 x\n3 90 0 -1 x\n",
         {AuLine(0, t0 - p, t0, 0), AuLine(1, t0 - p, t0, 500), AuLine(2, t0, t0 + 4504, 300),
          AuLine(3, t0 + 1501, t0 + 1501, 100), AuLine(3, t0 + p, t0 + p, 90),
          AuLine(-1, t0 + 4504, t0 + 2 * p, 0)}},
        {"repeated I and B", "0 0 0 0 x\n1 900 0 1 x\n3 100 0 1 x\n2 400 0 0 x\n",
         {AuLine(0, t0 - p, t0 + 4504, 0), AuLine(1, t0 - p, t0 + 4504, 900), AuLine(3, t0, t0, 100),
          AuLine(2, t0 + 4504, t0 + 3 * p, 400), AuLine(-1, t0 + 3 * p, t0 + 4 * p, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageHarness h;
        PreProcFolder(h, "0 0 NTSC MPEG2\n", "0 0 v.m2v\n", c.video);
        ASSERT_EQ(S_OK, h.Run("PreProc", &pre_processor)) << h.LastPrint();
        EXPECT_EQ(c.expected, h.Lines("ENC/ENC1/Video.0.eaui"));
    }
}

// Sound units are worked out from timecodes and rates, with no encoder file for them. The unit
// size is rate times duration: AC-3 at 192 kbit/s over 2880 ticks, 32 ms, is 768 bytes, and DTS at
// 1536 over 960 ticks is 2048.
TEST(VelmoraPreProc, AudioUnitsFromRatesAndTimecodes)
{
    struct Case {
        std::string globals;
        std::string line;
        std::string file;
        std::size_t units;
        std::uint32_t step;
        unsigned size;
    };
    // The counts fit 30 frames of 3003 ticks to a timecode second, rounded up to whole units. Ten
    // seconds are 900900 ticks, and 900900 / 2880 = 312.8 gives 313; one second is 90090, which
    // gives 94 units of 960 and 601 units of 150.
    const Case cases[] = {
        {"2 0 192\n", "2 0 a.ac3 00:00:00:00 00:00:10:00", "AC3.0.eaui", 313, 2880, 768},
        // The part's own AC-3 rate, where the stream's VOBs differ.
        {"2 0 192\n", "2 0 \"a b.ac3\" 00:00:00:00 00:00:10:00 448", "AC3.0.eaui", 313, 2880, 1792},
        {"3 1 1536\n", "3 1 \"b c.dts\" 0:0:0:0 0:0:1:0", "DTS.1.eaui", 94, 960, 2048},
        {"5 2 0 0 1 0 0 0\n", "5 2 c.wav 0:0:1:0 0:0:2:0", "LPCM.2.eaui", 601, 150, 320},
    };
    for (const Case& c : cases) {
        StageHarness h;
        // The video entries come first in both files because the stage needs them for its period.
        // The case adds one sound stream, whose type and number lead to the output file's name.
        PreProcFolder(h, "0 0 NTSC MPEG2\n" + c.globals, "0 0 v.m2v\n" + c.line + "\n");
        ASSERT_EQ(S_OK, h.Run("PreProc", &pre_processor)) << h.LastPrint();
        const auto lines = h.Lines("ENC/ENC1/" + c.file);
        // This has to be an ASSERT: front() and back() below are undefined on an empty vector.
        ASSERT_EQ(c.units, lines.size()) << c.file;
        EXPECT_EQ(AuLine(3, 19618, 19618 + c.step, c.size), lines.front());
        // With the count and the first unit fixed, the last unit shows that the step does not
        // drift. For 313 AC-3 units it starts at 19618 + 312 * 2880 = 918178.
        EXPECT_EQ(AuLine(3, 19618 + c.step * static_cast<std::uint32_t>(c.units - 1),
                         19618 + c.step * static_cast<std::uint32_t>(c.units), c.size),
                  lines.back());
    }
}

TEST(VelmoraPreProc, MpegAudioAndSubPictureUnits)
{
    StageHarness h;
    // Types 11 and 12 are the main and extension parts of MPEG audio, type 6 is a sub-picture.
    // Their unit sizes vary, so unlike the streams of the test before they need .enci files of
    // their own.
    PreProcFolder(h, "0 0 NTSC MPEG2\n", "0 0 v.m2v\n11 0 a.mp2\n12 0 a.mpe\n6 3 s.sup\n");
    h.Write("ENC/ENC1/AudioM.0.enci", "576\n576\n");
    h.Write("ENC/ENC1/AudioE.0.enci", "100\n");
    h.Write("ENC/ENC1/SubP.3.enci", "10 20 300\n");
    ASSERT_EQ(S_OK, h.Run("PreProc", &pre_processor)) << h.LastPrint();
    // Each line of the .enci file is the size of one unit, and a unit lasts 2160 ticks, 24 ms. Two
    // lines give two units that follow each other without a gap.
    EXPECT_EQ(
        (std::vector<std::string>{AuLine(3, 19618, 19618 + 2160, 576), AuLine(3, 19618 + 2160, 19618 + 4320, 576)}),
        h.Lines("ENC/ENC1/AudioM.0.eaui"));
    EXPECT_EQ(std::vector<std::string>{AuLine(3, 19618, 19618 + 2160, 100)}, h.Lines("ENC/ENC1/AudioE.0.eaui"));
    // The sub-picture line reads start frame, length in frames and size. Start 10 and length 20
    // make it run from frame 10 to frame 30, counted from t0.
    EXPECT_EQ(std::vector<std::string>{AuLine(3, 19618 + 10 * 3003, 19618 + 30 * 3003, 300)},
              h.Lines("ENC/ENC1/SubP.3.eaui"));
    EXPECT_TRUE(h.Printed("  Audio-Main#0\n"));
    EXPECT_TRUE(h.Printed("  Sub-pict#3\n"));
}

TEST(VelmoraPreProc, BadDescriptionsEndTheStage)
{
    struct Case {
        std::string globals;
        std::string encList;
        std::string video;
        std::string message;
    };
    const std::string video = "0 12 0 0 x\n1 1000 0 0 x\n";
    // Each case changes one thing in a folder that would otherwise pass. AC-3 #1 fails because
    // es.globals describes just #0, 440 is not an AC-3 bit rate, and the last case puts seven B
    // pictures in a row after an I, more than the stage has room for.
    const Case cases[] = {
        {"", "0 0 v\n2 0 a.ac3 00:00:10:00 00:00:05:00\n", video,
         "Error: Invalid enc.list. ENC:1 Timecode is decreasing Line:2"},
        {"", "0 0 v\n2 0 a.ac3 00:00:10:00\n", video, "Error: Invalid enc.list. ENC:1 Line:2"},
        {"", "0 0 v\n2 1 a.ac3 0:0:0:0 0:0:1:0\n", video, "Error: Invalid es.globals. AC3 #1"},
        {"", "0 0 v\n2 0 a.ac3 0:0:0:0 0:0:1:0 440\n", video, "Error: Invalid enc.list. ENC:1 Line:2 AC3 rate"},
        {"", "0 0 v\n5 0 a.wav 0:0:0:0 0:0:1:0\n", video, "Error: Invalid es.globals. LPCM #0"},
        {"", "0 1 v\n", video, "Error: Invalid enc.list. ENC:1 Line:1"},
        {"", "13 0 v\n", video, "Error: Invalid enc.list. ENC:1 Line:1"},
        {"", "0 0 v\n", "0 12 0\n", "Error: Invalid Picture information file (Video.0.enci). ENC:1 Line:1"},
        {"", "0 0 v\n", "1 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n3 1 0 0 x\n",
         "Error: Internal error. Array index out of range"},
    };
    for (const Case& c : cases) {
        StageHarness h;
        // AC-3 #0 is described in all cases, so those that fail on timecodes or on the rate do not
        // fail earlier on es.globals.
        PreProcFolder(h, "0 0 NTSC MPEG2\n2 0 192\n" + c.globals, c.encList, c.video);
        EXPECT_EQ(REPORTED, h.Run("PreProc", &pre_processor)) << c.message;
        EXPECT_TRUE(h.Printed(c.message)) << h.LastPrint();
    }
}

// max_br ------------------------------------------------------------------------------

// N is the lead of the VOB a line runs on into; a line ended by ";" runs on
// into none (VOB 2), so its sound is kept to its last picture.
TEST(VelmoraMaxBr, LeadTimesFromRates)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(3, 1, 4));
    // VOB 1 runs on into 2 and VOB 3 into 4; the ";" after 2 and after 4 ends both connections.
    h.Write("vob_struct.info", "1\n2;\n3\n4;\n");
    h.Write("INFO/cell_def.table",
            "  1   1        0        9     1        0        9\n"
            "  2   1        0        9     1       10       19\n"
            "  3   1        0        9     2        0        9\n"
            "  4   1        0        9     3        0        9\n");
    // ENC 1 has two rates because two VOBs are made from it, the first line going to VOB 1 and the
    // second to VOB 2. ENC 2 gets no file on purpose, to exercise the stage's default.
    h.Write("ENC/ENC1/max_br.info", "9800000\n1000000\n");
    h.Write("ENC/ENC3/max_br.info", "500000\n");
    ASSERT_EQ(S_OK, h.Run("MAX_BR", &max_br)) << h.LastPrint();
    // The first column is the VOB's own lead and the second that of the VOB it runs on into. The
    // 9800000 rate gives VOB 1 a lead of 14000, while 1000000 and 500000 both give 109000. VOB 1's
    // second column is thus VOB 2's 109000, and VOB 2 and VOB 4 have 0 there. VOB 3's ENC has no
    // rate file, so it gets 15000 and is marked "?" in place of "#".
    EXPECT_EQ("14000\t109000\t#1,1\n"
              "109000\t0\t#2,1\n"
              "15000\t109000\t?3,2\n"
              "109000\t0\t#4,3\n",
              h.Read("buildup_aui_kalpha.args"));
    EXPECT_EQ("+maxBR               1.00\n", h.Read("mux.history"));
    EXPECT_TRUE(h.Printed(" ?"));
}

// setflags ----------------------------------------------------------------------------

// A video AUI file of one-line GOPs starting at the given times (90 kHz from
// the VOB start) and ending at end.
std::string Gops(const std::vector<std::uint32_t>& starts, std::uint32_t end)
{
    std::string s;
    for (std::uint32_t t : starts) s += "0 " + Hex(0xFFFF + t) + " " + Hex(0xFFFF + t) + "     1000\n";
    s += "-1 " + Hex(0xFFFF + end) + " " + Hex(0xFFFF + end) + "        0\n";
    return s;
}

std::vector<int> Flags(const StageHarness& h)
{
    std::vector<int> flags;
    for (const std::string& line : h.Lines("VOB1/AUI/Video.0.aui")) {
        int type = 0, size = 0, flag = -1, cell = 0;
        unsigned a = 0, b = 0;
        // Type 0 lines carry flag and cell after the size and so convert all six fields; the
        // closing -1 line has four and is skipped. A GOP line written without its flag would make
        // the result shorter and fail the comparison.
        if (std::sscanf(line.c_str(), "%d %x %x %d %d %d", &type, &a, &b, &size, &flag, &cell) == 6 && type == 0)
            flags.push_back(flag);
    }
    return flags;
}

void FlagsFolder(StageHarness& h, const std::string& cells, const std::string& video)
{
    h.Write("INFO/contents.info", Contents(1, 1, 1));
    h.Write("INFO/cell_def.table", cells);
    // The input is Video.0.aui0, the name buildup_aui writes; setflags turns it into Video.0.aui
    // with the flags added.
    h.Write("VOB1/AUI/Video.0.aui0", video);
}

TEST(VelmoraSetFlags, VobusOfPointFourToOnePointTwoSeconds)
{
    struct Case {
        std::vector<std::uint32_t> starts;
        std::uint32_t end;
        std::vector<int> flags;
    };
    // At 90 kHz the limits are 36000 and 108000 ticks. GOPs of 45000 are long enough alone. GOPs
    // of 18000 pair up to 36000, giving 1, 0. In the last case the final GOP has just 27000 ticks
    // left, too short for a VOBU, so it joins the one before and together they last 72000.
    const Case cases[] = {
        {{0, 45000, 90000, 135000, 180000}, 225000, {1, 1, 1, 1, 1}},
        {{0, 18000, 36000, 54000, 72000, 90000}, 108000, {1, 0, 1, 0, 1, 0}},
        {{0, 45000, 90000}, 117000, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        StageHarness h;
        const int last = static_cast<int>(c.starts.size()) - 1;
        FlagsFolder(h, "  1   1        0 " + std::to_string(last) + "     1        0 " + std::to_string(last) + "\n",
                    Gops(c.starts, c.end));
        ASSERT_EQ(S_OK, h.Run("SetFlags", &setflags)) << h.LastPrint();
        EXPECT_EQ(c.flags, Flags(h));
        // cell.sptm has one line per cell, the time of its first GOP. With a single cell that is
        // the VOB's start.
        EXPECT_EQ(std::vector<std::string>{"0000ffff"}, h.Lines("VOB1/AUI/cell.sptm"));
        const auto lines = h.Lines("VOB1/AUI/Video.0.aui");
        EXPECT_EQ("0 0000ffff 0000ffff     1000 1 1", lines.front());
        EXPECT_EQ("-1 " + Hex(0xFFFF + c.end) + " " + Hex(0xFFFF + c.end) + "        0", lines.back());
    }
}

TEST(VelmoraSetFlags, CellsStartVobus)
{
    StageHarness h;
    // Cell 2 begins at GOP 2, so that GOP must start a VOBU. The GOPs last 27000 ticks, and both
    // cells hold two, or 54000, which is within the limits. The last field of a flagged line is
    // the cell number.
    FlagsFolder(h,
                "  1   1        0        1     1        0        1\n"
                "  1   2        2        3     1        2        3\n",
                Gops({0, 27000, 54000, 81000}, 108000));
    ASSERT_EQ(S_OK, h.Run("SetFlags", &setflags)) << h.LastPrint();
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), Flags(h));
    EXPECT_EQ((std::vector<std::string>{"0000ffff", Hex(0xFFFF + 54000)}), h.Lines("VOB1/AUI/cell.sptm"));
    EXPECT_EQ("0 " + Hex(0xFFFF + 54000) + " " + Hex(0xFFFF + 54000) + "     1000 1 2",
              h.Lines("VOB1/AUI/Video.0.aui")[2]);
}

// Cell 1 is GOP 0 alone, 18000 ticks or 0.2 s. Cell 2 must start a VOBU at GOP 1, which would
// leave a first VOBU shorter than 0.4 s, so the stage ends and names GOP 1.
TEST(VelmoraSetFlags, ACellTooSoonAfterAVobuStartFails)
{
    StageHarness h;
    FlagsFolder(h,
                "  1   1        0        0     1        0        0\n"
                "  1   2        1        3     1        1        3\n",
                Gops({0, 18000, 54000, 90000}, 126000));
    EXPECT_EQ(REPORTED, h.Run("SetFlags", &setflags));
    EXPECT_TRUE(h.Printed("Error: Failed to set VOBU flag. GOP:1")) << h.LastPrint();
}

TEST(VelmoraSetFlags, ALongGopMakesAVobuOfItsOwnAndStaysInTheFile)
{
    StageHarness h;
    // GOP 0 lasts 135000 ticks, 1.5 s, which is over the 1.2 s limit, but a GOP cannot be split.
    // The last GOP has 27000 ticks and joins GOP 1.
    FlagsFolder(h, "  1   1        0        2     1        0        2\n", Gops({0, 135000, 180000}, 207000));
    ASSERT_EQ(S_OK, h.Run("SetFlags", &setflags)) << h.LastPrint();
    EXPECT_EQ((std::vector<int>{1, 1, 0}), Flags(h));
    // The long GOP is told to the caller as a status, not an error, so the stage still returns
    // S_OK.
    ASSERT_EQ(1u, h.call.statuses.size());
    EXPECT_NE(std::string::npos, h.call.statuses[0].find("GOP:0 lasts 1500 ms")) << h.call.statuses[0];
}

TEST(VelmoraSetFlags, CellTableMustCoverTheGopsInOrder)
{
    StageHarness h;
    // The table's first cell starts at GOP 1 and would leave GOP 0 in no cell. The second folder
    // has the opposite trouble: its table runs to GOP 5 but the file holds two GOPs.
    FlagsFolder(h, "  1   1        1        2     1        0        2\n", Gops({0, 45000, 90000}, 135000));
    EXPECT_EQ(REPORTED, h.Run("SetFlags", &setflags));
    EXPECT_TRUE(h.Printed("Error: Invalid cell_def.table. Line:1")) << h.LastPrint();
    StageHarness shortFile;
    FlagsFolder(shortFile, "  1   1        0        5     1        0        5\n", Gops({0, 45000}, 90000));
    EXPECT_EQ(REPORTED, shortFile.Run("SetFlags", &setflags));
    EXPECT_TRUE(shortFile.Printed("Error: Unexpected EOF while reading Video.0.aui. VOB:1")) << shortFile.LastPrint();
}

// buildup_aui ---------------------------------------------------------------------------

void BuildupFolder(StageHarness& h, const std::string& cells, int vobs = 1)
{
    h.Write("INFO/contents.info", Contents(4, 1, vobs));
    h.Write("vob_struct.info", "1;\n");
    h.Write("INFO/cell_def.table", cells);
    for (int e = 1; e <= 4; ++e) {
        const std::string enc = "ENC/ENC" + std::to_string(e) + "/";
        h.Write(enc + "enc.list", "0 0 \"v" + std::to_string(e) + ".m2v\"\n2 0 a.ac3 0:0:0:0 0:0:1:0\n");
        // Three GOPs of two pictures each, 0.5 s apart; audio every 2880.
        std::string video;
        const std::uint32_t t0 = 19618;
        for (int g = 0; g < 3; ++g) {
            const std::uint32_t t = t0 + static_cast<std::uint32_t>(g) * 45000;
            video += " 0  " + Hex(t - 3003) + "  " + Hex(t) + "      10\n";
            video += " 1  " + Hex(t - 3003) + "  " + Hex(t) + "    5000\n";
            video += " 2  " + Hex(t) + "  " + Hex(t + 3003) + "    3000\n";
        }
        video += "-1  " + Hex(t0 + 135000 - 3003) + "  " + Hex(t0 + 135000) + "       0\n";
        h.Write(enc + "Video.0.eaui", video);
        std::string audio;
        // 135000 / 2880 is 46.9, so there are 47 units and the last ends 360 ticks after the
        // video. Sound units do not line up with GOP boundaries, which is what makes gaps at
        // joins.
        for (std::uint32_t t = t0; t < t0 + 135000; t += 2880)
            audio += " 3  " + Hex(t) + "  " + Hex(t + 2880) + "     768\n";
        h.Write(enc + "AC3.0.eaui", audio);
    }
}

TEST(VelmoraBuildupAui, OnePartStartsAtTheVobStart)
{
    StageHarness h;
    BuildupFolder(h, "  1   1        0        2     1        0        2\n");
    ASSERT_EQ(S_OK, h.Run("BuildUpAUI", &buildup_aui)) << h.LastPrint();
    EXPECT_EQ(" 0  0 AUI/Video.0.aui\n 2  0 AUI/AC3.0.aui\n", h.Read("VOB1/aui.list"));
    const auto video = h.Lines("VOB1/AUI/Video.0.aui0");
    // Three GOPs of three lines each and the closing -1 line. Moving t0 = 19618 to 0xFFFF adds
    // 45917 to the times.
    ASSERT_EQ(10u, video.size());
    EXPECT_EQ("0 " + Hex(0xFFFF - 3003) + " 0000ffff       10", video[0]);
    EXPECT_EQ("-1 " + Hex(0xFFFF + 135000 - 3003) + " " + Hex(0xFFFF + 135000) + "        0", video.back());
    // Audio from the in margin (6000 without an argument file) before the video.
    const auto audio = h.Lines("VOB1/AUI/AC3.0.aui");
    ASSERT_FALSE(audio.empty());
    unsigned first = 0;
    std::sscanf(audio.front().c_str(), "%*d %x", &first);
    // The margin would admit earlier sound, but the ENC has none before its video, so the first
    // unit starts together with it.
    EXPECT_EQ(0xFFFFu, first);
    // and up to the out margin before the end.
    unsigned lastEnd = 0;
    std::sscanf(audio.back().c_str(), "%*d %*x %x", &lastEnd);
    // The two checks together fix the last unit. The margin ends 129000 ticks after the start; 44
    // units end at 126720, before it, and a 45th would end at 129600, past it.
    EXPECT_LT(lastEnd, 0xFFFFu + 135000 - 6000);
    EXPECT_GE(lastEnd + 2880, 0xFFFFu + 135000 - 6000);
    const auto gap = h.Lines("VOB1/AUI/gap.info");
    ASSERT_EQ(17u, gap.size());
    EXPECT_EQ("0000ffff " + Hex(0xFFFF + 135000), gap[0]);
    EXPECT_EQ("00000000 00000000", gap[1]);
    const auto es = h.Lines("VOB1/es.list");
    ASSERT_EQ(2u, es.size());
    // The fields are part, ENC, type, number, the first line taken from the ENC's EAUI file and
    // how many lines, without the closing -1 line.
    EXPECT_EQ("0  1  0  0          0          9 \"v1.m2v\"", es[0]);
}

TEST(VelmoraBuildupAui, ASecondPartContinuesAtTheFirstPartsEnd)
{
    StageHarness h;
    // Part one is GOP 1 of ENC 1 and part two GOP 0 of ENC 2. Both are moved so that the VOB
    // starts at 0xFFFF and the join falls 45000 ticks later.
    BuildupFolder(h,
                  "  1   1        0        0     1        1        1\n"
                  "  1   2        1        1     2        0        0\n");
    ASSERT_EQ(S_OK, h.Run("BuildUpAUI", &buildup_aui)) << h.LastPrint();
    const auto video = h.Lines("VOB1/AUI/Video.0.aui0");
    ASSERT_EQ(7u, video.size());
    EXPECT_EQ("0 " + Hex(0xFFFF - 3003) + " 0000ffff       10", video[0]);
    EXPECT_EQ("0 " + Hex(0xFFFF + 45000 - 3003) + " " + Hex(0xFFFF + 45000) + "       10", video[3]);
    EXPECT_EQ("-1 " + Hex(0xFFFF + 90000 - 3003) + " " + Hex(0xFFFF + 90000) + "        0", video.back());
    const auto es = h.Lines("VOB1/es.list");
    ASSERT_EQ(4u, es.size());
    EXPECT_EQ("0  1  0  0          3          3 \"v1.m2v\"", es[0]);
    EXPECT_EQ("1  2  0  0          0          3 \"v2.m2v\"", es[2]);
    // The first part's audio stops 720 ticks before the join; the second
    // part's starts at it.
    const auto gap = h.Lines("VOB1/AUI/gap.info");
    ASSERT_EQ(17u, gap.size());
    EXPECT_EQ("0000ffff " + Hex(0xFFFF + 90000), gap[0]);
    // In ENC 1's own time the join is 90000 ticks after t0. 31 sound units end at 89280, and a
    // 32nd would run past the join, so the gap is 720 ticks, 0x2d0.
    EXPECT_EQ(Hex(0xFFFF + 45000 - 720) + " 00000000", gap[1]);
    EXPECT_EQ("000002d0 00000000", gap[9]);
    EXPECT_EQ("00000000 00000000", gap[2]);
}

// Each cell comes from a different ENC, which makes four parts in one VOB, one more than the stage
// takes.
TEST(VelmoraBuildupAui, FourEncodedPartsAreTooMany)
{
    StageHarness h;
    BuildupFolder(h,
                  "  1   1        0        0     1        0        0\n"
                  "  1   2        1        1     2        0        0\n"
                  "  1   3        2        2     3        0        0\n"
                  "  1   4        3        3     4        0        0\n");
    EXPECT_EQ(REPORTED, h.Run("BuildUpAUI", &buildup_aui));
    EXPECT_TRUE(h.Printed("Error: Invalid cell_def.table. VOB:1 Too many enc parts ( >3 )exist")) << h.LastPrint();
}

// rev_aui and rev_pi ---------------------------------------------------------------------

TEST(VelmoraReversal, AuiFilesAndImuxList)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(1, 1, 1));
    h.Write("vob_struct.info", "1;\n");
    h.Write("VOB1/aui.list",
            " 0  0 AUI/Video.0.aui\n11  0 AUI/AudioM.0.aui\n12  0 AUI/AudioE.0.aui\n 2  1 AUI/AC3.1.aui\n");
    h.Write("VOB1/AUI/Video.0.aui", "A\nB\nC\n");
    h.Write("VOB1/AUI/AudioM.0.aui", "m1\nm2\n");
    h.Write("VOB1/AUI/AudioE.0.aui", "e1\n");
    // The stream is listed but its file is empty. It gets no reversed file and no entry in
    // imux.list.
    h.Write("VOB1/AUI/AC3.1.aui", "");
    ASSERT_EQ(S_OK, h.Run("RevAUI", &rev_aui)) << h.LastPrint();
    EXPECT_EQ("C\nB\nA\n", h.Read("VOB1/AUI/Video.0.aui.RR"));
    EXPECT_EQ("m2\nm1\n", h.Read("VOB1/AUI/AudioM.0.aui.RR"));
    // Main and extension audio are put on one line as a single stream of type 1, so the two are
    // multiplexed together.
    EXPECT_EQ(" 0  0   AUI/Video.0.aui.RR\n 1  0   AUI/AudioM.0.aui.RR  AUI/AudioE.0.aui.RR\n",
              h.Read("VOB1/imux.list"));
    EXPECT_EQ("1;\n", h.Read("vob_struct.info.RR"));
    EXPECT_FALSE(h.Exists("VOB1/AUI/AC3.1.aui.RR"));

    // rev_pi does the opposite of rev_aui: it takes schedules written back to front and puts them
    // in playing order under the name without .RR.
    h.Write("VOB1/pack.info.RR", "end\nsecond\nfirst\n");
    h.Write("packinfo.list.RR", "12\n");
    ASSERT_EQ(S_OK, h.Run("RevPi", &rev_pi)) << h.LastPrint();
    EXPECT_EQ("first\nsecond\nend\n", h.Read("VOB1/pack.info"));
    EXPECT_EQ("12\n", h.Read("packinfo.list"));
}

TEST(VelmoraReversal, SeamlessAngleVobsShareTheFirstOnesSchedule)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(2, 1, 2));
    h.Write("vob_struct.info", "{[ 1  2 ]};\n");
    for (const char* vob : {"VOB1", "VOB2"}) {
        h.Write(std::string(vob) + "/aui.list", " 0  0 AUI/Video.0.aui\n");
        h.Write(std::string(vob) + "/AUI/Video.0.aui", "A\nB\n");
    }
    // This is the file pre_angle makes. For a seamless block rev_aui reverses it in place of VOB
    // 1's own video, so that one schedule can suit both angles.
    h.Write("VOB1/AUI/PseudoVideo.0.aui", "P\nQ\n");
    ASSERT_EQ(S_OK, h.Run("RevAUI", &rev_aui)) << h.LastPrint();
    EXPECT_EQ(" 0  0   AUI/PseudoVideo.0.aui.RR\n", h.Read("VOB1/imux.list"));
    EXPECT_FALSE(h.Exists("VOB2/imux.list"));
    h.Write("VOB1/pack.info.RR", "b\na\n");
    h.Write("packinfo.list.RR", "2\n1\n");
    ASSERT_EQ(S_OK, h.Run("RevPi", &rev_pi)) << h.LastPrint();
    // The schedule goes to pseudo_pack.info and not to pack.info, and VOB 2 gets no file, because
    // the first VOB's schedule stands for the whole block.
    EXPECT_EQ("a\nb\n", h.Read("VOB1/pseudo_pack.info"));
    EXPECT_FALSE(h.Exists("VOB2/pack.info"));
}

// pre_angle ---------------------------------------------------------------------------

void AngleFolder(StageHarness& h, const std::string& video1, const std::string& video2)
{
    h.Write("INFO/contents.info", Contents(2, 1, 2));
    h.Write("vob_struct.info", "{[ 1  2 ]};\n");
    h.Write("INFO/cell_def.table",
            "  1   1        0        1     1        0        1\n"
            "  2   1        0        1     2        0        1\n");
    h.Write("ENC/ENC2/enc.list", "0 0 \"angle 2.m2v\"\n");
    h.Write("VOB1/aui.list", " 0  0 AUI/Video.0.aui\n 2  0 AUI/AC3.0.aui\n");
    h.Write("VOB1/es.list",
            "0  1  0  0          5          3 \"angle 1.m2v\"\n0  1  2  0          0          2 a.ac3\n");
    h.Write("VOB1/AUI/gap.info", "0000ffff 00010000\n");
    h.Write("VOB1/AUI/AC3.0.aui", "3 0000ffff 00010a3f      768\n");
    h.Write("VOB1/AUI/Video.0.aui", video1);
    h.Write("VOB2/AUI/Video.0.aui", video2);
}

TEST(VelmoraPreAngle, PseudoVideoTakesTheLargerUnitAndTypeI)
{
    StageHarness h;
    AngleFolder(h,
                "0 0000f0f0 0000ffff       10 1 1\n1 0000f0f0 0000ffff     4000\n2 0000fcab 0001000f     1000\n"
                "-1 00010000 00010100        0\n",
                "0 0000f0f0 0000ffff       12 1 1\n2 0000f0f0 0000ffff     3000\n2 0000fcab 0001000f     2000\n"
                "-1 00010000 00010100        0\n");
    ASSERT_EQ(S_OK, h.Run("PreAngle", &pre_angle)) << h.LastPrint();
    EXPECT_EQ("0   0000f0f0  0000ffff        12 1 1\n"
              "1   0000f0f0  0000ffff      4000\n"
              "2   0000fcab  0001000f      2000\n"
              "-1   00010000  00010100         0\n",
              h.Read("VOB1/AUI/PseudoVideo.0.aui"));
    EXPECT_EQ(h.Read("VOB1/aui.list"), h.Read("VOB2/aui.list"));
    EXPECT_EQ(h.Read("VOB1/AUI/AC3.0.aui"), h.Read("VOB2/AUI/AC3.0.aui"));
    EXPECT_EQ(h.Read("VOB1/AUI/gap.info"), h.Read("VOB2/AUI/gap.info"));
    EXPECT_EQ("0  2  0  0          0          3 \"angle 2.m2v\"\n0  1  2  0          0          2 a.ac3\n",
              h.Read("VOB2/es.list"));
}

// Round brackets mark a non-seamless block, whose VOBs do not share a schedule. The stage succeeds
// and leaves both without a pseudo video or copied lists.
TEST(VelmoraPreAngle, NonSeamlessBlocksAreLeftAlone)
{
    StageHarness h;
    AngleFolder(h, "0 0000f0f0 0000ffff       10\n", "0 0000f0f0 0000ffff       10\n");
    h.Write("vob_struct.info", "{( 1  2 )};\n");
    ASSERT_EQ(S_OK, h.Run("PreAngle", &pre_angle)) << h.LastPrint();
    EXPECT_FALSE(h.Exists("VOB1/AUI/PseudoVideo.0.aui"));
    EXPECT_FALSE(h.Exists("VOB2/aui.list"));
}

TEST(VelmoraPreAngle, AnglesMustShareTheirTimes)
{
    StageHarness h;
    AngleFolder(h, "0 0000f0f0 0000ffff       10\n1 0000f0f0 0000ffff     4000\n",
                "0 0000f0f0 0000ffff       10\n1 0000f0f1 0000ffff     4000\n");
    EXPECT_EQ(REPORTED, h.Run("PreAngle", &pre_angle));
    EXPECT_TRUE(h.Printed("Error: Inconsistent video aui files in angle block. Picture information. Line:2"))
        << h.LastPrint();
    // Here the lines that exist agree, but the second angle ends one line early, which has its own
    // message.
    StageHarness shorter;
    AngleFolder(shorter, "0 0000f0f0 0000ffff       10\n1 0000f0f0 0000ffff     4000\n",
                "0 0000f0f0 0000ffff       10\n");
    EXPECT_EQ(REPORTED, shorter.Run("PreAngle", &pre_angle));
    EXPECT_TRUE(shorter.Printed("Different length of video aui file")) << shorter.LastPrint();
}

} // namespace

namespace {

// Two callers at once: the runner lets one method run at a time, so the
// stages' process-wide state is never shared between two running stages.
TEST(VelmoraRunnerThreads, ConcurrentMethodsRunOneAtATime)
{
    StageHarness h;
    h.Write("INFO/contents.info", Contents(1, 1, 1));
    h.Write("vob_struct.info", "1;\n");
    h.Write("packinfo.list.RR", "3\n");
    h.Write("VOB1/pack.info.RR", "c\nb\na\n");
    // The second caller has its own state and callback but the same folder, so the two calls meet
    // in the files and in what the stages share. Both write the same result, so the final
    // pack.info does not depend on who runs last.
    Velmora::VobCoreState other;
    RecordingMirelCall otherCall;
    const std::u16string path(h.Folder().begin(), h.Folder().end());
    // Starting from E_FAIL means a thread that does no work fails the test. Each thread writes its
    // own element, and the results are read after both joins, so they need no lock.
    std::vector<HRESULT> results(2, E_FAIL);
    std::thread a([&] {
        // A reported failure stops this loop, so a later good round cannot hide it. The other
        // thread runs all its rounds and keeps the result of the last.
        for (int i = 0; i < 20 && results[0] != REPORTED; ++i) results[0] = h.Run("RevPi", &rev_pi);
    });
    std::thread b([&] {
        Discaro::Com::Bstr p(path);
        for (int i = 0; i < 20; ++i) results[1] = RunMethod(other, &otherCall, "RevPi", &rev_pi, p.Get());
    });
    a.join();
    b.join();
    EXPECT_EQ(S_OK, results[0]);
    EXPECT_EQ(S_OK, results[1]);
    EXPECT_EQ("a\nb\nc\n", h.Read("VOB1/pack.info"));
    // otherCall is declared after other and is therefore destroyed first. Clearing the callback
    // keeps other from holding a pointer to it after that.
    other.SetCallback(nullptr);
}

} // namespace
