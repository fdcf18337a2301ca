// The title-set information the model writes, read back by libdvdread.
#include <filesystem>

#include <gtest/gtest.h>

#include "Base/testing/TempDir.h"
#include "IfoDvdReadCheck.h"
#include "IfoFill.h"
#include "IfoTestSupport.h"

using namespace Orbisant;
using IfoTest::Filler;
using IfoTest::PgcShape;
using IfoTest::TitleSetShape;

namespace {

// With a fixed cell length the expected sectors can be worked out by hand: title cell n, counted
// from 0, runs from 50n to 50n + 49.
constexpr int SECTORS_PER_CELL = 50;

// Builds a title set of the given shape and writes its IFO file where the reader looks for it. The
// layouts must be entered before Resolve, and the record must be complete before it is written. A
// failed ASSERT ends only this helper, so the calling test still runs on.
void WriteTitleSet(const std::string& folder, const TitleSetShape& shape)
{
    IfoTest::Target<CVTSI> target;
    Filler f{target};
    IfoTest::FillTitleSet(f, shape);
    IfoTest::EnterTitleLayout(target.record, shape.titleCells, SECTORS_PER_CELL);
    if (shape.menus) IfoTest::EnterMenuLayout(target.record, shape.menuCells, SECTORS_PER_CELL);
    target.record.Resolve();
    ASSERT_TRUE(target.record.IsComplete());
    std::filesystem::create_directories(folder + "/VIDEO_TS");
    target.record.WriteIfoFile(folder + "/VIDEO_TS/vts_01_0.ifo");
}

} // namespace

TEST(IfoDvdRead, OneTitleSetReadsBackCleanly)
{
    // Declared before the reader and so destroyed after it: the reader closes its files first.
    TestSupport::TempDir dir;
    TitleSetShape shape;
    // One title with two chapters, both in program chain 1, at programs 1 and 2.
    shape.units = {{{1, 1}, {1, 2}}};
    // One pre command, one cell command, two programs and three cells, as the checks on the chain
    // below confirm.
    shape.pgcs = {PgcShape{1, 0, 1, 2, 3}};
    shape.titleCells = 3;
    shape.timeMapEntries = {4};
    WriteTitleSet(dir.path(), shape);

    IfoTest::DvdRead read(dir.path(), 1, dir / "output.txt");
    ASSERT_NE(read.dvd, nullptr);
    const ifo_handle_t* ifo = read.ifo;
    ASSERT_NE(ifo, nullptr) << read.diagnostics;
    EXPECT_FALSE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;

    const vtsi_mat_t* mat = ifo->vtsi_mat;
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->vtsi_last_sector, 5u); // 7 sectors of IFO: MAT, PTT, PGCIT, TMAPT, C_ADT, VOBU map
    EXPECT_EQ(mat->vtstt_vobs, 6u);
    // Six sectors counted twice plus three cells of 50 make 162, so the last sector is 161.
    EXPECT_EQ(mat->vts_last_sector, 2u * 6 + 3 * SECTORS_PER_CELL - 1);
    EXPECT_EQ(mat->vts_tmapt, 3u);
    EXPECT_EQ(mat->nr_of_vts_audio_streams, 1);
    EXPECT_EQ(mat->vts_video_attr.video_format, 1); // 625/50

    ASSERT_NE(ifo->vts_ptt_srpt, nullptr);
    ASSERT_EQ(ifo->vts_ptt_srpt->nr_of_srpts, 1);
    ASSERT_EQ(ifo->vts_ptt_srpt->title[0].nr_of_ptts, 2);
    EXPECT_EQ(ifo->vts_ptt_srpt->title[0].ptt[1].pgn, 2);

    ASSERT_NE(ifo->vts_pgcit, nullptr);
    ASSERT_EQ(ifo->vts_pgcit->nr_of_pgci_srp, 1);
    EXPECT_EQ(ifo->vts_pgcit->pgci_srp[0].entry_id, 0x81);
    const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_NE(pgc, nullptr);
    EXPECT_EQ(pgc->nr_of_programs, 2);
    EXPECT_EQ(pgc->nr_of_cells, 3);
    ASSERT_NE(pgc->command_tbl, nullptr);
    EXPECT_EQ(pgc->command_tbl->nr_of_pre, 1);
    EXPECT_EQ(pgc->command_tbl->nr_of_cell, 1);
    // The second program starts at cell 2.
    EXPECT_EQ(pgc->program_map[1], 2);
    EXPECT_EQ(pgc->cell_playback[2].first_sector, 2u * SECTORS_PER_CELL);
    EXPECT_EQ(pgc->cell_playback[2].last_sector, 3u * SECTORS_PER_CELL - 1);
    EXPECT_EQ(pgc->cell_position[2].cell_nr, 3);
    EXPECT_EQ(pgc->palette[0], 0x00108080u);

    ASSERT_NE(ifo->vts_tmapt, nullptr);
    EXPECT_EQ(ifo->vts_tmapt->tmap[0].nr_of_entries, 4);

    ASSERT_NE(ifo->vts_c_adt, nullptr);
    EXPECT_EQ(ifo->vts_c_adt->nr_of_vobs, 1);
    // An 8-byte header and three 12-byte entries make 44 bytes, and the last offset is 43.
    EXPECT_EQ(ifo->vts_c_adt->last_byte, 12u * 3 + 7);
    EXPECT_EQ(ifo->vts_c_adt->cell_adr_table[1].start_sector, 1u * SECTORS_PER_CELL);
    ASSERT_NE(ifo->vts_vobu_admap, nullptr);
    // A 4-byte header and three 4-byte entries make 16 bytes, so the last offset is 15.
    EXPECT_EQ(ifo->vts_vobu_admap->last_byte, 4u * 3 + 3);
    EXPECT_EQ(ifo->vts_vobu_admap->vobu_start_sectors[2], 2u * SECTORS_PER_CELL);
}

TEST(IfoDvdRead, TitleSetWithMenusReadsBackCleanly)
{
    TestSupport::TempDir dir;
    TitleSetShape shape;
    shape.menus = true;
    shape.menuPgcs = {PgcShape{1, 0, 0, 1, 1}, PgcShape{0, 0, 0, 1, 1}};
    shape.menuCells = 1;
    WriteTitleSet(dir.path(), shape);

    IfoTest::DvdRead read(dir.path(), 1, dir / "output.txt");
    const ifo_handle_t* ifo = read.ifo;
    // Covers a failed open of the folder too, since ifo then stays null.
    ASSERT_NE(ifo, nullptr) << read.diagnostics;
    EXPECT_FALSE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;
    ASSERT_NE(ifo->pgci_ut, nullptr);
    EXPECT_EQ(ifo->pgci_ut->nr_of_lus, 1);
    // Two letters packed into 16 bits, the first in the high byte: 0x656E.
    EXPECT_EQ(ifo->pgci_ut->lu[0].lang_code, ('e' << 8) | 'n');
    EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 2);
    EXPECT_EQ(ifo->pgci_ut->lu[0].pgcit->pgci_srp[0].entry_id, 0x83);
    ASSERT_NE(ifo->menu_c_adt, nullptr);
    ASSERT_NE(ifo->menu_vobu_admap, nullptr);
    // The menu VOBs start right after the IFO, and the title VOBs follow one menu cell, or 50
    // sectors, later.
    EXPECT_EQ(ifo->vtsi_mat->vtsm_vobs, ifo->vtsi_mat->vtsi_last_sector + 1);
    EXPECT_EQ(ifo->vtsi_mat->vtstt_vobs, ifo->vtsi_mat->vtsm_vobs + SECTORS_PER_CELL);
}

TEST(IfoDvdRead, TheJudgeSeesABrokenTable)
{
    // Guards the two tests above: a chapter pointing at program 0 must be
    // caught by the reader's checks.
    TestSupport::TempDir dir;
    WriteTitleSet(dir.path(), TitleSetShape{});
    const std::string file = dir / "VIDEO_TS/vts_01_0.ifo";
    std::string bytes = TestSupport::ReadFile(file);
    // Makes sure the file is long enough for the byte changed below.
    ASSERT_GE(bytes.size(), 2048u + 16);
    // Confirms that the byte really holds program number 1 before it is overwritten. If the layout
    // moved, the test would stop here and not damage some other field.
    ASSERT_EQ(bytes[2048 + 15], 1); // PGN of the only chapter
    bytes[2048 + 15] = 0;
    TestSupport::WriteFile(file, bytes);
    IfoTest::DvdRead read(dir.path(), 1, dir / "output.txt");
    EXPECT_TRUE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;
}
