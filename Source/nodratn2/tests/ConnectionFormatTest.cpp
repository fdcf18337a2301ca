// The connection's sequence header: sizes, frame duration, input-buffer
// size, the MPEG-2 profiles and levels taken, and the output-side rules.
#include "nodratn2/ConnectionFormat.h"
#include "SequenceHeaders.h"

#include <gtest/gtest.h>

namespace Nodratn2 {
namespace {

// Parses the header's own bytes and returns an empty optional when the parser refuses them. The
// byte vector lives only for this call.
std::optional<SequenceFacts> Parse(const Header& h)
{
    const auto b = h.Bytes();
    return ParseConnectionHeader(b.data(), b.size());
}

TEST(Nodratn2FilterConnection, AcceptedHeaders)
{
    // duration is in 100 ns units: 10,000,000 * 1001 / 30000 gives 333667. kept counts the header
    // bytes stored: 12 for a bare sequence header, 22 with the 10-byte extension, 76 with a
    // 64-byte matrix.
    struct Case {
        const char* name;
        Header h;
        bool mpeg2;
        std::int64_t duration;
        std::uint32_t rounded;
        std::size_t kept;
    };
    Header mpeg1;
    mpeg1.width = 352, mpeg1.height = 240, mpeg1.vbv = 20;
    Header constrained = mpeg1;
    // 1023 fills the ten-bit VBV field. At 2048 bytes a unit it would ask for 2,095,104 bytes, yet
    // the size expected below is 81920, or 40 units.
    constrained.vbv = 1023, constrained.constrained = 1;
    Header vbr = mpeg1;
    // All 18 bits set marks a variable rate. The two VBV units would be only 4096 bytes, but the
    // size is raised to 81920.
    vbr.bitRate = 0x3FFFF, vbr.vbv = 2;
    Header main;
    main.extension = true;
    Header simpleLow = main;
    // Rate code 9 lies beyond the eight defined rates. It is accepted with a duration of 0, unlike
    // code 0, which is refused.
    simpleLow.profile = 5, simpleLow.level = 10, simpleLow.rateCode = 9;
    Header matrix = mpeg1;
    matrix.intraMatrix = 1;
    const Case cases[] = {
        {"MPEG-1 SIF", mpeg1, false, 333667, 131072, 12},
        {"constrained, largest VBV", constrained, false, 333667, 131072, 12},
        {"variable rate, small VBV", vbr, false, 333667, 131072, 12},
        {"main profile at main level", main, true, 333667, 458752, 22},
        {"simple profile at low level", simpleLow, true, 0, 458752, 22},
        {"loaded intra matrix", matrix, false, 333667, 131072, 76},
    };
    for (const Case& c : cases) {
        const auto f = Parse(c.h);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->width, c.h.width) << c.name;
        EXPECT_EQ(f->height, c.h.height) << c.name;
        EXPECT_EQ(f->mpeg2, c.mpeg2) << c.name;
        EXPECT_EQ(f->frameDuration, c.duration) << c.name;
        EXPECT_EQ(RoundedInputBuffer(f->inputBufferSize), c.rounded) << c.name;
        EXPECT_EQ(f->header.size(), c.kept) << c.name;
    }
    EXPECT_EQ(Parse(constrained)->inputBufferSize, 81920u);
    EXPECT_EQ(Parse(vbr)->inputBufferSize, 81920u);
}

TEST(Nodratn2FilterConnection, RefusedHeaders)
{
    // Starts from the same header as the accepted main profile case and applies one change, so a
    // refusal can only come from that change.
    const auto refuse = [](auto change) {
        Header h;
        h.extension = true;
        change(h);
        return !Parse(h);
    };
    EXPECT_TRUE(refuse([](Header& h) { h.marker = 0; }));
    EXPECT_TRUE(refuse([](Header& h) { h.width = 0; }));
    EXPECT_TRUE(refuse([](Header& h) { h.rateCode = 0; }));
    EXPECT_TRUE(refuse([](Header& h) { h.chroma = 2; }));      // 4:2:2
    EXPECT_TRUE(refuse([](Header& h) { h.level = 4; }));       // high level
    EXPECT_TRUE(refuse([](Header& h) { h.level = 6; }));       // high-1440
    EXPECT_TRUE(refuse([](Header& h) { h.profile = 1; }));     // high profile
    EXPECT_TRUE(refuse([](Header& h) { h.sizeExt = 1; }));
    // The flag promises 64 matrix bytes but only 40 follow, and no extension comes after them.
    EXPECT_TRUE(refuse([](Header& h) {
        h.extension = false;
        h.intraMatrix = 1;
        h.matrixBytes = 40;
    }));
    // Eleven bytes, one short of a full header. The fields present are valid (0x160 by 0x0F0 is
    // 352x240, rate code 4), so only the length can cause the refusal.
    const std::uint8_t shortHeader[] = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0};
    EXPECT_FALSE(ParseConnectionHeader(shortHeader, sizeof shortHeader));
    // Long enough at 12 bytes, but the start code is B8 and not the sequence header's B3.
    std::uint8_t notSequence[12] = {0, 0, 1, 0xB8};
    EXPECT_FALSE(ParseConnectionHeader(notSequence, sizeof notSequence));
}

TEST(Nodratn2FilterConnection, OutputIndexAndStride)
{
    struct Case {
        OutputSubtype subtype;
        int up, down, greyUp, greyDown;
    } const cases[] = {
        {OutputSubtype::Y41p, 0, 0, 0, 0},     {OutputSubtype::Yuy2, 1, 1, 1, 1},
        {OutputSubtype::Uyvy, 2, 2, 2, 2},     {OutputSubtype::Rgb24, 3, 4, 3, 4},
        {OutputSubtype::Rgb565, 5, 6, 5, 6},   {OutputSubtype::Rgb555, 7, 8, 7, 8},
        {OutputSubtype::Rgb8, 9, 10, 11, 12},  {OutputSubtype::Rgb32, 19, 20, 19, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputFormatIndex(c.subtype, 480, false), c.up);
        EXPECT_EQ(OutputFormatIndex(c.subtype, -480, false), c.down);
        // A height of zero takes the top-down index, so only a height above zero counts as
        // bottom-up.
        EXPECT_EQ(OutputFormatIndex(c.subtype, 0, false), c.down);
        // The grey flag changes the index for Rgb8 alone: 9 and 10 become 11 and 12.
        EXPECT_EQ(OutputFormatIndex(c.subtype, 480, true), c.greyUp);
        EXPECT_EQ(OutputFormatIndex(c.subtype, -480, true), c.greyDown);
    }
    // Rows are padded to four bytes: 721 pixels of 24 bits take 2163 bytes, which becomes 2164.
    EXPECT_EQ(OutputStride(24, 721), 2164);
    EXPECT_EQ(OutputStride(16, 720), 1440);
    EXPECT_EQ(OutputStride(8, 355), 356);
    EXPECT_EQ(OutputStride(32, 1), 4);
}

} // namespace
} // namespace Nodratn2
