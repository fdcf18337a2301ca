// The navigation pack assembly's look-ahead: the VOBU search table from the
// counting pass's VOBU records, by the distance rules of each entry.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Orbisant/MuxPackContext.h"

using namespace Orbisant;

namespace {

constexpr std::int32_t kSecond = 90000;

// VOBUs of `seconds` each (in 90 kHz ticks), 10 packs each, in cells of the
// given VOBU counts (VOB 1), all with video, all of angle 0.
std::vector<VobuRecord> Cells(const std::vector<int>& cells, std::int32_t length)
{
    std::vector<VobuRecord> list;
    std::int32_t time = 0;
    for (std::size_t c = 0; c < cells.size(); ++c)
        for (int v = 0; v < cells[c]; ++v) {
            VobuRecord r;
            r.PackCount = static_cast<std::int32_t>(10 * list.size() + 1);
            r.VobCellId = 65536 + static_cast<std::int32_t>(c + 1);
            r.VobuStartTime = time;
            r.VobuEndTime = time += length;
            r.HasVideo = 1;
            list.push_back(r);
        }
    return list;
}

// Entry numbers 1..42 to their values.
std::map<int, std::uint32_t> Search(CPackContext& context, std::size_t index)
{
    std::uint32_t entries[42];
    context.FindVobuSearchEntries(index, entries);
    std::map<int, std::uint32_t> out;
    for (int e = 1; e <= 42; ++e) out[e] = entries[e - 1];
    return out;
}

constexpr std::uint32_t kNone = 0x3FFFFFFF, kNoVideo = 0xBFFFFFFF, kVideo = 0x80000000, kBand = 0x40000000;

} // namespace

TEST(MuxNavAssembly, VobuSearchByEntry)
{
    struct Case {
        const char* name;
        std::vector<VobuRecord> list;
        std::size_t index;
        std::map<int, std::uint32_t> expected; // entries not named: 0x3FFFFFFF
    };
    const auto halves = Cells({1, 3}, kSecond / 2);
    const auto seconds = Cells({14}, kSecond);
    std::vector<VobuRecord> angles = Cells({2}, kSecond);
    // Two angles interleaved VOBU by VOBU: angle 0 of VOB 2, angle 1 of VOB 3.
    for (int k = 0; k < 4; ++k) {
        VobuRecord r;
        r.PackCount = 10 * (2 + k) + 1;
        r.VobCellId = (k % 2 == 0 ? 2 : 3) * 65536 + 1;
        r.Angle = k % 2;
        r.VobuStartTime = 2 * kSecond + (k / 2) * kSecond;
        r.VobuEndTime = r.VobuStartTime + kSecond;
        r.HasVideo = 1;
        angles.push_back(r);
    }
    const Case cases[] = {
        {"a one-VOBU cell among others", halves, 0, {{1, kNoVideo}, {20, kVideo}, {42, kNoVideo}}},
        // Entry e lands on the first VOBU of the cell that ends its distance
        // or later: FWDI 0.5 s and 1 s on the next VOBU, as FWDI Next does,
        // 1.5 s on the one after; backwards the other cell answers none.
        {"a cell's first VOBU of three",
         halves,
         1,
         {{1, kVideo | 10},
          {21, kVideo | 10},
          {20, kVideo | 10},
          {19, kVideo | 10},
          {18, kVideo | 20},
          {42, kNoVideo}}},
        {"the last VOBU of the set",
         halves,
         3,
         {{1, kNoVideo}, {20, kVideo}, {22, kVideo | 10}, {23, kVideo | 10}, {24, kVideo | 20}, {42, kVideo | 10}}},
        // FWDI 10 s: the VOBU before its target is in the cell with video,
        // so the band bit; FWDI 30 s lies beyond the list, its band bit too.
        {"second-long VOBUs",
         seconds,
         0,
         {{1, kVideo | 10},  {21, kVideo | 10}, {20, kVideo | 10},        {19, kVideo | 10},  {18, kVideo | 10},
          {17, kVideo | 10}, {16, kVideo | 20}, {15, kVideo | 20},        {14, kVideo | 30},  {13, kVideo | 30},
          {12, kVideo | 40}, {11, kVideo | 40}, {10, kVideo | 50},        {9, kVideo | 50},   {8, kVideo | 60},
          {7, kVideo | 60},  {6, kVideo | 70},  {5, kVideo | kBand | 90}, {4, kNone | kBand}, {42, kNoVideo}}},
        // Angle 0's next VOBU lies past angle 1's.
        {"an angle block",
         angles,
         2,
         {{1, kVideo | 20},
          {21, kVideo | 20},
          {20, kVideo | 20},
          {19, kVideo | 20},
          {18, kVideo | 20},
          {17, kVideo | 20},
          {42, kNoVideo}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileTable table;
        CPackContext context(table, true);
        context.vobuList = c.list;
        const std::map<int, std::uint32_t> got = Search(context, c.index);
        for (int e = 1; e <= 42; ++e) {
            const auto named = c.expected.find(e);
            const std::uint32_t want = named == c.expected.end() ? kNone : named->second;
            EXPECT_EQ(got.at(e), want) << "entry " << e;
        }
    }
}

TEST(MuxNavAssembly, ReferencePicturesEndInTheirVideoPacks)
{
    // A VOBU whose navigation pack was pack 100 (101 counted), its video
    // packs 101, 102, 104, 105 (an audio pack at 103).
    const std::vector<std::pair<std::int32_t, std::int32_t>> packs = {
        {90, 80}, {102, 101}, {103, 101}, {105, 101}, {106, 101}};
    struct Case {
        bool scrZero;
        std::uint32_t offsets[3];
        std::uint32_t sectors[3];
    } const cases[] = {
        // a still's I picture inside the first pack: that pack, not 0
        {false, {1500, 0, 0}, {1, 0, 0}},
        {false, {2015, 2016, 4040}, {1, 2, 2}},
        {false, {4041, 6065, 6066}, {4, 4, 5}},
        // the first pack of a VOB carries 2012 bytes
        {true, {2013, 0, 0}, {2, 0, 0}},
        // beyond the packs of the list
        {false, {20000, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint32_t sectors[3] = {9, 9, 9};
        CPackContext::FindReferenceSectors(packs, 1, c.scrZero, c.offsets, sectors);
        EXPECT_EQ(std::vector<std::uint32_t>(sectors, sectors + 3),
                  std::vector<std::uint32_t>(c.sectors, c.sectors + 3))
            << c.offsets[0] << " " << c.offsets[1] << " " << c.offsets[2];
    }
}
