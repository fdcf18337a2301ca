// The readers and writers the class-based stages share (AU lines, groups,
// stream lists, kalpha.args, vob_struct.info, gap.info, the cell table),
// the clock arithmetic, the contiguous-VOB summary and the jump rules.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/AuiFiles.h"
#include "Velmora/CellDefTable.h"
#include "Velmora/ClockAndJumps.h"
#include "Velmora/WorkFiles.h"

using namespace Velmora;
using VelmoraTest::StageHarness;

namespace {

// The cast is needed because the value does not fit a signed 32-bit HRESULT as written. The tests
// below expect RunBody to hand it back when the body it ran reported an error.
constexpr HRESULT REPORTED = static_cast<HRESULT>(0x8004FFE0);

// Writes the text under the harness folder and reopens it by the same name, so a reader under test
// starts at offset 0 of a real file. The File holds the stream, and callers pass f.get() while it
// is in scope.
File OpenText(const StageHarness& h, const std::string& name, const std::string& content)
{
    h.Write(name, content);
    return File(std::fopen(h.Path(name).c_str(), "r"));
}

TEST(VelmoraAuiFiles, LinesKeepTheirFormWhenWrittenBack)
{
    StageHarness h;
    File f = OpenText(h, "a.aui",
                      "3 00001000 00001b40      768\n"
                      "0 00000f00 00001000     5000 1 2\n"
                      "2 00001000 00002000      300 7 5\n"
                      "1 00001000 00002000      300 9\n"
                      "1 00001000\n"
                      "\n"
                      "-1 00003000 00003000        0\n");
    AuiReader reader;
    // Subtracted from both times of a line: 0x1000 becomes 0xF00. The subtraction is unsigned and
    // wraps, so a time missing from the line, taken as 0, comes out as 0xFFFFFF00.
    reader.timeOffset = 0x100;
    struct Expect {
        int kind;
        std::uint32_t presentation;
        int fields;
        std::string written;
    };
    // One row for each input line, in order. A kind 3 line takes its first time as presentation,
    // so 0x1b40 is lost and 0xF00 is written twice. On the kind 2 line the fifth field 7 is
    // written as 0 while the sixth stays 5. The kind 1 line with five fields gets 0 0. A blank
    // line yields kind -1 with a field count of -1 and no offset applied, unlike the real -1 line,
    // whose 0x3000 becomes 0x2F00.
    const Expect expected[] = {
        {3, 0xF00, 4, "3 00000f00 00000f00      768\n"},      {0, 0xF00, 6, "0 00000e00 00000f00     5000 1 2\n"},
        {2, 0x1F00, 6, "2 00000f00 00001f00      300 0 5\n"}, {1, 0x1F00, 5, "1 00000f00 00001f00      300 0 0\n"},
        {1, 0xFFFFFF00, 2, "1 00000f00 ffffff00        0\n"}, {-1, 0, -1, "-1 00000000 00000000        0\n"},
        {-1, 0x2F00, 4, "-1 00002f00 00002f00        0\n"},
    };
    for (const Expect& e : expected) {
        const AuRecord r = reader.ReadLine(f.get());
        EXPECT_EQ(e.kind, r.kind);
        EXPECT_EQ(e.presentation, r.presentation);
        EXPECT_EQ(e.fields, r.fieldCount);
        std::string written = AuiReader::FormatLine(r);
        // FormatLine ends its text with CR LF, while the table is spelled with a plain newline, so
        // the last character is swapped before comparing.
        EXPECT_EQ(e.written.substr(0, e.written.size() - 1) + "\r\n", written);
    }
    // Reading past the end gives kind -1 again, so kind alone does not tell an end line, a blank
    // line and the end of the file apart.
    EXPECT_EQ(-1, reader.ReadLine(f.get()).kind);
}

TEST(VelmoraAuiFiles, GroupsSummariesAndTheLastLine)
{
    StageHarness h;
    std::string text = "0 00000f00 00001000       10\n"
                       "1 00000f00 00001000     5000\n"
                       "3 00000ff0 00000ff0      200 0 3003\n"
                       "0 00002000 00002100       10\n"
                       "2 00002000 00002200      900\n"
                       "-1 00003000 00003100        0\n";
    File f = OpenText(h, "v.aui", text);
    AuiReader reader;
    AuGroup g;
    // The group runs up to the next kind 0 line, which is left for the following read although its
    // times already serve as this group's end.
    reader.ReadGroup(f.get(), g);
    EXPECT_EQ(0, g.kind);
    // The start is the smallest presentation time in the group, not that of its first line: 0xFF0
    // from the kind 3 line is below 0x1000.
    EXPECT_EQ(0xFF0u, g.startPresentation);
    EXPECT_EQ(0xF00u, g.startDecoding);
    EXPECT_EQ(0x2100u, g.endPresentation);
    EXPECT_EQ(0x2000u, g.endDecoding);
    EXPECT_EQ(1, g.hasExplicitEnd);
    // The explicit end comes from the sixth field of the kind 3 line, added to that line's own
    // time: 0xFF0 + 3003.
    EXPECT_EQ(0xFF0u + 3003, g.explicitEnd);
    EXPECT_EQ(3u, g.aus.size());
    // Peeking leaves the file position alone, as the summary read after it returns the same group.
    // The end stays 0 here, because only the full read goes on to the line that closes the group.
    const AuGroup peek = reader.PeekGroupSummary(f.get());
    EXPECT_EQ(0x2100u, peek.startPresentation);
    EXPECT_EQ(0u, peek.endPresentation);
    const AuGroup second = reader.ReadGroupSummary(f.get());
    EXPECT_EQ(0x2100u, second.startPresentation);
    EXPECT_EQ(0x3100u, second.endPresentation);
    // A summary fills in the times but does not collect the units.
    EXPECT_TRUE(second.aus.empty());
    EXPECT_EQ(-1, reader.ReadGroupSummary(f.get()).kind);
    EXPECT_EQ(S_OK, reader.CheckReadable(f.get()));
    // Called twice in a row with the same answer: the last line is found whatever the current
    // position is, even after the groups have been read to the end.
    EXPECT_EQ(-1, reader.ReadLastLine(f.get()).kind);
    EXPECT_EQ(0x3000u, reader.ReadLastLine(f.get()).firstTime);
    EXPECT_EQ(0, reader.IsFieldPeriod625(f.get()));

    File empty = OpenText(h, "e.aui", "");
    // An empty file and a null stream are told apart by different codes.
    EXPECT_EQ(AUI_E_UNREADABLE, reader.CheckReadable(empty.get()));
    EXPECT_EQ(E_INVALIDARG, reader.CheckReadable(nullptr));
    File pal = OpenText(h, "p.aui", "0 00000000 00000e10       10\n");
    // The times on this line are 0xe10, or 3600 ticks, apart and the answer is 1. In v.aui the
    // first line's times are 0x100 apart and the answer was 0.
    EXPECT_EQ(1, reader.IsFieldPeriod625(pal.get()));
    // A short file is read from its start.
    File small = OpenText(h, "s.aui", "3 00000001 00000002 5\n3 00000003 00000004 6\n");
    EXPECT_EQ(6, reader.ReadLastLine(small.get()).size);
}

TEST(VelmoraAuiFiles, VobStructEntries)
{
    struct Case {
        std::string text;
        std::vector<VobStructEntry> entries;
    };
    // Entries of a line closed by a semicolon have 128 added to their kind: 1 becomes 129 and 6
    // becomes 134. Without it, the bracketed members carry 0x20 in the member number instead, so 1
    // and 2 read 0x21 and 0x22. Each line is judged by itself, and line numbers count from 1. A
    // line yields at most nine entries, so the 10 is dropped. A line with a stray word or a 0 ends
    // the load: nothing from it or after it is kept, not even the 2 before the x.
    const Case cases[] = {
        {"1 2 [3 4] 5;\n", {{1, 129, 0, 1}, {2, 129, 0, 1}, {3, 134, 1, 1}, {4, 134, 2, 1}, {5, 130, 0, 1}}},
        {"1 2 [3 4] 5\n", {{1, 1, 0, 1}, {2, 1, 0, 1}, {3, 6, 0x21, 1}, {4, 6, 0x22, 1}, {5, 2, 0, 1}}},
        {"7\n{( 8  9 )};\n", {{7, 1, 0, 1}, {8, 142, 1, 2}, {9, 142, 2, 2}}},
        {"1 2 3 4 5 6 7 8 9 10;\n",
         {{1, 129, 0, 1},
          {2, 129, 0, 1},
          {3, 129, 0, 1},
          {4, 129, 0, 1},
          {5, 129, 0, 1},
          {6, 129, 0, 1},
          {7, 129, 0, 1},
          {8, 129, 0, 1},
          {9, 129, 0, 1}}},
        {"1;\n2 x 3\n4;\n", {{1, 129, 0, 1}}},
        {"1;\n0;\n", {{1, 129, 0, 1}}},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("vob_struct.info", c.text);
        VobStructList list;
        // Load returns the number of entries. It has to match before the loop below can compare
        // them one for one.
        ASSERT_EQ(static_cast<int>(c.entries.size()), list.Load(h.Folder())) << c.text;
        for (const VobStructEntry& e : c.entries) {
            VobStructEntry got;
            ASSERT_EQ(0, list.Next(&got));
            EXPECT_EQ(e.vob, got.vob) << c.text;
            EXPECT_EQ(e.kind, got.kind) << c.text << " VOB " << e.vob;
            EXPECT_EQ(e.member, got.member) << c.text << " VOB " << e.vob;
            EXPECT_EQ(e.line, got.line);
        }
        VobStructEntry end;
        EXPECT_EQ(1, list.Next(&end));
        // Once the list is used up, Next returns 1 before it needs the target, so null is accepted
        // here.
        EXPECT_EQ(1, list.Next(nullptr));
    }
}

TEST(VelmoraAuiFiles, LeadTimesWithDefaults)
{
    StageHarness h;
    LeadTimeList list;
    EXPECT_EQ(E_INVALIDARG, list.Load(h.Folder(), 0));
    // With no file present the load still succeeds and fills each requested entry with 6000.
    EXPECT_EQ(1, list.Load(h.Folder(), 2));
    EXPECT_EQ(6000, list.Entries()[1].n);
    h.Write("buildup_aui_kalpha.args", "14000\t109000\t#1,1\n");
    // One line in the file sets only the first of three entries; the others keep the 6000 default.
    EXPECT_EQ(1, list.Load(h.Folder(), 3));
    EXPECT_EQ(14000, list.Entries()[0].k);
    EXPECT_EQ(109000, list.Entries()[0].n);
    EXPECT_EQ(6000, list.Entries()[1].k);
    // kalpha.args goes first when both exist.
    h.Write("kalpha.args", "7000\t8000\t# 1,1,00000000,1,7000\nbad\n9000\t0\t# 2,1,00000000,2,9000\n");
    // The unreadable middle line takes up no entry, so 9000 lands in entry 1 and the third falls
    // back to 6000.
    EXPECT_EQ(1, list.Load(h.Folder(), 3));
    EXPECT_EQ(7000, list.Entries()[0].k);
    EXPECT_EQ(9000, list.Entries()[1].k);
    EXPECT_EQ(6000, list.Entries()[2].k);
}

TEST(VelmoraAuiFiles, StreamListsAndTheirRules)
{
    struct Case {
        std::string text;
        HRESULT hr;
        std::size_t entries;
    };
    // The limits are tried on both sides: type 2 takes number 7 but not 8, type 6 takes 31 but not
    // 32, and type 0 refuses 1. Blank lines and CR LF endings are accepted. An error stops the
    // read but keeps what came before it, which is why the last case still holds one entry.
    const Case cases[] = {
        {" 0 0 AUI/Video.0.aui\r\n 2 7 AUI/my file.aui\n\n 6 31 x\n", S_OK, 3},
        {" 0 1 AUI/Video.1.aui\n", AUI_E_BAD_NUMBER, 0},
        {" 2 8 a\n", AUI_E_BAD_NUMBER, 0},
        {" 6 32 a\n", AUI_E_BAD_NUMBER, 0},
        {" 9 0 a\n", AUI_E_BAD_TYPE, 0},
        {" 2 0 a\n 1 0 b\n", AUI_E_BAD_TYPE, 1},
    };
    for (const Case& c : cases) {
        StageHarness h;
        File f = OpenText(h, "aui.list", c.text);
        StreamListReader reader;
        EXPECT_EQ(c.hr, reader.Read(f.get())) << c.text;
        EXPECT_EQ(c.entries, reader.Entries().size()) << c.text;
    }
    StageHarness h;
    File f = OpenText(h, "aui.list", " 2 7 AUI/my file.aui\n");
    StreamListReader reader;
    reader.Read(f.get());
    StreamListEntry e;
    ASSERT_EQ(0, reader.Next(e));
    // The path is the whole rest of the line, so a space inside it does not cut it short.
    EXPECT_EQ("AUI/my file.aui", e.path);
    EXPECT_EQ(1, reader.Next(e));
}

TEST(VelmoraAuiFiles, EncStreamSelections)
{
    StageHarness h;
    // The first name is quoted because it contains a space, and the second line carries extra
    // fields after its name. Types 2, 11 and 5 are the ones SelectAudio should pick out, in file
    // order rather than by number.
    h.Write("ENC/ENC2/enc.list", "0 0 \"my movie.m2v\"\n2 1 a.ac3 0:0:0:0 0:0:1:0\n11 0 m.mpa\n6 3 s.sup\n5 2 w.wav\n");
    // Only this stream gets an eaui file, so CheckEaui can succeed for it and fail for the next
    // audio entry.
    h.Write("ENC/ENC2/AC3.1.eaui", " 3  00004ca2  00005202     768\n");
    EncStreamList list(h.Folder());
    EXPECT_EQ(1, list.Select(2, 0, 0));
    EncStreamEntry e;
    ASSERT_EQ(0, list.Next(e));
    EXPECT_EQ("my movie.m2v", e.sourcePath);
    EXPECT_EQ(h.Folder() + "/ENC/ENC2/Video.0.eaui", e.eauiPath);
    EXPECT_EQ(1, list.Next(e));
    // A new selection replaces the old one and starts again from its first entry: the count is 3,
    // not 1 + 3.
    ASSERT_EQ(3, list.SelectAudio(2));
    EXPECT_EQ(2, list.Entries()[0].type);
    EXPECT_EQ(11, list.Entries()[1].type);
    EXPECT_EQ(5, list.Entries()[2].type);
    EXPECT_EQ(S_OK, EncStreamList::CheckEaui(list.Entries()[0]));
    // The callback must be set before the failing check, or its message would not reach
    // h.call.errors.
    h.state_.SetCallback(&h.call);
    EXPECT_EQ(AUI_E_NO_EAUI, EncStreamList::CheckEaui(list.Entries()[1]));
    ASSERT_EQ(1u, h.call.errors.size());
    EXPECT_NE(std::string::npos, h.call.errors[0].text.find("ERROR: can't open ")) << h.call.errors[0].text;
    EXPECT_EQ(5, list.SelectAll(2));
    EXPECT_EQ(S_OK, WriteEauiList(h.Path("eaui.list"), list));
    // The name is written with its full folder and without quotes. Lines cuts at the newline but
    // leaves the CR, so adding the newline back shows that the file uses CR LF.
    EXPECT_EQ("0 0 " + h.Folder() + "/ENC/ENC2/my movie.m2v\r\n", h.Lines("eaui.list")[0] + "\n");
    // ENC3 has no enc.list, and that counts as an empty selection rather than an error.
    EXPECT_EQ(0, list.Select(3, 0, 0));
}

TEST(VelmoraAuiFiles, ListWritersAndGapInfo)
{
    StageHarness h;
    EXPECT_EQ(E_INVALIDARG, AppendAuiListLine("", 0, 0, "x"));
    // The folder "none" does not exist and appending does not create it, so opening the list
    // fails.
    EXPECT_EQ(E_FAIL, AppendAuiListLine(h.Path("none/aui.list"), 0, 0, "x"));
    EXPECT_EQ(S_OK, CreateEmptyList(h.Path("aui.list")));
    EXPECT_EQ(S_OK, AppendAuiListLine(h.Path("aui.list"), 0, 0, "AUI/Video.0.aui"));
    EXPECT_EQ(S_OK, AppendAuiListLine(h.Path("aui.list"), 2, 1, "AUI/AC3.1.aui"));
    EXPECT_EQ(" 0   0 AUI/Video.0.aui\n 2   1 AUI/AC3.1.aui\n", h.Read("aui.list"));
    // This list was not created first; the append does that. Quotes already around the path are
    // not doubled and the CR LF becomes a single newline, but a trailing tab, as in the next call,
    // is kept after the closing quote.
    EXPECT_EQ(S_OK, AppendEsListLine(h.Path("es.list"), 0, 1, 2, 1, 5, 100, "\"/w/ENC1/AC3.1.eaui\"\r\n"));
    EXPECT_EQ(S_OK, AppendEsListLine(h.Path("es.list"), 1, 2, 0, 0, 0, 7, "/w/ENC2/Video.0.eaui\t"));
    EXPECT_EQ(" 0   1  2   1        5      100\t \"/w/ENC1/AC3.1.eaui\"\n"
              " 1   2  0   0        0        7\t \"/w/ENC2/Video.0.eaui\"\t\n",
              h.Read("es.list"));
    AudioGapTable table;
    table.vobStart = 0xFFFF;
    table.vobEnd = 0x20000;
    table.stop[1][1] = 0x1234; // only a second gap
    table.gap[1][1] = 0x10;
    table.stop[2][0] = 0x11;
    table.stop[2][1] = 0x22;
    // Writing a placeholder brings the VOB1/AUI folder into being, which WriteGapInfo needs for
    // its output.
    h.Write("VOB1/AUI/.keep", "");
    ASSERT_EQ(S_OK, WriteGapInfo(h.Path("VOB1"), table));
    const auto lines = h.Lines("VOB1/AUI/gap.info");
    ASSERT_EQ(17u, lines.size());
    EXPECT_EQ("0000ffff 00020000", lines[0]);
    EXPECT_EQ("00001234 00000000", lines[2]);
    EXPECT_EQ("00000011 00000022", lines[3]);
    EXPECT_EQ("00000010 00000000", lines[10]);
}

TEST(VelmoraAuiFiles, ReversedGroupShapes)
{
    StageHarness h;
    // A reversed group: pictures last-first, then the head line.
    File f = OpenText(h, "v.RR",
                      "3 00002000 00002000      200\n"
                      "2 00001800 00002800      900\n"
                      "1 00001000 00001800     5000\n"
                      "0 00001000 00001800       10 1 1\n"
                      "3 00000500 00000500      100\n");
    ScanContext c;
    c.file = f.get();
    // Matches the first time of the second line in the file, which is the line expected to carry
    // gapFlag further down.
    c.gapTimes[0] = 0x1800;
    ScanRecord r;
    ASSERT_EQ(1, AuLineScanner::PeekLine(c, r));
    EXPECT_EQ(3, r.kind);
    EXPECT_EQ(0x2000u, r.presentation);
    EXPECT_EQ(0, std::ftell(f.get()));
    GroupShape shape;
    // Four lines belong to the group, up to and including the kind 0 head. The head's 10 bytes
    // stay out of the run: 200 + 900 + 5000 = 6100 over three units. Since the order is reversed,
    // lastBytes comes from the first line, 200.
    EXPECT_EQ(4, AuLineScanner::ReadGroupShape(c, shape));
    EXPECT_EQ(0x1000u, shape.decoding);
    EXPECT_EQ(1, shape.runCount);
    EXPECT_EQ(3, shape.runs[0].units);
    EXPECT_EQ(6100, shape.runs[0].bytes);
    EXPECT_EQ(200, shape.runs[0].lastBytes);
    EXPECT_EQ(3, shape.fifth); // the threshold 0 is below the group's smallest time
    // The smallest presentation time among the group's lines: 0x1800 out of 0x2000, 0x2800 and
    // 0x1800.
    EXPECT_EQ(0x1800u, AuLineScanner::GroupMinimum(f.get()));
    // The edge case: a threshold equal to the group minimum changes the result to 1, while one
    // tick less, 0x17FF, still gives 3.
    c.threshold = 0x1800;
    AuLineScanner::ReadGroupShape(c, shape);
    EXPECT_EQ(1, shape.fifth);
    c.threshold = 0x17FF;
    AuLineScanner::ReadGroupShape(c, shape);
    EXPECT_EQ(3, shape.fifth);
    // The shape and minimum calls left the position at the start, so these two scans read lines
    // one and two. The loop below takes the other three, which puts the next peek at the end of
    // the file.
    ASSERT_EQ(1, AuLineScanner::ScanLine(c, r));
    ASSERT_EQ(1, AuLineScanner::ScanLine(c, r));
    EXPECT_EQ(1, r.gapFlag);
    for (int i = 0; i < 3; ++i) AuLineScanner::ScanLine(c, r);
    std::FILE* trace = std::fopen(h.Path("mux.log").c_str(), "w");
    c.trace = trace;
    c.traceBase = 0x1234;
    c.type = 2;
    EXPECT_EQ(0, AuLineScanner::PeekLine(c, r));
    // Closing flushes the stream; the log could otherwise still be empty when it is read back.
    std::fclose(trace);
    EXPECT_EQ("00001234 000  ES[ 2, 0]: end of stream\n", h.Read("mux.log"));
}

// The cell table ----------------------------------------------------------------------

std::string CellTable()
{
    // VOB 1 has seven rows with a VOB 2 row in between, so loading must pick rows by their first
    // column. Its fifth column runs from 1 to 5, one value more than the parts the test expects
    // back. The last row stops after three fields and is not counted.
    return "  1   1        0        1     1        0        1\n"
           "  1   2        2        2     1        2        2\n"
           "  2   1        0        0     2        0        0\n"
           "  1   3        3        3     2        5        5\n"
           "  1   4        4        4     3        0        0\n"
           "  1   5        5        5     4        0        0\n"
           "  1   6        6        6     5        0        0\n"
           "  1   7        7\n";
}

TEST(VelmoraCellDefTable, CellsAndParts)
{
    StageHarness h;
    h.Write("INFO/cell_def.table", CellTable());
    CellDefTable table(h.Folder());
    EXPECT_EQ(6, table.LoadVob(1));
    EXPECT_EQ(0, table.LoadVob(3));
    CellRecord r;
    EXPECT_EQ(S_FALSE, table.Next(&r));
    // Consecutive rows with the same fifth column merge: cells 1 and 2 become one part whose last
    // unit is 2. Five values occur for VOB 1, but no more than four parts are returned.
    EXPECT_EQ(4, table.LoadVobParts(1));
    EXPECT_EQ(S_OK, table.Next(&r));
    EXPECT_EQ(2, r.lastInVob);
    EXPECT_EQ(2, r.lastInEnc);
    // Null is refused with S_FALSE even though three parts are still waiting.
    EXPECT_EQ(S_FALSE, table.Next(nullptr));
    CellDefTable none(h.Path("missing"));
    EXPECT_EQ(0, none.LoadVob(1));
    EXPECT_EQ(E_FAIL, none.WriteStartTimes());
}

TEST(VelmoraCellDefTable, TimesFromTheVideoFileAndStartTimes)
{
    StageHarness h;
    h.Write("INFO/cell_def.table",
            "  1   1        0        1     1        0        1\n"
            "  1   2        2        2     1        2        2\n");
    // Units are counted from 0 by the kind 0 lines; the kind 2 line does not count. Cell 1 covers
    // units 0 to 1 and so ends where unit 2 starts, at 0x25FE9. Cell 2 covers unit 2 and ends at
    // the time on the -1 line, 0x30FDE.
    h.Write("VOB1/AUI/Video.0.aui",
            "0 0000f444 0000ffff 10 1 1\n2 0000ffff 0001000f 10\n"
            "0 00018cc3 0001aff4 10 1 0\n"
            "0 00023cb8 00025fe9 10 1 2\n"
            "-1 0002ecad 00030fde 0\n");
    CellDefTable table(h.Folder());
    ASSERT_EQ(2, table.LoadVob(1));
    ASSERT_EQ(S_OK, table.ResolveTimes(h.Path("VOB1/AUI/Video.0.aui")));
    EXPECT_EQ(0xFFFFu, table.Records()[0].startTime);
    EXPECT_EQ(0x25FE9u, table.Records()[0].endTime);
    EXPECT_EQ(0x25FE9u, table.Records()[1].startTime);
    EXPECT_EQ(0x30FDEu, table.Records()[1].endTime);
    ASSERT_EQ(S_OK, table.WriteStartTimes());
    EXPECT_EQ("0000ffff\n00025fe9\n", h.Read("VOB1/AUI/cell.sptm"));
    EXPECT_EQ(E_INVALIDARG, table.ResolveTimes(h.Path("none")));

    // This file holds a single unit, while the cells refer to units up to 2.
    h.Write("VOB1/AUI/short.aui", "0 0000f444 0000ffff 10 1 1\n-1 00018cc3 0001aff4 0\n");
    ASSERT_EQ(2, table.LoadVob(1));
    EXPECT_EQ(CELL_E_SHORT_FILE, table.ResolveTimes(h.Path("VOB1/AUI/short.aui")));
    // The first unit, 3, lies after the last, 1, so the record is rejected even though the video
    // file itself is usable. The table must be loaded again for the new text to count.
    h.Write("INFO/cell_def.table", "  1   1        3        1     1        0        1\n");
    ASSERT_EQ(1, table.LoadVob(1));
    EXPECT_EQ(CELL_E_BAD_RECORD, table.ResolveTimes(h.Path("VOB1/AUI/Video.0.aui")));
}

// Clock and jumps ---------------------------------------------------------------------

TEST(VelmoraClock, ArithmeticOnBaseAndExtension)
{
    // The result is (base difference) x 300 + (extension difference): 300 - 299 = 1.
    EXPECT_EQ(1, SubCLK(1, 0, 0, 299));
    EXPECT_EQ(-300, SubCLK(0, 0, 1, 0));
    EXPECT_EQ(300 * 10 + 5, SubCLK(20, 10, 10, 5));
    // 0xFFFFFFFF x 300 is far beyond 32 bits. This variant clamps to the nearest limit, whereas
    // SubCLK reports an error for the same input at the end of this test.
    EXPECT_EQ(INT32_MAX, SubCLKSat(0xFFFFFFFF, 0, 0, 0));
    EXPECT_EQ(INT32_MIN, SubCLKSat(0, 0, 0xFFFFFFFF, 0));
    EXPECT_EQ(1, CmpCLK(2, 0, 1, 299));
    EXPECT_EQ(0, CmpCLK(1, 5, 1, 5));
    EXPECT_EQ(-1, CmpCLK(1, 5, 1, 6));
    EXPECT_EQ(1, CmpCLK(0x80000000u, 0, 1, 0)); // bases compare unsigned
    std::uint32_t base = 5, ext = 299;
    // 299 + 1 reaches 300, so the extension wraps to 0 and carries into the base.
    AddCLK(base, ext, 1);
    EXPECT_EQ(6u, base);
    EXPECT_EQ(0u, ext);
    // The borrow works the same way: 6 x 300 - 301 = 1499, which is 4 x 300 + 299.
    AddCLK(base, ext, -301);
    EXPECT_EQ(4u, base);
    EXPECT_EQ(299u, ext);

    struct Failing {
        std::uint32_t base, ext;
        std::int32_t ticks;
        const char* text;
    };
    // Both go just past the range: 10 - 11 falls below zero, and 300 ticks add 1 to a base that is
    // already at its maximum.
    const Failing failing[] = {
        {0, 10, -11, "ERROR: underflow at AddCLK()\n"},
        {0xFFFFFFFF, 0, 300, "ERROR: overflow at AddCLK()\n"},
    };
    for (const Failing& c : failing) {
        StageHarness h;
        std::uint32_t b = c.base, e = c.ext;
        EXPECT_EQ(REPORTED, h.RunBody([&] { AddCLK(b, e, c.ticks); }));
        EXPECT_EQ(std::string("<Test>") + c.text + "</Test>", h.LastPrint());
    }
    StageHarness h;
    EXPECT_EQ(REPORTED, h.RunBody([] { SubCLK(0xFFFFFFFF, 0, 0, 0); }));
    EXPECT_TRUE(h.Printed("ERROR: overflow at SubCLK()\n"));
    // Here the error text is not the last thing printed, so it is looked up with Printed and the
    // closing line is checked separately.
    EXPECT_EQ("<Test>quit ffffffff</Test>", h.LastPrint());
}

TEST(VelmoraJumpRules, LimitsAndClassEdges)
{
    EXPECT_EQ(20000, JumpLimitForRate(7000));
    EXPECT_EQ(15000, JumpLimitForRate(7001));
    EXPECT_EQ(15000, JumpLimitForRate(7500));
    EXPECT_EQ(10000, JumpLimitForRate(8000));
    EXPECT_EQ(5000, JumpLimitForRate(8001));

    // At rate 5500 the value is trunc((packs - 32) x 1.4894251).
    struct Case {
        int maxRate, packs, distance, result;
    };
    // With 172 packs the value is 208 and with 173 it is 210, which is where the 5000 class opens;
    // the other pairs straddle their edges alike. The result is the largest class the packs allow,
    // capped by the limit for the maximum rate: at 7600, 241 packs give 10000, not 20000. 0 means
    // too few packs for the distance. -1 means the distance passes that cap, or the rate, like
    // 8001, admits no jump at all.
    const Case cases[] = {
        {7000, 172, 0, 0},         {7000, 173, 0, 5000},     {7000, 206, 0, 5000},   {7000, 207, 0, 10000},
        {7000, 226, 0, 10000},     {7000, 227, 0, 15000},    {7000, 240, 0, 15000},  {7000, 241, 0, 20000},
        {7000, 241, 1, 20000},     {7000, 241, 5000, 20000}, {7000, 206, 5001, 0},   {7000, 207, 5001, 10000},
        {7000, 241, 20000, 20000}, {7000, 241, 20001, -1},   {7001, 241, 15001, -1}, {7600, 241, 0, 10000},
        {7500, 241, 0, 15000},     {8001, 241, 0, -1},       {7600, 241, 10001, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, AllowedJumpDistance(5500, c.maxRate, c.packs, c.distance))
            << c.packs << " packs, " << c.distance << " sectors, max " << c.maxRate;
    // A rate of 0 needs no buffering, so a single pack already allows the longest jump.
    EXPECT_EQ(20000, AllowedJumpDistance(0, 7000, 1, 0));
    EXPECT_EQ(0, MinimumUnitPacks(0, 0, 0, 100));
    // The inverse of the table above: 173 is the first count that reached the 5000 class. A
    // distance beyond 20000 asks for the count of the top class, 241, and at rate 11000 no count
    // is enough.
    EXPECT_EQ(173, MinimumUnitPacks(5500, 0, 0, 0));
    EXPECT_EQ(241, MinimumUnitPacks(5500, 0, 0, 30000));
    EXPECT_EQ(INT32_MAX, MinimumUnitPacks(11000, 0, 0, 0));
}

TEST(VelmoraContiguousSummary, RatesOfTheLastVobus)
{
    struct Case {
        int packs;
        bool fromTail;
    };
    // 1600 packs make exactly 100 units of 16, while 1601 add a unit with a single pack. The rates
    // must come out the same for both.
    for (const Case c : {Case{1600, false}, Case{1601, true}}) {
        StageHarness h;
        h.Write("packinfo.list", std::to_string(c.packs) + "\n");
        // VOBUs of 16 packs, one pack every 43885 ticks (10.08 Mbit/s).
        std::string packs;
        long long ticks = 0;
        for (int i = 0; i < c.packs; ++i) {
            char line[80];
            const unsigned base = static_cast<unsigned>(ticks / 300);
            const unsigned ext = static_cast<unsigned>(ticks % 300);
            // Each group of 16 opens with a row of the longer form, which the summary needs on the
            // first line; the end of this test shows the error without it.
            if (i % 16 == 0)
                std::snprintf(line, sizeof line, "%08x %03x  10  0    0 ffffffff\n", base, ext);
            else
                std::snprintf(line, sizeof line, "%08x %03x   0  0    0\n", base, ext);
            packs += line;
            ticks += 43885;
        }
        packs += "00000000 000  -1\n";
        h.Write("VOB1/pack.info", packs);
        ContiguousVob vob;
        vob.vob = 1;
        vob.startSector = 100;
        long next = 0;
        ASSERT_EQ(S_OK, h.RunBody([&] {
            std::FILE* out = std::fopen(h.Path("interleave.info").c_str(), "w");
            next = ContiguousVobSummary(vob, out);
            std::fclose(out);
        })) << h.LastPrint();
        // The return value is the first sector after this VOB, ready to be the start of the next
        // one.
        EXPECT_EQ(100 + c.packs, next);
        char expected[40];
        std::snprintf(expected, sizeof expected, " 1      100 %8d\n", c.packs);
        EXPECT_EQ(expected, h.Read("interleave.info"));
        EXPECT_EQ(10080, vob.peakRate);
        EXPECT_NEAR(10080, vob.rate, 1);
        EXPECT_EQ(-1, vob.jumpLimit); // 10.08 Mbit/s passes every class's maximum rate
    }
    StageHarness h;
    h.Write("packinfo.list", "2\n");
    // The first row lacks the form that opens a unit, so the summary stops there. Line numbers in
    // the message count from 1.
    h.Write("VOB1/pack.info", "00000000 000   0  0    0\n00000000 000  -1\n");
    ContiguousVob vob;
    vob.vob = 1;
    EXPECT_EQ(REPORTED, h.RunBody([&] { ContiguousVobSummary(vob, nullptr); }));
    EXPECT_TRUE(h.Printed("Error: Invalid parameters in pack.info\nVOB:Contiguous: 1 Line:1 must be a NAVI pack"))
        << h.LastPrint();
}

} // namespace

namespace {

TEST(VelmoraTraceLines, FixedColumns)
{
    StageHarness h;
    std::FILE* f = std::fopen(h.Path("trace").c_str(), "w");
    const int figures[6] = {1, 2, 3, 4, 5, 6};
    TraceStreamEntry(f, 3, "AC3", figures);
    TraceEsLine(f, 0x1234, 7, 2, 1, 10, 20, 30, 40, true);
    TraceAuLine(f, 0x1234, 7, 2, 1, 100, 868, 3, 0x4ca2, 0x5202, 768, false);
    TracePkLine(f, 0x1234, 7, 0, 0, 5, 2053, 1, 2, 2);
    TraceTimeLine(f, 0xA, 0x1F, "start");
    TraceEsMessage(f, 0xA, 0x1F, 5, 2, "overflow");
    // 1 << 40 is wider than its column and needs 64 bits; it must be printed in full rather than
    // cut off.
    TraceEsState(f, 0xA, 0x1F, true, 5, 2, 1, 2, 3, 1LL << 40);
    TraceAuState(f, 0xA, 0x1F, 5, 2, 100, -5, 3, 1, 2, 320, 7, true);
    // The last two numbers are the unit's size and what is left of it. The second is printed in
    // parentheses only when they differ, so 5000 appears alone and 300 is followed by (100).
    const QueuedUnit units[2] = {{1, 1, 2, 5000, 5000}, {3, 3, 3, 300, 100}};
    TracePackState(f, 0xA, 0x1F, 1, 0, 0, 10, 1, 20, 2, true, units, 2, true);
    TraceRemoval(f, 0xA, 0x1F, 0, 0, 10, 1, 5, -5, 1, units[1], 4, 1);
    std::fclose(f);
    EXPECT_EQ("3  AC3 stream:        1  2  3    4    5    6\n"
              "00001234 007  ES[ 2, 1]:     10     20     30       40 *\n"
              "00001234 007  AU[ 2, 1]:    100->   868 ; [ 3 00004ca2 00005202    768]\n"
              "00001234 007  PK[ 0, 0]:      5->  2053 ; (1,2)  empty\n"
              "0000000a 01f  start\n"
              "\n0000000a 01f  ES[ 5, 2]: \noverflow\n"
              "0000000a 01f  EE[ 5, 2]:      1      2      3 1099511627776\n"
              "0000000a 01f  AU[ 5, 2]:    100(  -5); [ 3 00000001 00000002    320]  7 @\n"
              "0000000a 01f  P![ 0, 0]:     10(   1)->    20(   2) 2AUs; buffer full\n"
              "\t\t\t\t[ 1 00000001 00000002   5000]\n"
              "\t\t\t\t[ 3 00000003 00000003    300(   100)]\n"
              "no more AU\n"
              "0000000a 01f  RM[ 0, 0]:     10(   1)->     5(  -5) 1AUs;\n"
              "\t\t\t\t[ 3 00000003 00000003    300] 4buffer underflow\n",
              h.Read("trace"));
    EsTraceLine line{2, 1, 1, 2, 3, 4, false};
    std::FILE* t = std::fopen(h.Path("mux.log").c_str(), "w");
    // The message goes to two places: the log gets the clock and the stream line below it, while
    // the printed text carries neither.
    EXPECT_EQ(REPORTED, h.RunBody([&] { TraceEsError(t, nullptr, 0x10, 0, 2, 1, "buffer underflow", &line, 1); }));
    // Closed outside the body, so it happens even if the error ends the body early, and before the
    // log is read back.
    std::fclose(t);
    EXPECT_EQ("<Test>\nES[ 2, 1]: buffer underflow\n</Test>", h.LastPrint());
    EXPECT_EQ("\n00000010 000  ES[ 2, 1]: buffer underflow\n\n00000010 000  ES[ 2, 1]:      1      2      3        4\n",
              h.Read("mux.log"));
}

} // namespace
