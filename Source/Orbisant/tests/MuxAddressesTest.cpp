// The address step of the DVD root over laid-out VOB sets: a disc filled
// call by call, then sectors and times given to every cell and VOBU as the
// multiplex would, then resolved.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "IfoTestSupport.h"
#include "MuxSimpleDisc.h"
#include "Orbisant/cVMGI.h"

using namespace Orbisant;
using IfoTest::CodeOf;

namespace {

constexpr std::int32_t kPalStart = 21600;
constexpr std::int32_t kVobuTicks = 45000; // half a second

// Gives every cell of the title VOB set `vobus` VOBUs of `sectors` sectors
// and half a second each; angle blocks interleaved VOBU by VOBU, one
// interleaved unit per VOBU.
void LayOut(CVobSet& vobs, int vobus, int sectors)
{
    std::uint32_t sector = 0;
    std::int32_t time = kPalStart;
    auto place = [&](CCell& cell, int v, std::int32_t start) {
        CVobu& vobu = cell.vobus.GetAt(v);
        vobu.FirstSector.SetLong(sector);
        sector += static_cast<std::uint32_t>(sectors);
        vobu.LastSector.SetLong(sector - 1);
        vobu.StartTime = start;
        vobu.EndTime = start + kVobuTicks;
    };
    for (int b = 0; b < vobs.blocks.GetCount(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(b);
        if (block.vobs.GetCount() == 1) {
            CVOB& vob = block.vobs.GetAt(0);
            for (int c = 0; c < vob.cells.GetCount(); ++c) {
                CCell& cell = vob.cells.GetAt(c);
                cell.vobus.SetArrayLength(vobus);
                cell.FirstSector.SetLong(sector);
                cell.StartTime = time;
                for (int v = 0; v < vobus; ++v, time += kVobuTicks) place(cell, v, time);
                cell.EndTime = time;
                cell.LastSector.SetLong(sector - 1);
            }
            continue;
        }
        for (int j = 0; j < block.vobs.GetCount(); ++j) {
            CCell& cell = block.vobs.GetAt(j).cells.GetAt(0);
            cell.vobus.SetArrayLength(vobus);
            cell.VobuGroups.clear();
            block.vobs.GetAt(j).IlvuTable.clear();
            cell.StartTime = time;
            cell.EndTime = time + vobus * kVobuTicks;
        }
        for (int v = 0; v < vobus; ++v)
            for (int j = 0; j < block.vobs.GetCount(); ++j) {
                CVOB& vob = block.vobs.GetAt(j);
                CCell& cell = vob.cells.GetAt(0);
                const std::uint32_t first = sector;
                place(cell, v, time + v * kVobuTicks);
                if (v == 0) cell.FirstSector.SetLong(first);
                cell.LastSector.SetLong(sector - 1);
                cell.VobuGroups.push_back({v});
                IlvuEntry unit;
                unit.Vobus.emplace_back(0, v);
                unit.FirstSector = static_cast<std::int32_t>(first);
                unit.LastSector = static_cast<std::int32_t>(sector - 1);
                unit.LastOfCell = v + 1 == vobus ? 1 : 0;
                vob.IlvuTable.push_back(unit);
            }
        time += vobus * kVobuTicks;
    }
    vobs.LastSectorField.SetLong(sector - 1);
}

struct Piece {
    unsigned vob, cell, start, end;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> Pieces(CVTS_C_ADT& table)
{
    std::vector<Piece> out;
    for (int i = 0; i < table.pieces.GetCount(); ++i) {
        CVTS_CPI& p = table.Entry(i);
        out.push_back({p.vobNumber.GetValue(), p.cellNumber.GetValue(), p.start.GetLong(), p.end.GetLong()});
    }
    return out;
}

std::vector<unsigned> Map(CVTS_VOBU_ADMAP& map)
{
    std::vector<unsigned> out;
    for (int i = 0; i < map.addresses.GetCount(); ++i) out.push_back(map.Entry(i).GetLong());
    return out;
}

void Fill(CDVD& dvd, const MuxTest::SimpleDisc& disc)
{
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
}

} // namespace

TEST(MuxAddresses, CellTablesVobuMapsAndCellPlaybackFollowTheLayout)
{
    struct Case {
        const char* name;
        int chapters;
        bool angles;
        std::vector<Piece> pieces;
        std::vector<unsigned> map;
        // Per cell of the title: C_CAT byte 0 and the four VOBU addresses.
        std::vector<std::vector<unsigned>> playback;
    };
    const Case cases[] = {
        {"three chapters of two VOBUs",
         3,
         false,
         {{1, 1, 0, 19}, {1, 2, 20, 39}, {1, 3, 40, 59}},
         {0, 10, 20, 30, 40, 50},
         {{0x02, 0, 0, 10, 19}, {0x08, 20, 0, 30, 39}, {0x08, 40, 0, 50, 59}}},
        // One chapter, then two angles of three VOBUs: a cell piece and a map
        // entry per unit, angle by angle within each unit.
        {"a two-angle block",
         1,
         true,
         {{1, 1, 0, 29},
          {2, 1, 30, 39},
          {2, 1, 50, 59},
          {2, 1, 70, 79},
          {3, 1, 40, 49},
          {3, 1, 60, 69},
          {3, 1, 80, 89}},
         {0, 10, 20, 30, 40, 50, 60, 70, 80},
         {{0x02, 0, 0, 20, 29}, {0x5F, 30, 39, 70, 79}, {0x9F, 40, 49, 80, 89}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxTest::SimpleDisc disc;
        disc.video = u"/clips/a.m2v";
        disc.chapters = c.chapters;
        if (c.angles) disc.angleVideo = u"/clips/b.m2v";
        CDVD dvd;
        Fill(dvd, disc);
        CVTSI& vtsi = dvd.titleSets.GetAt(0);
        LayOut(vtsi.VTSTT_VOBS, c.angles ? 3 : 2, 10);
        dvd.laidOut = true;
        ASSERT_EQ(CodeOf([&] { dvd.Resolve(); }), 0u);
        EXPECT_TRUE(dvd.IsComplete()) << Discaro::Text::Utf16ToUtf8(IfoTest::FirstIncomplete(dvd), 0xFFFD);

        EXPECT_EQ(Pieces(vtsi.VTS_C_ADT), c.pieces);
        EXPECT_EQ(vtsi.VTS_C_ADT.EA.GetLong(), 12 * c.pieces.size() + 7);
        EXPECT_EQ(vtsi.VTS_C_ADT.VOB_Ns.GetValue(), c.angles ? 3u : 1u);
        EXPECT_EQ(Map(vtsi.VTS_VOBU_ADMAP), c.map);
        EXPECT_EQ(vtsi.VTS_VOBU_ADMAP.EA.GetLong(), 4 * c.map.size() + 3);
        CPGCI& pgc = vtsi.VTS_PGCIT.chains.GetAt(0);
        ASSERT_EQ(pgc.cellPlayback.GetCount(), static_cast<int>(c.playback.size()));
        for (int i = 0; i < pgc.cellPlayback.GetCount(); ++i) {
            CC_PBI& cell = pgc.cellPlayback.GetAt(i);
            const std::vector<unsigned> got = {cell.C_CAT.Bytes().GetByteAt(0), cell.C_FVOBU_SA.GetLong(),
                                               cell.C_FILVU_EA.GetLong(), cell.C_LVOBU_SA.GetLong(),
                                               cell.C_LVOBU_EA.GetLong()};
            EXPECT_EQ(got, c.playback[static_cast<std::size_t>(i)]) << "cell " << i + 1;
        }
        // The title set's place on the disc and its attributes in the video
        // manager: VMGI of 3 sectors, backup at 32, title set at 64.
        EXPECT_EQ(dvd.VMGI.VMGI_MAT.VMG_EA.GetLong(), 34u);
        EXPECT_EQ(dvd.VMGI.TT_SRPT.pointers.GetAt(0).VTS_SA.GetLong(), 64u);
        EXPECT_EQ(dvd.VMGI.VTS_ATRT.VTS_ATRT_EA.GetLong(), 787u);
        EXPECT_EQ(dvd.VMGI.VTS_ATRT.entries.GetAt(0).VTS_ATRI.attributes.VTS_V_ATR.Bytes().GetByteAt(0),
                  vtsi.VTSI_MAT.attributes.VTS_V_ATR.Bytes().GetByteAt(0));
        EXPECT_EQ(vtsi.VTSI_MAT.attributes.VTS_V_ATR.Bytes().GetByteAt(0), 0x50); // PAL
        // The entry chain of the title carries the entry flag.
        EXPECT_EQ(vtsi.VTS_PGCIT.pointers.GetAt(0).category.Bytes().GetByteAt(0) & 0x80, 0x80);
        // No menus: the menu attributes are cleared.
        EXPECT_EQ(vtsi.VTSI_MAT.attributes.VTSM_V_ATR.Bytes().GetByteAt(0), 0);
        EXPECT_EQ(dvd.VMGI.VMGI_MAT.VMGM_V_ATR.Bytes().GetByteAt(0), 0);
    }
}

TEST(MuxAddresses, TimeMapNamesTheVobuPlayingEachSecond)
{
    MuxTest::SimpleDisc disc;
    disc.video = u"/clips/a.m2v";
    disc.chapters = 2;
    disc.angleVideo = u"/clips/b.m2v";
    disc.timeMapEntries = {4};
    CDVD dvd;
    Fill(dvd, disc);
    CVTSI& vtsi = dvd.titleSets.GetAt(0);
    // Cells of three half-second VOBUs: chapter 1 at 0, 10, 20; chapter 2 at
    // 30, 40, 50; then the angle block, angle 1 at 60, 80, 100.
    LayOut(vtsi.VTSTT_VOBS, 3, 10);
    dvd.laidOut = true;
    ASSERT_EQ(CodeOf([&] { dvd.Resolve(); }), 0u);
    CVTS_TMAP& map = vtsi.timeMaps.GetAt(0).maps.GetAt(0);
    std::vector<unsigned> entries;
    for (int i = 0; i < map.entries.GetCount(); ++i) entries.push_back(map.entries.GetAt(i).GetLong());
    // 1 s: chapter 1's third VOBU; 2 s: chapter 2's second; 3 s: the angle
    // block's first, in a VOB of its own; 4 s: angle 1's third (the other
    // angle plays beside it, not after it).
    EXPECT_EQ(entries, (std::vector<unsigned>{20, 40, 0x80000000u | 60, 100}));
}

TEST(MuxAddresses, ContradictionsOfTheTreeAreRefused)
{
    struct Case {
        const char* name;
        std::function<void(CDVD&)> change;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"a title of title set 0", [](CDVD& d) { d.VMGI.TT_SRPT.pointers.GetAt(0).VTSN.Bytes().SetByte(0); }, 102},
        {"a title of title set 2 of 1", [](CDVD& d) { d.VMGI.TT_SRPT.pointers.GetAt(0).VTSN.SetValue(2); }, 102},
        {"a title's parts that its unit does not have",
         [](CDVD& d) { d.VMGI.TT_SRPT.pointers.GetAt(0).PTT_Ns.SetValue(3); }, 101},
        {"a title chain at 30 frames in a 25-frame title set",
         [](CDVD& d) { d.titleSets.GetAt(0).VTS_PGCIT.chains.GetAt(0).PGC_GI.PGC_PB_TM.SetTvSystem(0); }, 160},
        {"a title entered by a chain that does not exist",
         [](CDVD& d) { d.titleSets.GetAt(0).VTS_PTT_SRPT.units.GetAt(0).pointers.GetAt(0).PGCN.SetValue(2); }, 101},
        {"nothing changed", [](CDVD&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MuxTest::SimpleDisc disc;
        disc.video = u"/clips/a.m2v";
        disc.chapters = 2;
        CDVD dvd;
        Fill(dvd, disc);
        LayOut(dvd.titleSets.GetAt(0).VTSTT_VOBS, 1, 4);
        dvd.laidOut = true;
        c.change(dvd);
        EXPECT_EQ(CodeOf([&] { dvd.Resolve(); }), c.code);
    }
}

TEST(MuxAddresses, WithoutALayoutTheEnteredAddressesStay)
{
    MuxTest::SimpleDisc disc;
    disc.video = u"/clips/a.m2v";
    CDVD dvd;
    Fill(dvd, disc);
    dvd.VMGI.TT_SRPT.pointers.GetAt(0).VTS_SA.SetLong(777);
    dvd.Resolve();
    EXPECT_EQ(dvd.VMGI.TT_SRPT.pointers.GetAt(0).VTS_SA.GetLong(), 777u);
}

TEST(MuxAddresses, TitleSetPlacesAndTheAttributeTable)
{
    // Title sets follow each other directly: each counts its information
    // twice (the backup) and its VOB sets, without alignment.
    MuxTest::SimpleDisc disc;
    disc.video = u"/clips/a.m2v";
    CDVD dvd;
    Fill(dvd, disc);
    CVTSI& vtsi = dvd.titleSets.GetAt(0);
    LayOut(vtsi.VTSTT_VOBS, 1, 1000);
    dvd.laidOut = true;
    dvd.Resolve();
    const std::uint32_t ifo = vtsi.GetSize() / 2048;
    EXPECT_EQ(vtsi.VTSI_MAT.VTSI_EA.GetLong(), ifo - 1);
    EXPECT_EQ(vtsi.VTSI_MAT.VTSM_VOBS_SA.GetLong(), 0u);
    EXPECT_EQ(vtsi.VTSI_MAT.VTSTT_VOBS_SA.GetLong(), ifo);
    EXPECT_EQ(vtsi.VTSI_MAT.VTS_EA.GetLong(), 2 * ifo + 1000 - 1);
    EXPECT_EQ(vtsi.GetTotalSectors(), 2 * ifo + 1000);
    EXPECT_EQ(vtsi.GetMenuVobsSectors(), 0u);

    struct Case {
        int sets;
        std::vector<unsigned> starts;
        unsigned end;
    } const cases[] = {{1, {12}, 787}, {2, {16, 792}, 1567}, {3, {20, 796, 1572}, 2347}};
    for (const Case& c : cases) {
        CVTS_ATRT table;
        table.SetTitleSetCount(c.sets);
        std::vector<unsigned> starts;
        for (int i = 0; i < c.sets; ++i) starts.push_back(table.pointers.GetAt(i).VTS_ATR_SA.GetLong());
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(table.VTS_ATRT_EA.GetLong(), c.end);
    }
}
