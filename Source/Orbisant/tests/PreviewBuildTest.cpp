// Whole VOB sets multiplexed from clips made by ffmpeg and prepacked by the
// prepacker's own server: the GOP choice of a cell, the VOBU scheduler's
// counts, angle blocks, and the preview folder as its reader sees it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Bstr.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "IfoTestSupport.h"
#include "MuxSimpleDisc.h"
#include "PreviewMedia.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/MuxPackContext.h"
#include "Orbisant/cVMGI.h"

using namespace Orbisant;
using IfoTest::CodeOf;
using PreviewTest::Media;
using PreviewTest::Shell;
using PreviewTest::W;
using TestSupport::TempDir;

namespace {

// A cell of one video clip between two time codes (BCD h, m, s, f).
void SetClip(CCell& cell, const std::string& path, const int (&in)[4], const int (&out)[4], bool ntsc)
{
    cell.video.SetArrayLength(1);
    CVideoElement& v = cell.video.GetAt(0);
    v.Video_Name.SetFileName(W(path));
    // The last argument is 1 for NTSC, whereas IsPal below has the opposite sense.
    v.Video_In.SetTime(in[0], in[1], in[2], in[3], ntsc ? 1 : 0);
    v.Video_Out.SetTime(out[0], out[1], out[2], out[3], ntsc ? 1 : 0);
    cell.IsPal = ntsc ? 0 : 1;
    // Six frames into the 90 kHz clock for either system: 6 * 3003 = 18018 at 29.97 frames a
    // second and 6 * 3600 = 21600 at 25. The expected times in the tests below build on these
    // values.
    cell.StartTime = ntsc ? 18018 : 21600;
}

// One entry of the table. The names are kept in the order they stand in the file, and body holds
// the fixed-size tail behind them, which is empty for kinds 4 and 5.
struct FileTableRecord {
    int kind;
    std::vector<std::string> names;
    std::vector<std::uint8_t> body;
};

// FileTable.tbl record by record: each length matches its kind's layout,
// and the last record ends with the file.
std::vector<FileTableRecord> ParseFileTable(const std::string& path)
{
    const std::string d = TestSupport::ReadFile(path);
    std::vector<FileTableRecord> records;
    std::size_t i = 0;
    // Reads a big-endian UTF-16 string at j and leaves j behind its terminating zero, so that
    // calls can follow one another. The end of the file also ends a name.
    auto name = [&](std::size_t& j, FileTableRecord& r) {
        std::u16string s;
        while (j + 1 < d.size()) {
            const auto u =
                static_cast<char16_t>(static_cast<std::uint8_t>(d[j]) << 8 | static_cast<std::uint8_t>(d[j + 1]));
            j += 2;
            if (u == 0) break;
            s += u;
        }
        r.names.push_back(Discaro::Text::Utf16ToUtf8(s, 0xFFFD));
    };
    while (i < d.size()) {
        EXPECT_LE(i + 3, d.size());
        FileTableRecord r;
        // The length is big-endian and counts its own two bytes and the kind byte, so adding it to
        // i gives the start of the next record.
        const std::size_t length = static_cast<std::uint8_t>(d[i]) << 8 | static_cast<std::uint8_t>(d[i + 1]);
        r.kind = static_cast<std::uint8_t>(d[i + 2]);
        std::size_t j = i + 3;
        // The size of the tail after the last name. Kinds 4 and 5 end with their name and leave it
        // at 0.
        std::size_t fixed = 0;
        switch (r.kind) {
        // Two names, four bytes that are skipped, the third name and a tail of 13 bytes.
        case 0:
            name(j, r);
            name(j, r);
            j += 4;
            name(j, r);
            fixed = 13;
            break;
        case 4: name(j, r); break;
        case 5:
            j += 1;
            name(j, r);
            break;
        case 1:
        case 8:
        case 9:
        case 12:
        case 14:
        case 15:
        case 16:
            // A leading byte comes before the first name in these kinds. Apart from that and the
            // longer tail they follow kind 0, with kinds 8 and 12 holding four further bytes after
            // the third name.
            j += 1;
            name(j, r);
            name(j, r);
            j += 4;
            name(j, r);
            if (r.kind == 8 || r.kind == 12) j += 4;
            fixed = 17;
            break;
        // The layout of any other kind is unknown here, so nothing behind it could be placed. The
        // records read so far are returned.
        default: ADD_FAILURE() << "kind " << r.kind; return records;
        }
        r.body.assign(d.begin() + static_cast<std::ptrdiff_t>(j), d.begin() + static_cast<std::ptrdiff_t>(j + fixed));
        // The parsed end has to meet the stated length, which catches a wrong layout at the record
        // where it happens and not further on.
        EXPECT_EQ(j + fixed, i + length) << "record at " << i;
        i += length;
        records.push_back(r);
    }
    EXPECT_EQ(i, d.size());
    return records;
}

// Ten bytes on disc: 32 bits of SCR base, nine of extension, fifteen of file index and 24 of
// record number. The file index counts the records of FileTable.tbl from 0, and record counts
// 2048-byte packs within that file.
struct PackReference {
    std::uint32_t scrBase, scrExtension, fileIndex, record;
};

std::vector<PackReference> ParsePackTable(const std::string& path)
{
    const std::string d = TestSupport::ReadFile(path);
    EXPECT_EQ(d.size() % 10, 0u);
    std::vector<PackReference> refs;
    // Going through uint8_t first keeps a byte of 0x80 or more from being sign-extended before it
    // is shifted.
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[k])); };
    for (std::size_t k = 0; k + 10 <= d.size(); k += 10) {
        // The extension and the file index share these three bytes. Extension 299 with file 2 is
        // stored as 95 80 02: shifting right by 15 gives 299, and the low 15 bits give 2.
        const std::uint32_t mid = b(k + 4) << 16 | b(k + 5) << 8 | b(k + 6);
        refs.push_back({b(k) << 24 | b(k + 1) << 16 | b(k + 2) << 8 | b(k + 3), mid >> 15, mid & 0x7FFF,
                        b(k + 7) << 16 | b(k + 8) << 8 | b(k + 9)});
    }
    return refs;
}

} // namespace

TEST(MuxCell, TheCellsGopsAreItsVobus)
{
    const std::string& ntsc = Media::Get().Ntsc();
    REQUIRE_MEDIA(ntsc);
    struct Case {
        int in[4], out[4];
        // The range is half open. From 0:24 to 2:00 is frames 24 to 60, so GOPs 2 to 5 and three
        // VOBUs. A cell must start on a GOP boundary, or the code is 152. An end inside the clip
        // must fall on one too: 5 s is 150 frames, or 12.5 GOPs, and gives 153. An empty span
        // gives 154. Past the clip's 300 frames an uneven end is accepted: 306 still gives 25, and
        // 330 gives 27.
        int first, end; // or the code
        std::uint32_t code;
    };
    // 300 frames of 12-frame GOPs, NTSC.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 10, 0}, 0, 25, 0},  {{0, 0, 0, 0}, {0, 0, 11, 0}, 0, 27, 0},
        {{0, 0, 0, 0}, {0, 0, 10, 6}, 0, 25, 0},  {{0, 0, 0, 0}, {0, 0, 5, 0}, 0, 0, 153},
        {{0, 0, 0, 6}, {0, 0, 10, 0}, 0, 0, 152}, {{0, 0, 0, 24}, {0, 0, 0, 24}, 0, 0, 154},
        {{0, 0, 0, 24}, {0, 0, 2, 0}, 2, 5, 0},
    };
    // Every case gets its own folder, file table and context, so no clip can count as the
    // continuation of one from an earlier case.
    for (const Case& c : cases) {
        TempDir out;
        CFileTable table;
        CPackContext context(table, false);
        context.SetPath(W(out / "vts_01"), 2);
        CCell cell;
        SetClip(cell, ntsc, c.in, c.out, true);
        const std::uint32_t code = CodeOf([&] { cell.PrepareClips(context, 1, 1); });
        EXPECT_EQ(code, c.code) << c.out[2] << ":" << c.out[3];
        // A refused cell has no GOP range worth comparing.
        if (c.code != 0) continue;
        EXPECT_EQ(cell.FirstGop, c.first);
        EXPECT_EQ(cell.EndGop, c.end);
        EXPECT_EQ(cell.vobus.GetCount(), c.end - c.first);
    }
}

TEST(MuxCell, VobusOfGopsThenImaginaryOnesAndBothPassesAlike)
{
    const std::string& ntsc = Media::Get().Ntsc();
    REQUIRE_MEDIA(ntsc);
    IfoTest::ScopedReportRecorder recorder;
    TempDir out;
    CFileTable table;
    CPackContext context(table, false);
    context.SetPath(W(out / "vts_01"), 2);
    CCell cell;
    SetClip(cell, ntsc, {0, 0, 0, 0}, {0, 0, 11, 0}, true);
    const std::int32_t none[9] = {};
    const std::uint16_t sizes[9] = {};
    std::vector<std::int32_t> sectors[2];
    // Pass 1 counts packs and pass 2 writes them. Both have to take the same decisions, because
    // the files are given their sizes from the first pass's counts.
    for (int pass = 1; pass <= 2; ++pass) {
        context.StartVob(pass);
        cell.PrepareClips(context, pass, 1);
        std::vector<int> results;
        std::vector<std::int32_t> lengths;
        for (;;) {
            const std::int32_t before = cell.CurrentTime;
            const int r = cell.ScheduleVobu(context, pass, 1, 1, 0, 0, 0, 0, 0, 0, none, sizes, -1);
            // One call schedules one VOBU and moves CurrentTime on by its duration. A step of
            // 36036 ticks is therefore 36036 / 3003 = 12 frames.
            lengths.push_back((cell.CurrentTime - before) / 3003);
            results.push_back(r);
            // A result of 1 marks the cell's last VOBU. The loop has no other way out.
            if (r == 1) break;
        }
        // The indices up to 26 below rely on this count: 25 VOBUs from the clip's GOPs and two to
        // fill the cell.
        ASSERT_EQ(results.size(), 27u);
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[24], 0);
        EXPECT_EQ(lengths[0], 12);
        EXPECT_EQ(lengths[25], 12);
        // The cell asks for 330 frames and the clip has 300. The missing 30 become one VOBU of 12
        // and a last one of 18.
        EXPECT_EQ(lengths[26], 18);
        EXPECT_EQ(cell.CurrentTime, 18018 + 330 * 3003);
        for (int v = 0; v < cell.vobus.GetCount(); ++v) {
            sectors[pass - 1].push_back(static_cast<std::int32_t>(cell.vobus.GetAt(v).FirstSector.GetLong()));
            if (v > 0) {
                // VOBUs lie back to back, with no sector lost or shared between neighbours.
                EXPECT_EQ(cell.vobus.GetAt(v).FirstSector.GetLong(), cell.vobus.GetAt(v - 1).LastSector.GetLong() + 1);
            }
        }
        // This belongs between the passes: the counts are complete by now, and nothing has been
        // written yet.
        if (pass == 1) context.PresizeFiles();
    }
    // Equal first sectors in both passes mean that addresses worked out while counting still hold
    // for the packs as written.
    EXPECT_EQ(sectors[0], sectors[1]);
    EXPECT_EQ(sectors[0][0], 0);
    int warnings = 0;
    for (const auto& r : recorder.sink.reports)
        if (r.description == u"Warning - Creating Imaginary Video to Fill VOBU in VOB 1 CELL 1") ++warnings;
    EXPECT_EQ(warnings, 4); // two imaginary VOBUs, each pass
    table.CloseAll();
    // The imaginary VOBUs hold their navigation pack alone.
    EXPECT_EQ(cell.vobus.GetAt(25).FirstSector.GetLong(), cell.vobus.GetAt(25).LastSector.GetLong());
}

TEST(MuxPreview, SimpleDiscFolderAsItsReaderSeesIt)
{
    const std::string& pal = Media::Get().Pal();
    const std::string& ac3 = Media::Get().Ac3();
    REQUIRE_MEDIA(pal);
    REQUIRE_MEDIA(ac3);
    TempDir out;
    MuxTest::SimpleDisc disc;
    disc.video = W(pal);
    disc.audio = W(ac3);
    disc.chapters = 3;
    CDVD dvd;
    // The disc is filled by replaying setter calls in order, the way a client fills the muxer, and
    // not by assigning to the structures.
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
    const std::string root = out / "disc";
    dvd.MultiplexDomains(W(root + "/"));

    EXPECT_FALSE(std::filesystem::exists(root + "/video_ts"));
    // The VOB of a preview stays empty. Its packs lie in one file per stream, and the pack table
    // tells a reader which record of which file comes next.
    EXPECT_EQ(std::filesystem::file_size(root + "/vts_01_1.vob"), 0u);
    const std::vector<FileTableRecord> files = ParseFileTable(root + "/FileTable.tbl");
    const std::vector<PackReference> packs = ParsePackTable(root + "/vts_01_1/packtable.tbl");
    CVTSI& vtsi = dvd.titleSets.GetAt(0);
    // The last sector is counted from 0, so the number of packs is one higher.
    ASSERT_EQ(packs.size(), vtsi.VTSTT_VOBS.LastSectorField.GetLong() + 1);

    // Every VOBU begins with a navigation pack; SCRs rise within the VOB.
    int navigation = -1;
    // Pack references name files by their position in the table, so the index is what is kept
    // here, not the record.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].kind == 4) navigation = static_cast<int>(i);
    ASSERT_GE(navigation, 0);
    CVOB& vob = vtsi.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0);
    ASSERT_EQ(vob.cells.GetCount(), 3);
    // Runs on across the cells, because the navigation file holds one pack per VOBU for the whole
    // VOB set.
    std::uint32_t vobus = 0;
    for (int c = 0; c < vob.cells.GetCount(); ++c) {
        CCell& cell = vob.cells.GetAt(c);
        // The cells last one second each, 25 * 3600 = 90000 ticks, and follow one another without
        // a gap.
        EXPECT_EQ(cell.StartTime, 21600 + c * 25 * 3600);
        for (int v = 0; v < cell.vobus.GetCount(); ++v, ++vobus) {
            const auto first = cell.vobus.GetAt(v).FirstSector.GetLong();
            ASSERT_LT(first, packs.size());
            EXPECT_EQ(packs[first].fileIndex, static_cast<std::uint32_t>(navigation));
            EXPECT_EQ(packs[first].record, vobus);
        }
    }
    // Counts the packs that refer to each file, from which the expected size of the navigation
    // file follows below.
    std::map<std::uint32_t, std::uint32_t> records;
    for (std::size_t n = 0; n < packs.size(); ++n) {
        ASSERT_LT(packs[n].fileIndex, files.size());
        ++records[packs[n].fileIndex];
        if (n > 0) {
            const auto at = [&](std::size_t k) {
                // Base and extension joined into one 27 MHz count. It is widened to 64 bits before
                // the multiplication, since a 32-bit base times 300 would overflow.
                return std::uint64_t(packs[k].scrBase) * 300 + packs[k].scrExtension;
            };
            // The comparison is strict, so two packs may not share an SCR even where they come
            // from different files.
            EXPECT_LT(at(n - 1), at(n)) << n;
        }
    }
    // Presized files were filled to their ends.
    const std::string nav = TestSupport::ReadFile(files[static_cast<std::size_t>(navigation)].names[0]);
    // As many packs as the table refers to, and not a byte more. A file sized too large in the
    // first pass would fail here.
    ASSERT_EQ(nav.size(), 2048u * records[static_cast<std::uint32_t>(navigation)]);
    // The length is given because the start code begins with zero bytes, at which a plain C string
    // would end.
    for (std::size_t k = 0; k < nav.size(); k += 2048) EXPECT_EQ(nav.substr(k, 4), std::string("\0\0\1\xBA", 4));
    // The VOB's first pack is its navigation pack at SCR 0; each navigation
    // pack names its own sector in PCI and DSI.
    EXPECT_EQ(packs[0].scrBase, 0u);
    EXPECT_EQ(packs[0].scrExtension, 0u);
    // Big-endian read from the navigation file. The casts to unsigned char stop bytes above 0x7F
    // from spreading their sign over the upper bits.
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(nav[at])) << 24 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(nav[at + 1])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(nav[at + 2])) << 8 |
            static_cast<unsigned char>(nav[at + 3]);
    };
    // The position in the navigation file of the VOBU being checked. It moves on together with v
    // and is not reset between cells.
    std::uint32_t record = 0;
    for (int c = 0; c < vob.cells.GetCount(); ++c)
        for (int v = 0; v < vob.cells.GetAt(c).vobus.GetCount(); ++v, ++record) {
            const CVobu& vobu = vob.cells.GetAt(c).vobus.GetAt(v);
            // 0x2D is 45: the pack header of 14 bytes, the system header of 24, six bytes of
            // packet start and length and one sub-stream byte. The PCI data begins there with the
            // sector number.
            EXPECT_EQ(be32(record * 2048 + 0x2D), vobu.FirstSector.GetLong());
            // The DSI packet starts at 0x400. Six bytes of start and length, the sub-stream byte
            // and a four-byte SCR put its sector number at 0x40B.
            EXPECT_EQ(be32(record * 2048 + 0x40B), vobu.FirstSector.GetLong());
            // The VOBU's end is stored relative to its navigation pack, so a VOBU with nothing but
            // that pack would hold 0.
            EXPECT_EQ(be32(record * 2048 + 0x40F), vobu.LastSector.GetLong() - vobu.FirstSector.GetLong());
        }
    for (const FileTableRecord& f : files) {
        // These two kinds are the video and AC-3 entries here, whose second name is a table and
        // whose third is the source clip.
        if (f.kind != 0 && f.kind != 8) continue;
        const std::string table = TestSupport::ReadFile(f.names[f.kind == 0 ? 1 : 1]);
        ASSERT_FALSE(table.empty());
        // A table that was given its size but not filled to the end would finish in zeros.
        EXPECT_NE(table.substr(table.size() - 4), std::string(4, '\0')) << f.names[1];
        EXPECT_EQ(f.names[f.kind == 0 ? 2 : 2], f.kind == 0 ? pal : ac3);
    }
    // A separate program reads the navigation file as a stream, which checks the packet structure
    // without this test's own offsets. Its error output is merged in so that complaints are seen
    // too.
    const std::string described =
        Shell("mpeg2desc < " + files[static_cast<std::size_t>(navigation)].names[0] + " 2>&1");
    EXPECT_NE(described.find("pes private2, DSI"), std::string::npos);
    EXPECT_EQ(described.find("unknown"), std::string::npos) << described;
}

namespace {

// A title VOB set of blocks of angles, each angle one cell of the PAL clip
// from frame 0 to `frames`.
void FillBlocks(CVobSet& vobs, const std::string& clip, const std::vector<std::vector<int>>& blocks)
{
    // The outer list holds the blocks and the inner one the angles of a block, given as lengths in
    // frames. {{50}, {50, 50}} is a plain block of two seconds followed by two angles of two
    // seconds.
    vobs.blocks.SetArrayLength(static_cast<std::int32_t>(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        CVOB_BLK& block = vobs.blocks.GetAt(static_cast<int>(b));
        block.vobs.SetArrayLength(static_cast<std::int32_t>(blocks[b].size()));
        for (std::size_t a = 0; a < blocks[b].size(); ++a) {
            CVOB& vob = block.vobs.GetAt(static_cast<int>(a));
            vob.cells.SetArrayLength(1);
            const int frames = blocks[b][a];
            // Frames are split into seconds and a rest at 25 a second, so 50 becomes 0:00:02:00.
            SetClip(vob.cells.GetAt(0), clip, {0, 0, 0, 0}, {0, 0, frames / 25, frames % 25}, false);
        }
    }
    vobs.SetTvSystem(1);
}

} // namespace

TEST(MuxPreview, AngleBlocksInterleaveVobuByVobu)
{
    const std::string& pal = Media::Get().Pal();
    REQUIRE_MEDIA(pal);
    TempDir out;
    CFileTable table;
    CVTSTT_VOBS vobs;
    // The plain block comes first so that the hand-over of time, sectors and VOB numbers into the
    // angle block can be checked.
    FillBlocks(vobs, pal, {{50}, {50, 50}});
    vobs.Multiplex(W(out / "vts_01"), 2, table);
    table.CloseAll();

    CVOB& plain = vobs.blocks.GetAt(0).vobs.GetAt(0);
    EXPECT_EQ(plain.StartTime, 21600);
    EXPECT_EQ(plain.EndTime, 21600 + 50 * 3600);
    // 136800 ticks are 38 PAL frames. With the end at 201600 the pre-unit begins at 64800.
    EXPECT_EQ(plain.PreUnitTime, plain.EndTime - 136800);
    CVOB_BLK& angles = vobs.blocks.GetAt(1);
    // The plain VOB before it has number 1. VOB numbers run on over the whole set and do not
    // restart with a block.
    EXPECT_EQ(angles.FirstVobIdn, 2);
    EXPECT_EQ(angles.StartTime, plain.EndTime);
    EXPECT_EQ(angles.FirstSector.GetLong(), plain.LastSector.GetLong() + 1);
    CCell& one = angles.vobs.GetAt(0).cells.GetAt(0);
    CCell& two = angles.vobs.GetAt(1).cells.GetAt(0);
    // Fifty frames make two VOBUs per angle. The order below depends on both angles having the
    // same number.
    ASSERT_EQ(one.vobus.GetCount(), 2);
    ASSERT_EQ(two.vobus.GetCount(), 2);
    // Angle 1 VOBU 1, angle 2 VOBU 1, angle 1 VOBU 2, angle 2 VOBU 2.
    std::vector<std::uint32_t> order = {
        one.vobus.GetAt(0).FirstSector.GetLong(), two.vobus.GetAt(0).FirstSector.GetLong(),
        one.vobus.GetAt(1).FirstSector.GetLong(), two.vobus.GetAt(1).FirstSector.GetLong()};
    // Together these checks leave no free sector from the block's start to the last sector of the
    // set.
    EXPECT_EQ(order[0], angles.FirstSector.GetLong());
    EXPECT_EQ(order[1], one.vobus.GetAt(0).LastSector.GetLong() + 1);
    EXPECT_EQ(order[2], two.vobus.GetAt(0).LastSector.GetLong() + 1);
    EXPECT_EQ(order[3], one.vobus.GetAt(1).LastSector.GetLong() + 1);
    EXPECT_EQ(vobs.LastSectorField.GetLong(), two.vobus.GetAt(1).LastSector.GetLong());
    // Both angles have one interleaved unit per VOBU, and the second alone is marked as the last
    // of its cell. The -1 shows that an angle has no pre-unit of its own, unlike the plain VOB in
    // front of the block.
    for (int a = 0; a < 2; ++a) {
        const std::vector<IlvuEntry>& units = angles.vobs.GetAt(a).IlvuTable;
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].LastOfCell, 0);
        EXPECT_EQ(units[1].LastOfCell, 1);
        EXPECT_EQ(angles.vobs.GetAt(a).PreUnitTime, -1);
    }
    EXPECT_EQ(ParsePackTable(out / "vts_01_1/packtable.tbl").size(), vobs.LastSectorField.GetLong() + 1);
}

TEST(MuxPreview, VobSetsRefuseWhatTheyCannotLayOut)
{
    const std::string& pal = Media::Get().Pal();
    REQUIRE_MEDIA(pal);
    struct Case {
        std::vector<std::vector<int>> blocks;
        // 25 frames are one second, so in both refused blocks one angle is a second shorter than
        // the other. Which code results depends on whether the short angle comes second, 158, or
        // first, 159.
        std::uint32_t code;
    };
    // The angle that ends first decides: its end time, or the rounds.
    const Case cases[] = {{{{50, 25}}, 158}, {{{25, 50}}, 159}, {{}, 0}};
    for (const Case& c : cases) {
        TempDir out;
        CFileTable table;
        CVTSTT_VOBS vobs;
        // The case without blocks stays untouched and must multiplex without an error.
        if (!c.blocks.empty()) FillBlocks(vobs, pal, c.blocks);
        EXPECT_EQ(CodeOf([&] { vobs.Multiplex(W(out / "vts_01"), 2, table); }), c.code);
        table.CloseAll();
        if (c.blocks.empty()) {
            // -1 read as a signed number, so that last sector plus one still gives the right count
            // of packs, zero.
            EXPECT_EQ(static_cast<std::int32_t>(vobs.LastSectorField.GetLong()), -1);
        }
    }
}

TEST(MuxPreview, SimpleDiscWithTitlesMenuAnglesAndThreeAudioCodings)
{
    Media& m = Media::Get();
    // The clips are checked before anything is built, so a missing one is reported ahead of the
    // multiplexing.
    for (const std::string* clip : {&m.Pal(), &m.Ac3(), &m.Mp2(), &m.Wav(), &m.Still(), &m.Picture()})
        REQUIRE_MEDIA(*clip);
    TempDir out;
    MuxTest::SimpleDisc disc;
    disc.video = W(m.Pal());
    disc.audio = W(m.Ac3());
    disc.moreAudio = {W(m.Mp2()), W(m.Wav())};
    // One attribute string per audio stream, in the order of the clips: AC-3, MPEG audio, linear
    // PCM.
    disc.audioAttributes = {u"0001000000000000", u"4001000000000000", u"8001000000000000"};
    // Two titles, with two chapters and one. They come out as the two program chains asserted
    // below.
    disc.titles = {2, 1};
    disc.menuVideo = W(m.Still());
    disc.menuPicture = W(m.Picture());
    disc.pictureWidth = 600;
    disc.pictureHeight = 80;
    // The angle clip adds the second block of the title VOB set, which holds two VOBs.
    disc.angleVideo = W(m.Pal());
    CDVD dvd;
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
    const std::string root = out / "disc";
    dvd.MultiplexDomains(W(root));

    CVTSI& vtsi = dvd.titleSets.GetAt(0);
    ASSERT_EQ(vtsi.VTS_PGCIT.chains.GetCount(), 2);
    ASSERT_EQ(vtsi.VTSTT_VOBS.blocks.GetCount(), 2);
    EXPECT_EQ(vtsi.VTSTT_VOBS.blocks.GetAt(1).vobs.GetCount(), 2);
    // The first block leads into the angles and so needs a pre-unit, 38 frames before its end.
    EXPECT_EQ(vtsi.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).PreUnitTime,
              vtsi.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).EndTime - 136800);
    // The title's attributes gave the linear-PCM stream its parameters; the
    // other codings keep none.
    CCell& firstCell = vtsi.VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0).cells.GetAt(0);
    ASSERT_EQ(firstCell.audio.GetCount(), 3);
    const CAudioElement& wav = firstCell.audio.GetAt(2);
    EXPECT_EQ(wav.audioType, AUDIO_LPCM16);
    EXPECT_EQ(wav.quantisation, 2);
    EXPECT_EQ(wav.sampleRateCode, 2);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(firstCell.audio.GetAt(0).channels, 0);
    EXPECT_EQ(firstCell.audio.GetAt(1).audioType, AUDIO_MPEG);
    EXPECT_EQ(firstCell.AudioStreamCount, 3);
    const std::vector<FileTableRecord> files = ParseFileTable(root + "/FileTable.tbl");
    std::map<int, int> kinds;
    // Counts the records by kind. The sums below span title and menu, since both add to the same
    // file table.
    for (const FileTableRecord& f : files) ++kinds[f.kind];
    // Per title VOB set one video entry per clip run, an entry per audio clip
    // (AC-3, MPEG, 16-bit WAV), one navigation file; the menu its own.
    EXPECT_EQ(kinds[8], kinds[1]);
    // The three audio clips belong to the same cells, so a run that starts afresh has to start
    // afresh for all three codings.
    EXPECT_EQ(kinds[8], kinds[14]);
    EXPECT_GE(kinds[8], 1);
    // One navigation file for the title VOB set and one for the menu.
    EXPECT_EQ(kinds[4], 2);
    EXPECT_EQ(kinds[5], 1);

    // The menu: its still as one VOBU, the sub-picture packs beside it.
    EXPECT_EQ(std::filesystem::file_size(root + "/vts_01_0.vob"), 0u);
    const std::vector<PackReference> menu = ParsePackTable(root + "/vts_01_0/packtable.tbl");
    CVobSet& menuVobs = vtsi.menuVobs.GetAt(0);
    // The menu has its own pack table, whose sectors are counted from 0 independently of the
    // titles.
    EXPECT_EQ(menu.size(), menuVobs.LastSectorField.GetLong() + 1);
    CCell& still = menuVobs.blocks.GetAt(0).vobs.GetAt(0).cells.GetAt(0);
    EXPECT_EQ(still.vobus.GetCount(), 1);
    // The first unit of the run is numbered 1, beside its bitmap.
    const std::string picture = m.Picture();
    // The substr drops the four characters of the extension. The sub-picture file is therefore
    // written next to the source picture and not into the output folder.
    EXPECT_EQ(still.subpicture.GetAt(0).baseName, W(picture.substr(0, picture.size() - 4) + "_1"));
    EXPECT_TRUE(std::filesystem::exists(picture.substr(0, picture.size() - 4) + "_1.pvf"));
    for (const char* stream : {"/vts_01_0/Navigation.pvf", "/vts_01_0/subpicture0.pvf", "/vts_01_1/Navigation.pvf"}) {
        // Shell hands back text, so the exit status is echoed into it, where the next line can
        // look for it.
        const std::string described = Shell("mpeg2desc < " + root + stream + " 2>&1; echo rc=$?");
        EXPECT_NE(described.find("rc=0"), std::string::npos) << stream << described;
        EXPECT_EQ(described.find("unknown"), std::string::npos) << stream << described;
        EXPECT_EQ(std::filesystem::file_size(root + stream) % 2048, 0u);
    }
    const std::string sub = TestSupport::ReadFile(root + "/vts_01_0/subpicture0.pvf");
    ASSERT_GE(sub.size(), 2048u);
    // Byte 22 is the header data length, behind the 14-byte pack header and eight bytes of packet
    // header. Skipping that many bytes from 23 reaches the first payload byte, which is 0x20 for
    // sub-picture stream 0.
    EXPECT_EQ(static_cast<unsigned char>(sub[23 + static_cast<unsigned char>(sub[22])]), 0x20);
    // Each title set part's packs: as many as the VOB set counted.
    EXPECT_EQ(ParsePackTable(root + "/vts_01_1/packtable.tbl").size(), vtsi.VTSTT_VOBS.LastSectorField.GetLong() + 1);
}

TEST(MuxCell, ContentTheSchedulerCannotTakeIsRefusedFirst)
{
    struct Case {
        // The counts and ids to set up for a case. -1 for the sub-picture means that the cell gets
        // none, while -1 for the audio stream is itself a value that must be refused.
        int videos, audios, audioStream, subpictureStream;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 0, 0, -1, u"Error - Multiple (0) Video Clips in Stream within same Cell (1) Not Suported"},
        {1, 9, 0, -1, u"Error - Too Many (9) Audio Clips in Cell (1)"},
        {1, 1, 9, -1, u"Error - Audio Stream Pysical ID (9) out of range"},
        {1, 1, -1, -1, u"Error - Audio Stream Pysical ID (-1) out of range"},
        {1, 0, 0, 32, u"Error - Subpicture Stream (32) out of range"},
    };
    for (const Case& c : cases) {
        TempDir out;
        CFileTable table;
        CPackContext context(table, true);
        context.SetPath(W(out / "vts_01"), 2);
        CCell cell;
        // With a count of 0 the array is left as it was constructed.
        if (c.videos > 0) cell.video.SetArrayLength(c.videos);
        if (c.audios > 0) {
            cell.audio.SetArrayLength(c.audios);
            for (int i = 0; i < c.audios; ++i) cell.audio.GetAt(i).Audio_Stream.SetHint(c.audioStream);
        }
        if (c.subpictureStream >= 0) {
            cell.subpicture.SetArrayLength(1);
            cell.subpicture.GetAt(0).SP_Stream.SetHint(c.subpictureStream);
        }
        // The wording is compared character for character, its spelling included, so a change to a
        // message has to be made here as well. The clips have no file names, which shows that
        // these checks come before any file is opened.
        EXPECT_EQ(IfoTest::TextOf([&] { cell.PrepareClips(context, 1, 1); }), c.text);
        // A refused cell must not leave entries behind, because the file table is shared by the
        // cells of the whole disc.
        EXPECT_TRUE(table.entries.empty());
    }
}

// Linear PCM the prepacker refuses never reaches the scheduler, and the
// multiplexer names the clip. At 96 kHz, 24 bits, six channels no pack can
// carry one of its frames, so its packs could never fit the audio buffer
// either (the scheduler would wait for ever); 20-bit samples the prepacker
// takes from no file, so the multiplexer's 20-bit pack layout stays unused.
TEST(MuxPreview, AudioThePrepackerRefusesIsRefusedNamingTheClip)
{
    Media& m = Media::Get();
    struct Case {
        const char* what;
        const std::string& clip;
        const char16_t* attributes;
    } cases[] = {
        {"96 kHz, 24 bits, six channels", m.WidePcm(), u"8095000000000000"},
        {"a 20-bit WAV file", m.Wav20(), u"8041000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The title's video is an ordinary clip in both cases, so the refusal can come from the
        // sound alone.
        for (const std::string* clip : {&m.Pal(), &c.clip}) REQUIRE_MEDIA(*clip);
        TempDir out;
        MuxTest::SimpleDisc disc;
        disc.video = W(m.Pal());
        disc.audio = W(c.clip);
        disc.audioAttributes = {c.attributes};
        CDVD dvd;
        for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
        EXPECT_EQ(IfoTest::TextOf([&] { dvd.MultiplexDomains(W(out / "disc")); }),
                  u"PrePack of Audio File " + W(c.clip) + u" Failed");
    }
}

TEST(MuxPreview, TheFolderIsCheckedBeforeAnythingIsWritten)
{
    TempDir out;
    struct Case {
        std::string root;
        std::uint32_t code;
        // Whether an error with a text is expected. The failures that are known by a number carry
        // no text, so code and refused are not both set in a case.
        bool refused;
    };
    const Case cases[] = {
        {out / "a/", 0, false},
        {out / "missing/a", 109, false},
        {out.path() + "/" + std::string(259 - out.path().size() - 20, 'x'), 0, true},
    };
    for (const Case& c : cases) {
        CDVD dvd;
        IfoTest::ScopedReportRecorder recorder;
        std::uint32_t code = 0;
        std::u16string text;
        // Code and text are both kept from a single run. The helpers used elsewhere return one or
        // the other.
        try {
            dvd.MultiplexDomains(W(c.root));
        } catch (const CMuxerException& e) {
            code = e.GetCode();
            text = e.GetText();
        }
        EXPECT_EQ(code, c.code) << c.root;
        EXPECT_EQ(!text.empty(), c.refused) << c.root;
        if (c.code == 0 && !c.refused) {
            // The root is stored without the slash it was given with, so names can be joined to it
            // in one way.
            EXPECT_EQ(dvd.fileTable.root, W(out / "a"));
            EXPECT_TRUE(std::filesystem::exists(out / "a/FileTable.tbl"));
        }
    }
    // A root whose parent does not exist is refused without the parent being created.
    EXPECT_FALSE(std::filesystem::exists(out / "missing"));
    // Menus of the video manager need its menu program chains; the folders
    // exist by then, no pack is written.
    CDVD dvd;
    // A menu VOB set without any program chain to reach it, which is what the rule checks for.
    dvd.VMGI.menuVobs.SetArrayLength(1);
    IfoTest::ScopedReportRecorder recorder;
    EXPECT_EQ(IfoTest::TextOf([&] { dvd.MultiplexDomains(W(out / "b")); }),
              u"DVD spec error V14-2 : VMGM_VOBS but no VMGM_PGCIT_UT");
    EXPECT_TRUE(std::filesystem::is_directory(out / "b/video_ts"));
    EXPECT_FALSE(std::filesystem::exists(out / "b/video_ts/packtable.tbl"));
}

TEST(MuxPack, WritersRecordExactlyWhatTheyMake)
{
    TempDir out;
    CFileTable table;
    CPackContext context(table, true);
    context.SetPath(W(out / "vts_01"), 2);
    CScrClock clock;
    context.StartVob(1);
    // The extra pack after a GOP is made in a VOB's first cell only (it takes
    // what the P-STD field pushes out of the GOP), and the count the
    // scheduler adds is the writer's.
    CVideoElement first, later;
    // The two elements name the same file, but each starts out without an entry of its own in the
    // file table.
    first.Video_Name.SetFileName(u"/clips/Intro.M2V");
    later.Video_Name.SetFileName(u"/clips/Intro.M2V");
    EXPECT_EQ(context.WriteVideoPack(1, clock, first, 7, 0, true, 1000, 0, 5, 1, true), 2);
    // Apart from the element, the cell number is what differs from the call before: 1 there and 2
    // here. It alone accounts for the missing extra pack.
    EXPECT_EQ(context.WriteVideoPack(1, clock, later, 7, 0, true, 1000, 0, 5, 2, true), 1);
    // 2 + 1, so the context counts the extra pack as well as the return value does.
    EXPECT_EQ(context.packsCounted, 3);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].videoIndex.GetName(), u"/clips/Introm2v.pvf");
    // The extension is lowered and joined to the stem. Intro.M2V becomes Introm2v.pvf, so clips
    // that differ in their extension alone keep separate files.
    EXPECT_EQ(table.entries[0].videoTable.GetName(), W(out / "vts_01_1/Vid_0.tbl"));
    EXPECT_EQ(table.entries[1].videoTable.GetName(), W(out / "vts_01_1/Vid_1.tbl"));
    // The call took cell number 2. Cells are numbered from 1 in calls and from 0 in the table.
    EXPECT_EQ(table.entries[1].cellIndex, 1);
    EXPECT_EQ(table.entries[0].firstPack, 7u);
    EXPECT_EQ(table.entries[0].firstGopPacks, 5);

    CAudioElement audio;
    audio.Audio_Name.SetFileName(u"/clips/Song.XYZ");
    audio.packType = 1;
    // Eight audio streams are numbered 0 to 7, so 8 is out of range. With a valid stream, the next
    // call fails on the audio type, which has not been set yet.
    EXPECT_EQ(CodeOf([&] { context.WriteAudioPack(1, 8, clock, audio, 0, 0, 0, 1); }), 104u);
    EXPECT_EQ(IfoTest::TextOf([&] { context.WriteAudioPack(1, 0, clock, audio, 0, 0, 0, 1); }),
              u"CDS unsuported audio type /clips/Song.XYZ");
    audio.audioType = AUDIO_DTS;
    audio.frameSize = 2013;
    audio.paddingSize = 5;
    // 4026 is 2 * 2013, so the clip starts two frame sizes into its file. The offset is recorded
    // as given, without the padding.
    audio.startOffset = 4026;
    audio.remainderSize = 100;
    audio.lastPack = 3;
    // A remainder pack without frame header follows the last full pack.
    EXPECT_EQ(context.WriteAudioPack(1, 2, clock, audio, 0, 2, 2, 1), 2);
    const CFileTableEntry& dts = table.entries.back();
    EXPECT_EQ(dts.kind, KIND_DTS);
    EXPECT_EQ(dts.dtsIndex.GetName(), u"/clips/Songxyz.pvf");
    // The reader of this stream takes 2013 bytes of a frame and skips the 5 bytes of padding
    // behind it.
    EXPECT_EQ(dts.stream.GetTake(), 2013);
    EXPECT_EQ(dts.stream.GetSkip(), 5);
    EXPECT_EQ(dts.offsetLow, 4026u);
    // Two packs were counted above, but the audio table gained a single entry.
    EXPECT_EQ(dts.audioTable.GetCount(), 1u);

    // Sub-picture packs: a source pack with a time stamp, re-stamped, its
    // sub-stream byte set to the stream.
    std::string pack(2048, '\0');
    pack.replace(0, 4, std::string("\0\0\1\xBA", 4));
    // With the 14-byte pack header in front, byte 21 holds the flags, here a pts alone, and byte
    // 22 the header data length of five bytes. The stamp therefore lies at 23 and the sub-stream
    // byte at 28.
    pack[21] = static_cast<char>(0x80);
    pack[22] = 5;
    // The file holds two packs, so index 1 below is the last valid one and index 2 is refused with
    // 112.
    const std::string source = TestSupport::WriteFile(out / "unit.pvf", pack + pack);
    const std::u16string stem = W(out / "unit");
    // Sub-picture streams are numbered 0 to 31. The three refusals are for a stream out of range,
    // a missing unit file and a pack beyond the end of the unit.
    EXPECT_EQ(CodeOf([&] { context.WriteSubpicturePack(1, 32, clock, 0, stem, 0); }), 103u);
    EXPECT_EQ(CodeOf([&] { context.WriteSubpicturePack(1, 7, clock, 0, W(out / "none"), 0); }), 110u);
    EXPECT_EQ(CodeOf([&] { context.WriteSubpicturePack(1, 7, clock, 0, stem, 2); }), 112u);
    // The same pack goes through both passes: counted here, given its room by PresizeFiles, and
    // written in pass 2. The refused calls above added nothing, as the file ends up one pack long.
    context.WriteSubpicturePack(1, 12, clock, 0, stem, 1);
    context.PresizeFiles();
    context.StartVob(2);
    context.WriteSubpicturePack(2, 12, clock, 0x12345678, stem, 1);
    table.CloseAll();
    const std::string written = TestSupport::ReadFile(out / "vts_01_1/subpicture12.pvf");
    ASSERT_EQ(written.size(), 2048u);
    // The writing pass stamps with the clock's start delay added.
    const auto v = static_cast<std::uint32_t>(0x12345678 + clock.GetStartDelay());
    // The expected bytes are put together here independently of the pack library: prefix 2 in the
    // upper half of the first byte, then 3, 15 and 15 bits of the stamp, each part followed by a
    // marker bit.
    const unsigned char stamp[5] = {static_cast<unsigned char>(0x21 | ((v >> 29) & 0x0E)),
                                    static_cast<unsigned char>(v >> 22),
                                    static_cast<unsigned char>(((v >> 14) & 0xFE) | 1),
                                    static_cast<unsigned char>(v >> 7), static_cast<unsigned char>((v << 1) | 1)};
    EXPECT_EQ(written.substr(23, 5), std::string(reinterpret_cast<const char*>(stamp), 5));
    // 0x20 plus stream 12. The source pack has 0 in this place, so the writer must have set it.
    EXPECT_EQ(static_cast<unsigned char>(written[28]), 0x2C);
}

TEST(MuxPrepack, ClipsOfOneFileContinueTheirRun)
{
    Media& m = Media::Get();
    REQUIRE_MEDIA(m.Pal());
    REQUIRE_MEDIA(m.Ac3());
    TempDir out;
    CFileTable table;
    CPackContext context(table, true);
    context.SetPath(W(out / "vts_01"), 2);
    // Three cells: 0..25, 25..50 of the same files, then 0..25 again.
    const int spans[3][2] = {{0, 25}, {25, 50}, {0, 25}};
    CCell cells[3];
    for (int c = 0; c < 3; ++c) {
        CCell& cell = cells[c];
        // Spans are given in frames, so 25 to 50 becomes one second to two seconds.
        const int in[4] = {0, 0, spans[c][0] / 25, spans[c][0] % 25};
        const int outTc[4] = {0, 0, spans[c][1] / 25, spans[c][1] % 25};
        SetClip(cell, m.Pal(), in, outTc, false);
        cell.StartTime = 21600 + c * 90000;
        cell.audio.SetArrayLength(1);
        CAudioElement& a = cell.audio.GetAt(0);
        a.Audio_Stream.SetHint(0);
        a.Audio_Name.SetFileName(W(m.Ac3()));
        a.Audio_In.SetTime(in[0], in[1], in[2], in[3], 0);
        a.Audio_Out.SetTime(outTc[0], outTc[1], outTc[2], outTc[3], 0);
        // The cells share one context, and its history of earlier clips is what lets the second
        // cell be recognised as a continuation.
        cell.PrepareClips(context, 1, c + 1);
    }
    const auto& history = context.audioHistory[0][0];
    ASSERT_EQ(history.size(), 3u);
    CAudioElement& a1 = cells[0].audio.GetAt(0);
    CAudioElement& a2 = cells[1].audio.GetAt(0);
    CAudioElement& a3 = cells[2].audio.GetAt(0);
    EXPECT_EQ(a1.startOffset, 0);
    EXPECT_EQ(a1.ptsOffset, 21600);
    EXPECT_EQ(a1.firstSample, 0);
    // The count is the clip's place in its run, starting at 0. The second cell is therefore the
    // first continuation.
    EXPECT_EQ(history[1].count, 1);
    // The second clip starts at the byte and the sample where the first one ended, so no sound is
    // repeated or dropped at the cell boundary.
    EXPECT_EQ(a2.startOffset, history[0].runLength);
    EXPECT_EQ(a2.firstSample, history[0].sampleTotal);
    // The offset stays at the start of the run, not of the cell. The second cell begins at 21600 +
    // 90000, yet its stamps are still reckoned from 21600.
    EXPECT_EQ(a2.ptsOffset, 21600);
    EXPECT_EQ(cells[1].video.GetAt(0).freshStart, 0);
    // Back at the start: a run of its own.
    EXPECT_EQ(history[2].count, 0);
    EXPECT_EQ(a3.startOffset, 0);
    EXPECT_EQ(cells[2].video.GetAt(0).freshStart, 1);
    EXPECT_EQ(a3.audioType, AUDIO_AC3);
    table.CloseAll();
}

// Sound claimed to the end of the cell's last frame, 2 ms past the end of
// 2 s of music under 60 NTSC frames: the clip stops at the file's last
// byte.
TEST(MuxPrepack, SoundEndsWithItsFileWhenTheCellOutlastsIt)
{
    Media& m = Media::Get();
    REQUIRE_MEDIA(m.Ntsc());
    REQUIRE_MEDIA(m.Pcm());
    TempDir out;
    CFileTable table;
    CPackContext context(table, false);
    context.SetPath(W(out / "vts_01"), 2);
    CCell cell;
    SetClip(cell, m.Ntsc(), {0, 0, 0, 0}, {0, 0, 2, 0}, true);
    cell.audio.SetArrayLength(1);
    CAudioElement& a = cell.audio.GetAt(0);
    a.Audio_Stream.SetHint(0);
    a.Audio_Name.SetFileName(W(m.Pcm()));
    a.Audio_In.SetTime(0, 0, 0, 0, 1);
    // Sixty NTSC frames are 60 * 3003 = 180180 ticks, or 2.002 s, so the request runs 180 ticks
    // past two seconds of sound.
    a.Audio_Out.SetTime(0, 0, 2, 0, 1);
    cell.PrepareClips(context, 1, 1);
    const auto& history = context.audioHistory[0][0];
    ASSERT_EQ(history.size(), 1u);
    // The whole file and nothing beyond it. The run length is counted in bytes of the source.
    EXPECT_EQ(history[0].runLength, static_cast<std::int64_t>(std::filesystem::file_size(m.Pcm())));
    table.CloseAll();
}

TEST(MuxPrepack, AVideoClipMustOpenWithASequenceHeader)
{
    Media& m = Media::Get();
    REQUIRE_MEDIA(m.Pal());
    TempDir out;
    std::string bytes = TestSupport::ReadFile(m.Pal());
    // Byte 10 holds the last two bits of the bit rate and then the marker bit, 0x20, which a
    // sequence header must have set. Clearing it spoils the header and leaves the start code and
    // picture size intact.
    bytes[10] = static_cast<char>(bytes[10] & ~0x20);
    const std::string broken = TestSupport::WriteFile(out / "broken.m2v", bytes);
    // A damaged file and an absent one are refused with the same text.
    for (const std::string& path : {broken, out / "absent.m2v"}) {
        CFileTable table;
        CPackContext context(table, true);
        CVideoElement v;
        v.Video_Name.SetFileName(W(path));
        v.Video_In.SetTime(0, 0, 0, 0, 0);
        v.Video_Out.SetTime(0, 0, 1, 0, 0);
        EXPECT_EQ(IfoTest::TextOf([&] { v.PrepackVideoClip(context); }), u"Unsupported Video file " + W(path));
    }
}

TEST(MuxPreview, ARestartedTargetIsRefilledAndItsPreviewWritten)
{
    Media& m = Media::Get();
    REQUIRE_MEDIA(m.Pal());
    TempDir out;
    Discaro::Com::Ptr<IDVDMuxer> muxer;
    // The muxer is created through COM and driven by its interface alone, unlike the tests above
    // that fill a CDVD directly. The assertion stops the test before an empty pointer could be
    // used.
    ASSERT_EQ(CoCreateInstance(CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDMuxer, muxer.OutVoid()), S_OK);
    MuxTest::SimpleDisc disc;
    disc.video = W(m.Pal());
    disc.chapters = 2;
    const std::vector<IfoTest::FillOp> calls = disc.Calls();
    // Sends the stored calls to the muxer and returns how many were refused. Only the first
    // refusal is reported, since later ones may just follow from it.
    auto replay = [&] {
        int failed = 0;
        for (const IfoTest::FillOp& op : calls) {
            const Discaro::Com::Bstr text(op.text);
            // Stays a failure if the kind of a call matches no branch of the switch.
            HRESULT hr = E_FAIL;
            switch (op.kind) {
            case IfoTest::FillOp::Kind::Hex: hr = muxer->SetHex(text.Get()); break;
            case IfoTest::FillOp::Kind::Unresolved: hr = muxer->SetUnresolvedHex(text.Get()); break;
            case IfoTest::FillOp::Kind::Hint: hr = muxer->SetHint(op.n); break;
            case IfoTest::FillOp::Kind::Size: hr = muxer->SetArraySize(static_cast<DVDFieldId>(op.id), op.n); break;
            case IfoTest::FillOp::Kind::Text: hr = muxer->SetText(text.Get()); break;
            }
            // op refers into calls, so the difference of the addresses is the index of the call.
            if (hr != S_OK && failed++ == 0) ADD_FAILURE() << "first refused call: " << (&op - calls.data());
        }
        return failed;
    };
    EXPECT_EQ(replay(), 0);
    // This must come between the two replays. It puts the target back to a state in which the same
    // array lengths and values can be set again.
    ASSERT_EQ(muxer->InitialiseCompileDVD(), S_OK);
    EXPECT_EQ(replay(), 0) << "the same lengths again on a restarted target";

    IfoTest::ScopedReportRecorder recorder;
    const Discaro::Com::Bstr root(W(out / "disc"));
    // The whole preview: its tables, packs and information files.
    EXPECT_EQ(muxer->MuxDVD(root.Get()), S_OK);
    for (const char* name : {"video_ts.ifo", "vts_01_0.ifo"})
        EXPECT_TRUE(std::filesystem::exists(out / "disc/" + name));
    // The preview gets its information files but no backup copies of them.
    EXPECT_FALSE(std::filesystem::exists(out / "disc/video_ts.bup"));
    EXPECT_TRUE(std::filesystem::exists(out / "disc/FileTable.tbl"));
    EXPECT_GT(std::filesystem::file_size(out / "disc/vts_01_1/packtable.tbl"), 0u);
    // Navigation, and a video entry per cell: the second starts the clip again.
    EXPECT_EQ(ParseFileTable(out / "disc/FileTable.tbl").size(), 3u);
}

TEST(MuxPreview, NtscChaptersFollowEachOtherThroughOneClip)
{
    Media& m = Media::Get();
    REQUIRE_MEDIA(m.Ntsc());
    REQUIRE_MEDIA(m.Ac3());
    TempDir out;
    MuxTest::SimpleDisc disc;
    disc.video = W(m.Ntsc());
    disc.audio = W(m.Ac3());
    disc.pal = false;
    disc.chapters = 3;
    disc.cellFrames = 48; // four GOPs each
    CDVD dvd;
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
    dvd.MultiplexDomains(W(out / "disc"));

    CVOB& vob = dvd.titleSets.GetAt(0).VTSTT_VOBS.blocks.GetAt(0).vobs.GetAt(0);
    ASSERT_EQ(vob.cells.GetCount(), 3);
    for (int c = 0; c < 3; ++c) {
        CCell& cell = vob.cells.GetAt(c);
        // 48 frames of 12-frame GOPs are four, so the cells begin at GOPs 0, 4 and 8 of the same
        // clip.
        EXPECT_EQ(cell.FirstGop, 4 * c);
        EXPECT_EQ(cell.vobus.GetCount(), 4);
        // A cell lasts 48 * 3003 = 144144 ticks, which puts the third one at 18018 + 288288 =
        // 306306.
        EXPECT_EQ(cell.StartTime, 18018 + c * 48 * 3003);
        EXPECT_EQ(cell.EndTime, cell.StartTime + 48 * 3003);
        // One run of the clips: later cells continue the first.
        EXPECT_EQ(cell.video.GetAt(0).freshStart, c == 0 ? 1 : 0);
        // The time stamps of the sound are reckoned from the start of the first cell in all three
        // cells, because they belong to one run.
        EXPECT_EQ(cell.audio.GetAt(0).ptsOffset, 18018);
    }
    // The third cell must read on behind the second. Equal offsets would mean that it played the
    // same sound again.
    EXPECT_GT(vob.cells.GetAt(2).audio.GetAt(0).startOffset, vob.cells.GetAt(1).audio.GetAt(0).startOffset);
    const std::vector<FileTableRecord> files = ParseFileTable(out / "disc/FileTable.tbl");
    const std::vector<PackReference> packs = ParsePackTable(out / "disc/vts_01_1/packtable.tbl");
    EXPECT_EQ(packs.size(), dvd.titleSets.GetAt(0).VTSTT_VOBS.LastSectorField.GetLong() + 1);
    // Navigation, then per cell its video and audio entries.
    EXPECT_EQ(files.size(), 7u);
}
