// Highlight information and navigation packs, judged by libdvdread's own
// readers of the PCI and DSI.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <dvdread/nav_read.h>

#include "Base/testing/TempDir.h"
#include "IfoDvdReadCheck.h"
#include "IfoTestSupport.h"
#include "MuxTestSupport.h"
#include "Orbisant/IfoVobContent.h"
#include "Orbisant/MuxHighlight.h"
#include "Orbisant/MuxNavPack.h"

using namespace Orbisant;

namespace {

// The three setters act on the caller's cursor by reference, so it must outlive them. Tests swap
// one of them for a wrapper to spoil a single field while MuxTest::FillHighlight does the rest.
MuxTest::Setters SettersOf(CFieldCursor& target)
{
    return {[&](const std::u16string& h) { target.SetHex(h); }, [&](std::int32_t t) { target.SetHint(t); },
            [&](const std::uint8_t(&c)[8]) { target.SetCommandBytes(c); }};
}

// The range is not checked: from + n must not pass the end of v.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n)
{
    return std::vector<std::uint8_t>(v.begin() + from, v.begin() + from + n);
}

// Lets expected bytes be written as plain ints without narrowing errors; a value above 255 would
// lose its high bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> v;
    for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

} // namespace

// Three times follow the status, four bytes each, high byte first. The offset 180000 is 0x0002BF20
// and becomes the first. The second stays FFFFFFFF in both cases, even when an end is given. The
// third is 189000 (0x0002E248), 9000 past the offset, when the end is 0, and 180000 + 45000 =
// 225000 (0x00036EE8) when the end is 45000.
TEST(MuxHighlight, TimesMoveByTheOffsetAndOpenEndsStayOpen)
{
    struct Case {
        std::int32_t offset, end;
        std::vector<std::uint8_t> times;
    } cases[] = {
        {180000, 0, Bytes({0x00, 0x02, 0xBF, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0xE2, 0x48})},
        {180000, 45000, Bytes({0x00, 0x02, 0xBF, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03, 0x6E, 0xE8})},
    };
    for (const Case& c : cases) {
        CHliTarget target;
        target.Restart();
        MuxTest::FillHighlight(SettersOf(target));
        // Filling every field is not enough: the times stay pending until ApplyTimeOffset gives
        // them their final values.
        EXPECT_FALSE(target.IsComplete()) << "times are not written before the offset";
        target.hli.ApplyTimeOffset(c.offset, c.end);
        target.Resolve();
        ASSERT_TRUE(target.IsComplete());
        const std::vector<std::uint8_t> image = WriteImage(target);
        ASSERT_EQ(image.size(), CHLI::kSize);
        EXPECT_EQ(Slice(image, 0, 2), Bytes({0x00, 0x01}));
        EXPECT_EQ(Slice(image, 2, 12), c.times) << c.offset << "/" << c.end;
        EXPECT_EQ(image[19], 0) << "reserved";
        // The first button's entry starts at byte 46 and its command 10 bytes into it.
        EXPECT_EQ(Slice(image, 46 + 10, 8), Bytes({0x20, 0x04, 0, 0, 0, 0, 0, 1})) << "first BTN_CMD";
    }
}

// Each block uses a fresh target, so that one spoiled field alone decides the result.
TEST(MuxHighlight, CompletenessAndStatus)
{
    {
        CHliTarget target; // a status of 3 by hex still leaves as 1
        target.Restart();
        MuxTest::FillHighlight(SettersOf(target));
        // Restart moves the cursor back to the first field, so the next SetHex replaces the status
        // that was filled in before. Byte 1 of the image is the low byte of that status.
        target.Restart();
        target.SetHex(u"0003");
        target.hli.ApplyTimeOffset(0);
        EXPECT_EQ(WriteImage(target)[1], 1);
    }
    {
        CHliTarget target; // the last button's command never given
        target.Restart();
        int calls = 0;
        MuxTest::Setters s = SettersOf(target);
        // The original setter is copied first, because a wrapper that called s.command would call
        // itself.
        auto command = s.command;
        s.command = [&](const std::uint8_t(&c)[8]) {
            // Counts up before comparing, so commands 1 to 35 pass and the 36th is dropped.
            if (++calls < 36) command(c);
        };
        MuxTest::FillHighlight(s);
        target.hli.ApplyTimeOffset(0);
        EXPECT_FALSE(target.IsComplete());
    }
    {
        CHliTarget target; // a time given by hex, never by hint
        target.Restart();
        MuxTest::Setters s = SettersOf(target);
        int hints = 0;
        s.hint = [&](std::int32_t t) {
            // The count starts at 0, so 2 picks the third hint, the last of the three times. Hex
            // is accepted there but does not count as giving the time, and the target stays
            // incomplete.
            if (hints++ == 2)
                target.SetHex(u"00000000");
            else
                target.SetHint(t);
        };
        MuxTest::FillHighlight(s);
        target.hli.ApplyTimeOffset(0);
        EXPECT_FALSE(target.IsComplete());
    }
    {
        CHliTarget target; // hints go only to the three times
        target.Restart();
        target.SetHex(u"0001");
        // Hex on the first time raises no error and uses that field up. The hints 1 and 2 then
        // fill the other two times, and the third hint meets a field that takes none.
        EXPECT_EQ(IfoTest::CodeOf([&] { target.SetHex(u"00000000"); }), 0u);
        target.SetHint(1);
        target.SetHint(2);
        EXPECT_EQ(IfoTest::CodeOf([&] { target.SetHint(3); }), static_cast<std::uint32_t>(Err::NoHint));
    }
}

TEST(MuxNavPack, InitialImagesAndWriters)
{
    CDsiPacket dsi;
    // A copy, so that bytes can be blanked below without touching the packet.
    std::vector<std::uint8_t> d(dsi.Bytes(), dsi.Bytes() + CDsiPacket::kSize);
    // The length 0x03FA is 1018; with the 6 bytes before it the packet takes 1024, half of a
    // 2048-byte pack.
    EXPECT_EQ(Slice(d, 0, 7), Bytes({0, 0, 1, 0xBF, 0x03, 0xFA, 0x01}));
    EXPECT_EQ(Slice(d, 31, 4), Bytes({0, 1, 0, 1}));
    // The search table is 42 entries of 4 bytes from byte 241, ending before byte 409. Its first
    // and last entries start as BFFFFFFF and the 40 between them as 3FFFFFFF.
    EXPECT_EQ(Slice(d, 241, 4), Bytes({0xBF, 0xFF, 0xFF, 0xFF}));
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(Slice(d, 241 + 4 * i, 4), Bytes({0x3F, 0xFF, 0xFF, 0xFF})) << i;
    EXPECT_EQ(Slice(d, 405, 4), Bytes({0xBF, 0xFF, 0xFF, 0xFF}));
    // Blanks the non-zero bytes already checked, so the loop can demand that everything else after
    // the 7 header bytes starts as zero.
    d[31] = d[32] = d[34] = 0;
    for (int i = 241; i < 409; ++i) d[i] = 0;
    for (std::size_t i = 7; i < d.size(); ++i) EXPECT_EQ(d[i], 0) << i;

    // 300 is 0x012C, stored high byte first in bytes 31 and 32.
    dsi.SetVobIdn(300);
    EXPECT_EQ(dsi.Bytes()[31], 0x01);
    EXPECT_EQ(dsi.Bytes()[32], 0x2C);
    // Zero is refused as well as overflow: VOB numbers run from 1 to 65535, and cell numbers, held
    // in one byte, from 1 to 255.
    for (std::int32_t bad : {0, 65536}) EXPECT_EQ(IfoTest::CodeOf([&] { dsi.SetVobIdn(bad); }), 155u);
    for (std::int32_t bad : {0, 256}) EXPECT_EQ(IfoTest::CodeOf([&] { dsi.SetCellIdn(bad); }), 155u);
    EXPECT_EQ(IfoTest::CodeOf([&] { dsi.SetAngle(0, -1, 0); }), 101u);
    dsi.SetInterleaved(true);
    dsi.SetUnitEnd(true);
    // Clearing one flag must leave the other in the same byte, so the unit end bit 0x10 remains.
    dsi.SetInterleaved(false);
    EXPECT_EQ(dsi.Bytes()[39], 0x10);

    CNavPackHeader header;
    // The clock base is split around marker bits. For 0x12345678, bits 29 and 28 are 01, which
    // with the prefix 01, three zero bits and a marker give 0x45. Bits 27 to 20 follow whole as
    // 0x23, and the low five bits, 11000, with a marker and two extension bits give 0xC4.
    header.SetScrBase(0x12345678);
    header.SetScrExtension(0);
    EXPECT_EQ(std::vector<std::uint8_t>(header.Bytes() + 4, header.Bytes() + 10),
              Bytes({0x45, 0x23, 0x46, 0xB3, 0xC4, 0x01}));
    // 299 is the largest extension, binary 10 0101011. Its top two bits follow a marker in byte 8
    // (110 is 6), and its low seven precede one in byte 9 (01010111 is 0x57).
    header.SetScrExtension(299);
    EXPECT_EQ(header.Bytes()[9], 0x57);
    EXPECT_EQ(header.Bytes()[8] & 7, 6);

    CSystemHeader system;
    system.SetAudioBound(3);
    // The bound sits above two other bits, so 3 becomes 3 * 4 = 0x0C.
    EXPECT_EQ(system.Bytes()[9], 0x0C);
}

// A negative distance sets the top bit and keeps the plain magnitude: -5 is 0x8005, where two's
// complement would be 0xFFFB. Zero carries no sign bit. An audio entry has 15 bits for the
// magnitude, so 0x8000 is refused in either direction with code 157.
TEST(MuxNavPack, SyncAddressesAreSignAndMagnitude)
{
    CSynci synci;
    struct Case {
        std::int32_t d;
        std::uint16_t audio;
        std::uint32_t subpicture;
    } cases[] = {{-5, 0x8005, 0x80000005u}, {5, 0x0005, 5}, {0, 0, 0}, {-0x7FFF, 0xFFFF, 0x80007FFFu}};
    for (const Case& c : cases) {
        synci.A_SYNCA[0].SetRelative(c.d);
        synci.SP_SYNCA[0].SetRelative(c.d);
        EXPECT_EQ(synci.A_SYNCA[0].Bytes().GetShort(), c.audio) << c.d;
        EXPECT_EQ(synci.SP_SYNCA[0].GetValue(), c.subpicture) << c.d;
    }
    EXPECT_EQ(IfoTest::CodeOf([&] { synci.A_SYNCA[1].SetRelative(0x8000); }), 157u);
    EXPECT_EQ(IfoTest::CodeOf([&] { synci.A_SYNCA[1].SetRelative(-0x8000); }), 157u);
    synci.SP_SYNCA[31].SetValue(0x12345678, true);
    synci.A_SYNCA[7].SetValue(0xABCD);
    std::uint8_t bytes[CDsiPacket::kSynciSize] = {};
    // Eight 2-byte audio entries come first, then 32 subpicture entries of 4 bytes, 144 bytes in
    // all. Byte 0 is therefore the high byte of the loop's last audio value, 0xFFFF, byte 14
    // starts audio entry 7, and byte 143 ends subpicture entry 31.
    synci.CopyTo(bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[14], 0xAB);
    EXPECT_EQ(bytes[143], 0x78);
    CDsiPacket dsi;
    // The block goes in right after the search table, at byte 409, so its last byte is 409 + 143 =
    // 552.
    dsi.SetSynci(bytes);
    EXPECT_EQ(dsi.Bytes()[409], 0xFF);
    EXPECT_EQ(dsi.Bytes()[552], 0x78);
}

// Each part is copied with the address of the whole pack and finds its own offset: 0 for the pack
// header, 14 for the system header, 38 for the PCI and 1024 for the DSI.
TEST(MuxNavPack, LibdvdreadReadsAnAssembledPack)
{
    CHliTarget target;
    target.Restart();
    MuxTest::FillHighlight(SettersOf(target));
    target.hli.ApplyTimeOffset(180000);
    const std::vector<std::uint8_t> hli = WriteImage(target);

    std::uint8_t pack[kPackSize] = {};
    CNavPackHeader header;
    header.SetScrBase(90000);
    header.SetScrExtension(12);
    header.CopyTo(pack);
    CSystemHeader system;
    system.SetAudioBound(1);
    system.CopyTo(pack);
    CPciPacket pci;
    pci.SetNvPckLbn(1234);
    pci.SetVobuUopCtl(0x00000400);
    pci.SetVobuStartPtm(180000);
    pci.SetVobuEndPtm(198018);
    const std::uint8_t tc[4] = {0x00, 0x00, 0x02, 0xC5};
    pci.SetCellElapsedTime(tc);
    pci.SetHli(hli.data());
    pci.CopyTo(pack);
    CDsiPacket dsi;
    dsi.SetNvPckScr(90000);
    dsi.SetNvPckLbn(1234);
    dsi.SetVobuEa(40);
    dsi.SetFirstRefEa(12);
    dsi.SetVobIdn(2);
    dsi.SetCellIdn(3);
    // Takes the elapsed time from the PCI already in the pack, so pci.CopyTo has to come first.
    // The frame byte 0xC5 read back from the DSI shows that it arrived.
    dsi.CopyCellElapsedTime(pack);
    dsi.SetVobStartPtm(180000);
    dsi.SetVobEndPtm(360000);
    CSynci synci;
    synci.A_SYNCA[0].SetRelative(3);
    std::uint8_t syncBytes[CDsiPacket::kSynciSize];
    synci.CopyTo(syncBytes);
    dsi.SetSynci(syncBytes);
    dsi.CopyTo(pack);

    EXPECT_EQ(std::memcmp(pack, "\x00\x00\x01\xBA", 4), 0);
    EXPECT_EQ(std::memcmp(pack + 14, "\x00\x00\x01\xBB", 4), 0);
    EXPECT_EQ(std::memcmp(pack + 38, "\x00\x00\x01\xBF\x03\xD4\x00", 7), 0);
    EXPECT_EQ(std::memcmp(pack + 1024, "\x00\x00\x01\xBF\x03\xFA\x01", 7), 0);

    pci_t readPci{};
    dsi_t readDsi{};
    TestSupport::TempDir dir;
    const std::string printed = IfoTest::CaptureOutput(dir / "log", [&] {
        // libdvdread's readers expect the data after the start code, length and substream number,
        // 7 bytes in: 38 + 7 = 45 and 1024 + 7 = 1031.
        navRead_PCI(&readPci, pack + 45);
        navRead_DSI(&readDsi, pack + 1031);
    });
    // The readers return nothing and report a failed check by printing, so empty output is the
    // sign that their checks passed.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(readPci.pci_gi.nv_pck_lbn, 1234u);
    EXPECT_EQ(readPci.pci_gi.vobu_s_ptm, 180000u);
    EXPECT_EQ(readPci.pci_gi.vobu_e_ptm, 198018u);
    EXPECT_EQ(readPci.pci_gi.e_eltm.second, 0x02);
    EXPECT_EQ(readPci.hli.hl_gi.hli_ss, 1);
    EXPECT_EQ(readPci.hli.hl_gi.hli_s_ptm, 180000u);
    EXPECT_EQ(readPci.hli.hl_gi.hli_e_ptm, 0xFFFFFFFFu);
    EXPECT_EQ(readPci.hli.hl_gi.btn_se_e_ptm, 189000u);
    EXPECT_EQ(readPci.hli.hl_gi.btn_ns, 2);
    EXPECT_EQ(readPci.hli.btnit[1].x_start, 300u);
    EXPECT_EQ(readPci.hli.btnit[1].y_end, 150u);
    EXPECT_EQ(readPci.hli.btnit[0].right, 2);
    EXPECT_EQ(readPci.hli.btnit[1].cmd.bytes[7], 2);
    EXPECT_EQ(readDsi.dsi_gi.nv_pck_scr, 90000u);
    EXPECT_EQ(readDsi.dsi_gi.vobu_ea, 40u);
    EXPECT_EQ(readDsi.dsi_gi.vobu_1stref_ea, 12u);
    EXPECT_EQ(readDsi.dsi_gi.vobu_vob_idn, 2);
    EXPECT_EQ(readDsi.dsi_gi.vobu_c_idn, 3);
    EXPECT_EQ(readDsi.dsi_gi.c_eltm.frame_u, 0xC5);
    // Not set by this test; it is the value the packet starts with.
    EXPECT_EQ(readDsi.vobu_sri.next_video, 0xBFFFFFFFu);
    EXPECT_EQ(readDsi.synci.a_synca[0], 3);
    EXPECT_EQ(readDsi.sml_pbi.vob_v_s_s_ptm, 180000u);
}
