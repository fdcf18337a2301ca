/*
 * Checks the video manager tables, the disc root that holds them together with the title sets, and
 * the clock that stamps packs. Records are filled through a cursor in field order or sized
 * directly with calls such as SetTitleSetCount, then resolved and compared with figures worked out
 * by hand. Counts entered through the cursor take effect at the next step, and menu tables pull in
 * or ask for their partners in the same way. The clock cases need no tree: they set a base and an
 * extension, advance pack by pack, and check carries, encoding and the hand-over to a following
 * clock.
 */
#include <gtest/gtest.h>

#include "IfoFill.h"
#include "IfoTestSupport.h"
#include "Orbisant/CScrClock.h"
#include "Orbisant/cVMGI.h"

using namespace Orbisant;
using IfoTest::CodeOf;
using IfoTest::Filler;
using IfoTest::PgcShape;
using IfoTest::VideoManagerShape;

namespace {

using VmgTarget = IfoTest::Target<CVMGI>;

std::vector<std::uint8_t> Range(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t n)
{
    // The range from + n must lie within the vector, because the iterators are formed without a
    // check.
    return {b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)};
}

} // namespace

TEST(IfoVideoManager, FreshManagementTableBytes)
{
    CVMGI_MAT mat;
    EXPECT_EQ(mat.GetChildCount(), 33u);
    EXPECT_EQ(mat.GetContentSize(), 1024u);
    EXPECT_EQ(mat.GetSize(), 2048u);
    const auto image = WriteImage(mat);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 12), "DVDVIDEO-VMG");
    EXPECT_EQ(Range(image, 32, 2), (std::vector<std::uint8_t>{0x00, 0x11}));
    EXPECT_EQ(Range(image, 38, 8), (std::vector<std::uint8_t>{0, 1, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(Range(image, 64, 32), std::vector<std::uint8_t>(32, 0x20));
    EXPECT_EQ(image[342], 0xE0);
    std::size_t nonZero = 0;
    // Counts non-zero bytes outside the places that carry defaults: the identifier in 0 to 11,
    // byte 33, bytes 38 to 45, the blanks in 64 to 95, and byte 342. A default that strays to
    // another offset raises the count.
    for (std::size_t i = 0; i < image.size(); ++i)
        if (image[i] != 0 && !(i < 12) && !(i == 33) && !(i >= 38 && i < 46) && !(i >= 64 && i < 96) && i != 342)
            ++nonZero;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_FALSE(mat.IsComplete());
}

TEST(IfoVideoManager, CursorStartsAtTheIdentifierAndSkipsReservedRuns)
{
    CDVD dvd;
    dvd.SetHex(u"000000000000000000000000");
    // The identifier already has a default, yet the first value entered still goes there and
    // replaces it. The cursor does not skip a field because it is filled; the next value then goes
    // to the field after it.
    EXPECT_EQ(dvd.VMGI.VMGI_MAT.VMG_ID.ToHex(), u"000000000000000000000000");
    dvd.SetHex(u"00000022");
    EXPECT_EQ(dvd.VMGI.VMGI_MAT.VMG_EA.GetLong(), 0x22u);
    std::uint8_t byte = 0;
    std::uint8_t* cursor = &byte;
    // The root is a container for cursor and resolving, and refuses to be written as one block
    // with 125.
    EXPECT_EQ(CodeOf([&] { dvd.Write(cursor); }), 125u);
}

TEST(IfoVideoManager, CompletenessOfTheManagementTable)
{
    VmgTarget target;
    CVMGI_MAT& mat = target.record.VMGI_MAT;
    // These fields have no start value, so each one alone keeps the table incomplete until it is
    // entered. The second list holds fields whose defaults already count as complete.
    const std::vector<CDvdBase*> missing = {&mat.VMG_EA,       &mat.VMGI_EA,     &mat.VTS_Ns,     &mat.VMGI_MAT_EA,
                                            &mat.FP_PGCI_SA,   &mat.VMG_VOBS_SA, &mat.VMGM_V_ATR, &mat.VMGM_AST_Ns,
                                            &mat.VMGM_AST_ATR, &mat.VMGM_SPST_Ns};
    for (CDvdBase* field : missing) EXPECT_FALSE(field->IsComplete()) << ToUtf8(field->GetName());
    // The casts are needed because the members have different types, and a braced list in a range
    // loop must deduce a single element type.
    for (CDvdBase* field :
         {static_cast<CDvdBase*>(&mat.VMG_ID), static_cast<CDvdBase*>(&mat.VERN), static_cast<CDvdBase*>(&mat.VMG_CAT),
          static_cast<CDvdBase*>(&mat.VLMS_ID), static_cast<CDvdBase*>(&mat.PVR_ID),
          static_cast<CDvdBase*>(&mat.POS_CD), static_cast<CDvdBase*>(&mat.VMGM_SPST_ATR)})
        EXPECT_TRUE(field->IsComplete()) << ToUtf8(field->GetName());
    // At most one menu audio stream and one first-play chain are accepted.
    EXPECT_EQ(CodeOf([&] { mat.VMGM_AST_Ns.SetValue(2); }), 133u);
    EXPECT_EQ(CodeOf([&] { mat.firstPlay.SetArrayLength(2); }), 133u);
}

TEST(IfoVideoManager, ProviderIdentifier)
{
    struct Case {
        std::u16string hex;
        std::uint32_t code;
        std::vector<std::uint8_t> head;
    };
    // Digits are taken in pairs and the rest of the 32-byte field stays blank. An odd last digit
    // becomes a high half, so ABC gives AB C0. 70 digits would make 35 bytes and are cut at 32. A
    // character that is no hex digit fails with 127 and leaves the blanks in place.
    const Case cases[] = {
        {u"0102030405", 0, {1, 2, 3, 4, 5, 0x20}},
        {u"ABC", 0, {0xAB, 0xC0, 0x20}},
        {std::u16string(70, u'1'), 0, {0x11, 0x11}},
        {u"0G", 127, {0x20, 0x20}},
    };
    for (const Case& c : cases) {
        ScopedReportRecorder recorder;
        CDvdProviderIdField pvr;
        EXPECT_EQ(CodeOf([&] { pvr.SetHex(c.hex); }), c.code);
        for (std::size_t i = 0; i < c.head.size(); ++i)
            EXPECT_EQ(pvr.Bytes().GetByteAt(static_cast<int>(i)), c.head[i]) << i;
        // Byte 31 is the last one, and 64 digits are needed to reach it, so just the 70-digit row
        // changes it.
        EXPECT_EQ(pvr.Bytes().GetByteAt(31), c.hex.size() >= 64 ? 0x11 : 0x20);
        if (c.code == 0) {
            // A successful set leaves exactly one report, whose text repeats the digits as they
            // were passed, uncut. File name and line are compared as well, so they are part of the
            // expected output.
            ASSERT_EQ(recorder.sink.reports.size(), 1u);
            EXPECT_EQ(*recorder.sink.reports[0].description,
                      u"Set Hex " + c.hex + u" To DVD Field PVR_ID : Not Interpreted");
            EXPECT_EQ(*recorder.sink.reports[0].sourceFile, u"cVMGI");
            EXPECT_EQ(*recorder.sink.reports[0].sourceLine, 132);
        }
    }
    CDvdProviderIdField pvr;
    // Text longer than the field is refused, whereas surplus hex digits are dropped. Shorter text
    // is padded with blanks from its end on, here from byte 7.
    EXPECT_EQ(CodeOf([&] { pvr.SetText(std::u16string(33, u'x')); }), 133u);
    pvr.SetText(u"Discaro");
    EXPECT_EQ(pvr.Bytes().GetByteAt(0), 'D');
    EXPECT_EQ(pvr.Bytes().GetByteAt(7), 0x20);
}

TEST(IfoVideoManager, TitleSearchPointers)
{
    // An end of 0 marks a refused count. Otherwise the end is 8 + 12 * n - 1, which gives 19 for
    // one title and 1195 for 99, still within one sector.
    const std::pair<unsigned, std::uint32_t> cases[] = {{1, 19}, {99, 1195}, {0, 0}, {100, 0}};
    for (auto [n, end] : cases) {
        IfoTest::Target<CTT_SRPT> target;
        Filler f{target};
        f.Word(n);
        const std::uint32_t code = CodeOf([&] { f.Unresolved(4); });
        EXPECT_EQ(code, end == 0 ? 133u : 0u) << n;
        if (end == 0) continue;
        EXPECT_EQ(target.record.TT_SRPT_EA.GetLong(), end);
        EXPECT_EQ(target.record.GetSize(), 2048u);
        // The first entry starts at byte 8 with this type byte. Placeholders leave the defaults
        // alone, which is why bytes 9 and 12 below still hold 1 and 0, while the chapter count 3
        // appears at byte 10.
        f.Hex(u"3C");
        f.Unresolved(1);
        f.Word(3);
        f.Unresolved(2);
        f.Byte(1);
        f.Byte(1);
        f.Unresolved(4);
        const auto image = WriteImage(target.record);
        EXPECT_EQ(image[9], 1); // AGL_Ns kept
        EXPECT_EQ(IfoTest::Be16(image, 12), 0u); // TT_PTL_ID_FLD kept
        EXPECT_EQ(IfoTest::Be16(image, 10), 3u);
    }
}

TEST(IfoVideoManager, MenuUnitAddresses)
{
    IfoTest::Target<CVMGM_PGCI_UT> target;
    Filler f{target};
    f.Word(2);
    f.Unresolved(4);
    for (int i = 0; i < 2; ++i) {
        f.Word(0x656E);
        f.Hex(u"80");
        f.Unresolved(4);
    }
    // Unit 1: two pointers with hints 2 and 1 over two chains; unit 2: one.
    f.Word(2);
    f.Unresolved(4);
    f.Zeros(4);
    f.Hint(2);
    f.Zeros(4);
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 2);
    IfoTest::FillPgc(f, PgcShape{0, 0, 0, 1, 1}, false);
    IfoTest::FillPgc(f, PgcShape{0, 0, 0, 0, 0}, false);
    f.Word(1);
    f.Unresolved(4);
    f.Zeros(4);
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{0, 0, 0, 0, 0}, false);
    CVMGM_PGCI_UT& t = target.record;
    t.Resolve();
    CVMGM_LU& first = t.units.GetAt(0);
    const std::uint32_t s1 = first.chains.GetAt(0).GetSize();
    // Two pointers put the first chain at 8 + 2 * 8 = 24. Hint 2 leads to the second chain, behind
    // the first one, and hint 1 to the first, so the starts are not in pointer order.
    EXPECT_EQ(first.pointers.GetAt(0).start.GetLong(), 24u + s1);
    EXPECT_EQ(first.pointers.GetAt(1).start.GetLong(), 24u);
    const std::uint32_t a = first.GetSize();
    EXPECT_EQ(t.pointers.GetAt(0).VMGM_LU_SA.GetLong(), 24u);
    EXPECT_EQ(t.pointers.GetAt(1).VMGM_LU_SA.GetLong(), 24u + a);
    CVMGM_LU& second = t.units.GetAt(1);
    // The second unit has one pointer and one empty chain of 236 bytes: start 8 + 8 = 16, end 16 +
    // 236 - 1. Both count from the unit and not from the table.
    EXPECT_EQ(second.pointers.GetAt(0).start.GetLong(), 16u);
    EXPECT_EQ(second.end.GetLong(), 15u + 236u);
    EXPECT_EQ(t.end.GetLong(), 24u + a + second.GetSize() - 1);
}

TEST(IfoVideoManager, OneMenuUnitFigures)
{
    IfoTest::Target<CVMGM_PGCI_UT> target;
    Filler f{target};
    f.Word(1);
    f.Unresolved(4);
    f.Word(0x656E);
    f.Hex(u"80");
    f.Unresolved(4);
    f.Word(1);
    f.Unresolved(4);
    f.Zeros(4);
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{}, false);
    target.record.Resolve();
    // 236 is the size of a chain without commands, programs or cells. The unit is 16 + 236 = 252
    // bytes and starts at 16, so the table ends at 16 + 252 - 1 = 267, or 31 + s.
    const std::uint32_t s = 236;
    EXPECT_EQ(target.record.pointers.GetAt(0).VMGM_LU_SA.GetLong(), 16u);
    EXPECT_EQ(target.record.units.GetAt(0).pointers.GetAt(0).start.GetLong(), 16u);
    EXPECT_EQ(target.record.units.GetAt(0).end.GetLong(), 15u + s);
    EXPECT_EQ(target.record.end.GetLong(), 31u + s);
}

TEST(IfoVideoManager, MenuUnitHintsAndCounts)
{
    // With a single chain just hint 1 can be resolved; 0 and 2 fail with 115, as for title chains.
    const std::pair<int, std::uint32_t> hints[] = {{0, 115}, {2, 115}, {1, 0}};
    for (auto [hint, code] : hints) {
        IfoTest::Target<CVMGM_LU> target;
        Filler f{target};
        f.Word(1);
        f.Unresolved(4);
        f.Zeros(4);
        f.Hint(hint);
        f.Size(ANY_COLLECTION_ID, 1);
        IfoTest::FillPgc(f, PgcShape{}, false);
        EXPECT_EQ(CodeOf([&] { target.record.Resolve(); }), code) << hint;
    }
    IfoTest::Target<CVMGM_LU> target;
    Filler f{target};
    // The pointer count has the same upper limit as in the title set's chain table, where 65525 is
    // the last accepted value.
    f.Word(65526);
    EXPECT_EQ(CodeOf([&] { f.Unresolved(4); }), 133u);

    IfoTest::Target<CVMGM_LU> named;
    Filler g{named};
    g.Word(1);
    g.Unresolved(4);
    g.Zeros(4);
    g.Hint(1);
    // The chain array has no id of its own: a search by the chains' id runs
    // past it (here to the end of the unit).
    EXPECT_EQ(CodeOf([&] { g.Size(VMGM_PGCI_COLLECTION_ID, 1); }), 118u);
    EXPECT_EQ(named.record.chains.GetCount(), 0);
}

TEST(IfoVideoManager, ParentalTable)
{
    struct Case {
        int countries, titleSets;
        std::vector<std::uint16_t> starts;
        std::uint32_t end;
    };
    // A country has 8 levels, and a level holds one word more than there are title sets. With 3
    // title sets that is 8 * 4 * 2 = 64 bytes. Two countries start at 8 + 2 * 8 = 24 and 24 + 64 =
    // 88, and the table ends at 88 + 64 - 1 = 151.
    const Case cases[] = {{1, 1, {16}, 47}, {2, 3, {24, 88}, 151}};
    for (const Case& c : cases) {
        VmgTarget target;
        Filler f{target};
        VideoManagerShape shape;
        shape.titleSets = c.titleSets;
        shape.titleChapters = {1};
        shape.firstPlay = false;
        shape.countries = c.countries;
        IfoTest::FillVideoManager(f, shape);
        CPTL_MAIT& t = target.record.parental.GetAt(0);
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(t.pointers.GetAt(static_cast<int>(i)).PTL_MAI_SA.Bytes().GetShort(), c.starts[i]);
        EXPECT_EQ(t.PTL_MAIT_EA.GetLong(), c.end);
        // The number of title sets is read from the low 7 bits of its field, so the top bit must
        // not enter into a comparison or a size.
        EXPECT_EQ(t.VTS_Ns.GetLow7Bits(), c.titleSets);
        EXPECT_EQ(t.GetContentSize(), c.end + 1);
        EXPECT_EQ(t.countries.GetAt(c.countries - 1).levels[7].titleSets.GetCount(), c.titleSets);
        EXPECT_TRUE(t.IsComplete());
    }
    CPTL_MAIT t;
    EXPECT_EQ(CodeOf([&] { t.SetCounts(0, 1); }), 133u);
    EXPECT_EQ(t.pointers.GetCount(), 0);
    CPTL_MAIT many;
    EXPECT_EQ(CodeOf([&] { many.SetCounts(256, 1); }), 133u);
    EXPECT_EQ(many.pointers.GetCount(), 256); // sized before the count's own check
    CPTL_MAIT noSets;
    EXPECT_EQ(CodeOf([&] { noSets.SetCounts(1, 0); }), 133u);
    CPTL_MAIT wide;
    // 255 countries of 99 title sets: the last start needs more than 16 bits.
    EXPECT_EQ(CodeOf([&] { wide.SetCounts(255, 99); }), 133u);
    CPTL_MAIT big;
    // One country with the highest number of title sets takes 8 levels of 100 words, 1600 bytes.
    // At that size the 255 countries tried above would put the last start at 2048 + 254 * 1600 =
    // 408448.
    big.SetCounts(1, 99);
    EXPECT_EQ(big.countries.GetAt(0).GetSize(), 1600u);
}

TEST(IfoVideoManager, TitleSetAttributeTable)
{
    // A pointer takes 4 bytes and an entry 776: 8 + 4 + 776 - 1 = 787 for one title set, and 8 +
    // 396 + 99 * 776 - 1 = 77227 for 99.
    const std::pair<int, std::uint32_t> cases[] = {{1, 787}, {99, 77227}};
    for (auto [n, end] : cases) {
        CVTS_ATRT t;
        t.SetTitleSetCount(n);
        EXPECT_EQ(t.VTS_ATRT_EA.GetLong(), end);
        EXPECT_EQ(t.pointers.GetAt(0).VTS_ATR_SA.GetLong(), 8u + 4u * static_cast<std::uint32_t>(n));
        // The end address inside an entry counts from that entry, so it is 775 for the last one as
        // well.
        EXPECT_EQ(t.entries.GetAt(n - 1).VTS_ATR_EA.GetLong(), 775u);
        EXPECT_EQ(t.entries.GetAt(0).GetSize(), 776u);
        EXPECT_EQ(t.GetContentSize(), end + 1);
    }
    CVTS_ATRT big;
    big.SetTitleSetCount(99);
    EXPECT_EQ(big.GetSize(), 38u * 2048u);
    EXPECT_EQ(big.entries.GetAt(0).VTS_ATRI.GetChildCount(), 62u);
    // Once sized, the table refuses another count with 137, even a smaller one.
    EXPECT_EQ(CodeOf([&] { big.SetTitleSetCount(98); }), 137u);

    IfoTest::Target<CVTS_ATRT> target;
    Filler f{target};
    // Just the low 7 bits count: 0x81 gives one entry. The field itself keeps the value as
    // entered, top bit included.
    f.Hex(u"0081");
    f.Unresolved(4);
    EXPECT_EQ(target.record.entries.GetCount(), 1);
    EXPECT_EQ(target.record.VTS_Ns.ToHex(), u"0081");
}

TEST(IfoVideoManager, MenuAddressTables)
{
    CVMGM_C_ADT table;
    table.SetCellPieceCount(1);
    EXPECT_EQ(table.GetSize(), 2048u);
    CVMGM_VOBU_ADMAP map;
    // 4 + 4 * 1000 = 4004 bytes of content, so the end address is 4003 and the size rounds up to
    // two sectors.
    map.SetVobuCount(1000);
    EXPECT_EQ(map.EA.GetLong(), 4003u);
    EXPECT_EQ(map.GetContentSize(), 4004u);
    EXPECT_EQ(map.GetSize(), 4096u);
    EXPECT_EQ(CodeOf([&] { CVMGM_VOBU_ADMAP().SetVobuCount(0); }), 133u);
    CTXTDT_MG text;
    EXPECT_EQ(text.GetSize(), 0u);
}

TEST(IfoVideoManager, TablePlacement)
{
    struct Case {
        VideoManagerShape shape;
        std::uint32_t tt, menu, ptl, atrt, text, cadt, vobu, vobs, last;
    };
    VideoManagerShape plain;
    plain.firstPlay = false;
    VideoManagerShape all;
    all.menus = true;
    all.countries = 1;
    all.textData = true;
    // In the second row the text data and the menu cell table share sector 5: the text table has
    // size 0, so it receives a start address but takes no room. The VOBs begin one sector after
    // the last table.
    const Case cases[] = {
        {plain, 1, 0, 0, 2, 0, 0, 0, 0, 2},
        {all, 1, 2, 3, 4, 5, 5, 6, 7, 6},
    };
    for (const Case& c : cases) {
        VmgTarget target;
        Filler f{target};
        IfoTest::FillVideoManager(f, c.shape);
        CVMGI& vmgi = target.record;
        // One cell piece and one VOBU give the menu tables content, 20 and 8 bytes, so each takes
        // exactly one sector of the layout.
        if (c.shape.menus) {
            CVMGM_C_ADT& table = vmgi.menuCellAddresses.GetAt(0);
            table.SetCellPieceCount(1);
            vmgi.menuVobuMaps.GetAt(0).SetVobuCount(1);
        }
        vmgi.Resolve();
        const CVMGI_MAT& m = vmgi.VMGI_MAT;
        EXPECT_EQ(m.TT_SRPT_SA.GetLong(), c.tt);
        EXPECT_EQ(m.VMGM_PGCI_UT_SA.GetLong(), c.menu);
        EXPECT_EQ(m.PTL_MAIT_SA.GetLong(), c.ptl);
        EXPECT_EQ(m.VTS_ATRT_SA.GetLong(), c.atrt);
        EXPECT_EQ(m.TXTDT_MG_SA.GetLong(), c.text);
        EXPECT_EQ(m.VMGM_C_ADT_SA.GetLong(), c.cadt);
        EXPECT_EQ(m.VMGM_VOBU_ADMAP_SA.GetLong(), c.vobu);
        EXPECT_EQ(m.VMG_VOBS_SA.GetLong(), c.vobs);
        EXPECT_EQ(m.VMGI_EA.GetLong(), c.last);
        EXPECT_EQ(m.FP_PGCI_SA.GetLong(), c.shape.firstPlay ? 1024u : 0u);
        // The first-play chain lies inside the management table behind its 1024 bytes of fields.
        // Its 236 bytes are followed by 16 for a command table with one command, 8 + 8. Without
        // the chain the end is 1023.
        EXPECT_EQ(m.VMGI_MAT_EA.GetLong(), c.shape.firstPlay ? 1024u + 236u + 16u - 1 : 1023u);
    }
}

namespace {

// A whole disc through the DVD root: the video manager, then one title set.
void FillDisc(CDVD& dvd, const VideoManagerShape& vmg)
{
    // One cursor runs through the whole disc, so the video manager has to be filled first: its
    // title set count creates the element that the title set values then go into.
    Filler f{dvd};
    IfoTest::FillVideoManager(f, vmg);
    IfoTest::TitleSetShape ts;
    ts.units = {{{1, 1}, {1, 2}}};
    ts.pgcs = {PgcShape{0, 0, 0, 2, 2}};
    ts.titleCells = 2;
    IfoTest::FillTitleSet(f, ts);
    IfoTest::EnterTitleLayout(dvd.titleSets.GetAt(0), 2, 10);
}

} // namespace

TEST(IfoVideoManager, MenuRuleAsksForTheVobuMap)
{
    VideoManagerShape shape;
    shape.menus = true;
    shape.declareMenuMap = false;
    CDVD dvd;
    FillDisc(dvd, shape);
    CVMGI& vmgi = dvd.VMGI;
    // Declaring the menu cell table creates the menu VOBs but just marks the map as required. A
    // title set differs here, since its coupling sizes the map as well.
    EXPECT_EQ(vmgi.menuVobs.GetCount(), 1);
    EXPECT_TRUE(vmgi.menuVobuMaps.IsRequired());
    IfoTest::EnterRootAddresses(dvd, 1, 4);
    // The cell table is sized by now: one piece gives the end 8 + 12 - 1 = 19.
    EXPECT_EQ(vmgi.menuCellAddresses.GetAt(0).EA.GetLong(), 19u);
    // Resolve does not fail over the absent map. The gap shows in IsComplete alone, so a caller
    // has to ask for it before writing.
    dvd.Resolve();
    EXPECT_FALSE(vmgi.IsComplete());
    // Adding the map with one entered address closes the gap. Resolve may run again on a tree that
    // was resolved before, and it has to, because the new table moves what follows it.
    vmgi.menuVobuMaps.SetArrayLength(1, true);
    vmgi.menuVobuMaps.GetAt(0).SetVobuCount(1);
    vmgi.menuVobuMaps.GetAt(0).Entry(0).SetLong(0);
    dvd.Resolve();
    EXPECT_TRUE(vmgi.IsComplete());
}

TEST(IfoVideoManager, MenuRuleCreatesTheMenuUnitsWhenUndeclared)
{
    VmgTarget target;
    Filler f{target};
    VideoManagerShape shape;
    shape.firstPlay = false;
    IfoTest::FillVideoManager(f, shape);
    EXPECT_FALSE(target.record.menuPgciUnits.IsPresent());
    // As in the title set, the declaration alone has no effect on the partners; the next step
    // creates the menu units and the menu VOBs.
    f.Exists(VMGM_C_ADT_COLLECTION_ID);
    f.Unresolved(2);
    EXPECT_TRUE(target.record.menuPgciUnits.IsPresent());
    EXPECT_TRUE(target.record.menuVobs.IsPresent());
}

TEST(IfoVideoManager, Positions)
{
    VmgTarget target;
    Filler f{target};
    auto position = [&] {
        std::uint16_t domain = 0, kind = 0;
        // A failed query is returned negated, so that 255 from a failure cannot be mistaken for an
        // answer.
        if (CodeOf([&] { target.GetPosition(domain, kind); }) == 120u) return std::pair<int, int>(-domain, -kind);
        return std::pair<int, int>(domain, kind);
    };
    // Through the first-play chain's commands.
    f.Hex(u"445644564944454F2D564D47");
    f.Unresolved(4);
    f.Unresolved(4);
    f.Hex(u"0011");
    f.Unresolved(4);
    f.Unresolved(8);
    f.Word(1);
    f.Hex(u"");
    f.Unresolved(8);
    for (int i = 0; i < 10; ++i) f.Unresolved(4);
    f.Hex(u"5000");
    f.Word(0);
    f.Zeros(8);
    f.Word(0);
    f.Zeros(6);
    IfoTest::Filler& g = f;
    EXPECT_EQ(position(), (std::pair<int, int>(-255, -255)));
    g.Exists(FP_PGCI_COLLECTION_ID);
    IfoTest::FillPgc(g, PgcShape{}, false);
    g.Exists(PGC_CMDT_COLLECTION_ID);
    g.Word(1);
    g.Word(0);
    g.Word(0);
    g.Unresolved(2);
    // The first-play chain answers with domain 8, where title chains give 4 and menu chains 2.
    // Kind 1 is again a pre command.
    EXPECT_EQ(position(), (std::pair<int, int>(8, 1)));
    g.Zeros(8);
    // The one command is filled, so this value leaves the chain and goes to the title table's
    // count, where no position is defined.
    g.Word(1); // TT_SRP_Ns
    EXPECT_EQ(position(), (std::pair<int, int>(-255, -255)));
}

TEST(IfoVideoManager, SetSectorArithmetic)
{
    struct Case {
        int imageSectors, menuSectors, count, first;
    };
    // The rows follow max(image + menu, 32) + image, and the first title set starts at that count
    // rounded up to a multiple of 32. For 3 and 28 the sum 31 is raised to 32, giving 35; for 3
    // and 29 it is 32 already. For 3 and 60 the count is 66, rounded up to 96.
    const Case cases[] = {{3, 0, 35, 64},  {32, 0, 64, 64}, {3, 40, 46, 64},
                          {3, 29, 35, 64}, {3, 28, 35, 64}, {3, 60, 66, 96}};
    for (const Case& c : cases) {
        CVMGI vmgi;
        // Pad the image to the wanted size with title search pointers' table sectors.
        const int extra = c.imageSectors - 3; // VMGI_MAT, TT_SRPT, VTS_ATRT
        vmgi.TT_SRPT.SetTitleCount(1);
        vmgi.VTS_ATRT.SetTitleSetCount(1);
        if (extra > 0) {
            vmgi.menuVobuMaps.SetArrayLength(1);
            // 4 + 4 * (512 * extra - 1) = 2048 * extra, so the map fills the missing sectors
            // exactly.
            vmgi.menuVobuMaps.GetAt(0).SetVobuCount(extra * 512 - 1);
        }
        ASSERT_EQ(static_cast<int>(vmgi.GetSize() / 2048), c.imageSectors);
        if (c.menuSectors > 0) {
            vmgi.menuVobs.SetArrayLength(1);
            // The field holds the number of the last sector counted from 0, hence one less than
            // the number of sectors.
            vmgi.menuVobs.GetAt(0).LastSectorField.SetLong(static_cast<std::uint32_t>(c.menuSectors - 1));
        }
        EXPECT_EQ(vmgi.GetSetSectorCount(), c.count) << c.imageSectors << "+" << c.menuSectors;
        EXPECT_EQ(vmgi.GetFirstTitleSetSector(), c.first) << c.imageSectors << "+" << c.menuSectors;
    }
}

TEST(IfoVideoManager, RootSizesTheTitleSetsFromVtsNs)
{
    struct Case {
        const char16_t* vtsNs;
        std::uint32_t code;
        int count;
    };
    // The low 7 bits give the number of title sets: 0x83 is 3 and 0xFF63 is 99. The accepted range
    // is 1 to 99, so 0 and 0x64, which is 100, are refused.
    const Case cases[] = {{u"0001", 0, 1}, {u"0083", 0, 3}, {u"0000", 133, 0}, {u"0064", 133, 0}, {u"FF63", 0, 99}};
    for (const Case& c : cases) {
        CDVD dvd;
        Filler f{dvd};
        f.Hex(u"445644564944454F2D564D47");
        f.Unresolved(4);
        f.Unresolved(4);
        f.Hex(u"0011");
        f.Zeros(4);
        f.Zeros(8);
        f.Hex(c.vtsNs);
        EXPECT_EQ(CodeOf([&] { f.Hex(u""); }), c.code) << ToUtf8(c.vtsNs);
        EXPECT_EQ(dvd.titleSets.GetCount(), c.count);
        // After a refusal the array stays empty but is still marked as required; sizing it lifts
        // the mark.
        EXPECT_EQ(dvd.titleSets.IsRequired(), c.count == 0);
    }
    ScopedReportRecorder recorder;
    CDVD dvd;
    Filler f{dvd};
    // Restart puts the cursor back at the first field of the same disc, so the values are entered
    // again over a tree that already exists.
    auto pass = [&](const char16_t* vtsNs) {
        dvd.Restart();
        f.Hex(u"445644564944454F2D564D47");
        f.Unresolved(4);
        f.Unresolved(4);
        f.Hex(u"0011");
        f.Zeros(4);
        f.Zeros(8);
        f.Hex(vtsNs);
        return CodeOf([&] { f.Hex(u""); });
    };
    EXPECT_EQ(pass(u"0002"), 0u);
    CVTSI* first = &dvd.titleSets.GetAt(0);
    EXPECT_EQ(pass(u"0002"), 0u);
    // An equal count must keep the elements, not build new ones: the address of the first title
    // set is unchanged, so its content would survive a second pass. A different count fails with
    // 137.
    EXPECT_EQ(&dvd.titleSets.GetAt(0), first);
    EXPECT_EQ(pass(u"0003"), 137u);
    int traces = 0;
    for (const auto& r : recorder.sink.reports)
        if (*r.description == u"Implicit Set Array Length 2 For DVD Field VTSI") ++traces;
    // The first two passes trace length 2 each, the second although nothing changes. The third
    // asks for 3, so it cannot add to this count.
    EXPECT_EQ(traces, 2);
}

TEST(IfoScrClock, AdvancesOnePackAtATime)
{
    struct Case {
        int base, extension, packs, wantBase, wantExtension;
    };
    // A pack adds 146 to the base and 86 to the extension, and an extension of 300 carries one
    // into the base. Four packs give 584 and 344, which becomes 585 and 44; from 299 a single pack
    // gives 385, so 147 and 85.
    const Case cases[] = {{0, 0, 1, 146, 86}, {0, 0, 3, 438, 258}, {0, 0, 4, 585, 44}, {0, 299, 1, 147, 85}};
    for (const Case& c : cases) {
        CScrClock clock;
        clock.SetScr(c.base, c.extension);
        for (int i = 0; i < c.packs; ++i) clock.AdvancePack();
        std::int32_t base = 0, extension = 0;
        clock.GetScr(base, extension);
        EXPECT_EQ(base, c.wantBase);
        EXPECT_EQ(extension, c.wantExtension);
    }
}

TEST(IfoScrClock, EncodesThePackHeaderField)
{
    CScrClock clock;
    clock.SetScr(0x12345678 & 0x3FFFFFFF, 0x155);
    std::uint8_t bytes[6] = {};
    std::uint8_t* cursor = bytes;
    clock.Write(cursor);
    EXPECT_EQ(cursor, bytes + 6);
    // Marker bits split the numbers. The first byte 0x45 is 01, three zero bits, a marker 1 and
    // base bits 29 to 28, which are 01; the second, 0x23, is base bits 27 to 20. The last byte
    // holds the low 7 bits of 0x155, 1010101, and a closing marker, which makes 0xAB.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 6),
              (std::vector<std::uint8_t>{0x45, 0x23, 0x46, 0xB3, 0xC6, 0xAB}));
    EXPECT_EQ(clock.GetSize(), 6u);
}

TEST(IfoScrClock, Limits)
{
    // The base must fit 30 bits and the extension 9, and neither may be negative. The start value
    // 7, 7 shows that a refused call changes neither number.
    const std::pair<std::int32_t, std::int32_t> refused[] = {{0x40000000, 0}, {0, 512}, {-1, 0}, {0, -1}};
    for (auto [base, extension] : refused) {
        CScrClock clock;
        clock.SetScr(7, 7);
        EXPECT_EQ(CodeOf([&] { clock.SetScr(base, extension); }), 135u);
        std::int32_t b = 0, e = 0;
        clock.GetScr(b, e);
        EXPECT_EQ(b, 7);
        EXPECT_EQ(e, 7);
    }
    CScrClock clock;
    // Both upper limits are accepted together. An extension of 511 may be set although advancing
    // carries at 300.
    clock.SetScr(0x3FFFFFFF, 511);
    EXPECT_EQ(CScrClock::HEADER_SIZES[0], 4);
    EXPECT_EQ(clock.audio[7].bufferSize, 4096);
    EXPECT_EQ(clock.subpicture.bufferSize, 0xD000);
    EXPECT_EQ(clock.video.bufferSize, 0x3A000);
}

TEST(IfoScrClock, StartDelayAndMoveFrom)
{
    CScrClock source;
    EXPECT_EQ(source.GetStartDelay(), 0);
    // One unit over records 0..1, the next unit's first pack at record 2.
    source.timing = {{1000, 100, 0, 2, 1000}, {1000, 246, 86, 0, 3000}, {4600, 393, 172, 1, 2000}};
    // p = (237568 - 1000) / 2025 = 116, 58 packs: 8468 + 4988 = 8468 + 16 carries... computed below.
    std::int32_t sBase = 0, sExt = 0;
    {
        CScrClock scratch;
        // Stepping a second clock uses the same carries as the code under test. 58 packs give 58 *
        // 146 = 8468 and 58 * 86 = 4988, that is 16 carries and 188 left: 8484 and 188.
        for (int i = 0; i < 58; ++i) scratch.AdvancePack();
        scratch.GetScr(sBase, sExt);
    }
    // 293 = 393 - 100 and 172 = 172 - 0 are the clock distance from the first record to the next
    // unit's first pack. The sum is 8777 and 360, which carries to 8778 and 60.
    std::int32_t dBase = 293 + sBase, dExt = 172 + sExt;
    if (dExt > 299) {
        dExt -= 300;
        dBase += 1;
    }
    // The start time 1000 is taken off, and a remaining extension rounds the delay up by one: 8778
    // - 1000 + 1 = 7779.
    const std::int32_t expected = dBase - 1000 + (dExt != 0 ? 1 : 0);
    EXPECT_EQ(source.GetStartDelay(), expected);
    EXPECT_EQ(source.GetStartTime(), 1000);

    // The clock is changed after the delay was read. The delay depends on the timing records and
    // not on the current value, so the receiving clock must still give the same figure.
    source.SetScr(5000, 12);
    source.audio[2].times = {1, 2};
    source.audio[2].sizes = {10, 20};
    source.subpicture.value = 9; // an entry without times stays where it is
    source.LastVobuStart = 77;
    CScrClock next;
    next.audio[3].times = {5};
    // MoveFrom takes over clock and timing, and moves the times and sizes of streams that have
    // any. Stream 3 has none in the source, so the receiver keeps its own entry.
    next.MoveFrom(source);
    std::int32_t base = 0, extension = 0;
    next.GetScr(base, extension);
    EXPECT_EQ(base, 5000);
    EXPECT_EQ(extension, 12);
    EXPECT_EQ(next.GetStartDelay(), expected);
    EXPECT_EQ(next.audio[2].times, (std::vector<std::int32_t>{1, 2}));
    // The lists are handed over, not copied, so the source is left without times and sizes for
    // this stream.
    EXPECT_TRUE(source.audio[2].times.empty());
    EXPECT_TRUE(source.audio[2].sizes.empty());
    EXPECT_EQ(next.audio[3].times, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(next.subpicture.value, 0);
    // LastVobuStart belongs to its own clock and is not carried over, so the receiver still shows
    // 0 and not 77.
    EXPECT_EQ(next.LastVobuStart, 0);
}
