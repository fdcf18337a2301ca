// The title-set layout held against an independent authoring tool: a short
// stream is authored by dvdauthor, a title set of the same shape is built
// through the cursor, every field the caller or the multiplexer gives is
// taken from the tool's image, and what the model computes and leaves zero
// must then equal the tool's bytes, field by field.
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "Base/testing/TempDir.h"
#include "IfoDvdReadCheck.h"
#include "IfoFill.h"
#include "IfoTestSupport.h"
#include "ToolRunner.h"

using namespace Orbisant;
using IfoTest::Filler;
using IfoTest::PgcShape;
using IfoTest::TitleSetShape;

namespace {

using OrbisantTest::RunTool;

using Leaf = std::pair<CDvdBase*, std::uint32_t>;

// The leaves of a table with their offsets from its first byte, as written.
void Leaves(CDvdBase& node, std::uint32_t offset, std::vector<Leaf>& out)
{
    // Only leaves are listed; a collection contributes through its children.
    if (node.IsLeaf()) {
        out.emplace_back(&node, offset);
        return;
    }
    for (std::size_t i = 0; i < node.GetChildCount(); ++i) {
        CDvdBase* child = node.GetChild(i);
        Leaves(*child, offset, out);
        // Advances by the child's full size, after the recursion has used its starting offset.
        // Children of 2, 2 and 1 bytes therefore begin at 0, 2 and 4.
        offset += child->GetSize();
    }
}

// Separates the bytes the model leaves zero from the given ones. Reserved leaves are skipped when
// values are copied in, yet they take part in the final comparison.
bool IsReserved(CDvdBase* leaf)
{
    return dynamic_cast<CDvdReservedField*>(leaf) != nullptr;
}

// Runs the external tools once for the whole suite and keeps the folder and the outcome in
// statics. A failed preparation is only recorded here; the test itself reports it.
class IfoDvdAuthor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<TestSupport::TempDir>();
        const std::string folder = dir_->path();
        // Two chapters, at 0 and 1.5 seconds, in a single program chain. The check of the second
        // chapter's pointer at the end of the test needs both.
        TestSupport::WriteFile(*dir_ / "da.xml",
                               "<dvdauthor dest=\"out\"><vmgm/><titleset><titles><pgc>"
                               "<vob file=\"a.mpg\" chapters=\"0,0:00:01.5\"/>"
                               "</pgc></titles></titleset></dvdauthor>\n");
        // The order matters, since dvdauthor reads the a.mpg that ffmpeg writes. ffmpeg must
        // return 0, while for dvdauthor any status that is not negative will do, because the
        // existence of the IFO file decides.
        ready_ = RunTool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "3", "-target", "pal-dvd",
                          "-b:v", "2000k", "a.mpg"},
                         folder) == 0 &&
            RunTool({"dvdauthor", "-x", "da.xml"}, folder) >= 0 &&
            std::filesystem::exists(*dir_ / "out/VIDEO_TS/VTS_01_0.IFO");
    }
    // Releases the static folder when the suite ends, not at program exit.
    static void TearDownTestSuite() { dir_.reset(); }

    static std::unique_ptr<TestSupport::TempDir> dir_;
    static bool ready_;
};

std::unique_ptr<TestSupport::TempDir> IfoDvdAuthor::dir_;
bool IfoDvdAuthor::ready_ = false;

} // namespace

TEST_F(IfoDvdAuthor, TitleSetHasTheSameFieldLayout)
{
    ASSERT_TRUE(ready_) << TestSupport::ReadFile(*dir_ / "tool.log");
    const std::string out = *dir_ / "out";
    const std::string tool = TestSupport::ReadFile(out + "/VIDEO_TS/VTS_01_0.IFO");
    // VOB length in sectors of 2048 bytes.
    const auto vobSectors =
        static_cast<std::uint32_t>(std::filesystem::file_size(out + "/VIDEO_TS/VTS_01_1.VOB") / 2048);
    IfoTest::DvdRead read(out, 1, *dir_ / "read.txt");
    const ifo_handle_t* ifo = read.ifo;
    ASSERT_NE(ifo, nullptr) << read.diagnostics;
    ASSERT_EQ(ifo->pgci_ut, nullptr) << "the authored title set was meant to have no menus";

    // The shape of the tool's title set.
    TitleSetShape shape;
    // The shape's lists are emptied before the tool's entries are added, so that none of its
    // initial entries stay in front of them.
    shape.units.clear();
    // One unit per title, holding a pair of program chain number and program number for each
    // chapter.
    for (int t = 0; t < ifo->vts_ptt_srpt->nr_of_srpts; ++t) {
        std::vector<std::pair<int, int>> unit;
        for (int p = 0; p < ifo->vts_ptt_srpt->title[t].nr_of_ptts; ++p)
            unit.emplace_back(int{ifo->vts_ptt_srpt->title[t].ptt[p].pgcn},
                              int{ifo->vts_ptt_srpt->title[t].ptt[p].pgn});
        shape.units.push_back(unit);
    }
    // Several search pointers may share one chain, which shows as equal start bytes. The map keeps
    // one entry per start and sorts them, so chains are numbered from 1 in file order. Starts of
    // 24, 300 and 24 would give chains 1 and 2, and pointer hints 1, 2, 1.
    std::map<std::uint32_t, int> chainByStart;
    for (int i = 0; i < ifo->vts_pgcit->nr_of_pgci_srp; ++i)
        chainByStart.emplace(std::uint32_t{ifo->vts_pgcit->pgci_srp[i].pgc_start_byte}, 0);
    int number = 0;
    for (auto& [start, n] : chainByStart) n = ++number;
    shape.pointerHints.clear();
    shape.pgcs.clear();
    for (int i = 0; i < ifo->vts_pgcit->nr_of_pgci_srp; ++i)
        shape.pointerHints.push_back(chainByStart[ifo->vts_pgcit->pgci_srp[i].pgc_start_byte]);
    for (auto& [start, n] : chainByStart) {
        // The first pointer with this start describes the chain. The break keeps a shared chain
        // from being added twice.
        for (int i = 0; i < ifo->vts_pgcit->nr_of_pgci_srp; ++i) {
            if (ifo->vts_pgcit->pgci_srp[i].pgc_start_byte != start) continue;
            const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[i].pgc;
            PgcShape s;
            // A chain may come without a command table, and its counts must not be read then.
            if (pgc->command_tbl != nullptr) {
                s.pre = pgc->command_tbl->nr_of_pre;
                s.post = pgc->command_tbl->nr_of_post;
                s.cell = pgc->command_tbl->nr_of_cell;
            }
            s.programs = pgc->nr_of_programs;
            s.cells = pgc->nr_of_cells;
            shape.pgcs.push_back(s);
            break;
        }
    }
    // Time maps are optional; without them the shape gets no entries.
    if (ifo->vts_tmapt != nullptr)
        for (int m = 0; m < ifo->vts_tmapt->nr_of_tmaps; ++m)
            shape.timeMapEntries.push_back(ifo->vts_tmapt->tmap[m].nr_of_entries);
    shape.audioStreams = ifo->vtsi_mat->nr_of_vts_audio_streams;

    IfoTest::Target<CVTSI> target;
    Filler f{target};
    IfoTest::FillTitleSet(f, shape);
    CVTSI& vtsi = target.record;
    // last_byte is the offset of the final byte, so one more gives the table size. Subtracting the
    // 8-byte header and dividing by 12 gives the entries: 43 becomes 36 / 12 = 3. The VOBU map
    // below works alike with a 4-byte header and 4-byte entries.
    vtsi.VTS_C_ADT.SetEntryCount(static_cast<int>((ifo->vts_c_adt->last_byte + 1 - 8) / 12));
    vtsi.VTS_VOBU_ADMAP.SetVobuCount(static_cast<int>((ifo->vts_vobu_admap->last_byte + 1 - 4) / 4));
    // Sectors count from 0, so the last one is the count less one.
    vtsi.VTSTT_VOBS.LastSectorField.SetLong(vobSectors - 1);

    // The tables, each with the tool's start of it.
    const vtsi_mat_t* mat = ifo->vtsi_mat;
    // The second value of each pair is a sector number within the tool's IFO file, not a byte
    // offset.
    std::vector<std::pair<CDvdBase*, std::uint32_t>> tables = {{&vtsi.VTSI_MAT, 0},
                                                               {&vtsi.VTS_PTT_SRPT, mat->vts_ptt_srpt},
                                                               {&vtsi.VTS_PGCIT, mat->vts_pgcit},
                                                               {&vtsi.VTS_C_ADT, mat->vts_c_adt},
                                                               {&vtsi.VTS_VOBU_ADMAP, mat->vts_vobu_admap}};
    if (vtsi.timeMaps.IsPresent()) tables.emplace_back(&vtsi.timeMaps.GetAt(0), mat->vts_tmapt);

    // Every given field from the tool's image.
    for (auto [table, sector] : tables) {
        std::vector<Leaf> leaves;
        Leaves(*table, 0, leaves);
        for (auto [leaf, offset] : leaves) {
            // Left alone, so the later comparison tests the model's own zeros against the tool's
            // bytes.
            if (IsReserved(leaf)) continue;
            // Relies on each leaf that is not reserved being a CDvdDataField.
            auto* field = static_cast<CDvdDataField*>(leaf);
            const std::size_t at = std::size_t{sector} * 2048 + offset;
            // Must hold before the bytes are read from the tool's file below.
            ASSERT_LE(at + field->GetSize(), tool.size());
            std::u16string hex;
            for (std::size_t i = 0; i < field->GetSize(); ++i)
                hex += IfoTest::Hex(static_cast<std::uint8_t>(tool[at + i]), 1);
            // Set on the field directly, so the position of the cursor plays no part.
            field->SetHex(hex);
        }
    }
    // The computed fields get the values the model computes.
    for (CDvdAddressField* computed :
         {&vtsi.VTSI_MAT.VTS_EA, &vtsi.VTSI_MAT.VTSI_EA, &vtsi.VTSI_MAT.VTSI_MAT_EA, &vtsi.VTSI_MAT.VTS_PTT_SRPT_SA,
          &vtsi.VTSI_MAT.VTS_PGCIT_SA, &vtsi.VTSI_MAT.VTS_TMAPT_SA, &vtsi.VTSI_MAT.VTS_C_ADT_SA,
          &vtsi.VTSI_MAT.VTS_VOBU_ADMAP_SA, &vtsi.VTSI_MAT.VTSTT_VOBS_SA, &vtsi.VTS_PTT_SRPT.VTS_PTT_SRPT_EA,
          &vtsi.VTS_PGCIT.VTS_PGCIT_EA})
        computed->ResetLong();
    // Needs the reset above. The copy loop has also put the tool's numbers into the computed
    // address fields, and without the reset the comparison could pass on copied values.
    vtsi.Resolve();
    ASSERT_TRUE(vtsi.IsComplete());
    const std::vector<std::uint8_t> image = vtsi.MakeIfoImage();
    // Only an EXPECT, so a wrong size does not stop the test from naming the fields that differ.
    EXPECT_EQ(image.size(), tool.size());

    // Field by field, at each table's own start in each image.
    std::vector<std::u16string> differing;
    // Tells where the model placed each table. A null entry means sector 0, and a pointer names
    // the field holding the start. The time map is not listed, so the lookup below falls back to
    // VTS_TMAPT_SA for it.
    const std::map<const CDvdBase*, const CDvdAddressField*> ownStart = {
        {&vtsi.VTSI_MAT, nullptr},
        {&vtsi.VTS_PTT_SRPT, &vtsi.VTSI_MAT.VTS_PTT_SRPT_SA},
        {&vtsi.VTS_PGCIT, &vtsi.VTSI_MAT.VTS_PGCIT_SA},
        {&vtsi.VTS_C_ADT, &vtsi.VTSI_MAT.VTS_C_ADT_SA},
        {&vtsi.VTS_VOBU_ADMAP, &vtsi.VTSI_MAT.VTS_VOBU_ADMAP_SA}};
    for (auto [table, sector] : tables) {
        auto it = ownStart.find(table);
        const std::uint32_t mine = it == ownStart.end() ? vtsi.VTSI_MAT.VTS_TMAPT_SA.GetLong()
            : it->second == nullptr                     ? 0
                                                        : it->second->GetLong();
        EXPECT_EQ(mine, sector) << ToUtf8(table->GetName());
        std::vector<Leaf> leaves;
        Leaves(*table, 0, leaves);
        for (auto [leaf, offset] : leaves) {
            // Each image is read from its own table start, so a table that has moved fails the
            // start check above without making its fields differ as well.
            const std::size_t a = std::size_t{mine} * 2048 + offset, b = std::size_t{sector} * 2048 + offset;
            for (std::size_t i = 0; i < leaf->GetSize(); ++i) {
                // The bounds are tested first, so a short image counts as a difference and is not
                // read past its end. The break lists each field once.
                if (a + i >= image.size() || b + i >= tool.size() ||
                    image[a + i] != static_cast<std::uint8_t>(tool[b + i])) {
                    differing.push_back(std::u16string(table->GetName()) + u"." + leaf->GetName());
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " fields differ, first: "
                                   << (differing.empty() ? std::string() : ToUtf8(differing.front()));

    // The values read back where they belong.
    const pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
    // Compares the first chain with the chain of search pointer 0, so that pointer must have the
    // lowest start byte.
    CVTS_PGCI& chain = vtsi.VTS_PGCIT.chains.GetAt(0);
    EXPECT_EQ(chain.PGC_GI.PGC_CNT.Bytes().GetByteAt(2), pgc->nr_of_programs);
    EXPECT_EQ(chain.PGC_GI.PGC_CNT.Bytes().GetByteAt(3), pgc->nr_of_cells);
    // The tool's array counts from 0, so the last cell is at the cell count less one, in both
    // structures.
    EXPECT_EQ(chain.cellPlayback.GetAt(pgc->nr_of_cells - 1).C_LVOBU_EA.GetLong(),
              pgc->cell_playback[pgc->nr_of_cells - 1].last_sector);
    EXPECT_EQ(chain.cellPosition.GetAt(0).C_VOB_IDN.GetValue(), pgc->cell_position[0].vob_id_nr);
    EXPECT_EQ(vtsi.VTS_PTT_SRPT.units.GetAt(0).pointers.GetAt(1).PGN.GetValue(),
              ifo->vts_ptt_srpt->title[0].ptt[1].pgn);
    EXPECT_EQ(vtsi.VTSI_MAT.VTS_EA.GetLong(), mat->vts_last_sector);
}
