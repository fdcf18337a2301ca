/*
 * Holds the post filter to worked numbers at three levels: one line of ten samples or one value at
 * a time, small pictures through PostPass, and noisy pictures whose output must equal
 * ReferencePass byte for byte. ReferencePass is built from FilterEdgeLine and TemporalValue, so
 * the line and value tests carry the weight: a wrong rule there would be wrong in the reference
 * too. PostPass reads the previous output from the buffer it then overwrites, so each run starts
 * from its own copy of that buffer.
 */
#include "nodratn2/DecoderCore.h"
#include "nodratn2/PostFilter.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace Nodratn2 {
namespace {

using Line = std::array<int, 10>;

// The block edge lies between samples 4 and 5 of in. Samples 0 and 9 are context only, and
// expected leaves them as they were in each case.
struct EdgeCase {
    const char* name;
    Line in;
    int dbMode, division, threshold;
    Line expected;
};

TEST(Nodratn2FilterPost, EdgeLines)
{
    // In the ramp cases the correction is applied whole beside the edge and shifted right by 1, 2
    // and 3 further out: 3 gives 3, 1, 0, 0 in the weak case, 5 gives 5, 2, 1, 0 in the medium one
    // and 10 gives 10, 5, 2, 1 in the strong one. The strong kernel has the weights 1, 2, 1 with
    // rounding: sample 4 is (120 + 2 * 130 + 150 + 2) >> 2 = 133.
    const EdgeCase cases[] = {
        {"weak step of 10", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 3, 24, 0,
         {100, 100, 100, 101, 103, 107, 109, 110, 110, 110}},
        {"downward step mirrors", {110, 110, 110, 110, 110, 100, 100, 100, 100, 100}, 3, 24, 0,
         // Arithmetic shifts of -3: -2, -1, -1.
         {110, 109, 109, 108, 107, 103, 102, 101, 101, 100}},
        {"step at the division is a real edge", {100, 100, 100, 100, 100, 124, 124, 124, 124, 124}, 3, 24, 0,
         {100, 100, 100, 100, 100, 124, 124, 124, 124, 124}},
        {"larger neighbour step left alone", {100, 100, 100, 88, 100, 110, 110, 110, 110, 110}, 3, 24, 0,
         {100, 100, 100, 88, 100, 110, 110, 110, 110, 110}},
        {"busy line below the activity bound", {100, 108, 100, 108, 106, 112, 110, 118, 110, 118}, 3, 24, 0,
         {100, 108, 100, 108, 106, 112, 110, 118, 110, 118}},
        // Five central steps all above the threshold: the three-tap kernel.
        {"strong smooths p3..p6", {100, 100, 110, 120, 130, 150, 160, 170, 170, 170}, 1, 64, 5,
         {100, 100, 110, 120, 133, 148, 160, 170, 170, 170}},
        {"strong ramp below the threshold", {100, 100, 100, 100, 100, 120, 120, 120, 120, 120}, 1, 64, 32,
         {100, 101, 102, 105, 110, 110, 115, 118, 119, 120}},
        {"medium doubles below the threshold", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 2, 32, 16,
         {100, 100, 101, 102, 105, 105, 108, 109, 110, 110}},
        {"medium above the threshold", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 2, 32, 8,
         {100, 100, 100, 101, 103, 107, 109, 110, 110, 110}},
    };
    for (const EdgeCase& c : cases) {
        // FilterEdgeLine works in place, so each case filters a copy. Comparing the whole array
        // also catches a write to the outer samples.
        Line p = c.in;
        FilterEdgeLine(p.data(), c.dbMode, c.division, c.threshold);
        EXPECT_EQ(p, c.expected) << c.name;
    }
}

TEST(Nodratn2FilterPost, TemporalKinds)
{
    // The pairs sit on both sides of the cut-off. In mode 1 a difference of 4 is halved and one of
    // 12 leaves the current value; in mode 2 a difference of 11 still moves it by one and 12 does
    // not. Mode 3 pulls even across a difference of 160.
    struct Case {
        int mode, previous, current, expected;
    } const cases[] = {
        {1, 104, 100, 102}, {1, 112, 100, 100}, {1, 96, 100, 98}, {1, 100, 100, 100},
        {2, 111, 100, 101}, {2, 112, 100, 100}, {2, 140, 100, 100}, {0, 106, 100, 102},
        {3, 200, 40, 153},  {3, 40, 200, 200 - 112}, {3, 116, 100, 115},
    };
    // The rows list previous before current, but TemporalValue takes current first.
    for (const Case& c : cases)
        EXPECT_EQ(TemporalValue(c.current, c.previous, c.mode), c.expected)
            << "mode " << c.mode << " previous " << c.previous << " current " << c.current;
}

// At 32 x 32 the picture has four blocks and three inner edges each way. Being square lets one
// loop index serve as row and as column.
class Nodratn2FilterPostPass : public ::testing::Test {
protected:
    static constexpr int kW = 32, kH = 32;
    // previous is taken by value because it is both input and output: it goes in as the last
    // picture and comes back as the filtered one.
    std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& luma, const PostSettings& s,
                                  std::vector<std::uint8_t> previous)
    {
        PostPass(luma.data(), kW, kH, previous.data(), s);
        return previous;
    }
    // Vertical stripes of blocks: 100, 110, 100, 110.
    static std::vector<std::uint8_t> Blocks()
    {
        // The value follows the parity of block column plus block row, so every block differs by
        // 10 from those beside, above and below it. Pixels (7, 7) and (8, 8) are 100 and (8, 7) is
        // 110, which gives both directions a step to filter.
        std::vector<std::uint8_t> v(kW * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v[y * kW + x] = static_cast<std::uint8_t>(((x / 8) + (y / 8)) % 2 ? 110 : 100);
        return v;
    }
};

TEST_F(Nodratn2FilterPostPass, ClampOnlyWhenNothingElseIsOn)
{
    std::vector<std::uint8_t> luma(kW * kH);
    // 37 is odd, so the 1024 products modulo 256 run through every byte value, on both sides of
    // the two clamp limits.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 37);
    luma[0] = 0;
    luma[1] = 255;
    PostSettings s;
    s.postOn = 1;
    // The fill of 77 would show in the output if the previous picture were mixed in with the
    // temporal filter off.
    const auto out = Run(luma, s, std::vector<std::uint8_t>(luma.size(), 77));
    for (std::size_t i = 0; i < luma.size(); ++i) EXPECT_EQ(out[i], std::clamp<int>(luma[i], 16, 240)) << i;
}

// Each direction leaves the four pixels next to the picture edge it runs
// towards alone: no edge lies on the border.
TEST_F(Nodratn2FilterPostPass, BorderEdgesAreNotFiltered)
{
    const auto luma = Blocks();
    PostSettings s;
    s.postOn = s.horizontalDeblock = 1;
    const auto h = Run(luma, s, std::vector<std::uint8_t>(luma.size()));
    // Switching one direction off before the other goes on keeps a change in v from coming from
    // the row filter.
    s.horizontalDeblock = 0;
    s.verticalDeblock = 1;
    const auto v = Run(luma, s, std::vector<std::uint8_t>(luma.size()));
    // i is a row for h and a column for v. The edge at 8 changes pixels 4 to 11 and the one at 24
    // changes 20 to 27, so 0 to 3 and 28 to 31 must equal the input.
    for (int i = 0; i < kW; ++i)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(h[i * kW + k], luma[i * kW + k]);
            EXPECT_EQ(h[i * kW + kW - 1 - k], luma[i * kW + kW - 1 - k]);
            EXPECT_EQ(v[k * kW + i], luma[k * kW + i]);
            EXPECT_EQ(v[(kH - 1 - k) * kW + i], luma[(kH - 1 - k) * kW + i]);
        }
}

TEST_F(Nodratn2FilterPostPass, HorizontalEdgesSeeTheFilteredColumns)
{
    PostSettings s;
    s.postOn = s.horizontalDeblock = s.verticalDeblock = 1;
    // Order matters here. Filtering the columns alone gives 103 at row 7, column 4, as
    // OneDirectionOnly shows; the 102 below arises only when that pass reads rows that are already
    // filtered.
    const auto out = Run(Blocks(), s, std::vector<std::uint8_t>(kW * kH));
    // Column 7 after the vertical edges holds 103 above y = 8 and 107 below;
    // the horizontal edge then closes that step of 4 by one.
    EXPECT_EQ(out[7 * kW + 7], 104);
    EXPECT_EQ(out[8 * kW + 7], 106);
    // Column 4 is 100 above and 109 below (the downward step at x = 8 moved
    // p1 by -3 >> 3 = -1): a = 2.
    EXPECT_EQ(out[7 * kW + 4], 102);
    EXPECT_EQ(out[8 * kW + 4], 107);
}

// Each checked pixel touches one edge and is the fourth from the other, where the correction is 3
// >> 3 = 0. A 103 therefore comes from the direction that is on, and a 100 shows that the other
// stayed out.
TEST_F(Nodratn2FilterPostPass, OneDirectionOnly)
{
    const auto luma = Blocks();
    PostSettings s;
    s.postOn = s.horizontalDeblock = 1;
    const auto h = Run(luma, s, std::vector<std::uint8_t>(luma.size()));
    EXPECT_EQ(h[4 * kW + 7], 103);
    EXPECT_EQ(h[7 * kW + 4], 100); // horizontal edges untouched
    s.horizontalDeblock = 0;
    s.verticalDeblock = 1;
    const auto v = Run(luma, s, std::vector<std::uint8_t>(luma.size()));
    EXPECT_EQ(v[4 * kW + 7], 100);
    EXPECT_EQ(v[7 * kW + 4], 103);
}

// The pixel at row 4, column 7 would become 103 if the edge filter ran, so 102 and 100 tell the
// two stages apart. A negative iirMode stops the temporal filter even with temporalIir set.
TEST_F(Nodratn2FilterPostPass, ModeOutsideRangeStillFiltersInTimeAndClamps)
{
    const auto luma = Blocks();
    PostSettings s;
    s.postOn = s.horizontalDeblock = s.temporalIir = 1;
    s.dbMode = 7;
    s.iirMode = 1;
    const auto out = Run(luma, s, std::vector<std::uint8_t>(luma.size(), 104));
    EXPECT_EQ(out[4 * kW + 7], 102); // 100 pulled towards 104, no edge filter
    s.iirMode = -1;
    const auto none = Run(luma, s, std::vector<std::uint8_t>(luma.size(), 104));
    EXPECT_EQ(none[4 * kW + 7], 100);
}

TEST(Nodratn2FilterPost, StreamRecordReplacesTheSettings)
{
    DecodeRecord record;
    record.mpegPostSwitch = 1;
    record.dbMode = 2;
    StreamPostOverride stream;
    // Mode 2 brings its own division and threshold, so the 5 passed in is dropped.
    EXPECT_EQ(PostSettingsInForce(record, stream, false, 5).division, 32);
    EXPECT_EQ(PostSettingsInForce(record, stream, false, 5).threshold, 8);
    EXPECT_EQ(PostSettingsInForce(record, stream, true, 5).postOn, 0);
    record.dbMode = 3;
    EXPECT_EQ(PostSettingsInForce(record, stream, false, 5).threshold, 5); // weak keeps it
    // An active stream record replaces the settings as a set: neither the dbMode of 3 nor the
    // threshold of 5 comes through.
    stream.active = true;
    stream.postOn = 1;
    stream.iirOn = 1;
    stream.iirMode = 2;
    const PostSettings s = PostSettingsInForce(record, stream, false, 5);
    EXPECT_EQ(s.iirMode, 2);
    EXPECT_EQ(s.dbMode, 1);
    EXPECT_EQ(s.division, 0);
    EXPECT_EQ(s.threshold, 0);
}

// The pass line by line from the edge and temporal rules, to hold the
// vector pass to: every edge of a row in order, then every edge of a
// column, then the temporal filter and the clamp.
void ReferencePass(const std::uint8_t* luma, int width, int height, std::uint8_t* out, const PostSettings& s)
{
    std::vector<int> plane(luma, luma + width * height);
    // Any other mode skips both edge loops but still reaches the temporal filter and the clamp.
    const bool edges = s.dbMode >= 1 && s.dbMode <= 3;
    int line[10];
    // The bound x + 4 < width keeps the tenth sample inside the row. At width 44 the edge at 40 is
    // skipped, since it would read column 44.
    if (edges && s.horizontalDeblock)
        for (int y = 0; y < height; ++y)
            for (int x = 8; x + 4 < width; x += 8) {
                int* row = &plane[y * width];
                // Edges must go left to right: the edge at 16 reads columns 11 to 20, and column
                // 11 was already changed by the edge at 8.
                std::copy(row + x - 5, row + x + 5, line);
                FilterEdgeLine(line, s.dbMode, s.division, s.threshold);
                std::copy(line + 1, line + 9, row + x - 4);
            }
    if (edges && s.verticalDeblock)
        for (int y = 8; y + 4 < height; y += 8)
            for (int x = 0; x < width; ++x) {
                // The same window turned on its side, read from the plane that the row loop has
                // already changed. Columns do not affect each other, but the edges must go top to
                // bottom.
                for (int i = 0; i < 10; ++i) line[i] = plane[(y - 5 + i) * width + x];
                FilterEdgeLine(line, s.dbMode, s.division, s.threshold);
                for (int i = 1; i < 9; ++i) plane[(y - 5 + i) * width + x] = line[i];
            }
    const bool temporal = s.temporalIir && s.iirMode >= 0;
    // out[i] still holds the previous picture when it is read, and is replaced in the same step.
    // The clamp comes last, so the temporal rule sees unclamped samples.
    for (int i = 0; i < width * height; ++i) {
        const int v = temporal ? TemporalValue(plane[i], out[i], s.iirMode) : plane[i];
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 16, 240));
    }
}

// Blocky pictures with noise (so edges pass and fail every test) through
// every mode, both edge directions, thresholds that cut and that do not,
// and every temporal kind, on sizes with and without partial vector steps,
// through the wide and the 128-bit paths.
TEST(Nodratn2FilterPostPassVector, MatchesTheLineByLinePass)
{
    // Heights 36 and 20 and width 44 are not multiples of 8, so their last block edge lies too
    // close to the border and must be skipped.
    struct Size {
        int width, height;
    } const sizes[] = {{48, 32}, {40, 24}, {720, 48}, {64, 36}, {24, 16}, {44, 20}};
    // Modes 0 and 4 lie just outside the edge filter's range and iirMode -1 turns the temporal
    // filter off. 40000 and -40000 do not fit in 16 signed bits, so narrowing them would change
    // the comparisons.
    struct Settings {
        int dbMode, division, threshold, iirMode;
        bool vertical, horizontal, temporal;
    } const settings[] = {
        {1, 64, 0, 1, true, true, true},     {1, 64, 6, 0, true, true, true},   {1, 24, 40, 2, true, false, true},
        {2, 32, 8, 3, false, true, true},    {2, 300, 20, -1, true, true, true}, {3, 24, 0, 1, true, true, false},
        {3, -5, 0, 2, true, true, true},     {0, 64, 0, 1, true, true, true},    {1, 40000, -40000, 1, true, true, true},
        {4, 64, 0, 3, true, true, true},
    };
    // The fixed seed makes every run draw the same pictures, so a failure can be repeated.
    std::mt19937 rng(80);
    for (const Size& z : sizes) {
        std::vector<std::uint8_t> luma(static_cast<std::size_t>(z.width * z.height));
        std::vector<std::uint8_t> previous(luma.size());
        // The extra column and row serve the partial blocks: at width 44, x / 8 reaches 5, which
        // needs six columns.
        std::vector<int> block(static_cast<std::size_t>((z.width / 8 + 1) * (z.height / 8 + 1)));
        for (int& b : block) b = static_cast<int>(rng() % 200) + 20;
        for (int y = 0; y < z.height; ++y)
            for (int x = 0; x < z.width; ++x) {
                const int base = block[(y / 8) * (z.width / 8 + 1) + x / 8];
                const int noise = static_cast<int>(rng() % 9) - 4;
                // About one pixel in 64 becomes 0 and another one in 64 becomes 255, which brings
                // in extreme steps and values the clamp must change.
                const unsigned pick = rng() % 64;
                luma[y * z.width + x] = static_cast<std::uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : std::clamp(base + noise, 0, 255));
                // Staying within 20 of the block's base puts differences on both sides of the
                // temporal cut-offs.
                previous[y * z.width + x] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(rng() % 41) - 20, 0, 255));
            }
        for (const Settings& c : settings) {
            PostSettings s;
            s.postOn = 1, s.dbMode = c.dbMode, s.division = c.division, s.threshold = c.threshold;
            s.iirMode = c.iirMode, s.verticalDeblock = c.vertical, s.horizontalDeblock = c.horizontal;
            s.temporalIir = c.temporal;
            // want and got both start from the same previous picture, as each pass overwrites its
            // buffer.
            std::vector<std::uint8_t> want = previous;
            ReferencePass(luma.data(), z.width, z.height, want.data(), s);
            for (bool wide : {true, false}) {
                std::vector<std::uint8_t> got = previous;
                PostPass(luma.data(), z.width, z.height, got.data(), s, wide);
                ASSERT_EQ(got, want) << z.width << "x" << z.height << " mode " << c.dbMode << " division "
                                     << c.division << " threshold " << c.threshold << " iir " << c.iirMode
                                     << (wide ? " wide" : " 128-bit");
            }
        }
    }
}

} // namespace
} // namespace Nodratn2
