// A whole run over a hand-made working folder: the bytes of every pack,
// the streams copied out of the packets, the messages, progress and stop,
// and the faults of the inputs with the packs kept so far.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "ComposeFixture.h"
#include "Events/EventIds.h"
#include "Vobsmith/BitgenContext.h"
#include "Vobsmith/EsList.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// Takes each byte as unsigned char on purpose: a plain char may be signed, and 0xFF would then
// reach the format as a negative int and print as FFFFFFFF. The four-byte buffer holds exactly two
// digits, the blank and the terminating null. The last blank is dropped, so the expected strings
// end in a digit, and empty input gives an empty string.
std::string Hex(const std::string& bytes)
{
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Runs the generator once and hands back its result. The stop argument is an id made by EventToId,
// or 0 for a run without a stop event; call may be null, which OptionStrings uses for a silent
// run.
HRESULT Doit(RecordingCall* call, LONG stop, const std::string& options)
{
    std::u16string param = Discaro::Text::Utf8ToUtf16(options);
    return BitgenContext::ForThisThread().Run(call, stop, param);
}

// Cuts a file into whole 2048-byte sectors and drops an incomplete tail, so 4097 bytes give two
// sectors. A count of sectors alone therefore does not prove the length of the file, which is why
// some tests check file_size as well.
std::vector<std::string> Sectors(const std::string& path)
{
    const std::string all = TestSupport::ReadFile(path);
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 2048 <= all.size(); at += 2048) out.push_back(all.substr(at, 2048));
    return out;
}

class VobsmithCompose : public ::testing::Test {
protected:
    VobsmithCompose() : folder_(dir_.path()) { }
    std::string Vob() const { return dir_ / "out/VTS_01_1.VOB"; }
    std::string Src(const std::string& name) const { return dir_ / ("src/" + name); }

    // Must stay declared before folder_: members are built in the order of declaration, and
    // folder_ is built from the path of this directory. They are destroyed in reverse, so the
    // directory outlives folder_.
    TestSupport::TempDir dir_;
    WorkingFolder folder_;
};

TEST_F(VobsmithCompose, EveryPackOfThePlan)
{
    // The run gets an output directory that exists; the other tests that expect a VOB create it
    // first as well.
    std::filesystem::create_directories(dir_ / "out");
    RecordingCall call;
    ASSERT_EQ(S_OK, Doit(&call, 0, folder_.Options()));
    const std::vector<std::string> s = Sectors(Vob());
    ASSERT_EQ(8u, s.size());
    EXPECT_EQ(8u * 2048, std::filesystem::file_size(Vob()));
    for (const std::string& pack : s) EXPECT_EQ("00 00 01 BA", Hex(pack.substr(0, 4)));
    // The six bytes after the start code interleave marker bits with the clock: taken out, they
    // leave a base of 0x12345678 and an extension of 0x123, which a pack.info line writes in hex
    // as "12345678 123". The next three bytes hold the rate 25200 in units of 50 bytes per second,
    // and the low three bits of F8 say that no stuffing follows.
    EXPECT_EQ("00 00 01 BA 45 23 46 B3 C6 47 01 89 C3 F8", Hex(s[1].substr(0, 14)));

    // Navigation pack.
    EXPECT_EQ("00 00 01 BB 00 12 80 C4 E1 04 E1 7F B9 E0 E8 B8 C0 20 BD E0 3A BF E0 02", Hex(s[0].substr(14, 24)));
    // Packets also returns the system header, as element 0, so PCI and DSI are elements 1 and 2.
    // The sizes fill the sector exactly: 14 for the pack header, 24 for the system header, 6 + 980
    // for PCI and 6 + 1018 for DSI make 2048.
    const std::vector<Packet> navi = Packets(s[0]);
    ASSERT_EQ(3u, navi.size());
    EXPECT_EQ(0xBF, navi[1].streamId);
    EXPECT_EQ(980u, navi[1].data.size());
    EXPECT_EQ(1018u, navi[2].data.size());
    // Byte 0 of the data is the substream id, so each field sits one byte later than its offset
    // inside PCI. The first five bytes are that id and the four-byte sector number, 0 for this
    // pack.
    const std::string& pci = navi[1].data;
    EXPECT_EQ("00 00 00 00 00", Hex(pci.substr(0, 5)));
    // S_PTM, E_PTM, SE_E_PTM, C_ELTM.
    EXPECT_EQ("00 00 10 00 00 00 50 00 00 00 50 00 00 00 00 01", Hex(pci.substr(13, 16)));
    // The sum skips the substream id, 60 bytes of general information, 36 of angle information and
    // 694 of highlight information. The recording information begins at 791, and its 189 bytes end
    // exactly at 980.
    const std::string reci = pci.substr(1 + 60 + 36 + 694, 189);
    // A used entry begins with 80, and its letters count up from A = 11 in hex, so 1A 20 28 00 29
    // reads J, P, X, 0, Y. The digits that follow are packed two to a byte.
    EXPECT_EQ("80 1A 20 28 00 29 03 00 00 10", Hex(reci.substr(0, 10)));
    // Eight entries of ten bytes for audio follow the video entry, all unused here. The eight
    // sub-picture entries start at 90, so offset 100 below is the second of them, and the byte at
    // 170 after them tells which group they belong to.
    EXPECT_EQ(std::string(80, '\0'), reci.substr(10, 80));
    EXPECT_EQ("80 11 12 13 14 15 00 00 00 10", Hex(reci.substr(100, 10)));
    EXPECT_EQ("01", Hex(reci.substr(170, 1)));
    const std::string& dsi = navi[2].data;
    // After the substream id come the clock, the sector number and the end address of the unit.
    // The end address is relative to the navigation pack: 7 is the last of eight sectors.
    EXPECT_EQ("01 00 00 00 00 00 00 00 00 00 00 00 07", Hex(dsi.substr(0, 13)));
    // VOB_IDN, the reserved byte, C_IDN.
    EXPECT_EQ("00 01 00 01", Hex(dsi.substr(25, 4)));

    // Video: the stream and its end code, the buffer field of the first packet.
    std::string video;
    for (const std::string& pack : s)
        for (const Packet& p : Packets(pack))
            if (p.streamId == 0xE0) video += p.data;
    // The length is given because the end code starts with zero bytes; built from the literal
    // alone, the string would stop at the first one and be empty.
    EXPECT_EQ(VideoStream() + std::string("\x00\x00\x01\xB7", 4), video);
    const std::vector<Packet> v1 = Packets(s[1]);
    ASSERT_EQ(1u, v1.size());
    // C1 announces both time stamps and an extension, and 0D is the length of what follows: 5 + 5
    // + 3 = 13 bytes. The extension therefore starts at 3 + 10 = 13 in the header, and its 60 E8
    // means a buffer of 232 units of 1024 bytes.
    EXPECT_EQ("81 C1 0D", Hex(v1[0].header.substr(0, 3)));
    EXPECT_EQ("1E 60 E8", Hex(v1[0].header.substr(13, 3)));
    const std::vector<Packet> v3 = Packets(s[7]);
    // After the pack header 2034 bytes remain. The padding packet takes 6 + 994 = 1000 of them,
    // the size value of this pack's plan line, and the video packet takes the other 1034.
    ASSERT_EQ(2u, v3.size());
    EXPECT_EQ(0xBE, v3[1].streamId);
    EXPECT_EQ(994u, v3[1].data.size());
    EXPECT_EQ(std::string(994, '\xFF'), v3[1].data);

    // AC-3: two frames start, the first right after the pointer's byte.
    const std::vector<Packet> a = Packets(s[3]);
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(0xBD, a[0].streamId);
    EXPECT_EQ(17u, 6 + a[0].header.size());
    EXPECT_EQ("1E 60 3A", Hex(a[0].header.substr(8, 3)));
    EXPECT_EQ("80 02 00 01", Hex(a[0].data.substr(0, 4)));
    EXPECT_EQ(TestSupport::ReadFile(Src("a.ac3")).substr(0, 2013), a[0].data.substr(4));

    // LPCM from 16-bit and 8-bit WAVE samples.
    const std::string samples = Samples(2240);
    const std::vector<Packet> l16 = Packets(s[4]);
    ASSERT_EQ(1u, l16.size());
    // The pointer 00 04 counts from its own last byte: it passes the three attribute bytes and
    // lands on byte 7, the first sample. With 7 bytes in front, 2010 bytes are left for samples,
    // which is 1005 of 16 bits.
    EXPECT_EQ("A2 07 00 04 00 01 80", Hex(l16[0].data.substr(0, 7)));
    std::string swapped;
    // WAVE stores 16-bit samples low byte first and the disc wants the high byte first, so each
    // pair changes places.
    for (std::size_t i = 0; i + 1 < 2010; i += 2) swapped += std::string{samples[i + 1], samples[i]};
    EXPECT_EQ(swapped, l16[0].data.substr(7));
    const std::vector<Packet> l8 = Packets(s[5]);
    ASSERT_EQ(1u, l8.size());
    EXPECT_EQ("A3 07 00 04 00 01 80", Hex(l8[0].data.substr(0, 7)));
    std::string widened;
    // 8-bit WAVE samples are unsigned around 0x80. Flipping the top bit makes them signed, and the
    // result becomes the high byte of a 16-bit sample whose low byte is zero, so 1005 input bytes
    // fill the same 2010 as above.
    for (std::size_t i = 0; i < 1005; ++i) widened += std::string{static_cast<char>(samples[i] ^ 0x80), '\0'};
    EXPECT_EQ(widened, l8[0].data.substr(7));

    // MPEG audio: four bytes short of a padding packet, stuffed instead.
    const std::vector<Packet> m = Packets(s[6]);
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(0xC1, m[0].streamId);
    // 81 announces a presentation time only, plus the extension, and the length 0C is 5 + 3 + 4
    // with the four stuffing bytes counted in. A padding packet needs 6 bytes for its header
    // alone, so four could not be filled that way.
    EXPECT_EQ("81 81 0C", Hex(m[0].header.substr(0, 3)));
    EXPECT_EQ("1E 40 20 FF FF FF FF", Hex(m[0].header.substr(8)));
    EXPECT_EQ(Mp2Frames(4).substr(0, 2013), m[0].data);

    // Messages.
    const std::vector<std::string> prints = call.Texts("Print");
    ASSERT_EQ(2u, prints.size());
    EXPECT_EQ("<Bitgen>Bitgen begins " + dir_.path() + "</Bitgen>", prints[0]);
    EXPECT_EQ("<Bitgen>Bitgen finished " + dir_.path() + "</Bitgen>", prints[1]);
    const std::vector<std::string> statuses = call.Texts("Status");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(dir_.path() + " VOB:1 Cell:1 1%", statuses[0]);
    EXPECT_FALSE(call.stopSet);

    const std::u16string status = FromUtf16Bytes(TestSupport::ReadFile(dir_ / "mux.status"));
    EXPECT_EQ(0u, status.find(u"\r\nMultiplex statistics of VOB#1\r\n"));
    EXPECT_NE(std::u16string::npos, status.find(u"Total number of packs                  8\r\n"));
    EXPECT_NE(std::u16string::npos, status.find(u"Total number of bytes in stream        16384\r\n"));
    // The four are the AC-3 stream, the two LPCM streams and the MPEG audio stream, in sectors 3
    // to 6.
    EXPECT_NE(std::u16string::npos, status.find(u"          audio elementary stream     4\r\n"));
    EXPECT_NE(std::u16string::npos, status.find(u"     Audio1  AudioM                    1\r\n"));
}

// A continuation packet without stamps holds 2048 - 14 - 9 = 2025 bytes, and the size value is the
// part left unfilled. A value of 2021 leaves room for just the four bytes of the end code. From
// 2022 on the code no longer fits, and its first bytes move into the video pack before, here
// sector 2; at 2025 the last pack carries no video at all.
TEST_F(VobsmithCompose, SequenceEndCodeByTheLastVideoPacksRoom)
{
    struct Case {
        int lastSize; // the size value of the unit's last video pack
        std::size_t lastPicture; // its stream bytes
        std::string endOfSector2; // the last bytes of the video data of sector 2
        std::string sector7; // the video data of the last video pack
    };
    // Size value and picture bytes add up to 2958 in each row, so the packs before the last are
    // filled to the end. Sectors 1 and 2 hold 2012 + 2025 = 4037 bytes, 3100 of them from the
    // first two units, which leaves 937 for the last picture or for the start of the end code.
    const Case cases[] = {
        {1000, 1958, "70 70 70 70", "00 00 01 B7"},
        {2021, 937, "70 70 70 70", "00 00 01 B7"},
        {2022, 936, "70 70 70 00", "00 01 B7"},
        {2024, 934, "70 00 00 01", "B7"},
        {2025, 933, "00 00 01 B7", ""},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        WorkingFolder folder(dir.path());
        std::string plan = WorkingFolder::PackInfo();
        // The 19 is the length of the searched text. If the fixture's plan no longer held it, find
        // would give npos and replace would throw, so the test cannot go on with an unchanged
        // plan.
        plan.replace(plan.find("12346400 0 0 0 1000"), 19, "12346400 0 0 0 " + std::to_string(c.lastSize));
        Put(dir / "VOB1/pack.info", plan);
        // The listed size of the last unit counts the four bytes of the end code, which the stream
        // file itself does not contain.
        const std::string last = std::to_string(c.lastPicture + 4);
        Put(dir / "VOB1/video.aui", "0 0 0 100 0 0\n1 2000 1000 3000 0 0\n2 5000 4000 " + last + " 0 1\n");
        Put(dir / "ENC/ENC1/Video.0.eaui",
            "0 00000000 00000000 100 0 0\r\n1 00000000 00000000 3000 0 0\r\n"
            "2 00000000 00000000 " +
                last + " 0 1\r\n");
        Put(dir / "src/v.m2v", VideoStream(c.lastPicture));
        std::filesystem::create_directories(dir / "out");
        RecordingCall call;
        ASSERT_EQ(S_OK, Doit(&call, 0, folder.Options()))
            << c.lastSize << ::testing::PrintToString(call.Texts("Print"));
        const std::vector<std::string> s = Sectors(dir / "out/VTS_01_1.VOB");
        ASSERT_EQ(8u, s.size());
        std::string video;
        for (const std::string& pack : s)
            for (const Packet& p : Packets(pack))
                if (p.streamId == 0xE0) video += p.data;
        EXPECT_EQ(VideoStream(c.lastPicture) + std::string("\x00\x00\x01\xB7", 4), video) << c.lastSize;
        // Compares the tail of sector 2 to show where the split falls. The joined stream checked
        // above would be the same whichever pack held the code.
        const std::string d2 = Packets(s[2])[0].data;
        EXPECT_EQ(c.endOfSector2, Hex(d2.substr(d2.size() - 4))) << c.lastSize;
        // With size value 2025 the first packet here is not a video packet, and the expected text
        // is empty. Otherwise up to four bytes are compared, since the packet may hold fewer than
        // that.
        const std::vector<Packet> p7 = Packets(s[7]);
        EXPECT_EQ(c.sector7,
                  p7[0].streamId == 0xE0
                      ? Hex(p7[0].data.substr(p7[0].data.size() - std::min<std::size_t>(4, p7[0].data.size())))
                      : "")
            << c.lastSize;
    }
}

// Two VOBUs per VOB: the second opens before the LPCM packs and ends the
// sequence.
void TwoUnits(const std::string& w, int vob, std::uint32_t firstLbn, std::uint32_t secondLbn)
{
    // The inserted line is a second navigation pack, so the plan grows from eight to nine packs:
    // sectors 0 to 3 of the VOB are the first unit and 4 to 8 the second. The end addresses 3 and
    // 4 below follow from that.
    std::string plan = WorkingFolder::PackInfo();
    plan.insert(plan.find("12345e00 0 5 2"), "12345d00 0 10 0 0\n");
    const std::string folder = w + "/VOB" + std::to_string(vob);
    // The sector numbers in the records must be the places the packs get in the output file, not
    // their places within the VOB; a record with another number ends the run, as FaultsOfTheInputs
    // shows.
    Put(folder + "/pack.info", plan);
    NaviFields first;
    first.lbn = firstLbn;
    first.ePtm = 0x3000;
    first.seEPtm = 0;
    first.vobuEa = 3;
    NaviFields second;
    second.lbn = secondLbn;
    second.sPtm = 0x3000;
    second.vobuEa = 4;
    Put(folder + "/BITGEN/navi.dat", NaviRecord(first) + NaviRecord(second));
}

TEST_F(VobsmithCompose, TwoVobsOfAnInterleavedBlock)
{
    // One VOB of two units as the reference.
    TwoUnits(dir_.path(), 1, 0, 4);
    Put(dir_ / "packinfo.list", "9\n");
    // A run is the VOB, its first sector in the output and its number of packs. The same file
    // further down alternates the VOBs: 4 + 4 + 5 + 5 = 18 sectors.
    Put(dir_ / "interleave.info", "1 0 9\n");
    std::filesystem::create_directories(dir_ / "out");
    RecordingCall single;
    ASSERT_EQ(S_OK, Doit(&single, 0, folder_.Options())) << ::testing::PrintToString(single.Texts("Print"));
    const std::vector<std::string> one = Sectors(Vob());
    ASSERT_EQ(9u, one.size());

    // The same VOB twice in one block, unit by unit.
    TestSupport::TempDir dir;
    WorkingFolder folder(dir.path());
    // Copied before TwoUnits rewrites the plan and the navigation records, so both VOBs share all
    // their other inputs and should give the same packs.
    std::filesystem::copy(dir / "VOB1", dir / "VOB2", std::filesystem::copy_options::recursive);
    TwoUnits(dir.path(), 1, 0, 8);
    TwoUnits(dir.path(), 2, 4, 13);
    std::filesystem::copy_file(dir / "INFO/vob01.info", dir / "INFO/vob02.info");
    Put(dir / "INFO/contents.info", "NUM_PGCS 1\nNUM_ENCS 1\nNUM_VOBS 2\nSECTOR_HEADER 0\nSCRAMBLE 0\n");
    Put(dir / "packinfo.list", "9\n9\n");
    Put(dir / "vob_struct.info", "{(1 2)};\n");
    Put(dir / "interleave.info", "1 0 4\n2 4 4\n1 8 5\n2 13 5\n");
    std::filesystem::create_directories(dir / "out");
    RecordingCall call;
    ASSERT_EQ(S_OK, Doit(&call, 0, folder.Options())) << ::testing::PrintToString(call.Texts("Print"));
    const std::vector<std::string> two = Sectors(dir / "out/VTS_01_1.VOB");
    ASSERT_EQ(18u, two.size());
    // Navigation packs differ from the reference only in their sector number.
    auto lbnless = [](std::string pack) {
        // Blanks the sector number in both places: in PCI right after the substream id, and in DSI
        // after the substream id and the four-byte clock. Everything else in the two packs must
        // still match.
        pack.replace(14 + 24 + 6 + 1, 4, std::string(4, '\0'));
        pack.replace(14 + 24 + 6 + 980 + 6 + 1 + 4, 4, std::string(4, '\0'));
        return pack;
    };
    // Maps pack i of the reference VOB to its sector in the interleaved file. The first four
    // entries belong to the first unit and the other five to the second.
    const int vob1[9] = {0, 1, 2, 3, 8, 9, 10, 11, 12};
    const int vob2[9] = {4, 5, 6, 7, 13, 14, 15, 16, 17};
    for (int i = 0; i < 9; ++i) {
        const bool navi = i == 0 || i == 4;
        EXPECT_EQ(navi ? lbnless(one[i]) : one[i], navi ? lbnless(two[vob1[i]]) : two[vob1[i]]) << i;
        EXPECT_EQ(navi ? lbnless(one[i]) : one[i], navi ? lbnless(two[vob2[i]]) : two[vob2[i]]) << i;
    }
    EXPECT_EQ("00 00 00 0D", Hex(two[13].substr(14 + 24 + 6 + 1, 4)));
    const std::u16string status = FromUtf16Bytes(TestSupport::ReadFile(dir / "mux.status"));
    // With two VOBs in the run, the status file begins with the statistics of the second.
    EXPECT_EQ(0u, status.find(u"\r\nMultiplex statistics of VOB#2\r\n"));
}

TEST_F(VobsmithCompose, HighlightTimesRelativeToTheVob)
{
    struct Case {
        int status;
        std::string times; // HLI_S_PTM, HLI_E_PTM, BTN_SL_E_PTM as written
    };
    // The first plan line puts the VOB's clock base at 0x100. With status 1 or 2 the times lose
    // it, 0x1100 becoming 0x1000 and 0x2100 becoming 0x2000, while FF FF FF FF stays as it is.
    // With status 0 the times are copied unchanged.
    const Case cases[] = {
        {0, "00 00 11 00 FF FF FF FF 00 00 21 00"},
        {1, "00 00 10 00 FF FF FF FF 00 00 20 00"},
        {2, "00 00 10 00 FF FF FF FF 00 00 20 00"},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        WorkingFolder folder(dir.path());
        std::string plan = WorkingFolder::PackInfo();
        plan.replace(0, plan.find('\n'), "100 0 10 1 0");
        Put(dir / "VOB1/pack.info", plan);
        // Three records of 694 bytes, of which only the middle one is given a status and times.
        // The es.list entry added below asks for one record from position 1, so a wrong offset
        // would show up as 11 bytes.
        std::string hli(694 * 3, '\x11');
        hli[694 + 0] = 0;
        hli[694 + 1] = static_cast<char>(c.status);
        hli.replace(694 + 2, 12, std::string("\x00\x00\x11\x00\xFF\xFF\xFF\xFF\x00\x00\x21\x00", 12));
        Put(dir / "src/hli.dat", hli);
        std::string es = TestSupport::ReadFile(dir / "VOB1/es.list");
        Put(dir / "VOB1/es.list", es + "0  1 14  0          1          1 " + dir.path() + "/src/hli.dat\n");
        std::filesystem::create_directories(dir / "out");
        RecordingCall call;
        ASSERT_EQ(S_OK, Doit(&call, 0, folder.Options())) << ::testing::PrintToString(call.Texts("Print"));
        const std::vector<Packet> navi = Packets(Sectors(dir / "out/VTS_01_1.VOB")[0]);
        const std::string& pci = navi[1].data;
        EXPECT_EQ(c.times, Hex(pci.substr(1 + 60 + 36 + 2, 12))) << c.status;
        // The byte right after the three times must still be the filler, so the rewrite touches
        // these twelve bytes and no more.
        EXPECT_EQ(std::string(1, '\x11'), pci.substr(1 + 60 + 36 + 14, 1)) << c.status;
        // The unit's own times lose the VOB's base too.
        EXPECT_EQ("00 00 0F 00 00 00 4F 00 00 00 4F 00", Hex(pci.substr(13, 12))) << c.status;
    }
}

TEST_F(VobsmithCompose, FrameHeadersCountedFromTheUnitInProgress)
{
    // 448 kbit/s frames of 1792 bytes; the first packet leaves 100 bytes of
    // its second frame to the next one.
    TestSupport::TempDir dir;
    WorkingFolder folder(dir.path());
    std::string ac3;
    for (int i = 0; i < 3; ++i) ac3 += Ac3Frame(0x1E, 1792, static_cast<char>('a' + i));
    Put(dir / "src/a.ac3", ac3);
    Put(dir / "VOB1/ac3.aui", "0 2000 2000 1792\n0 2a80 2a80 1792\n0 3500 3500 1792\n");
    Put(dir / "ENC/ENC1/AC3.0.eaui",
        "0 00000000 00000a80     1792\r\n0 00000a80 00001500     1792\r\n"
        "0 00001500 00001f80     1792\r\n");
    Put(dir / "INFO/es.globals", "0 0 NTSC MPEG2\n2 0 448\n5 2 0 0 1 128 0 0\n5 3 0 0 1 128 0 0\n");
    std::string plan = WorkingFolder::PackInfo();
    // Replaces one AC-3 line by two, so the plan has nine packs, and packinfo.list,
    // interleave.info and the frame count in es.list have to follow.
    plan.replace(plan.find("12345c00 0 2 0 0 2000"), 21, "12345c00 0 2 0 321 2000\n12345c80 0 2 0 9");
    Put(dir / "VOB1/pack.info", plan);
    Put(dir / "packinfo.list", "9\n");
    Put(dir / "interleave.info", "1 0 9\n");
    std::string es = TestSupport::ReadFile(dir / "VOB1/es.list");
    es.replace(es.find("0  1  2  0          0          2"), 32, "0  1  2  0          0          3");
    Put(dir / "VOB1/es.list", es);
    std::filesystem::create_directories(dir / "out");
    RecordingCall call;
    ASSERT_EQ(S_OK, Doit(&call, 0, folder.Options())) << ::testing::PrintToString(call.Texts("Print"));
    const std::vector<std::string> s = Sectors(dir / "out/VTS_01_1.VOB");
    ASSERT_EQ(9u, s.size());
    const std::vector<Packet> first = Packets(s[3]);
    ASSERT_EQ(2u, first.size());
    EXPECT_EQ("80 01 00 01", Hex(first[0].data.substr(0, 4)));
    // The packet has 2034 - 17 = 2017 bytes behind its header, and the size value 321 leaves 1696.
    // Four of them are the substream header, so 1692 bytes of the stream are used, 100 short of a
    // whole frame.
    EXPECT_EQ(1696u, first[0].data.size());
    const std::vector<Packet> second = Packets(s[4]);
    ASSERT_EQ(2u, second.size());
    EXPECT_EQ(2016u, second[0].data.size());
    // The pointer counts from 1, so 0x65 = 101 means that 100 bytes of the frame in progress come
    // first. This packet covers stream bytes 1692 to 3703, where the frames at 1792 and 3584
    // start, hence the count 02.
    EXPECT_EQ("80 02 00 65", Hex(second[0].data.substr(0, 4)));
    EXPECT_EQ(ac3.substr(1692, 2012), second[0].data.substr(4));
    // The smaller gap of 9 is closed by a padding packet of 6 header and 3 data bytes.
    EXPECT_EQ(9u, 6 + second[1].data.size());
}

TEST_F(VobsmithCompose, SubpictureIsrcGroupsTakeTurns)
{
    TestSupport::TempDir dir;
    WorkingFolder folder(dir.path());
    // Four navigation packs and nothing else: each is a unit of its own, which gives the groups
    // four chances to take turns.
    Put(dir / "VOB1/pack.info", "0 0 10 1 0\n100 0 10 0 0\n200 0 10 0 0\n300 0 10 0 0\n");
    Put(dir / "packinfo.list", "4\n");
    Put(dir / "interleave.info", "1 0 4\n");
    std::string records;
    for (std::uint32_t i = 0; i < 4; ++i) {
        NaviFields f;
        f.lbn = i;
        f.seEPtm = 0;
        records += NaviRecord(f);
    }
    Put(dir / "VOB1/BITGEN/navi.dat", records);
    // Sub-picture entries in groups 0 (entry 9) and 2 (entry 26).
    std::string cell = "CELL 1\n0\n";
    // Of the 41 entries the first is video, the next 8 are audio and the last 32 are sub-pictures
    // in four groups of 8. Entry 9 opens group 0; group 2 starts at 25, so entry 26 is its second.
    for (int i = 0; i < 41; ++i) cell += i == 9 ? "1 AAAAA0000001\n" : i == 26 ? "1 BBBBB0000002\n" : "0\n";
    Put(dir / "INFO/vob01.info", cell);
    std::filesystem::create_directories(dir / "out");
    RecordingCall call;
    ASSERT_EQ(S_OK, Doit(&call, 0, folder.Options())) << ::testing::PrintToString(call.Texts("Print"));
    const std::vector<std::string> s = Sectors(dir / "out/VTS_01_1.VOB");
    ASSERT_EQ(4u, s.size());
    // The selection byte has one bit for each group, 01 for group 0 and 04 for group 2. Groups 1
    // and 3 have no code and get no turn, so the two used ones alternate.
    const char* selections[] = {"01", "04", "01", "04"};
    const char* firsts[] = {"80 11 11 11 11 11", "80 12 12 12 12 12", "80 11 11 11 11 11", "80 12 12 12 12 12"};
    for (int i = 0; i < 4; ++i) {
        const std::string reci = Packets(s[i])[1].data.substr(1 + 60 + 36 + 694, 189);
        EXPECT_EQ(selections[i], Hex(reci.substr(170, 1))) << i;
        const std::size_t entry = i % 2 == 0 ? 90 : 90 + 10 * (26 - 25);
        EXPECT_EQ(firsts[i], Hex(reci.substr(entry, 6))) << i;
    }
}

TEST_F(VobsmithCompose, FaultsOfTheInputs)
{
    struct Case {
        const char* name;
        std::string file;
        std::string content; // empty: the file is removed
        HRESULT result;
        std::string line;
        // The length the VOB must have after the fault, -1 when the file must not exist. Zero
        // means that it was created before the fault but got no pack; otherwise it counts the
        // packs before the faulty one, such as five when the LPCM stream of sector 5 has no
        // attributes.
        std::uintmax_t vobBytes;
    };
    const std::string es = dir_ / "VOB1/es.list";
    const Case cases[] = {
        {"no es.list", "VOB1/es.list", "", ES_E_COPY,
         "Bitgen start up, 80004557: Unable to creat ES LIST2 files. Because Unable to creat a copy of ES LIST file.",
         -1ull},
        {"a stream shorter than its entry", "src/v.m2v", VideoStream().substr(0, 5000), ES_E_FILE_SHORT,
         "Bitgen start up, 80004556: Fail to check ES files. Because Bytes of the ES file is less than bytes "
         "inquired  by offset + request bytes.",
         -1ull},
        {"a bad pack.info line", "VOB1/pack.info", "0 0 10 1 0\n12345678 123 0 0 0 2000\n", E_FAIL,
         "Error: Invalid parameters in pack.info\nVOB:1 Line:2 Video pack", 2048},
        {"an access-unit file that ends early", "VOB1/video.aui", "0 0 0 100 0 0\n1 2000 1000 3000 0 0\n", E_FAIL,
         "Error: Unexpected EOF while reading Elementary stream #0. VOB:1 Line:3", 4096},
        {"a run that starts elsewhere", "interleave.info", "1 1 8\n", E_FAIL, "Error: Invalid interleave.info\nLine: 1",
         0},
        {"an unreadable run", "interleave.info", "1 0\n", E_FAIL, "Error: Invalid interleave.info\nLine: 1", 0},
        {"a VOB outside its block", "interleave.info", "2 0 8\n", E_FAIL,
         "Error: VOB_id 2 in \"interleave.info\" is inconsistent with \"vob_struc.info\"\nLine:1", 0},
        {"a navigation record of another sector", "VOB1/BITGEN/navi.dat", NaviRecord([] {
             // The first pack lands in sector 0, so a record that claims sector 1 has to be
             // refused before anything is written.
             NaviFields f;
             f.lbn = 1;
             return f;
         }()),
         E_FAIL, "Error: NV_PCK_LBN inconsistent with current pack", 0},
        {"SCRAMBLE 2", "INFO/contents.info", "NUM_PGCS 1\nNUM_ENCS 1\nSCRAMBLE 2\nNUM_VOBS 1\nSECTOR_HEADER 0\n",
         E_FAIL, "Error: Invalid contents.info. SCRAMBLE Line:3", -1ull},
        {"an AC-3 rate that is no multiple of 16", "INFO/es.globals", "0 0 NTSC MPEG2\n2 0 100\n", E_FAIL,
         "Error: Invalid es.globals. Line:2 ", -1ull},
        {"no es.globals", "INFO/es.globals", "", E_FAIL, "Error: Invalid es.globals. No such file ", -1ull},
        {"LPCM without attributes", "INFO/es.globals", "0 0 NTSC MPEG2\n5 2 0 0 1 128 0 0\n", E_FAIL,
         "Error: Invalid es.globals. LPCM 3 has no attributes ", 5 * 2048},
        {"an ISRC with a small letter", "INFO/vob01.info",
         "CELL 1\n0\n1 JPX0Y030000a\n" +
             [] {
                 std::string s;
                 for (int i = 1; i < 41; ++i) s += "0\n";
                 return s;
             }(),
         E_FAIL, "Error: Character code 'a' cannot be used for ISRC", 0},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        WorkingFolder folder(dir.path());
        const std::string path = dir / c.file;
        if (c.content.empty())
            std::filesystem::remove(path);
        else
            Put(path, c.content);
        std::filesystem::create_directories(dir / "out");
        RecordingCall call;
        EXPECT_EQ(c.result, Doit(&call, 0, folder.Options())) << c.name;
        const std::vector<std::string> prints = call.Texts("Print");
        // The expected line may stand anywhere among the printed texts, but it must match one of
        // them as a whole.
        EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), c.line)) << c.name << "\n"
                                                                                 << ::testing::PrintToString(prints);
        EXPECT_TRUE(call.stopSet) << c.name;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(dir / "out/VTS_01_1.VOB", ec);
        // A failed file_size is turned into the same -1 that the table uses for a file that does
        // not exist.
        EXPECT_EQ(c.vobBytes, ec ? -1ull : size) << c.name;
        EXPECT_TRUE(call.Texts("Print").back().find("Bitgen finished") == std::string::npos) << c.name;
    }
}

TEST_F(VobsmithCompose, AFullDiskNamesTheVobItCouldNotWrite)
{
    std::filesystem::create_directories(dir_ / "out");
    // The disk fills after the first pack: a file size limit, its signal
    // ignored, fails the next write as a full disk does.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Lowers only the soft limit. The hard limit keeps its value, so the old soft limit can be put
    // back after the run.
    const rlimit full{2048, before.rlim_max};
    // The default action of this signal ends the process; ignored, the write just returns an
    // error. Limit and handler are both restored before the results are checked, so a failed check
    // does not leave them in force for later tests.
    void (*const previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    RecordingCall call;
    const HRESULT result = Doit(&call, 0, folder_.Options());
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(E_FAIL, result);
    const std::vector<std::string> prints = call.Texts("Print");
    const auto device =
        std::find(prints.begin(), prints.end(), "Error: Cannot write data to the target device correctly");
    ASSERT_NE(prints.end(), device) << ::testing::PrintToString(prints);
    // Checked before device[1] is read: the message naming the file must come directly after the
    // one about the target device.
    ASSERT_NE(prints.end(), device + 1);
    EXPECT_EQ("Error: Failed to write " + Vob(), device[1]);
    EXPECT_TRUE(call.stopSet);
}

TEST_F(VobsmithCompose, StopsAfterThePackInProgress)
{
    std::filesystem::create_directories(dir_ / "out");
    // A manual-reset event that starts out signalled: it stays set however often it is waited on,
    // until ResetEvent clears it for the second run.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    const LONG id = EventToId(event);
    {
        RecordingCall call;
        EXPECT_EQ(static_cast<HRESULT>(0xC0A00001), Doit(&call, id, folder_.Options()));
        // Even with the stop requested before the start, the first pack is written whole, so the
        // file ends on a sector boundary.
        EXPECT_EQ(2048u, std::filesystem::file_size(Vob()));
        EXPECT_TRUE(call.stopSet);
        const std::vector<std::string> prints = call.Texts("Print");
        ASSERT_EQ(1u, prints.size());
        EXPECT_EQ(0u, prints[0].find("<Bitgen>Bitgen begins "));
    }
    ResetEvent(event);
    {
        RecordingCall call;
        EXPECT_EQ(S_OK, Doit(&call, id, folder_.Options()));
        // The same id no longer stops the run, and the length shows that the shortened file was
        // replaced and not extended.
        EXPECT_EQ(8u * 2048, std::filesystem::file_size(Vob()));
    }
    {
        RecordingCall call;
        // Here the stop comes from the callback's own flag with no event id at all, and the
        // outcome is the same as with the event.
        call.stop = VARIANT_TRUE;
        EXPECT_EQ(static_cast<HRESULT>(0xC0A00001), Doit(&call, 0, folder_.Options()));
        EXPECT_EQ(2048u, std::filesystem::file_size(Vob()));
    }
    // The id is given back while the handle is still open.
    ReleaseEventId(id);
    CloseHandle(event);
}

TEST_F(VobsmithCompose, ProgressEveryPercentOf250Packs)
{
    TestSupport::TempDir dir;
    const std::string w = dir.path();
    WorkingFolder base(w);
    std::string plan = "0 0 0 0 0\n";
    for (int i = 1; i < 250; ++i) plan += std::to_string(i * 0x100) + " 0 0 0 0\n";
    // The first packet carries a three-byte extension and holds 2022 bytes, the others 2025. The
    // stream fills all 250 packs exactly, and since its only unit does not end the sequence, no
    // room is needed for an end code.
    const std::size_t bytes = 2022 + 249 * 2025;
    Put(w + "/VOB1/pack.info", plan);
    Put(w + "/packinfo.list", "250\n");
    Put(w + "/interleave.info", "1 0 250\n");
    Put(w + "/VOB1/aui.list", "0 0 video.aui\n");
    Put(w + "/VOB1/video.aui", "0 0 0 " + std::to_string(bytes) + " 0 0\n");
    Put(w + "/ENC/ENC1/Video.0.eaui", "0 00000000 00000000 " + std::to_string(bytes) + " 0 0\r\n");
    Put(w + "/src/big.m2v", std::string("\x00\x00\x01\xB3", 4) + std::string(bytes - 4, 'b'));
    Put(w + "/VOB1/es.list", "0 1 0 0 0 1 " + w + "/src/big.m2v\n");
    std::filesystem::create_directories(w + "/out");
    RecordingCall call;
    ASSERT_EQ(S_OK, Doit(&call, 0, base.Options()));
    EXPECT_EQ(250u * 2048, std::filesystem::file_size(w + "/out/VTS_01_1.VOB"));
    std::vector<int> expected;
    // One pack is 0.4 percent, so several packs share a value; each value from 0 to 100 must be
    // reported once and in order. The status texts number only 100 because they start at 1%.
    for (int p = 0; p <= 100; ++p) expected.push_back(p);
    EXPECT_EQ(expected, call.progress);
    const std::vector<std::string> statuses = call.Texts("Status");
    ASSERT_EQ(100u, statuses.size());
    EXPECT_EQ(w + " 1%", statuses.front());
    EXPECT_EQ(w + " 100%", statuses.back());
}

TEST_F(VobsmithCompose, OptionStrings)
{
    struct Case {
        const char* name;
        std::string options;
        std::string line; // the first text printed
        bool begins;
    };
    const std::string w = dir_.path();
    const std::string vob = w + "/out/VTS_01_1.VOB";
    // Exactly eleven tokens are accepted. A read buffer of 0 still lets the run begin, while the
    // write buffer checked after the loop must not be 0. The disc type counts by its low four
    // bits, so 0x10 acts like 0.
    const Case cases[] = {
        {"empty", "", "ERROR, No parameter ERROR", false},
        {"ten tokens", "1,2,3,4,5,5,7," + w + ",9,0", "Parameter Number Error\nThe bit generator ends.", false},
        {"twelve tokens", folder_.Options() + ",x", "Parameter Number Error\nThe bit generator ends.", false},
        {"wrong output name", folder_.Options(w + "/out/VTS_01_2.VOB"), "Output (Vob) file name is wrong", false},
        {"read buffer 0", "1,2,3,4,0,5,7," + w + ",9,0," + vob, "<Bitgen>Bitgen begins " + w + "</Bitgen>", true},
        {"adapted disc", folder_.Options("", 1), "VTS_01_1.VOB, 'Adapted Disc Type' is set DVD-R/RW.", true},
        {"only the low four bits", folder_.Options("", 0x10), "<Bitgen>Bitgen begins " + w + "</Bitgen>", true},
    };
    std::filesystem::create_directories(dir_ / "out");
    for (const Case& c : cases) {
        RecordingCall call;
        const HRESULT hr = Doit(&call, 0, c.options);
        const std::vector<std::string> prints = call.Texts("Print");
        ASSERT_FALSE(prints.empty()) << c.name;
        EXPECT_EQ(c.line, prints[0]) << c.name;
        bool began = false;
        for (const std::string& p : prints) began = began || p.find("Bitgen begins") != std::string::npos;
        EXPECT_EQ(c.begins, began) << c.name;
        // The result is checked only for strings refused before the run begins; for the others the
        // table states just the first text.
        if (!c.begins) {
            EXPECT_EQ(E_FAIL, hr) << c.name;
            EXPECT_TRUE(call.stopSet) << c.name;
        }
    }
    RecordingCall call;
    EXPECT_EQ(E_FAIL, Doit(&call, 0, "1,2,3,4,5,x,7," + w + ",9,0," + vob));
    EXPECT_EQ("Bitgen start up, Wrong argument. value of WRITE BUFFER SIZE = 0", call.Texts("Print").back());
    // The adapted-disc mark is the one byte the flag changes.
    RecordingCall adapted;
    ASSERT_EQ(S_OK, Doit(&adapted, 0, folder_.Options("", 1)));
    // The third of these bytes was 00 in EveryPackOfThePlan and becomes 01 here.
    EXPECT_EQ("00 01 01 01", Hex(Packets(Sectors(vob)[0])[2].data.substr(25, 4)));
    // Without a callback the run is silent and still composes.
    EXPECT_EQ(S_OK, Doit(nullptr, 0, folder_.Options()));
}

TEST(VobsmithOptions, TokensByPosition)
{
    std::u16string param = u"a, b, c, d, 5, 5, e, \"C:\\work\\VTS1\", f, 0, C:\\out\\VTS_01_1.VOB";
    BitgenOptions o;
    EXPECT_EQ(11u, ParseOptions(param, o));
    // Parsing works on the caller's string and leaves no comma in it, so a string that is needed
    // again has to be copied first.
    EXPECT_EQ(std::u16string::npos, param.find(u','));
    EXPECT_EQ(5, o.ReadBufferMiB());
    EXPECT_EQ(5, o.WriteBufferMiB());
    EXPECT_EQ(0, o.DiscType());
    EXPECT_EQ(u"C:\\work\\VTS1", o.workDir);
    EXPECT_EQ(u"C:\\out\\VTS_01_1.VOB", o.outputVob);
    // These positions hold letters, which read as 0. The buffer sizes stand at 4 and 5, the
    // working folder at 7, the disc type at 9 and the output at 10.
    for (int i : {0, 1, 2, 3, 6, 8}) EXPECT_EQ(0, o.numbers[i]) << i;

    struct Case {
        const char16_t* token;
        std::int32_t value;
    };
    // Numbers are read as decimal up to the first character that does not fit, with an optional
    // sign: "7abc" gives 7, "0x10" stops at the x and gives 0, and a token without leading digits
    // gives 0.
    const Case numbers[] = {{u"12", 12}, {u"-3", -3}, {u"0x10", 0}, {u"7abc", 7}, {u"abc", 0}, {u"+4", 4}};
    for (const Case& c : numbers) {
        std::u16string p = u"0 0 0 0 " + std::u16string(c.token) + u" 1 0 /w 0 0 /o/VIDEO_TS";
        ParseOptions(p, o);
        // The failure text shows the first two characters of the token, so each token in the table
        // must have at least two.
        EXPECT_EQ(c.value, o.ReadBufferMiB()) << std::string(c.token, c.token + 2);
    }
    // Blanks alone separate tokens too, but not inside quotes. Both layers of quotes come off the
    // folder while its inner blank stays, and the comma after the last token leaves the output
    // path as it is.
    std::u16string quoted = u"0 0 0 0 1 1 0 \"'/my work/'\" 0 0 '/o/VIDEO_TS',";
    ParseOptions(quoted, o);
    EXPECT_EQ(u"/my work/", o.workDir);
    EXPECT_EQ(u"/o/VIDEO_TS", o.outputVob);
}

} // namespace
