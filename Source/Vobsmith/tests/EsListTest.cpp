// The elementary-stream lists: the line parser and writer, the four passes
// from es.list (access units) to es.list2 (bytes of real files, framing
// remarks) over a small working folder, and the check against the files.
#include <gtest/gtest.h>

#include "StreamFixtures.h"
#include "TestFiles.h"
#include "Vobsmith/EsList.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// Each line is parsed into a fresh entry and compared field by field, so the test pins both the
// returned item count and what each count fills in. Seven items are a line of es.list, nine to
// eleven a line of es.list2.
TEST(VobsmithEsList, ParseByItemCount)
{
    struct Case {
        const char16_t* line;
        int items;
        EsListEntry e;
    };
    // The parameters follow the order of the items in a line, except that the path flag comes
    // after the path. The four defaulted ones stand for what shorter lines leave out.
    auto entry = [](std::int32_t seq, std::int32_t enc, std::int32_t kind, std::int32_t stream, std::uint32_t first,
                    std::uint32_t count, std::uint64_t offset, std::uint64_t size, std::u16string path,
                    std::int32_t flag, std::uint32_t unit = 0, std::int32_t remark = 0, std::int32_t extra = 0,
                    std::int32_t padding = 0) {
        EsListEntry e;
        e.seq = seq;
        e.encNo = enc;
        e.kind = kind;
        e.streamNo = stream;
        e.firstAu = first;
        e.auCount = count;
        e.offset = offset;
        e.size = size;
        e.path = std::move(path);
        e.pathFlag = flag;
        e.unitSize = unit;
        e.remarkKind = remark;
        e.unitExtra = extra;
        e.padding = padding;
        return e;
    };
    // The path flag records how the path was written: 1 after a colon, 2 in quotes, 3 bare. With
    // eleven items the last one is a remark: WITH_IEC958TS sets 16 extra bytes per unit, and
    // WITH_PADDING has the padding worked out from the other items, 6144 / 3 - 1006 = 1042. An
    // unknown remark such as OTHER still counts as an item but leaves the remark kind at 0. Counts
    // of 0, 4, 8 and 12 are returned as they are, with the entry at its defaults.
    const Case cases[] = {
        {u"0  1  0  0          0        100 /w/v.m2v\n", 7, entry(0, 1, 0, 0, 0, 100, 0, 0, u"/w/v.m2v", 3)},
        {u"0  1  2  0 5 10 \"/w/a b.adr\"\r\n", 7, entry(0, 1, 2, 0, 5, 10, 0, 0, u"/w/a b.adr", 2)},
        {u"0  1  2  0 5 10 :/w/a.adr", 7, entry(0, 1, 2, 0, 5, 10, 0, 0, u"/w/a.adr", 1)},
        {u"0  1  2  0 5 10 /w/a.ADR", 7, entry(0, 1, 2, 0, 5, 10, 0, 0, u"/w/a.ADR", 3)},
        {u" 1   2  6  3\t4\t5\t /w/s\t100\t200", 9, entry(1, 2, 6, 3, 4, 5, 100, 200, u"/w/s", 3)},
        {u" 0   1  2  0\t2\t8\t /w/a.ac3\t3072\t12288\t1536", 10,
         entry(0, 1, 2, 0, 2, 8, 3072, 12288, u"/w/a.ac3", 3, 1536)},
        {u" 0   1  2  0\t2\t8\t /w/a.ac3\t3104\t12416\t1536\tWITH_IEC958TS", 11,
         entry(0, 1, 2, 0, 2, 8, 3104, 12416, u"/w/a.ac3", 3, 1536, REMARK_IEC958, 16)},
        {u" 0   1  3  0\t0\t3\t /w/a.dts\t0\t6144\t1006\tWITH_PADDING", 11,
         entry(0, 1, 3, 0, 0, 3, 0, 6144, u"/w/a.dts", 3, 1006, 0, 0, 1042)},
        {u" 0   1  5  0\t0\t5\t /w/a.wav\t44\t1600\t320\tWAV_8BITS", 11,
         entry(0, 1, 5, 0, 0, 5, 44, 1600, u"/w/a.wav", 3, 320, REMARK_WAV8)},
        {u" 0   1  5  0\t0\t5\t /w/a.wav\t44\t1600\t320\tWAV_24BITS_2", 11,
         entry(0, 1, 5, 0, 0, 5, 44, 1600, u"/w/a.wav", 3, 320, REMARK_WAV24)},
        {u" 0   1  5  0\t0\t5\t /w/a.wav\t44\t1600\t320\tWAV_24BITS_1", 11,
         [&] {
             // The digit at the end of WAV_24BITS_1 is the channel count. entry() has no parameter
             // for it, so the field is set afterwards.
             EsListEntry e = entry(0, 1, 5, 0, 0, 5, 44, 1600, u"/w/a.wav", 3, 320, REMARK_WAV24);
             e.channels = 1;
             return e;
         }()},
        {u" 0   1  5  0\t0\t5\t /w/a.wav\t44\t1600\t320\tOTHER", 11,
         entry(0, 1, 5, 0, 0, 5, 44, 1600, u"/w/a.wav", 3, 320)},
        {u"0 1 0 0 0 100 /w/v.m2v 7", 8, EsListEntry()},
        {u"0 1 0 0", 4, EsListEntry()},
        {u"", 0, EsListEntry()},
        {u"1 2 3 4 5 6 7 8 9 10 11 12", 12, EsListEntry()},
    };
    for (const Case& c : cases) {
        EsListEntry got;
        // A value that no case expects, so a parser that returned early without resetting the
        // entry would be caught on the lines with a wrong item count.
        got.kind = 99;
        EXPECT_EQ(c.items, ParseEsListLine(c.line, got)) << std::string(c.line, c.line + 10);
        EXPECT_EQ(c.e.seq, got.seq);
        EXPECT_EQ(c.e.encNo, got.encNo);
        EXPECT_EQ(c.e.kind, got.kind);
        EXPECT_EQ(c.e.streamNo, got.streamNo);
        EXPECT_EQ(c.e.firstAu, got.firstAu);
        EXPECT_EQ(c.e.auCount, got.auCount);
        EXPECT_EQ(c.e.offset, got.offset);
        EXPECT_EQ(c.e.size, got.size);
        EXPECT_EQ(c.e.path, got.path);
        EXPECT_EQ(c.e.pathFlag, got.pathFlag);
        EXPECT_EQ(c.e.unitSize, got.unitSize);
        EXPECT_EQ(c.e.remarkKind, got.remarkKind);
        EXPECT_EQ(c.e.unitExtra, got.unitExtra);
        EXPECT_EQ(c.e.padding, got.padding);
        EXPECT_EQ(c.e.channels, got.channels);
    }
}

// The written text is compared literally, tabs and column widths included, and then parsed again
// to show that both directions agree.
TEST(VobsmithEsList, FormatRoundTrips)
{
    EsListEntry e;
    e.seq = 1;
    e.encNo = 2;
    e.kind = 2;
    e.streamNo = 3;
    e.firstAu = 4;
    e.auCount = 5;
    // One more than 32 bits can hold, so an offset cut to 32 bits on the way out or back would
    // show up as 0.
    e.offset = 0x100000000ull;
    e.size = 7;
    e.unitSize = 1536;
    e.path = u"/w/a b.ac3";
    e.pathFlag = 3;
    // The blank in the path forces quotes although the flag says bare. The second argument asks
    // for the line feed at the end.
    EXPECT_EQ(u" 1   2  2  3\t4\t5\t \"/w/a b.ac3\"\t4294967296\t7\t1536\n", FormatEsListLine(e, true));
    EsListEntry back;
    // Ten items, because an AC-3 entry (kind 2) carries its unit size after offset and size.
    EXPECT_EQ(10, ParseEsListLine(FormatEsListLine(e, false), back));
    EXPECT_EQ(e.path, back.path);
    EXPECT_EQ(e.offset, back.offset);
    // The unit size is still 1536 here, but a sub-picture line (kind 6) leaves it out and ends
    // after nine items. Flag 1 puts a colon where the blank before the path would be.
    e.kind = 6;
    e.pathFlag = 1;
    e.path = u"/w/s.adr";
    EXPECT_EQ(u" 1   2  6  3\t4\t5\t:/w/s.adr\t4294967296\t7", FormatEsListLine(e, false));
    // Without a path the line keeps its items.
    EXPECT_EQ(9, ParseEsListLine(FormatEsListLine(EsListEntry(), false), back));
}

// One VOB with video, two AC-3 streams, a WAVE stream, a sub-picture stream
// spread over an .adr list, one kept as a list, and highlight data.
class VobsmithEsListFolder : public ::testing::Test {
protected:
    // Lays out what the passes read: the encoder's access unit tables under ENC/ENC1, where kind
    // and stream number select the file, and the source files under src. The tests add their own
    // es.list. Sizes here are chosen together with the expected lists, so a change to one needs
    // the other worked out again.
    void SetUp() override
    {
        w_ = dir_.path();
        // The fourth column is the size of a picture in bytes. The line of size 0 takes no access
        // unit number, so units 1 to 3 are the lines of 2000, 1500 and 1000 bytes. The 1 in the
        // last column of the 1000-byte line takes four bytes off a range that ends there.
        Put(w_ + "/ENC/ENC1/Video.0.eaui",
            "0 00000000 00000000      100 0 0\r\n"
            "1 00000000 00000000     2000 0 0\r\n"
            "3 00000000 00000000        0 0 0\r\n"
            "3 00000000 00000000     1500 0 0\r\n"
            "2 00000000 00000000     1000 0 1\r\n"
            "2 00000000 00000000      700 0 0\r\n");
        std::string ac3Lines;
        // Ten frames of 1536 bytes. A frame holds 1536 samples, which at 48 kHz last 32 ms or 2880
        // ticks of the 90 kHz clock.
        for (unsigned i = 0; i < 10; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "0 %08x %08x     1536\r\n", i * 2880, (i + 1) * 2880);
            ac3Lines += line;
        }
        Put(w_ + "/ENC/ENC1/AC3.0.eaui", ac3Lines);
        Put(w_ + "/ENC/ENC1/AC3.1.eaui", ac3Lines);
        // Six units of 320 bytes, each 80 samples of 16-bit stereo, or 150 (0x96) ticks at 48 kHz.
        Put(w_ + "/ENC/ENC1/LPCM.0.eaui",
            "0 00000000 00000096 320\r\n0 00000096 0000012c 320\r\n"
            "0 0000012c 000001c2 320\r\n0 000001c2 00000258 320\r\n"
            "0 00000258 000002ee 320\r\n0 000002ee 00000384 320\r\n");
        Put(w_ + "/ENC/ENC1/SubP.0.eaui", "0 00000000 00000000 800\r\n0 00000000 00000000 1500\r\n");
        std::string ac3;
        for (int i = 0; i < 10; ++i) ac3 += Ac3Frame(0x1C, 1536);
        Put(w_ + "/src/a.ac3", ac3);
        Put(w_ + "/src/v.m2v", std::string(5000, 'v'));
        Put(w_ + "/src/a.wav", Wave(std::string(2000, 's')));
        Put(w_ + "/src/a.sub", std::string(1000, 'a'));
        Put(w_ + "/src/b.sub", std::string(1500, 'b'));
        Put(w_ + "/src/c.sub", std::string(1000, 'c'));
        // Twenty highlight records of 694 bytes each.
        Put(w_ + "/src/hli.dat", std::string(694 * 20, 'h'));
        // Read as one stream, the list gives 1000 bytes of each file in turn. The part from b.sub
        // starts at byte 500, so positions in the stream and in the file differ.
        Put(w_ + "/src/s.adr",
            "0 1000 " + w_ + "/src/a.sub\n500 1000 " + w_ + "/src/b.sub\n0 1000 " + w_ + "/src/c.sub\n");
        Put(w_ + "/src/y.adr", "0 10 " + w_ + "/src/a.sub\n");
    }

    void EsList(const std::string& lines) { Put(w_ + "/VOB1/es.list", lines); }
    // Unlike es.list, which the tests write as narrow text, es.list2 comes out as UTF-16 and has
    // to be decoded before comparing.
    std::u16string List2() { return FromUtf16Bytes(TestSupport::ReadFile(w_ + "/VOB1/es.list2")); }
    std::u16string U(const std::string& s) { return Discaro::Text::Utf8ToUtf16(s); }

    TestSupport::TempDir dir_;
    std::string w_;
};

// Runs all four passes over streams given out of order, with a blank line in between, and expects
// them sorted by kind and then by stream number.
TEST_F(VobsmithEsListFolder, AccessUnitsBecomeBytesOfRealFiles)
{
    const std::string s = w_ + "/src/";
    EsList("0  1  6  0          1          1 " + s + "s.adr\n" + "0  1 14  0         12          3 " + s + "hli.dat\n" +
           "0  1  2  1         10         20 " + s + "a.ac3\n" + "\n" + "0  1  5  0          0          5 " + s +
           "a.wav\n" + "0  1  0  0          1          3 \"" + s + "v.m2v\"\n" + "0  1  2  0          2         20 " +
           s + "a.ac3\n" + "0  1  6  1          0          1 :" + s + "y.adr\n" + "0  1  0  1          0          0 " +
           s + "v.m2v\n");
    ASSERT_EQ(S_OK, CreateEsList2(w_, 1));
    const std::u16string S = U(s);
    // The video range starts after the 100 bytes of unit 0 and is 2000 + 1500 + 1000 - 4 = 4496
    // long. AC-3 stream 0 asks for 20 units from 2, but only 8 of the 10 remain: 2 * 1536 = 3072
    // and 8 * 1536 = 12288. Stream 1 starts at 10, past the last unit, and becomes an empty entry.
    // Sub-picture unit 1 covers bytes 800 to 2300 of the joined list: 200 bytes of a.sub, 1000 of
    // b.sub and 300 of c.sub, numbered 0 to 2. The video stream with no units is dropped.
    const std::u16string expected = u" 0   1  0  0\t1\t3\t " + S + u"v.m2v\t100\t4496\n" + //
        u" 0   1  2  0\t2\t8\t " + S + u"a.ac3\t3072\t12288\t1536\n" + //
        u" 0   1  2  1\t0\t0\t " + S + u"a.ac3\t0\t0\t1536\n" + //
        u" 0   1  5  0\t0\t5\t " + S + u"a.wav\t44\t1600\t320\tWAV_16BITS\n" + //
        u" 0   1  6  0\t1\t1\t " + S + u"a.sub\t800\t200\n" + //
        u" 1   1  6  0\t1\t1\t " + S + u"b.sub\t500\t1000\n" + //
        u" 2   1  6  0\t1\t1\t " + S + u"c.sub\t0\t300\n" + //
        u" 0   1  6  1\t0\t1\t:" + S + u"y.adr\t0\t0\n" + //
        u" 0   1 14  0\t12\t3\t " + S + u"hli.dat\t8328\t2082\n";
    EXPECT_EQ(expected, List2());
    // The check accepts both the empty AC-3 entry and the list kept behind a colon, whose offset
    // and size stay 0.
    EXPECT_EQ(S_OK, CheckEsFiles(w_, 1));
}

// The remark in the last column tells how the frames lie in the source file, and it changes how
// units are turned into offsets.
TEST_F(VobsmithEsListFolder, FramingRemarks)
{
    const std::string s = w_ + "/src/";
    std::string iec;
    std::string padded;
    // In the files a unit takes 16 + 1536 = 1552 bytes for AC-3 and 1006 + 1042 = 2048 for DTS,
    // while the encoder's tables speak of the bare 1536 and 1006.
    for (int i = 0; i < 10; ++i) {
        iec += Iec958(Ac3Frame(0x1C, 1536));
        padded += DtsFrame(1006, 2048);
    }
    Put(s + "iec.ac3", iec);
    Put(s + "a.dts", padded);
    Put(s + "a8.wav", Wave(std::string(1000, 's'), [] {
            WaveShape w;
            w.bits = 8;
            w.channels = 1;
            w.blockAlign = 1;
            return w;
        }()));
    Put(s + "a24.wav", Wave(std::string(1200, 's'), [] {
            WaveShape w;
            w.bits = 24;
            w.blockAlign = 6;
            return w;
        }()));
    Put(s + "raw.pcm", std::string(2000, 'p'));
    std::string dtsLines;
    // 960 ticks are 512 samples at 48 kHz, and the size is that of the frame without its padding.
    for (unsigned i = 0; i < 10; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "0 %08x %08x     1006\r\n", i * 960, (i + 1) * 960);
        dtsLines += line;
    }
    Put(w_ + "/ENC/ENC1/DTS.0.eaui", dtsLines);
    Put(w_ + "/ENC/ENC1/LPCM.1.eaui", "0 00000000 00000096 320\r\n0 00000096 0000012c 320\r\n");
    Put(w_ + "/ENC/ENC1/LPCM.2.eaui", "0 00000000 00000096 320\r\n0 00000096 0000012c 320\r\n");
    EsList("0 1 0 0 0 1 " + s + "v.m2v\n" + "0 1 2 0 2 3 " + s + "iec.ac3\n" + "0 1 3 0 1 2 " + s + "a.dts\n" +
           "0 1 5 0 0 2 " + s + "a8.wav\n" + "0 1 5 1 0 2 " + s + "a24.wav\n" + "0 1 5 2 0 2 " + s + "raw.pcm\n");
    ASSERT_EQ(S_OK, CreateEsList2(w_, 1));
    const std::u16string S = U(s);
    // Offsets step by the size in the file: 2 * 1552 = 3104 and 3 * 1552 = 4656 for AC-3, 2048 and
    // 2 * 2048 = 4096 for DTS. The unit size stays the bare one. For 8-bit samples the count
    // doubles from 2 to 4 while the range stays 2 * 320 = 640 bytes, since these fill 1280 bytes
    // as 16-bit samples. A WAVE range starts behind the 44-byte header, a raw one at 0 and without
    // a remark.
    const std::u16string expected = u" 0   1  0  0\t0\t1\t " + S + u"v.m2v\t0\t100\n" + //
        u" 0   1  2  0\t2\t3\t " + S + u"iec.ac3\t3104\t4656\t1536\tWITH_IEC958TS\n" + //
        u" 0   1  3  0\t1\t2\t " + S + u"a.dts\t2048\t4096\t1006\tWITH_PADDING\n" + //
        u" 0   1  5  0\t0\t4\t " + S + u"a8.wav\t44\t640\t320\tWAV_8BITS\n" + //
        u" 0   1  5  1\t0\t2\t " + S + u"a24.wav\t44\t640\t320\tWAV_24BITS_2\n" + //
        u" 0   1  5  2\t0\t2\t " + S + u"raw.pcm\t0\t640\t320\n";
    EXPECT_EQ(expected, List2());
}

// Separates what the passes notice themselves from what only the check against the files finds.
TEST_F(VobsmithEsListFolder, FailuresOfThePasses)
{
    const std::string s = w_ + "/src/";
    Put(s + "junk.ac3", std::string(20000, 'j'));
    // Exactly the 100 bytes of unit 0 plus the 4496 of units 1 to 3, so a range over these ends on
    // the last byte, and one unit more runs past it.
    Put(s + "small.m2v", std::string(4596, 'v'));
    struct Case {
        const char* name;
        std::string esList;
        HRESULT create;
        HRESULT check;
    };
    // The passes take video sizes from the encoder's table, so a missing or short video file gets
    // through them and fails only in the check. AC-3 has to be probed for its remark, which is why
    // junk.ac3 already fails in the passes. Where creation fails, the last column is not looked
    // at.
    const Case cases[] = {
        {"eight items", "0 1 0 0 1 3 " + s + "v.m2v extra\n", ES_E_TOO_MANY_ITEMS, S_OK},
        {"not AC-3", "0 1 0 0 1 3 " + s + "v.m2v\n0 1 2 0 0 2 " + s + "junk.ac3\n", ES_E_REMARK, S_OK},
        {"no video", "0 1 2 0 0 2 " + s + "a.ac3\n", S_OK, ES_E_NO_VIDEO},
        {"missing file", "0 1 0 0 1 3 " + s + "gone.m2v\n", S_OK, ES_E_NO_FILE},
        {"file too short", "0 1 0 0 1 4 " + s + "small.m2v\n", S_OK, ES_E_FILE_SHORT},
        {"range ends at the end of the file", "0 1 0 0 1 3 " + s + "small.m2v\n", S_OK, S_OK},
        {"list not readable", "0 1 6 0 1 1 " + s + "none.adr\n0 1 0 0 1 3 " + s + "v.m2v\n",
         static_cast<HRESULT>(0x80004153), S_OK},
    };
    for (const Case& c : cases) {
        // Each case overwrites es.list in the same folder, and es.list2 has to be made anew from
        // it.
        EsList(c.esList);
        EXPECT_EQ(c.create, CreateEsList2(w_, 1)) << c.name;
        if (c.create == S_OK) {
            EXPECT_EQ(c.check, CheckEsFiles(w_, 1)) << c.name;
        }
    }
    // The failing remark is the last line written.
    EsList("0 1 0 0 1 3 " + s + "v.m2v\n0 1 2 0 0 2 " + s + "junk.ac3\n0 1 6 0 1 1 " + s + "s.adr\n");
    // The sub-picture line behind the bad AC-3 line must not reach the output.
    EXPECT_EQ(ES_E_REMARK, CreateEsList2(w_, 1));
    const std::u16string list = List2();
    EXPECT_NE(std::u16string::npos, list.find(u"\t// AC3 hr=80004143\n"));
    // The line feed is the ninth character of the searched text, so this says that nothing follows
    // the remark.
    EXPECT_EQ(list.size() - 1, list.find(u"80004143\n") + 8);
    std::filesystem::remove(w_ + "/VOB1/es.list");
    // An es.list2 from the run before is still there, and its presence does not hide that the list
    // to copy is gone.
    EXPECT_EQ(ES_E_COPY, CreateEsList2(w_, 1));
}

} // namespace
