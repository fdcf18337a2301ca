// The working folder's shared readers: contents.info, es.globals, the VOB
// structure lines, pack lines, line reversal and the small text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/WorkFiles.h"

using namespace Velmora;
using VelmoraTest::StageHarness;

namespace {

// Every refused input in this file is expected to give this one code, so the printed text is what
// tells one failure from another.
constexpr HRESULT REPORTED = static_cast<HRESULT>(0x8004FFE0);

// Keys may come in either order, and CR LF ends are accepted. SCRAMBLE is required only when
// SECTOR_HEADER is 1, yet its value is checked even when the header is 0, as the row with SCRAMBLE
// 5 shows.
TEST(VelmoraWorkFiles, ContentsRules)
{
    struct Case {
        std::string text;
        HRESULT hr;
        // Matched letter for letter as a substring, so the reader's wording and spelling are part
        // of what this test holds fixed. Unused in rows that expect S_OK.
        std::string message; // part of the failure text
    };
    const Case cases[] = {
        {"NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 0\n", S_OK, ""},
        {"NUM_PGCS 1\r\nNUM_ENCS 2\r\nSECTOR_HEADER 1\r\nSCRAMBLE 0\r\n", S_OK, ""},
        {"NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 1\n", REPORTED, "Invalid contents.info. SCRAMBLE not assigned"},
        {"NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 2\n", REPORTED, "Invalid contents.info. SECTORE_HEADER Line:3"},
        {"NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 0\nSCRAMBLE 5\n", REPORTED, "SCRAMBLE Line:4"},
        {"NUM_PGCS 1\nSECTOR_HEADER 0\n", REPORTED, "NUM_ENCS not assigned"},
        {"NUM_ENCS 1\nSECTOR_HEADER 0\n", REPORTED, "NUM_PGCS not assigned"},
        {"NUM_ENCS 1\nNUM_PGCS 1\n", REPORTED, "SECTOR_HEADER not assigned"},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/contents.info", c.text);
        Contents contents;
        EXPECT_EQ(c.hr, h.RunBody([&] { contents = ReadContents(); })) << c.text;
        // Both accepted rows say NUM_ENCS 2, which is why the count is fixed here; a new valid row
        // with another count would need its own expected value. None of the rows gives a VOB
        // count, so that stays 0.
        if (c.hr == S_OK) {
            EXPECT_EQ(2, contents.numEncs);
            EXPECT_EQ(0, contents.numVobs);
        } else {
            EXPECT_NE(std::string::npos, h.LastPrint().find(c.message)) << h.LastPrint();
        }
    }
    StageHarness missing;
    EXPECT_EQ(REPORTED, missing.RunBody([] { ReadContents(); }));
    EXPECT_TRUE(missing.Printed("Error: Failed to open "));
}

// The first half checks which lines are accepted, the second where their values land in the
// record.
TEST(VelmoraWorkFiles, EsGlobalsRules)
{
    struct Case {
        std::string lines;
        bool valid;
    };
    // A video line is demanded of every file, so it is put before each case. That makes the tested
    // line the second one, hence the "Line:2" in the expected message.
    const std::string video = "0 0 NTSC MPEG2\n";
    // A type 2 rate must be a multiple of 16 and also not too small: 448 is 28 * 16 and passes,
    // 440 falls between 27 * 16 and 28 * 16, and 48 is 3 * 16 but is still refused.
    const Case cases[] = {
        {"2 0 448\n", true},         {"2 0 440\n", false}, // not a multiple of 16
        {"2 0 48\n", false},         {"3 1 1510\n", true},   {"3 1 1000\n", false},
        {"5 7 0 0 0 0 1 0\n", true}, {"5 0 1 2 3\n", false}, {"2 8 192\n", false}, // the record holds streams 0..7
        {"# comment\n", true},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("INFO/es.globals", video + c.lines);
        EsGlobals g;
        const HRESULT hr = h.RunBody([&] { ReadEsGlobals(g); });
        EXPECT_EQ(c.valid ? S_OK : REPORTED, hr) << c.lines;
        if (!c.valid) {
            EXPECT_NE(std::string::npos, h.LastPrint().find("Invalid es.globals. Line:2")) << h.LastPrint();
        }
    }
    StageHarness h;
    h.Write("INFO/es.globals", "0 0 PAL MPEG1\n2 3 192\n5 1 8 7 2 1 1 6\n");
    EsGlobals g;
    ASSERT_EQ(S_OK, h.RunBody([&] { ReadEsGlobals(g); }));
    EXPECT_EQ(0, g.ntsc);
    EXPECT_EQ(1, g.mpeg1);
    EXPECT_EQ(192, g.ac3Rate[3]);
    // A stream without a line of its own keeps -1, which cannot be mistaken for a rate.
    EXPECT_EQ(-1, g.ac3Rate[0]);
    // The record does not keep the order of the line. After the type 5 and the stream 1 the line
    // reads 8 7 2 1 1 6; the last two numbers are stored first, then the other four, giving 1 6 8
    // 7 2 1.
    const std::int32_t lpcm[6] = {1, 6, 8, 7, 2, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lpcm[i], g.lpcm[1][i]);
    // The record still holds the PAL values of the read before. The failure must come all the
    // same, so a missing video line is judged by the file being read and not by what the record
    // already contains.
    StageHarness noVideo;
    noVideo.Write("INFO/es.globals", "2 0 192\n");
    EXPECT_EQ(REPORTED, noVideo.RunBody([&] { ReadEsGlobals(g); }));
    EXPECT_TRUE(noVideo.Printed("Shall has Video in VOB"));
}

// All three lookups share one open file. VOB 1 stands on the same line as VOB 3, which has already
// been read by then, so a lookup has to search from the top and not from where the last one ended.
// The result is the number of VOBs in the block found.
TEST(VelmoraWorkFiles, VobBlockLines)
{
    StageHarness h;
    h.Write("vob_struct.info", "11;\n{ 1 ( 2 3 ) }\n{[ 4  5 ]};\n");
    VobBlock b;
    int n = 0;
    File f(std::fopen(h.Path("vob_struct.info").c_str(), "r"));
    ASSERT_EQ(S_OK, h.RunBody([&] { n = ReadVobBlock(3, f.get(), b); }));
    EXPECT_EQ(3, n);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), b.vobs);
    // VOBs inside the inner brackets are listed twice, here and among all VOBs of the block.
    EXPECT_EQ((std::vector<int>{2, 3}), b.angles);
    // Round inner brackets give 0, square ones give 1. A line without a closing semicolon sets
    // notEnded, as the second line of the file does and the third does not.
    EXPECT_EQ(0, b.bracket);
    EXPECT_TRUE(b.notEnded);
    // "11" holds the text of VOB 1 but not the number.
    ASSERT_EQ(S_OK, h.RunBody([&] { n = ReadVobBlock(1, f.get(), b); }));
    EXPECT_EQ(3, n);
    ASSERT_EQ(S_OK, h.RunBody([&] { n = ReadVobBlock(5, f.get(), b); }));
    EXPECT_EQ(1, b.bracket);
    EXPECT_FALSE(b.notEnded);

    struct Bad {
        std::string text;
        int vob;
        std::string message;
    };
    // In order: a second bracket opened inside the first, two VOBs without braces, a stray word in
    // a block, a VOB that no line holds, and a block of eleven VOBs. The last row asks for the
    // first VOB of its line and still fails, so the whole line is checked, not just the part up to
    // the match.
    const Bad bad[] = {
        {"{ 1 ( 2 ( 3 ) }\n", 3, "Nesting error"},
        {"1 2\n", 2, "Invalid struct.info."},
        {"{ 1 x 2 }\n", 2, "Line:1"},
        {"1;\n", 4, "Unable to seach the VOB_ID=4 enquired"},
        {"{ 1 2 3 4 5 6 7 8 9 10 11 }\n", 1, "Too many number of VOBS in the interleaved block"},
    };
    for (const Bad& c : bad) {
        StageHarness e;
        e.Write("vob_struct.info", c.text);
        const std::string path = e.Path("vob_struct.info");
        EXPECT_EQ(REPORTED, e.RunBody([&] {
            File bf(std::fopen(path.c_str(), "r"));
            ReadVobBlock(c.vob, bf.get(), b);
        })) << c.text;
        EXPECT_TRUE(e.Printed(c.message)) << e.LastPrint();
    }
}

TEST(VelmoraWorkFiles, ReversedLinesKeepTheirBytes)
{
    StageHarness h;
    std::string big;
    std::vector<std::string> lines;
    // The filler grows from 0 to 36 dots and starts again, so the lines differ in length and their
    // ends fall at shifting offsets. The CR LF has to travel with its line.
    for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i) + std::string(i % 37, '.') + "\r\n");
    for (const auto& l : lines) big += l;
    std::string reversed;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it;
    // A pack.info of a long title: megabytes, read backwards in windows.
    std::string huge, hugeReversed;
    std::vector<std::string> hugeLines;
    // 7919 shares no factor with 100000, so the numbers do not repeat within 60000 lines (1 gives
    // 7919, 13 gives 2947) and a line put in the wrong place shows up. The largest product, about
    // 475 million, still fits an int.
    for (int i = 0; i < 60000; ++i)
        hugeLines.push_back("00" + std::to_string(i * 7919 % 100000) + " 0" + std::string(i % 29, ' ') + " 1\n");
    for (const auto& l : hugeLines) huge += l;
    for (auto it = hugeLines.rbegin(); it != hugeLines.rend(); ++it) hugeReversed += *it;
    struct Case {
        std::string text, reversed;
    } cases[] = {
        {"A\nB\nC\n", "C\nB\nA\n"},
        {"", ""},
        {"A\nB", "BA\n"}, // an unended last line comes first, as it stands
        {big, reversed},
        {huge, hugeReversed},
        {"x\n" + std::string(510, 'y') + "\n", std::string(510, 'y') + "\nx\n"}, // the longest line there may be
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // Each round writes the same two names, so the output must be replaced and not appended
        // to: the empty case follows one that left six bytes behind.
        h.Write("in", c.text);
        ASSERT_EQ(S_OK, h.RunBody([&] { ReverseLines(h.Path("in"), h.Path("in.RR")); }));
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, over a megabyte
        // each in the largest case; the trace above names the case by its first 40 characters.
        EXPECT_TRUE(c.reversed == h.Read("in.RR"));
    }
    // One character more than the longest line allowed: 511 and the line end make 512 bytes. Such
    // a line must fail the whole call and not be cut or split.
    h.Write("long", "x\n" + std::string(511, 'y') + "\n");
    EXPECT_EQ(REPORTED, h.RunBody([&] { ReverseLines(h.Path("long"), h.Path("long.RR")); }));
    EXPECT_TRUE(h.Printed("Failed to read ")) << h.LastPrint();
    EXPECT_EQ(REPORTED, h.RunBody([&] { ReverseLines(h.Path("none"), h.Path("none.RR")); }));
    EXPECT_TRUE(h.Printed("Failed to open "));
}

// The payload is what remains of 2034 bytes after the fifth field, the header bytes and 3 more.
// With both stamps the header takes 19, so a fifth field of 10 leaves 2034 - 10 - 19 - 3 = 2002.
// With one stamp it takes 14, so 2017 in the last row leaves exactly 0, which is refused.
TEST(VelmoraWorkFiles, PackLines)
{
    struct Case {
        std::string line;
        bool valid;
        int payload; // for valid stream packs
    };
    const Case cases[] = {
        {"00001000 000  -1", true, 0},
        {"00001000 000   0  0    0", true, 2034 - 9 - 3}, // first video pack of the VOB
        {"00001000 000   0  0    0 00004000", false, 0}, // a video pack has both stamps or none
        {"00001000 000   0  0   10 00004000 00003000", true, 2034 - 10 - 19 - 3},
        {"00001000 000  10  1    0", true, 0}, // navigation: four fields or more
        {"00001000 000  10  1", true, 0},
        {"00001000 000   2  0    2 00004000", true, 2034 - 2 - 14 - 3},
        {"00001000 000   2  8    2 00004000", false, 0},
        {"00001000 000   6 31    0 00004000", true, 2034 - 14 - 3},
        {"00001000 000   9  0    0", false, 0},
        {"00001000 000   1  0    2", true, 0},
        {"00001000 000   2  0 2017 00004000", false, 0}, // no payload left
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("pack.info", c.line + "\n");
        PackRecord r;
        // Each row gets a fresh record with every bit set, so no row depends on the packs of an
        // earlier one.
        r.firstPackBits = ~std::uint64_t{0};
        long line = 0;
        const HRESULT hr = h.RunBody([&] {
            File f(std::fopen(h.Path("pack.info").c_str(), "r"));
            ReadPackLine(f.get(), r, line, 1);
        });
        EXPECT_EQ(c.valid ? S_OK : REPORTED, hr) << c.line;
        // The payload column is not compared for types -1, 1 and 10; the 0 in those rows is only a
        // filler.
        if (c.valid && r.type != -1 && r.type != 1 && r.type != 10) {
            EXPECT_EQ(c.payload, r.payload) << c.line;
        }
    }
}

TEST(VelmoraWorkFiles, TextLinesDropTheirEnds)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string longLine(70000, 'q'); // past any first buffer
    // Only one CR before the LF is dropped, so a second one stays in the text. A bare LF counts as
    // an empty line, but the end of the file after an LF adds none. The row with a NUL gives its
    // lengths because a string built from the plain literal would end at that byte.
    const Case cases[] = {
        {"a\nb\r\n\n", {"a", "b", ""}},
        {"last without end", {"last without end"}},
        {"cr\r\r\n", {"cr\r"}},
        {std::string("nul\0kept\n", 9), {std::string("nul\0kept", 8)}},
        {longLine + "\n" + longLine, {longLine, longLine}},
        {"", {}},
    };
    for (const Case& c : cases) {
        StageHarness h;
        h.Write("lines", c.bytes);
        std::FILE* file = std::fopen(h.Path("lines").c_str(), "rb");
        ASSERT_NE(nullptr, file);
        std::vector<std::string> got;
        // The text put in here must be gone at the end even for the empty file, where the first
        // call already fails: a failing call clears the line.
        std::string line = "stale";
        while (ReadTextLine(file, line)) got.push_back(line);
        std::fclose(file);
        EXPECT_EQ(c.lines, got) << c.bytes.substr(0, 20);
        EXPECT_EQ("", line);
    }
}

// QuoteToken keeps the quotation marks around a name, while UnquoteTokenW takes them off. Both
// skip leading spaces and stop at the end of the first token; a text of spaces alone has no token,
// which differs from an empty one.
TEST(VelmoraWorkFiles, QuoteTokens)
{
    EXPECT_EQ("\"my file.m2v\"", QuoteToken(" \"my file.m2v\" 00:00:00:00").value());
    EXPECT_EQ("movie.m2v", QuoteToken("  movie.m2v 1:0:0:0").value());
    EXPECT_FALSE(QuoteToken("   ").has_value());
    EXPECT_EQ(u"my file.m2v", UnquoteTokenW(u"\"my file.m2v\" x"));
    EXPECT_EQ(u"a.ac3", UnquoteTokenW(u" a.ac3 b"));
    EXPECT_TRUE(IsMenuOrTitlePath(u"/d/VMG/MENU/x"));
    EXPECT_TRUE(IsMenuOrTitlePath(u"/d/VMG/VTS_01/VTS/TITLE"));
    EXPECT_FALSE(IsMenuOrTitlePath(u"/d/VMG/VTS_01/x"));
}

} // namespace

namespace {

// The group of the first header line runs up to the next line of type 0. GopSpan takes the
// smallest second column in it, 0xE00 from the type 3 line, but the pts of the header line itself,
// and leaves the file at the next header for the peek to take.
TEST(VelmoraWorkFiles, AuLinesGroupSpansAndPeeks)
{
    StageHarness h;
    h.Write("v.aui",
            "0 00000f00 00001000       10\n"
            "3 00000e00 00000e00      200\n"
            "2 00001000 00002000      900 0 7\n"
            "0 00002000 00003000        0\n"
            "-1 00004000 00005000        0\n");
    File f(std::fopen(h.Path("v.aui").c_str(), "r"));
    // The offset is shared by the whole process. GopSpan subtracts it from both times, whereas
    // PeekGopLine returns the time as written, 0x3000.
    GlobalTimeOffset() = 0x100;
    const GopSpanResult first = GopSpan(f.get());
    EXPECT_EQ(0, first.type);
    EXPECT_EQ(0xE00u - 0x100, first.smallestFirst);
    EXPECT_EQ(0x1000u - 0x100, first.pts);
    EXPECT_EQ(0, first.position);
    AuLine gop;
    EXPECT_TRUE(PeekGopLine(f.get(), gop)); // a header line of size 0 is taken
    EXPECT_EQ(0x3000u, gop.pts);
    EXPECT_FALSE(PeekGopLine(f.get(), gop)); // the end line stays
    const AuLine end = ReadAuLine(f.get());
    // The -1 of the end line comes back as 255, so code looking for the end must not compare with
    // -1. A read past it gives 0 fields.
    EXPECT_EQ(255, end.type);
    EXPECT_EQ(4, end.fields);
    EXPECT_EQ(0, ReadAuLine(f.get()).fields);
    // Put back so that later tests start from zero. Only EXPECT checks stand before this line, so
    // a failed one does not skip it.
    GlobalTimeOffset() = 0;
    std::rewind(f.get());
    ReadAuLine(f.get());
    ReadAuLine(f.get());
    const AuLine p = ReadAuLine(f.get());
    // The sixth column of this type 2 line goes to sixthOther, and sixth stays 0.
    EXPECT_EQ(7, p.sixthOther);
    EXPECT_EQ(0, p.sixth);
}

// The low 16 bits of the extension count from 0 to 299 and carry into the base; the high half must
// survive. 10 and 299 plus 1 gives 11 and 0. Taking 301 off 11 * 300 leaves 2999, which is 9 * 300
// + 299.
TEST(VelmoraWorkFiles, TicksWithASixteenBitExtension)
{
    std::uint32_t base = 10;
    std::uint32_t ext = 0xABCD0000u | 299;
    AddTicks16(base, ext, 1);
    EXPECT_EQ(11u, base);
    EXPECT_EQ(0xABCD0000u, ext);
    AddTicks16(base, ext, -301);
    EXPECT_EQ(9u, base);
    EXPECT_EQ(0xABCD0000u | 299, ext);
}

// Line n of the list belongs to VOB n, counted from the top on each call: VOB 2 is found after VOB
// 1 was read from the same handle, and VOB 3 runs off the end of a list of two.
TEST(VelmoraWorkFiles, PackCountsAndNavigationPacks)
{
    StageHarness h;
    h.Write("packinfo.list", "120\n35\n");
    // The line starting at 11 has no pack columns in front: it is a further packet of the pack
    // above and adds no sector.
    h.Write("VOB1/pack.info",
            "00001000 000  10  2    0 ffffffff\n"
            "00001010 000   1  0    1\n"
            "                 11    0 2000 00002000\n"
            "00001020 000   0  0    3 00004000 00003000\n"
            "00001030 000  10  0    0 ffffffff\n"
            "00000000 000  -1\n");
    long first = 0;
    long second = 0;
    ASSERT_EQ(S_OK, h.RunBody([&] {
        File list(std::fopen(h.Path("packinfo.list").c_str(), "r"));
        first = PackCountOfVob(list.get(), 1);
        second = PackCountOfVob(list.get(), 2);
    }));
    EXPECT_EQ(120, first);
    EXPECT_EQ(35, second);
    EXPECT_EQ(REPORTED, h.RunBody([&] {
        File list(std::fopen(h.Path("packinfo.list").c_str(), "r"));
        PackCountOfVob(list.get(), 3);
    }));
    EXPECT_TRUE(h.Printed("Unexpected EOF while reading packinfo.list")) << h.LastPrint();

    int cells[3] = {};
    long sectors = 0;
    // Starts as true so that the check below proves ReadVobu wrote it.
    bool cellStart = true;
    ASSERT_EQ(S_OK, h.RunBody([&] {
        PackListCursor cursor(File(std::fopen(h.Path("VOB1/pack.info").c_str(), "r")), 1);
        cells[0] = cursor.SkipToNextNavi();
        VobuRecord vobu;
        sectors = cursor.ReadVobu(vobu, cellStart);
        cells[1] = cursor.SkipToNextNavi();
        // SkipToNextNavi stops in front of the navigation pack without consuming it, which is why
        // ReadVobu can count that pack. This call steps past it; otherwise the next skip would
        // find the same pack again.
        cursor.NextPackKind();
        cells[2] = cursor.SkipToNextNavi();
    })) << h.LastPrint();
    EXPECT_EQ(2, cells[0]);
    EXPECT_EQ(3, sectors); // the navigation pack, the audio pack with its packet, the video pack
    EXPECT_FALSE(cellStart); // the next navigation pack starts no cell
    EXPECT_EQ(0, cells[1]);
    EXPECT_EQ(-1, cells[2]);
}

TEST(VelmoraWorkFiles, VideoFormatOfTheWideStages)
{
    StageHarness h;
    // The name is padded to 20 columns and one space follows, so the version starts in column 22.
    AppendHistoryW(h.Folder(), "%-20s %s\n", "LeadVOB", "1.00");
    EXPECT_EQ("LeadVOB              1.00\n", h.Read("mux.history"));
    // These functions run without RunBody: they return their result themselves and send the error
    // to this callback, which therefore has to be set first.
    h.state_.SetCallback(&h.call);
    int lines = 0;
    int mpeg = 0;
    EXPECT_EQ(static_cast<std::int32_t>(0x80004005), ReadVideoFormatW(h.Folder(), lines, mpeg));
    ASSERT_EQ(1u, h.call.errors.size());
    // The video line comes second here, so the reader has to pass over other lines to reach it.
    h.Write("INFO/es.globals", "2 0 192\n0 0 PAL MPEG1\n");
    EXPECT_EQ(0, ReadVideoFormatW(h.Folder(), lines, mpeg));
    EXPECT_EQ(625, lines);
    EXPECT_EQ(1, mpeg);
    h.Write("INFO/es.globals", "0 0 NTSC MPEG2\n");
    EXPECT_EQ(0, ReadVideoFormatW(h.Folder(), lines, mpeg));
    EXPECT_EQ(525, lines);
    EXPECT_EQ(2, mpeg);
}

} // namespace
