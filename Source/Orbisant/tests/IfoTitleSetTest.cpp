/*
 * Builds title set records in memory and checks their sizes, offsets, derived addresses and
 * written bytes. A typical case wraps a record in a Target, feeds it values in field order through
 * a Filler, calls Resolve to derive the addresses, and then compares fields or the written image.
 * Counts act one step late: entering a count stores it, and the following step checks it and sizes
 * the arrays, so refusals are expected from that later call. Failures are compared as the numbers
 * CodeOf returns, with 0 for no failure.
 */
#include <array>

#include <gtest/gtest.h>

#include "IfoFill.h"
#include "IfoTestSupport.h"

using namespace Orbisant;
using IfoTest::CodeOf;
using IfoTest::Filler;
using IfoTest::PgcShape;
using IfoTest::TitleSetShape;

namespace {

using VtsTarget = IfoTest::Target<CVTSI>;

// Offsets of every child of a collection, as it writes them.
std::vector<std::pair<std::uint32_t, std::u16string>> Layout(CDvdBase& node)
{
    // Offsets are running sums of GetSize, so a child of size zero shares its offset with its
    // successor, and one wrong size shifts the offsets that follow it.
    std::vector<std::pair<std::uint32_t, std::u16string>> out;
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < node.GetChildCount(); ++i) {
        CDvdBase* child = node.GetChild(i);
        out.emplace_back(offset, child->GetName());
        offset += child->GetSize();
    }
    return out;
}

std::uint32_t OffsetOf(CDvdBase& node, const std::u16string& name)
{
    // The first match wins, so a repeated name such as VTS_AST_ATR gives the start of its run. A
    // missing name yields 0xFFFFFFFF, which differs from the offsets compared here, so a renamed
    // field fails the check.
    for (auto& [offset, n] : Layout(node))
        if (n == name) return offset;
    return 0xFFFFFFFF;
}

// Builds a title set of this shape through the cursor and enters the
// title VOB layout.
void Build(VtsTarget& target, const TitleSetShape& shape, int sectorsPerCell = 2)
{
    // The record is filled first so that its arrays exist before sector positions are entered. The
    // menu layout is entered just for shapes with menus, because menuVobs has no element
    // otherwise.
    Filler f{target};
    IfoTest::FillTitleSet(f, shape);
    IfoTest::EnterTitleLayout(target.record, shape.titleCells, sectorsPerCell);
    if (shape.menus) IfoTest::EnterMenuLayout(target.record, shape.menuCells, sectorsPerCell);
}

// What a compile method does with a failure: report it, answer E_FAIL.
template <class F>
HRESULT Compile(F&& call)
{
    // Just CMuxerException becomes a result; an exception of another type passes through to the
    // caller. Report runs before the return, so a recorder in the caller already holds the entries
    // when it is read.
    try {
        call();
    } catch (const CMuxerException& e) {
        e.Report();
        return e.GetHResult();
    }
    return S_OK;
}

} // namespace

TEST(IfoTitleSet, FreshManagementTableLayout)
{
    CVTSI_MAT mat;
    EXPECT_EQ(mat.GetChildCount(), 83u);
    EXPECT_EQ(mat.GetSize(), 2048u);
    EXPECT_EQ(mat.GetContentSize(), 2048u);
    const std::pair<std::uint32_t, const char16_t*> table[] = {
        {0x000, u"VTS_ID"},          {0x00C, u"VTS_EA"},
        {0x01C, u"VTSI_EA"},         {0x020, u"VERN"},
        {0x022, u"VTS_CAT"},         {0x080, u"VTSI_MAT_EA"},
        {0x0C0, u"VTSM_VOBS_SA"},    {0x0C4, u"VTSTT_VOBS_SA"},
        {0x0C8, u"VTS_PTT_SRPT_SA"}, {0x0CC, u"VTS_PGCIT_SA"},
        {0x0D0, u"VTSM_PGCI_UT_SA"}, {0x0D4, u"VTS_TMAPT_SA"},
        {0x0D8, u"VTSM_C_ADT_SA"},   {0x0DC, u"VTSM_VOBU_ADMAP_SA"},
        {0x0E0, u"VTS_C_ADT_SA"},    {0x0E4, u"VTS_VOBU_ADMAP_SA"},
        {0x100, u"VTSM_V_ATR"},      {0x102, u"VTSM_AST_Ns"},
        {0x104, u"VTSM_AST_ATR"},    {0x154, u"VTSM_SPST_Ns"},
        {0x156, u"VTSM_SPST_ATR"},   {0x200, u"VTS_V_ATR"},
        {0x202, u"VTS_AST_Ns"},      {0x204, u"VTS_AST_ATR"},
        {0x254, u"VTS_SPST_Ns"},     {0x256, u"VTS_SPST_ATR"},
        {0x318, u"VTS_MU_AST_ATR"},
    };
    for (auto [offset, name] : table) EXPECT_EQ(OffsetOf(mat, name), offset) << offset;
    const auto layout = Layout(mat);
    // 0x3D8 + 40 = 0x400 and 0x400 + 1024 = 2048, so the two closing reserved runs bring the table
    // exactly to a sector end and GetSize adds no padding to GetContentSize. Indexes 81 and 82 are
    // the last of the 83 children; a field added before them moves both.
    EXPECT_EQ(layout[81].first, 0x3D8u); // reserved 40
    EXPECT_EQ(layout[82].first, 0x400u); // reserved 1024

    const auto image = WriteImage(mat);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 12), "DVDVIDEO-VTS");
    EXPECT_EQ(image[0x20], 0x00);
    EXPECT_EQ(image[0x21], 0x11);
    // 0xE0 is the default first byte of a 6-byte sub-picture record. The last check reads 0x256 +
    // 31 * 6 = 0x310, the 32nd record, to show that the default reaches the end of the array and
    // not just its first element.
    EXPECT_EQ(image[0x156], 0xE0);
    EXPECT_EQ(image[0x256], 0xE0);
    EXPECT_EQ(image[0x256 + 31 * 6], 0xE0);
    // The identifier has its text from construction and already counts as given. The table as a
    // whole stays incomplete because other fields still wait for values.
    EXPECT_TRUE(mat.VTS_ID.State().given);
    EXPECT_FALSE(mat.IsComplete());
}

TEST(IfoTitleSet, RecordsAreBuiltWholeAndEmpty)
{
    CPGC_GI gi;
    EXPECT_EQ(gi.GetChildCount(), 64u);
    EXPECT_EQ(gi.GetSize(), 236u);
    // The indexes follow from the array lengths: 8 audio controls fill children 3 to 10, 32
    // sub-picture controls fill 11 to 42, one control is child 43, and 16 palette entries fill 44
    // to 59. That leaves four children to reach 64.
    EXPECT_EQ(std::u16string(gi.GetChild(3)->GetName()), u"PGC_AST_CTL");
    EXPECT_EQ(std::u16string(gi.GetChild(11)->GetName()), u"PGC_SPST_CTL");
    EXPECT_EQ(std::u16string(gi.GetChild(43)->GetName()), u"PGC_NV_CTL");
    EXPECT_EQ(std::u16string(gi.GetChild(44)->GetName()), u"PGC_SP_PLT");
    EXPECT_EQ(gi.PGC_SP_PLT[15].ToHex(), u"00101010");
    // A field with a usable start value is complete at once, while PGC_PB_TM has none and must be
    // entered before the record can become complete.
    EXPECT_TRUE(gi.PGC_CNT.IsComplete());
    EXPECT_TRUE(gi.PGC_SPST_CTL[31].IsComplete());
    EXPECT_FALSE(gi.PGC_PB_TM.IsComplete());

    CVTSI vtsi;
    EXPECT_EQ(vtsi.GetChildCount(), 11u);
    EXPECT_EQ(vtsi.GetOwner(), &vtsi);
    EXPECT_EQ(vtsi.VTSTT_VOBS.IsPal, 1);
    EXPECT_EQ(vtsi.VTSTT_VOBS.blocks.GetId(), VOB_BLK_COLLECTION_ID);
    // Five tables are present even in an empty title set and take one sector apiece. The optional
    // tables and the VOB sets add nothing at this point.
    EXPECT_EQ(vtsi.GetSize(), 5u * 2048u);
    EXPECT_EQ(vtsi.menuVobs.GetCount(), 0);
}

TEST(IfoTitleSet, StartAddressesOfATitleSetWithoutMenus)
{
    VtsTarget target;
    // One title cell of 1000 sectors makes the VOB share easy to spot. VTS_EA counts the table
    // sectors twice, before and after the VOBs: 5 + 1000 + 5 - 1 = 1009.
    Build(target, TitleSetShape{}, 1000);
    CVTSI& vtsi = target.record;
    vtsi.Resolve();
    ASSERT_TRUE(vtsi.IsComplete());
    const CVTSI_MAT& m = vtsi.VTSI_MAT;
    // VTSI_MAT_EA is a byte address, 2048 - 1, while the other values are sector numbers. An
    // absent table has start 0, and the tables behind it move up, so VTS_C_ADT_SA is 3 here and 6
    // when the three menu tables are present.
    const std::pair<const CDvdAddressField*, std::uint32_t> expected[] = {
        {&m.VTSI_MAT_EA, 2047},    {&m.VTS_PTT_SRPT_SA, 1}, {&m.VTS_PGCIT_SA, 2},       {&m.VTSM_PGCI_UT_SA, 0},
        {&m.VTS_TMAPT_SA, 0},      {&m.VTSM_C_ADT_SA, 0},   {&m.VTSM_VOBU_ADMAP_SA, 0}, {&m.VTS_C_ADT_SA, 3},
        {&m.VTS_VOBU_ADMAP_SA, 4}, {&m.VTSI_EA, 4},         {&m.VTSM_VOBS_SA, 0},       {&m.VTSTT_VOBS_SA, 5},
        {&m.VTS_EA, 1009},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i].first->GetLong(), expected[i].second) << i;
    const auto image = vtsi.MakeIfoImage();
    EXPECT_EQ(image.size(), 5u * 2048u);
    // 0x0C and 0xE4 are the offsets of VTS_EA and VTS_VOBU_ADMAP_SA in the management table, so
    // this shows that the resolved values also reach their places in the image.
    EXPECT_EQ(IfoTest::Be32(image, 0x0C), 1009u);
    EXPECT_EQ(IfoTest::Be32(image, 0xE4), 4u);
}

TEST(IfoTitleSet, MenuTablesComeWithTheMenuCellAddressTable)
{
    VtsTarget target;
    TitleSetShape shape;
    shape.menus = true;
    Build(target, shape, 2);
    CVTSI& vtsi = target.record;
    EXPECT_EQ(vtsi.menuVobuMap.GetCount(), 1);
    EXPECT_EQ(vtsi.menuVobs.GetCount(), 1);
    vtsi.Resolve();
    ASSERT_TRUE(vtsi.IsComplete());
    const CVTSI_MAT& m = vtsi.VTSI_MAT;
    // The menu tables take sectors 3 to 5, between the program chains and the title cell table.
    // Eight table sectors make VTSI_EA 7, and the menu VOBs start right behind it at 8.
    EXPECT_EQ(m.VTSM_PGCI_UT_SA.GetLong(), 3u);
    EXPECT_EQ(m.VTSM_C_ADT_SA.GetLong(), 4u);
    EXPECT_EQ(m.VTSM_VOBU_ADMAP_SA.GetLong(), 5u);
    EXPECT_EQ(m.VTS_C_ADT_SA.GetLong(), 6u);
    EXPECT_EQ(m.VTS_VOBU_ADMAP_SA.GetLong(), 7u);
    EXPECT_EQ(m.VTSI_EA.GetLong(), 7u);
    EXPECT_EQ(m.VTSM_VOBS_SA.GetLong(), 8u);
    EXPECT_EQ(m.VTSTT_VOBS_SA.GetLong(), 10u); // 2 menu sectors
    // Eight table sectors counted twice, 2 menu sectors and 2 title sectors: 16 + 2 + 2 - 1 = 19.
    EXPECT_EQ(m.VTS_EA.GetLong(), 2u * 8 + 2 + 2 - 1);
}

TEST(IfoTitleSet, MenuCouplingActsAtTheNextStep)
{
    ScopedReportRecorder recorder;
    VtsTarget target;
    Filler f{target};
    TitleSetShape shape;
    IfoTest::FillMat(f, shape);
    // The tables are entered by hand here so that the cursor can be stopped between declaring the
    // menu cell table and the step after it. They hold one title with one chapter, then one chain
    // that its pointer reaches through hint 1.
    f.Word(1);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Size(ANY_COLLECTION_ID, 1);
    f.Word(1);
    f.Byte(1);
    f.Word(1);
    f.Unresolved(4);
    f.Hex(u"81000000");
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{0, 0, 0, 1, 1}, true);
    f.Exists(VTSM_C_ADT_COLLECTION_ID);
    CVTSI& vtsi = target.record;
    // Declaring the cell table has no effect on its partners yet. The next step, whatever field it
    // fills, sizes the menu map, the menu VOBs and the language units to 1; the time maps are not
    // coupled and stay at 0.
    EXPECT_EQ(vtsi.menuVobuMap.GetCount(), 0);
    f.Unresolved(2);
    EXPECT_EQ(vtsi.menuVobuMap.GetCount(), 1);
    EXPECT_EQ(vtsi.menuVobs.GetCount(), 1);
    EXPECT_EQ(vtsi.menuPgciUnits.GetCount(), 1);
    EXPECT_EQ(vtsi.timeMaps.GetCount(), 0);
    auto traces = [&] {
        int n = 0;
        // The whole text is compared, including the length and the field name, so traces for the
        // partner arrays sized by the same step are not counted.
        for (const auto& r : recorder.sink.reports)
            if (*r.description == u"Implicit Set Array Length 1 For DVD Field VTSM_C_ADT") ++n;
        return n;
    };
    EXPECT_EQ(traces(), 1);
    // Declaring the map now finds a field (the table's end address) first;
    // the step still passes the coupling, which sizes and traces again.
    EXPECT_THROW(f.Exists(VTSM_VOBU_ADMAP_COLLECTION_ID), CFieldSearchFailure);
    EXPECT_EQ(traces(), 2);
}

TEST(IfoTitleSet, ProgramChainAddresses)
{
    // A shape lists three command counts, then programs, then cells. The parts follow the 236-byte
    // header in the order commands, program map, playback, position, and a part that is absent has
    // start 0.
    struct Case {
        PgcShape shape;
        std::uint16_t cmdt, cmdtEa, pgmap, pbit, posit;
        std::uint32_t size;
    };
    // Second row: 5 commands take 8 + 5 * 8 = 48 bytes, so the map starts at 284, playback at 284
    // + 2 = 286, position at 286 + 2 * 24 = 334, and the end is 334 + 2 * 4 = 342. Third row: 3
    // programs end at 239 and are padded to 240, because the playback part starts on an even
    // offset.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 0, 7, 0, 0, 0, 236},
        {{3, 1, 1, 2, 2}, 236, 47, 284, 286, 334, 342},
        {{0, 0, 0, 3, 3}, 0, 7, 236, 240, 312, 324},
        {{2, 0, 1, 0, 0}, 236, 31, 0, 0, 0, 268},
    };
    for (const Case& c : cases) {
        IfoTest::Target<CVTS_PGCI> target;
        Filler f{target};
        IfoTest::FillPgc(f, c.shape, true);
        CPGCI& pgc = target.record;
        pgc.Resolve();
        EXPECT_EQ(pgc.PGC_GI.PGC_CMDT_SA.Bytes().GetShort(), c.cmdt);
        // GetAt(0) needs an element, so the end address is read just for shapes that have
        // commands. It is relative to the table: 5 commands give 47.
        if (pgc.commandTable.IsPresent()) {
            EXPECT_EQ(pgc.commandTable.GetAt(0).PGC_CMDT_EA.Bytes().GetShort(), c.cmdtEa);
        }
        EXPECT_EQ(pgc.PGC_GI.PGC_PGMAP_SA.Bytes().GetShort(), c.pgmap);
        EXPECT_EQ(pgc.PGC_GI.C_PBIT_SA.Bytes().GetShort(), c.pbit);
        EXPECT_EQ(pgc.PGC_GI.C_POSIT_SA.Bytes().GetShort(), c.posit);
        EXPECT_EQ(pgc.GetSize(), c.size);
        // The written length must equal the computed one. A chain on its own is not rounded up to
        // a sector, since chains are packed one behind another inside their table.
        EXPECT_EQ(WriteImage(pgc).size(), c.size);
    }
}

TEST(IfoTitleSet, TitleAndMenuChainsWriteTheSameBytes)
{
    IfoTest::Target<CVTS_PGCI> title;
    IfoTest::Target<CVTSM_PGCI> menu;
    Filler ft{title}, fm{menu};
    // Shape and flag are the same on both sides, which leaves the chain class as the sole
    // difference; the bytes must not depend on it.
    IfoTest::FillPgc(ft, PgcShape{1, 1, 1, 2, 2}, false);
    IfoTest::FillPgc(fm, PgcShape{1, 1, 1, 2, 2}, false);
    title.record.Resolve();
    menu.record.Resolve();
    EXPECT_EQ(WriteImage(title.record), WriteImage(menu.record));
}

// The bytes of a cell's playback and position records where the players
// read them: every field holds a value of its own, so fields that trade
// places (the last VOBU's start and end, say) show at the wrong offset.
TEST(IfoTitleSet, CellRecordsByteLayout)
{
    IfoTest::Target<CVTS_PGCI> target;
    Filler f{target};
    PgcShape shape{0, 0, 0, 1, 1};
    shape.categories = {u"02030405"};
    shape.cellTimes = {u"00010260"};
    shape.firstCell = 7;
    IfoTest::FillPgc(f, shape, true);
    CPGCI& pgc = target.record;
    CC_PBI& cell = pgc.cellPlayback.GetAt(0);
    cell.C_FVOBU_SA.SetLong(0x00000110);
    cell.C_FILVU_EA.SetLong(0x00000117);
    cell.C_LVOBU_SA.SetLong(0x00000220);
    cell.C_LVOBU_EA.SetLong(0x00000233);
    pgc.Resolve();
    const std::vector<std::uint8_t> image = WriteImage(pgc);
    // The two parts are found through the chain's own start fields. Without commands the one-byte
    // program map sits at 236 and is padded to 238, playback takes 24 bytes from there, position
    // starts at 262, and the image ends at 266.
    const std::size_t playback = pgc.PGC_GI.C_PBIT_SA.Bytes().GetShort();
    const std::size_t position = pgc.PGC_GI.C_POSIT_SA.Bytes().GetShort();
    struct Field {
        const char* name;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
    };
    const Field fields[] = {
        {"C_CAT", playback + 0, {0x02, 0x03, 0x04, 0x05}},
        {"C_PBTM", playback + 4, {0x00, 0x01, 0x02, 0x60}},
        {"C_FVOBU_SA", playback + 8, {0x00, 0x00, 0x01, 0x10}},
        {"C_FILVU_EA", playback + 12, {0x00, 0x00, 0x01, 0x17}},
        {"C_LVOBU_SA", playback + 16, {0x00, 0x00, 0x02, 0x20}},
        {"C_LVOBU_EA", playback + 20, {0x00, 0x00, 0x02, 0x33}},
        {"C_VOB_IDN", position + 0, {0x00, 0x01}},
        {"reserved", position + 2, {0x00}},
        {"C_IDN", position + 3, {0x07}},
    };
    ASSERT_EQ(image.size(), position + 4);
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // This must stop the test before the copy below: an iterator formed past the end of the
        // image would be undefined behaviour.
        ASSERT_LE(field.offset + field.bytes.size(), image.size());
        EXPECT_EQ(
            std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(field.offset),
                                      image.begin() + static_cast<std::ptrdiff_t>(field.offset + field.bytes.size())),
            field.bytes);
    }
}

TEST(IfoTitleSet, ChainStartsBeyond16BitsAreRefused)
{
    IfoTest::Target<CVTS_PGCI> big;
    Filler g{big};
    IfoTest::FillPgc(g, PgcShape{0, 0, 0, 70000, 0}, true);
    // The map would end at 236 + 70000 = 70236, beyond 16 bits, but without cells no later part
    // needs a start there, so resolving succeeds.
    EXPECT_EQ(CodeOf([&] { big.record.Resolve(); }), 0u); // the map itself starts at 236
    EXPECT_EQ(big.record.PGC_GI.PGC_PGMAP_SA.Bytes().GetShort(), 236);
    // One cell gives the playback part a start of 70236. The 16-bit start field cannot hold it,
    // and the second Resolve answers with the out-of-range code 133.
    big.record.cellPlayback.SetArrayLength(1);
    EXPECT_EQ(CodeOf([&] { big.record.Resolve(); }), 133u);
}

TEST(IfoTitleSet, CommandPositions)
{
    // Fills a command table with the given counts and asks what the cursor stands on, once before
    // the first command and again after every command entered. The result is the table's resolved
    // end address.
    auto run = [](int pre, int post, int cell, const std::vector<std::uint16_t>& expected) {
        IfoTest::Target<CVTS_PGCI> target;
        Filler f{target};
        IfoTest::FillPgc(f, PgcShape{0, 0, 0, 0, 0}, true);
        f.Exists(PGC_CMDT_COLLECTION_ID);
        f.Word(pre);
        f.Word(post);
        f.Word(cell);
        f.Unresolved(2);
        std::vector<std::uint16_t> got;
        auto ask = [&] {
            // Domain starts at 99 so that a write to it can be noticed. With no command left,
            // GetPosition fails with 120 but has already set domain to 255; kind is then set to
            // 255 by hand to mark this in the sequence.
            std::uint16_t domain = 99, kind = 0;
            if (CodeOf([&] { target.GetPosition(domain, kind); }) == 120u) {
                EXPECT_EQ(domain, 255);
                kind = 255;
            } else {
                EXPECT_EQ(domain, 99); // the command table leaves the first output alone
            }
            got.push_back(kind);
        };
        ask();
        for (int i = 0; i < pre + post + cell; ++i) {
            f.Zeros(8);
            ask();
        }
        EXPECT_EQ(got, expected) << pre << post << cell;
        target.record.Resolve();
        return target.record.commandTable.GetAt(0).PGC_CMDT_EA.Bytes().GetShort();
    };
    // Kinds seen here are 1 for pre, 2 for post and 4 for cell commands. With counts 2, 0, 1 the
    // cursor stands on pre, pre, cell and then nothing, and the empty post group is skipped: 1, 1,
    // 4, 255. Three commands end at 8 + 3 * 8 - 1 = 31, four at 39.
    EXPECT_EQ(run(2, 0, 1, {1, 1, 4, 255}), 31);
    EXPECT_EQ(run(3, 0, 1, {1, 1, 1, 4, 255}), 39);
    EXPECT_EQ(run(1, 2, 1, {1, 2, 2, 4, 255}), 39);
}

TEST(IfoTitleSet, CommandCountsBoundTheirSum)
{
    // The sum of the three counts is limited to 1 to 128, not the single counts: 64 + 64 passes,
    // one more fails, and so does a table declared without commands.
    const std::pair<std::array<int, 3>, std::uint32_t> cases[] = {
        {{0, 0, 0}, 133}, {{64, 64, 0}, 0}, {{64, 64, 1}, 133}, {{0xFFFF, 0, 0}, 133}};
    for (auto [counts, code] : cases) {
        IfoTest::Target<CVTS_PGCI> target;
        Filler f{target};
        IfoTest::FillPgc(f, PgcShape{0, 0, 0, 0, 0}, true);
        f.Exists(PGC_CMDT_COLLECTION_ID);
        f.Word(counts[0]);
        f.Word(counts[1]);
        f.Word(counts[2]);
        // The third count is stored without complaint. The refusal comes from this following step,
        // before the commands are sized, so a refused table keeps an empty array.
        EXPECT_EQ(CodeOf([&] { f.Unresolved(2); }), code);
        EXPECT_EQ(target.record.commandTable.GetAt(0).commands.GetCount(), code == 0 ? 128 : 0);
    }
}

TEST(IfoTitleSet, PartOfTitleTable)
{
    struct Case {
        std::vector<std::vector<std::pair<int, int>>> units;
        std::vector<std::uint32_t> starts;
        std::uint32_t end;
    };
    // The header takes 8 bytes, a title start 4 and a chapter 4, although just a word and a byte
    // are entered for a chapter. Second row: 8 + 2 * 4 = 16 for the first title, 16 + 3 * 4 = 28
    // for the second, and 28 + 4 - 1 = 31 for the end.
    const Case cases[] = {
        {{{{1, 1}}}, {12}, 15},
        {{{{1, 1}, {1, 2}, {1, 3}}, {{2, 1}}}, {16, 28}, 31},
    };
    for (const Case& c : cases) {
        IfoTest::Target<CVTS_PTT_SRPT> target;
        Filler f{target};
        f.Word(static_cast<unsigned>(c.units.size()));
        f.Unresolved(4);
        for (std::size_t i = 0; i < c.units.size(); ++i) f.Unresolved(4);
        for (const auto& unit : c.units) {
            f.Size(ANY_COLLECTION_ID, static_cast<int>(unit.size()));
            for (auto [pgcn, pgn] : unit) {
                f.Word(static_cast<unsigned>(pgcn));
                f.Byte(static_cast<unsigned>(pgn));
            }
        }
        CVTS_PTT_SRPT& t = target.record;
        t.Resolve();
        EXPECT_TRUE(t.IsComplete());
        EXPECT_EQ(t.VTS_PTT_SRPT_EA.GetLong(), c.end);
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(t.unitStarts.GetAt(static_cast<int>(i)).GetLong(), c.starts[i]);
        const auto image = WriteImage(t);
        // The content is 16 or 32 bytes long; the table fills up to a whole sector when written,
        // while its end address still names the last content byte.
        EXPECT_EQ(image.size(), 2048u);
        EXPECT_EQ(IfoTest::Be16(image, 0), c.units.size());
    }
}

TEST(IfoTitleSet, PartOfTitleCountsAndOrder)
{
    // Both limits of the range 1 to 99 are covered, together with the values just outside. Word
    // stores even a bad count; the units are sized or refused at the step after it.
    const std::pair<unsigned, std::uint32_t> counts[] = {{0, 133}, {99, 0}, {100, 133}};
    for (auto [n, code] : counts) {
        IfoTest::Target<CVTS_PTT_SRPT> target;
        Filler f{target};
        f.Word(n);
        EXPECT_EQ(CodeOf([&] { f.Unresolved(4); }), code) << n;
        EXPECT_EQ(target.record.units.GetCount(), code == 0 ? static_cast<int>(n) : 0);
    }
    IfoTest::Target<CVTS_PTT_SRPT> target;
    Filler f{target};
    f.Word(1);
    // The placeholders must come first: the search meets the end address.
    EXPECT_THROW(f.Size(ANY_COLLECTION_ID, 1), CFieldSearchFailure);
}

TEST(IfoTitleSet, ProgramChainTablePointers)
{
    struct Case {
        std::vector<int> hints;
        int chains;
        std::uint32_t code;
    };
    // Hints are chain numbers from 1. Two pointers may share a chain or name chains in reverse
    // order; 0, a negative number, or 3 with just two chains makes Resolve fail with 115.
    const Case cases[] = {
        {{1, 1}, 1, 0}, {{2, 1}, 2, 0}, {{0}, 1, 115}, {{3}, 2, 115}, {{-1}, 1, 115},
    };
    for (const Case& c : cases) {
        IfoTest::Target<CVTS_PGCIT> target;
        Filler f{target};
        f.Word(static_cast<unsigned>(c.hints.size()));
        f.Unresolved(4);
        for (int hint : c.hints) {
            // A pointer is a 4-byte category followed by its start address. The hint stands in for
            // that address until Resolve replaces it with the start of the numbered chain.
            f.Zeros(4);
            f.Hint(hint);
        }
        f.Size(ANY_COLLECTION_ID, c.chains);
        // Chain sizes differ on purpose, 236 + 2 + 28 = 266 and 236 + 2 + 56 = 294 bytes, so a
        // pointer resolved to the wrong chain gives a wrong number. Hints 2 and 1 lead to starts
        // 24 + 266 = 290 and 24.
        for (int i = 0; i < c.chains; ++i) IfoTest::FillPgc(f, PgcShape{0, 0, 0, i + 1, i + 1}, true);
        CVTS_PGCIT& t = target.record;
        EXPECT_EQ(CodeOf([&] { t.Resolve(); }), c.code);
        if (c.code != 0) continue;
        const std::uint32_t base = 8 + 8 * static_cast<std::uint32_t>(c.hints.size());
        // The list gets one element more than there are chains. The extra one is where a further
        // chain would start, so one less is the last byte of the table.
        std::vector<std::uint32_t> starts{base};
        for (int i = 0; i < c.chains; ++i) starts.push_back(starts.back() + t.chains.GetAt(i).GetSize());
        for (std::size_t j = 0; j < c.hints.size(); ++j)
            EXPECT_EQ(t.pointers.GetAt(static_cast<int>(j)).start.GetLong(),
                      starts[static_cast<std::size_t>(c.hints[j] - 1)]);
        EXPECT_EQ(t.VTS_PGCIT_EA.GetLong(), starts.back() - 1);
        EXPECT_EQ(starts[0], 24u);
    }
    // A pointer never given a chain number has no start either.
    IfoTest::Target<CVTS_PGCIT> target;
    Filler f{target};
    f.Word(1);
    f.Unresolved(4);
    f.Zeros(4);
    f.Unresolved(4);
    f.Size(ANY_COLLECTION_ID, 1);
    EXPECT_EQ(CodeOf([&] { target.record.Resolve(); }), 115u);
}

TEST(IfoTitleSet, SearchPointerCountBound)
{
    // The accepted range ends at 65525, below what the 16-bit count could hold. As with the other
    // counts, the check comes with the step after the count.
    const std::pair<unsigned, std::uint32_t> cases[] = {{0, 133}, {65525, 0}, {65526, 133}, {65535, 133}};
    for (auto [n, code] : cases) {
        IfoTest::Target<CVTS_PGCIT> target;
        Filler f{target};
        f.Word(n);
        EXPECT_EQ(CodeOf([&] { f.Unresolved(4); }), code) << n;
        EXPECT_EQ(target.record.pointers.GetCount(), code == 0 ? static_cast<int>(n) : 0);
    }
}

TEST(IfoTitleSet, MenuLanguageUnits)
{
    IfoTest::Target<CVTSM_PGCI_UT> target;
    Filler f{target};
    f.Word(2);
    f.Unresolved(4);
    for (int i = 0; i < 2; ++i) {
        f.Hex(u"656E");
        f.Hex(u"80");
        f.Unresolved(4);
    }
    for (int u = 0; u < 2; ++u) {
        f.Word(1);
        f.Unresolved(4);
        f.Hex(u"83000000");
        f.Hint(1);
        f.Size(ANY_COLLECTION_ID, 1);
        IfoTest::FillPgc(f, PgcShape{0, 0, 0, u + 1, u + 1}, false);
    }
    CVTSM_PGCI_UT& t = target.record;
    t.Resolve();
    const std::uint32_t a = t.units.GetAt(0).GetSize(), b = t.units.GetAt(1).GetSize();
    // Two 8-byte pointers follow the 8-byte header, so the first unit starts at 24 and the second
    // right behind it. These addresses count from the start of the whole table.
    EXPECT_EQ(t.pointers.GetAt(0).VTSM_LU_SA.GetLong(), 24u);
    EXPECT_EQ(t.pointers.GetAt(1).VTSM_LU_SA.GetLong(), 24u + a);
    EXPECT_EQ(t.end.GetLong(), 24u + a + b - 1);
    // Addresses inside a unit count from the unit's own start: 8 bytes of header and one 8-byte
    // pointer put the chain at 16, whichever unit it is.
    EXPECT_EQ(t.units.GetAt(0).pointers.GetAt(0).start.GetLong(), 16u);
    EXPECT_EQ(t.units.GetAt(0).end.GetLong(), 15u + t.units.GetAt(0).chains.GetAt(0).GetSize());
}

TEST(IfoTitleSet, CellAddressTableSizes)
{
    // An entry takes 12 bytes after an 8-byte header: 170 entries give exactly 2048 bytes and
    // still fit one sector, while 171 give 2060 and need two.
    const std::pair<int, std::uint32_t> cases[] = {{3, 2048}, {170, 2048}, {171, 4096}};
    for (auto [n, size] : cases) {
        CVTS_C_ADT t;
        t.SetEntryCount(n);
        EXPECT_EQ(t.GetContentSize(), 8u + 12u * static_cast<std::uint32_t>(n));
        EXPECT_EQ(t.GetSize(), size);
        EXPECT_FALSE(t.IsComplete());
    }
    CVTSM_C_ADT t;
    EXPECT_EQ(CodeOf([&] { t.SetEntryCount(0); }), 133u);
    // Asking for the same count again is accepted and leaves the table as it is. A different count
    // is refused with 137, so a sized table cannot be resized in place.
    t.SetEntryCount(5);
    t.SetEntryCount(5);
    EXPECT_EQ(t.pieces.GetCount(), 5);
    EXPECT_EQ(CodeOf([&] { t.SetEntryCount(6); }), 137u);
    EXPECT_EQ(CodeOf([&] { t.Entry(0).cellNumber.SetValue(256); }), 133u);
    EXPECT_EQ(CodeOf([&] { t.Entry(0).start.SetHint(1); }), 131u);
    EXPECT_EQ(std::u16string(t.Entry(4).GetName()), u"VTSM_CPI");
    EXPECT_EQ(std::u16string(t.Entry(4).cellNumber.GetName()), u"VTSM_C_IDN");
}

TEST(IfoTitleSet, VobuAddressMapSizes)
{
    // Four bytes of header and 4 per VOBU: 511 make 2048 bytes exactly, 512 make 2052 and open a
    // second sector. The end address is set by SetVobuCount itself, with no Resolve needed.
    const std::pair<int, std::uint32_t> cases[] = {{10, 2048}, {511, 2048}, {512, 4096}};
    for (auto [n, size] : cases) {
        CVTS_VOBU_ADMAP map;
        map.SetVobuCount(n);
        EXPECT_EQ(map.EA.GetLong(), 4u * static_cast<std::uint32_t>(n) + 3);
        EXPECT_EQ(map.GetSize(), size) << n;
    }
    CVTS_VOBU_ADMAP map;
    EXPECT_EQ(map.GetContentSize(), 4u);
    map.SetVobuCount(7);
    map.SetVobuCount(7);
    EXPECT_EQ(map.EA.GetLong(), 31u);
    EXPECT_EQ(CodeOf([&] { map.SetVobuCount(8); }), 137u);
    EXPECT_EQ(CodeOf([&] { CVTSM_VOBU_ADMAP().SetVobuCount(0); }), 133u);
}

TEST(IfoTitleSet, TimeMapTable)
{
    struct Case {
        std::vector<int> entries;
        std::vector<std::uint32_t> starts;
        std::uint32_t end;
    };
    // A map is 4 bytes plus 4 per entry, behind an 8-byte header and one 4-byte start per map. For
    // 3 and 5 entries: 8 + 2 * 4 = 16, 16 + 4 + 12 = 32, and 32 + 4 + 20 - 1 = 55.
    const Case cases[] = {{{10}, {12}, 55}, {{3, 5}, {16, 32}, 55}};
    for (const Case& c : cases) {
        IfoTest::Target<CVTS_TMAPT> target;
        Filler f{target};
        f.Word(static_cast<unsigned>(c.entries.size()));
        f.Unresolved(4);
        for (std::size_t i = 0; i < c.entries.size(); ++i) f.Unresolved(4);
        for (int n : c.entries) {
            f.Byte(1);
            f.Word(static_cast<unsigned>(n));
            for (int e = 0; e < n; ++e) f.Hex(u"FFFFFFFF");
        }
        CVTS_TMAPT& t = target.record;
        // One entry filled by the multiplexer keeps its value.
        t.maps.GetAt(0).entries.GetAt(0).SetEntry(0x1234, true);
        t.Resolve();
        ASSERT_TRUE(t.IsComplete());
        for (std::size_t i = 0; i < c.starts.size(); ++i)
            EXPECT_EQ(t.starts.GetAt(static_cast<int>(i)).GetLong(), c.starts[i]);
        EXPECT_EQ(t.VTS_TMAPT_EA.GetLong(), c.end);
        // The flag passed to SetEntry sets the top bit: 0x80000000 + 0x1234. Resolve must not
        // overwrite an entry that already has a value.
        EXPECT_EQ(t.maps.GetAt(0).entries.GetAt(0).ToHex(), u"80001234");
        EXPECT_EQ(t.maps.GetAt(0).entries.GetAt(1).ToHex(), u"FFFFFFFF"); // given through the cursor
        EXPECT_EQ(t.GetSize(), 2048u);
    }
}

TEST(IfoTitleSet, TimeMapCounts)
{
    struct Case {
        unsigned maps, entries;
        std::uint32_t code;
    };
    const Case cases[] = {{0, 1, 133}, {1, 0, 133}, {1, 2048, 0}, {1, 2049, 133}};
    for (const Case& c : cases) {
        IfoTest::Target<CVTS_TMAPT> target;
        Filler f{target};
        f.Word(c.maps);
        // The steps share one check because the refusal comes from different places: no maps fails
        // at the first placeholder, a bad entry count at the last one.
        const std::uint32_t code = CodeOf([&] {
            f.Unresolved(4);
            f.Unresolved(4);
            f.Byte(1);
            f.Word(c.entries);
            f.Unresolved(4);
        });
        EXPECT_EQ(code, c.code) << c.maps << " " << c.entries;
    }
    IfoTest::Target<CVTS_TMAPT> target;
    Filler f{target};
    f.Word(1);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Byte(1);
    f.Word(2);
    f.Unresolved(4);
    f.Unresolved(4);
    target.record.Resolve();
    // This entry was left as a placeholder, so Resolve supplies its value, unlike the entries
    // above that were given one.
    EXPECT_EQ(target.record.maps.GetAt(0).entries.GetAt(1).ToHex(), u"00000001");
}

TEST(IfoTitleSet, OnlyOneTimeMapTable)
{
    VtsTarget target;
    Filler f{target};
    TitleSetShape shape;
    IfoTest::FillMat(f, shape);
    f.Word(1);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Size(ANY_COLLECTION_ID, 1);
    f.Word(1);
    f.Byte(1);
    f.Word(1);
    f.Unresolved(4);
    f.Zeros(4);
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{}, true);
    // The cursor has to be past the program chains before the time maps are declared. A length of
    // 2 is refused and the array stays empty.
    EXPECT_EQ(CodeOf([&] { f.Size(VTS_TMAPT_COLLECTION_ID, 2); }), 133u);
    EXPECT_EQ(target.record.timeMaps.GetCount(), 0);
}

TEST(IfoTitleSet, VobContentBounds)
{
    struct Case {
        DVDFieldId id;
        int length;
        std::uint32_t code;
    };
    // A VOB set takes 1 to 599 blocks. Below, a VOB takes at most 255 cells and a cell at most one
    // video.
    const Case cases[] = {
        {VOB_BLK_COLLECTION_ID, 599, 0},
        {VOB_BLK_COLLECTION_ID, 600, 133},
        {VOB_BLK_COLLECTION_ID, 0, 133},
    };
    for (const Case& c : cases) {
        CVTSTT_VOBS vobs;
        EXPECT_EQ(CodeOf([&] { vobs.blocks.SetArrayLength(c.length); }), c.code);
    }
    CVOB vob;
    EXPECT_EQ(CodeOf([&] { vob.cells.SetArrayLength(256); }), 133u);
    vob.cells.SetArrayLength(255);
    CCell& cell = vob.cells.GetAt(254);
    // Nothing has been set on this cell, so IsPal is 1 from its creation on, as in the VOB set of
    // a new title set.
    EXPECT_EQ(cell.IsPal, 1);
    EXPECT_EQ(CodeOf([&] { cell.video.SetArrayLength(2); }), 133u);
    cell.video.SetArrayLength(1);
    EXPECT_FALSE(cell.IsComplete());
    EXPECT_EQ(std::u16string(cell.video.GetAt(0).GetChild(0)->GetName()), u"Video_Name");
}

TEST(IfoTitleSet, VobSetsAddNothingToTheImage)
{
    VtsTarget a, b;
    Build(a, TitleSetShape{}, 4);
    TitleSetShape three;
    three.titleCells = 3;
    three.pgcs = {PgcShape{0, 0, 0, 1, 1}};
    Build(b, three, 4);
    a.record.Resolve();
    b.record.Resolve();
    // The trees differ by two cells, yet the sizes agree: VOB content is described in the tree but
    // is not part of the image, and three cell pieces still fit the one sector of their table.
    EXPECT_EQ(a.record.GetSize(), b.record.GetSize());
    EXPECT_EQ(a.record.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).cells.GetCount(), 1);
    EXPECT_EQ(b.record.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).cells.GetCount(), 3);
    EXPECT_EQ(b.record.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).cells.GetAt(2).video.GetAt(0).Video_Name.GetPath(),
              u"/media/title.m2v");
}

TEST(IfoTitleSet, PositionsOfTheTitleSet)
{
    VtsTarget target;
    Filler f{target};
    TitleSetShape shape;
    shape.menus = true;
    IfoTest::FillMat(f, shape);
    auto position = [&] {
        std::uint16_t domain = 0, kind = 0;
        // A failed query is returned with both numbers negated, so it cannot be taken for a real
        // position. The subtraction happens in int, and 255 becomes -255.
        if (CodeOf([&] { target.GetPosition(domain, kind); }) == 120u) return std::pair<int, int>(-domain, -kind);
        return std::pair<int, int>(domain, kind);
    };
    EXPECT_EQ(position(), (std::pair<int, int>(-255, -255)));
    f.Word(1);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Size(ANY_COLLECTION_ID, 1);
    f.Word(1);
    f.Byte(1);
    f.Word(1);
    f.Unresolved(4);
    f.Zeros(4);
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{}, true);
    f.Exists(PGC_CMDT_COLLECTION_ID);
    f.Word(1);
    f.Word(0);
    f.Word(1);
    f.Unresolved(2);
    // Domain 4 is what the title chains answer and domain 2 the menu chains. The kinds match the
    // command kinds, and 8 stands for a place inside VOB content. The position describes the field
    // to be filled next, so one entered command moves it from pre to cell.
    EXPECT_EQ(position(), (std::pair<int, int>(4, 1)));
    f.Zeros(8);
    EXPECT_EQ(position(), (std::pair<int, int>(4, 4)));
    f.Zeros(8);
    f.Exists(VTSM_PGCI_UT_COLLECTION_ID);
    f.Word(1);
    EXPECT_EQ(position(), (std::pair<int, int>(-255, -255))); // a count field of the menu table
    f.Unresolved(4);
    f.Hex(u"656E");
    f.Hex(u"80");
    f.Unresolved(4);
    f.Word(1);
    f.Unresolved(4);
    f.Hex(u"83000000");
    f.Hint(1);
    f.Size(ANY_COLLECTION_ID, 1);
    IfoTest::FillPgc(f, PgcShape{}, false);
    f.Exists(PGC_CMDT_COLLECTION_ID);
    f.Word(1);
    f.Word(0);
    f.Word(0);
    f.Unresolved(2);
    EXPECT_EQ(position(), (std::pair<int, int>(2, 1)));
    f.Zeros(8);
    f.Exists(VTSM_C_ADT_COLLECTION_ID);
    // Six placeholders cover four tables: count and end of the menu cell table, end of the menu
    // map, count and end of the title cell table, end of the title map. The menu map is not
    // declared, because the coupling creates it at the first of these steps.
    f.Unresolved(2);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Unresolved(2);
    f.Unresolved(4);
    f.Unresolved(4);
    f.Size(VOB_BLK_COLLECTION_ID, 1);
    EXPECT_EQ(position(), (std::pair<int, int>(2, 8)));
    f.Size(VOB_COLLECTION_ID, 1);
    f.Size(CELL_COLLECTION_ID, 1);
    f.Exists(VIDEO_COLLECTION_ID);
    f.Text(u"/m/menu.m2v");
    f.Hex(u"00000040");
    f.Hex(u"00000140");
    // The same block id is used twice. The first use met the menu VOBs, and now that these are
    // filled, the search goes on to the title VOBs, which changes the domain from 2 to 4.
    f.Size(VOB_BLK_COLLECTION_ID, 1);
    EXPECT_EQ(position(), (std::pair<int, int>(4, 8)));
}

TEST(IfoTitleSet, FailuresAreReportedAndTheTreeKeepsWhatWasSet)
{
    ScopedReportRecorder recorder;
    VtsTarget target;
    Filler f{target};
    TitleSetShape shape;
    IfoTest::FillMat(f, shape);
    f.Word(100);
    // Filling records reports of its own, so the list is emptied here to let indexes 0 and 1 below
    // belong to the failing step.
    recorder.sink.reports.clear();
    EXPECT_EQ(Compile([&] { f.Unresolved(4); }), E_FAIL);
    ASSERT_EQ(recorder.sink.reports.size(), 2u);
    EXPECT_EQ(*recorder.sink.reports[0].description, u"Set error - Value Out of Range");
    EXPECT_EQ(recorder.sink.reports[0].severity, 4);
    EXPECT_EQ(recorder.sink.reports[1].severity, 1);
    EXPECT_EQ(recorder.sink.reports[1].result, E_FAIL);
    CVTSI& vtsi = target.record;
    // A failure does not roll anything back: the refused count of 100 stays in its field, the
    // array it should have sized stays empty, and values entered earlier are kept.
    EXPECT_EQ(vtsi.VTS_PTT_SRPT.VTS_TTU_Ns.GetValue(), 100u);
    EXPECT_EQ(vtsi.VTS_PTT_SRPT.units.GetCount(), 0);
    EXPECT_EQ(vtsi.VTSI_MAT.attributes.VTS_AST_Ns.GetValue(), 1u);
    EXPECT_EQ(vtsi.VTSI_MAT.attributes.VTS_AST_ATR[0].ToHex(), u"0001000000000000");

    recorder.sink.reports.clear();
    EXPECT_EQ(Compile([&] { vtsi.VTSI_MAT.reserved90.SetHex(u"00"); }), E_FAIL);
    EXPECT_EQ(*recorder.sink.reports[0].description, u"Programming error - Function that should Never be Called");
}

TEST(IfoTitleSet, NinetyNineChainsOf255Cells)
{
    IfoTest::Target<CVTS_PGCIT> target;
    Filler f{target};
    f.Word(99);
    f.Unresolved(4);
    for (int i = 0; i < 99; ++i) {
        f.Hex(u"81000000");
        f.Hint(i + 1);
    }
    f.Size(ANY_COLLECTION_ID, 99);
    for (int i = 0; i < 99; ++i) IfoTest::FillPgc(f, PgcShape{0, 0, 0, 99, 255}, true);
    // With the last chain filled no field is left to take a value, so one more step fails with
    // 119. This shows that the fill used up the whole tree.
    EXPECT_EQ(CodeOf([&] { f.Zeros(1); }), 119u);
    for (int p = 0; p < 99; ++p) {
        CPGCI& chain = target.record.chains.GetAt(p);
        for (int c = 0; c < 255; ++c) {
            CC_PBI& cell = chain.cellPlayback.GetAt(c);
            for (CDvdAddressField* a : {&cell.C_FVOBU_SA, &cell.C_FILVU_EA, &cell.C_LVOBU_SA, &cell.C_LVOBU_EA})
                a->SetLong(static_cast<std::uint32_t>(c));
        }
    }
    target.record.Resolve();
    ASSERT_TRUE(target.record.IsComplete());
    // 99 programs are padded to 100 bytes, and a cell takes 24 bytes of playback and 4 of
    // position: 236 + 100 + 255 * 28 = 7476. The table then ends at 8 + 792 + 99 * 7476 - 1 =
    // 740923, far beyond 16 bits, which the 32-bit end address has to hold.
    const std::uint32_t chain = 236 + 100 + 255 * 28;
    EXPECT_EQ(target.record.chains.GetAt(98).GetSize(), chain);
    EXPECT_EQ(target.record.VTS_PGCIT_EA.GetLong(), 8 + 8 * 99 + 99 * chain - 1);
    EXPECT_EQ(WriteImage(target.record).size() % 2048, 0u);
}
