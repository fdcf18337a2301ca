// The stages after the scheduler on hand-made folders: navigation records
// (cell time, search pointers, pre-unit flags), the program-chain cell files
// and the VOBU files of mk_vobui.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "Velmora/VobStageRunner.h"

using namespace Velmora;
using VelmoraTest::Hex;
using VelmoraTest::StageHarness;

namespace {

// One VOBU: its cell, its first and last sector, both included, and its start and end in ticks. So
// {1, 100, 199, ...} covers 100 sectors. Since video has a default, it can be left out of the
// braces.
struct V {
    int cell;
    std::uint32_t first, last, start, end;
    bool video = true;
};

std::string VobuInfo(int vob, const std::vector<V>& vobus)
{
    std::string s;
    char b[256];
    for (const V& v : vobus) {
        // The reference field is 0 for a VOBU without video. Adding 1 keeps a VOBU that has video
        // and starts at sector 0 apart from that.
        const std::uint32_t ref = v.video ? v.first + 1 : 0;
        std::snprintf(b, sizeof b, "%2d %2d\t%10u %10u\t%08x %08x\t%10u %10u %10u\t%08x\n", vob, v.cell, v.first,
                      v.last, v.start, v.end, ref, 0u, 0u, 0u);
        s += b;
    }
    return s;
}

// The first row holds the start and end of the VOB. The sixteen rows of zeros after it record no
// audio gap.
std::string GapInfo(std::uint32_t start, std::uint32_t end)
{
    std::string s = Hex(start) + " " + Hex(end) + "\n";
    for (int i = 0; i < 16; ++i) s += "00000000 00000000\n";
    return s;
}

// Reads four bytes, least significant first, from a file of 560-byte records. The index is not
// checked, so record and offset must lie within d.
std::uint32_t Le32(const std::string& d, std::size_t record, std::size_t offset)
{
    const std::size_t at = record * 560 + offset;
    std::uint32_t v = 0;
    // Goes from the highest byte down, so C8 00 00 00 becomes 200. Without the cast, a byte from
    // 0x80 up could be negative where char is signed, and its sign bits would overwrite the bytes
    // already collected.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
    return v;
}

// Derives the stage's input files from one list of VOBUs, so that sectors, cell ends and times
// agree. The list must not be empty, since front() and back() are used.
void NaviFolder(StageHarness& h, const std::string& structure, const std::vector<V>& vobus, std::uint32_t vobEnd)
{
    h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 1\n");
    h.Write("INFO/es.globals", "0 0 NTSC MPEG2\n");
    h.Write("vob_struct.info", structure);
    // The last sector is included in its VOBU, so the count of sectors is one more.
    h.Write("interleave.info", " 1        0 " + std::to_string(vobus.back().last + 1) + "\n");
    std::string cells;
    for (std::size_t i = 0; i < vobus.size(); ++i)
        if (i + 1 == vobus.size() || vobus[i + 1].cell != vobus[i].cell)
            cells +=
                " 1   " + std::to_string(vobus[i].cell) + "\t" + Hex(vobus[i].end) + " " + Hex(vobus[i].last) + "\n";
    h.Write("INFO/cell.info", cells);
    h.Write("VOB1/BITGEN/vobu.info", VobuInfo(1, vobus));
    // The list of sync entries is empty but present.
    h.Write("VOB1/BITGEN/sync.list", "");
    h.Write("VOB1/AUI/gap.info", GapInfo(vobus.front().start, vobEnd));
}

TEST(VelmoraPciDsi, SearchPointersAndCellTime)
{
    StageHarness h;
    // Ten half-second VOBUs of 100 sectors in one cell, and one more that
    // starts 1 h 2 min 3 s 4 frames after the cell.
    std::vector<V> vobus;
    for (std::uint32_t i = 0; i < 10; ++i) vobus.push_back({1, i * 100, i * 100 + 99, i * 45000, (i + 1) * 45000});
    // VOBU 3, at sector 300, has no video. Pointers to the nearest VOBU with video therefore go
    // from 200 to 400 and back, 200 sectors each way, while the plain next pointer of VOBU 2 still
    // names it with 100.
    vobus[3].video = false;
    const std::uint32_t later = (3723u * 30 + 4) * 3003;
    // The sectors go on without a break, from 999 to 1000, while the time jumps. This separates
    // the pointers that follow the order of VOBUs from those that follow time.
    vobus.push_back({1, 1000, 1099, later, later + 45000});
    NaviFolder(h, "1;\n", vobus, later + 45000);
    ASSERT_EQ(S_OK, h.Run("PciDsi", &pci_dsi)) << h.LastPrint();
    const std::string d = h.Read("VOB1/BITGEN/navi.dat");
    // Fatal, because the reads below reach the very last byte, 10 * 560 + 559.
    ASSERT_EQ(11u * 560, d.size());
    struct Check {
        std::size_t record, offset;
        std::uint32_t value;
        const char* what;
    };
    // In a pointer the low bits are a distance in sectors, 0x80000000 marks a target with video,
    // and 0x3FFFFFFF means no target. Forward steps are stored farthest first, with 7.5 s at 116
    // and 0.5 s at 172, and backward steps nearest first from 184. The cell time has two decimal
    // digits a byte with 0xC0 added to the frames: VOBU 2 starts at 90000 ticks, and 90000 / 3003
    // gives 29 whole frames.
    const Check checks[] = {
        {0, 4, 0, "NV_PCK_LBN"},
        {2, 4, 200, "NV_PCK_LBN"},
        {2, 80, 99, "VOBU_EA"},
        {0, 180, 0x3FFFFFFF, "BWDI Prev of a cell's first VOBU"},
        {10, 176, 0x3FFFFFFF, "FWDI Next of a cell's last VOBU"},
        {9, 176, 0x80000000 | 100, "FWDI Next across a gap in time"},
        {0, 176, 0x80000000 | 100, "FWDI Next"},
        {2, 176, 100, "FWDI Next to a VOBU without video"},
        {2, 96, 0x80000000 | 200, "FWDI Video skips it"},
        {4, 260, 0x80000000 | 200, "BWDI Video skips it"},
        {0, 260, 0xBFFFFFFF, "BWDI Video at a cell's start"},
        {0, 116 + 14 * 4, 0x80000000 | 100, "FWDI 0.5 s"},
        {0, 116, 0x3FFFFFFF, "FWDI 7.5 s beyond the cell"},
        {9, 116 + 14 * 4, 0x3FFFFFFF, "FWDI 0.5 s of the last VOBU"},
        {9, 184, 0x80000000 | 100, "BWDI 0.5 s"},
        {9, 184 + 4, 0x80000000 | 200, "BWDI 1.0 s"},
        {2, 20, 0x000000C0 | 0x29, "C_ELTM 29 frames"},
        {10, 20, 0x010203C4, "C_ELTM 1:02:03:04"},
        {0, 552, 0, "no category outside blocks"},
        {0, 412, 0, "no next ILVU outside blocks"},
    };
    for (const Check& c : checks) EXPECT_EQ(c.value, Le32(d, c.record, c.offset)) << c.what << " record " << c.record;
    // These two are single bytes, so they are read directly: one near the end of the first record,
    // the other the last byte of the last record.
    EXPECT_EQ(1, d[558]);
    EXPECT_EQ(1, d[10 * 560 + 559]);
}

// The two structures differ only in the ";" after VOB 1. Without it VOB 1 leads into the block,
// and its last VOBUs are marked. With it the line ends there, and no category may be set.
TEST(VelmoraPciDsi, PreUnitBeforeAnInterleavedBlock)
{
    for (const char* structure : {"1\n{ 2 3 };\n", "1;\n{ 2 3 };\n"}) {
        SCOPED_TRACE(structure);
        StageHarness h;
        std::vector<V> vobus;
        for (std::uint32_t i = 0; i < 8; ++i) vobus.push_back({1, i * 100, i * 100 + 99, i * 45000, (i + 1) * 45000});
        NaviFolder(h, structure, vobus, 8 * 45000);
        h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 1\n");
        ASSERT_EQ(S_OK, h.Run("PciDsi", &pci_dsi)) << h.LastPrint();
        const std::string d = h.Read("VOB1/BITGEN/navi.dat");
        std::vector<std::uint32_t> categories;
        for (std::size_t r = 0; r < 8; ++r) categories.push_back(Le32(d, r, 552));
        // The last 1.5015 s: VOBUs ending after 360000 - 135135.
        const bool preu = std::string(structure)[1] != ';';
        // The limit is 360000 - 135135 = 224865. VOBU 3 ends at 180000 and stays out, VOBU 4 ends
        // at 225000 and is the first one in. Each marked VOBU has 0x8000, the first of them 0x2000
        // as well and the last 0x1000.
        const std::vector<std::uint32_t> expected = preu
            ? std::vector<std::uint32_t>{0, 0, 0, 0, 0xA000, 0x8000, 0x8000, 0x9000}
            : std::vector<std::uint32_t>(8, 0);
        EXPECT_EQ(expected, categories);
    }
}

TEST(VelmoraCellInfo, PlaybackTimesAndAddresses)
{
    StageHarness h;
    h.Write("INFO/contents.info", "NUM_ENCS 1\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 3\n");
    h.Write("INFO/es.globals", "0 0 NTSC MPEG2\n");
    h.Write("vob_struct.info", "1;\n{[ 2 3 ]};\n");
    // Each row gives a number in the program chain, a VOB and a cell. VOB 3 is not named, yet the
    // result has a row for it, because the structure makes it the second angle of VOB 2.
    h.Write("INFO/pgc01.def", "  1   1   1\n  2   1   2\n  3   2   1\n");
    // VOB 1: a 10-s cell and a 1-s cell; VOBs 2 and 3 interleave one cell.
    h.Write("VOB1/BITGEN/vobu.info",
            VobuInfo(1, {{1, 0, 99, 0, 450450}, {1, 100, 199, 450450, 900900}, {2, 200, 249, 900900, 990990}}));
    // VOB 2 has sectors 250 to 349 and 450 to 499, and VOB 3 fills 350 to 449 and 500 to 549, so
    // each has two interleaved pieces.
    h.Write("VOB2/BITGEN/vobu.info",
            VobuInfo(2, {{1, 250, 299, 0, 90090}, {1, 300, 349, 90090, 180180}, {1, 450, 499, 180180, 270270}}));
    h.Write("VOB3/BITGEN/vobu.info",
            VobuInfo(3, {{1, 350, 399, 0, 90090}, {1, 400, 449, 90090, 180180}, {1, 500, 549, 180180, 270270}}));
    ASSERT_EQ(S_OK, h.Run("CellInfo", &cell_info)) << h.LastPrint();
    // After the time come the first sector, the end of the first interleaved piece or 0, the start
    // of the last VOBU, and the last sector. For VOB 2 these are 250, 349, 450 and 499. Times
    // count 30 frames of 3003 ticks as a second: 900900 / 3003 = 300 frames, hence 00:00:10:00.
    EXPECT_EQ(std::vector<std::string>({
                  " 1    1  1  0 00:00:10:00          0          0        100        199",
                  " 2    1  2  0 00:00:01:00        200          0        200        249",
                  " 3    2  1  1 00:00:03:00        250        349        450        499",
                  " 3    3  1  2 00:00:03:00        350        449        500        549",
              }),
              std::vector<std::string>(h.Lines("INFO/mux_cell_pgc01.info")));
    const auto vobus = h.Lines("INFO/mux_vobu_pgc01.info");
    ASSERT_EQ(6u, vobus.size()); // angle 2's VOBUs are not listed
    // The time of a VOBU is the playback time before it, running on across cells: 10 s before cell
    // 2 and 11 s before VOB 2.
    EXPECT_EQ("  1   2        200 00:00:10:00", vobus[2]);
    EXPECT_EQ("  2   1        250 00:00:11:00", vobus[3]);
    // The second list, with an underscore before the number, adds the running time in ticks:
    // 990990 for VOB 1 and 180180 into VOB 2 make 1171170 = 0x0011dee2.
    EXPECT_EQ("  2   1        450 00:00:13:00 0011dee2", h.Lines("INFO/mux_vobu_pgc_01.info")[5]);
}

} // namespace

namespace {

// Two angles and a VOB after them. VOB 1 has a finished pack list made with the pseudo video, and
// VOB 2 only its own video records, which the caller supplies.
void AngleFolder(StageHarness& h, const std::string& secondVideo)
{
    h.Write("INFO/contents.info", "NUM_ENCS 2\nNUM_PGCS 1\nSECTOR_HEADER 0\nNUM_VOBS 3\n");
    h.Write("vob_struct.info", "{[ 1 2 ]}\n3;\n");
    // The counts leave out the end line: the list below has four packs before its -1.
    h.Write("packinfo.list", "4\n4\n7\n");
    h.Write("VOB1/pseudo_pack.info",
            "00010000 000  10  1    0 0000ffff\n"
            "00010100 000   0  0    0 00010000 0000ffff\n"
            "00010200 000   2  0    5 00010000\n"
            "0001020a 000   0  0    7\n"
            "000103ff 000  -1\n");
    const std::string pseudo = "0 0000ffff 00010000       30 1 1\n1 0000ffff 00010000     4000 0 0\n"
                               "-1 00010bbb 00010bbb        0\n";
    // VOB 1's real video equals the pseudo video, so its pack list must come out unchanged.
    h.Write("VOB1/AUI/PseudoVideo.0.aui", pseudo);
    h.Write("VOB1/AUI/Video.0.aui", pseudo);
    h.Write("VOB2/AUI/Video.0.aui", secondVideo);
}

} // namespace

TEST(VelmoraPostAngle, AnglesRefillThePseudoVideoPacks)
{
    struct Case {
        const char* name;
        std::string video;
        std::string packs;
        const char* counts;
    };
    // In the second case head and picture have 30 + 1900 = 1930 bytes and fit into the first video
    // pack with 92 left over. The pack at 0001020a is dropped, and the count falls from 4 to 3.
    // The picture is of kind 2, and its pack carries no time stamps. The pack at 00010200 keeps
    // its place and time in both cases.
    const Case cases[] = {
        {"as large as the pseudo video",
         "0 0000ffff 00010000       30 1 1\n1 0000ffff 00010000     4000 0 0\n-1 00010bbb 00010bbb        0\n",
         "00010000 000  10  1    0 0000ffff\n00010100 000   0  0    0 00010000 0000ffff\n"
         "00010200 000   2  0    5 00010000\n0001020a 000   0  0    7\n000103ff 000  -1\n",
         "4\n4\n7\n"},
        {"a smaller picture leaves a pack empty",
         "0 0000ffff 00010000       30 1 1\n2 0000ffff 00010000     1900 0 0\n-1 00010bbb 00010bbb        0\n",
         "00010000 000  10  1    0 0000ffff\n00010100 000   0  0   92\n"
         "00010200 000   2  0    5 00010000\n000103ff 000  -1\n",
         "4\n3\n7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageHarness h;
        AngleFolder(h, c.video);
        ASSERT_EQ(S_OK, h.Run("PostAngle", &post_angle)) << h.LastPrint();
        EXPECT_EQ(c.packs, h.Read("VOB2/pack.info"));
        EXPECT_EQ(h.Read("VOB1/pseudo_pack.info"), h.Read("VOB1/pack.info"));
        // Only the row of VOB 2 may change; the rows of its neighbours have to be written back as
        // they were.
        EXPECT_EQ(c.counts, h.Read("packinfo.list"));
    }
}
