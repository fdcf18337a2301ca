// Coefficient decoding of single blocks from hand-made bits: DC prediction,
// inverse quantisation of both standards, escapes, mismatch control and the
// codes that end a slice.
#include "nodratn2/DecoderCore.h"
#include "nodratn2/SliceDecoder.h"
#include "nodratn2/Tables.h"
#include "nodratn2/testing/StreamWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace Nodratn2;
using Nodratn2Test::BitWriter;

class Nodratn2CoreBlocks : public ::testing::Test {
protected:
    Nodratn2CoreBlocks() : core(kCpuMmxOnly)
    {
        core.buffer.Allocate(4096);
        SetWeights(16);
    }
    static constexpr std::uint32_t kCpuMmxOnly = 0x20;

    // Each entry packs the stored position into the low 16 bits and the weight into the high 16.
    // One flat weight for all 64 coefficients lets the expected values be worked out by hand,
    // whatever the position.
    void SetWeights(int weight)
    {
        for (auto& table : core.context->weightedScan)
            for (int i = 0; i < 64; ++i) table[i] = GetTables().scan[0][i] | (std::uint32_t(weight) << 16);
    }
    // Decodes the bits as the given blocks and answers the decoder.
    SliceDecoder& Decode(BitWriter& bits, bool intra, int quantiser)
    {
        // Bytes() answers a reference, so the padding added next ends up in the writer itself; a
        // writer is meant for one Decode.
        auto& bytes = bits.Bytes();
        bytes.insert(bytes.end(), 8, 0xFF);
        core.buffer.Reset();
        core.buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        // A new decoder per call keeps DC prediction from leaking between cases. The reference
        // returned below is valid only until the next Decode replaces this object.
        slices = std::make_unique<SliceDecoder>(*core.context);
        slices->Attach(core.buffer.readPosition, 0, core.buffer.writePosition);
        // No slice header is parsed here, so the quantiser is set by hand.
        slices->quantiser = quantiser;
        // Pattern 32 is the top bit of the six-bit coded block pattern: only the first block is
        // coded, the one the tests read as blocks[0].
        ok = intra ? slices->DecodeIntraBlocks() : slices->DecodeInterBlocks(32);
        return *slices;
    }
    // Five chroma/luma blocks with DC difference 0 and an end of block.
    static void RestOfIntraBlocks(BitWriter& bits)
    {
        for (int b = 1; b < 6; ++b) {
            // DC size 0 is 100 in the luma table and 00 in the chroma table. Blocks 1 to 3 are
            // luma, 4 and 5 chroma.
            if (b < 4)
                bits.Put(0x4, 3);
            else
                bits.Put(0x0, 2);
            bits.Put(0x2, 2);
        }
    }

    DecoderCore core;
    std::unique_ptr<SliceDecoder> slices;
    bool ok = false;
};

TEST_F(Nodratn2CoreBlocks, Mpeg2EvenDcOnlyBlockTogglesCoefficient63)
{
    core.context->mpeg2 = true;
    BitWriter bits;
    bits.Put(0x4, 3); // DC size 0
    bits.Put(0x2, 2);
    RestOfIntraBlocks(bits);
    SliceDecoder& s = Decode(bits, true, 8);
    ASSERT_TRUE(ok);
    // The reset prediction stands for 128 * 8 = 1024, and blocks store values times 8, hence 8192.
    // The coefficient sum 1024 is even, so mismatch control turns coefficient 63 from 0 to 1,
    // stored as 8. Mask bits 0 and 15 stand for these two ends of the block.
    EXPECT_EQ(s.blocks[0][0], 8192);
    EXPECT_EQ(s.blocks[0][63], 8);
    EXPECT_EQ(s.masks[0], 0x8001u);
}

TEST_F(Nodratn2CoreBlocks, DcPredictionFollowsThePrecision)
{
    struct Case {
        int precision, diff, expected;
    };
    // One DC step is worth 8 >> precision, times the stored scale of 8: 5 * 8 * 8 = 320, 5 * 2 * 8
    // = 80 and -3 * 1 * 8 = -24. The reset prediction comes to 8192 at every precision.
    for (const Case c : {Case{0, 5, 8192 + 320}, Case{2, 5, 8192 + 80}, Case{3, -3, 8192 - 24}}) {
        core.context->mpeg2 = true;
        core.context->intraDcPrecision = c.precision;
        BitWriter bits;
        const int size = 3 - (c.diff == 5 ? 0 : 1); // 5: size 3; -3: size 2
        if (size == 3)
            bits.Put(0x5, 3);
        else
            bits.Put(0x1, 2);
        // A negative difference is sent as diff + 2^size - 1, so -3 at size 2 becomes 00, while 5
        // at size 3 goes out as 101.
        bits.Put(static_cast<std::uint32_t>(c.diff > 0 ? c.diff : c.diff + (1 << size) - 1), size);
        bits.Put(0x2, 2);
        RestOfIntraBlocks(bits);
        SliceDecoder& s = Decode(bits, true, 8);
        ASSERT_TRUE(ok);
        EXPECT_EQ(s.blocks[0][0], c.expected) << c.precision;
    }
}

TEST_F(Nodratn2CoreBlocks, InverseQuantisationOfBothStandards)
{
    struct Case {
        const char* what;
        bool mpeg2, intra;
        int weight, quantiser;
        std::uint32_t code, length; // the coefficient's code, sign included
        int position;               // stored position
        int expected;               // value before the x8 scale
    };
    const int p1 = LayoutPosition(0, 1);
    // Intra level 24 gives 2 * 24 * 8 * 8 / 32 = 96. MPEG-1 pulls an even value one step towards
    // zero, to 95; MPEG-2 leaves it and corrects parity at coefficient 63. The level field 0x801
    // is -2047 in twelve bits.
    const Case cases[] = {
        // run 0 level 24 is 0000 0000 0001 0111 in table zero.
        {"MPEG-1 intra made odd", false, true, 8, 8, 0x17 << 1, 15, p1, 95},
        {"MPEG-2 intra stays even", true, true, 8, 8, 0x17 << 1, 15, p1, 96},
        // '1s' first, negative: ((2 + 1) * 16 * 4) / 32 = 6, made odd.
        {"MPEG-1 non-intra made odd", false, false, 16, 4, 0x3, 2, 0, -5},
        // MPEG-2 escape: 000001, run 0, level 2047.
        {"saturates at 2047", true, true, 255, 112, (0x1u << 18) | 2047u, 24, LayoutPosition(0, 1), 2047},
        {"saturates at -2048", true, false, 255, 112, (0x1u << 18) | 0x801u, 24, LayoutPosition(0, 0), -2048},
    };
    for (const Case& c : cases) {
        core.context->mpeg2 = c.mpeg2;
        core.context->intraDcPrecision = 0;
        SetWeights(c.weight);
        BitWriter bits;
        // Intra blocks begin with a DC code, so their first AC coefficient lands at scan position
        // 1; a non-intra block starts at position 0.
        if (c.intra) bits.Put(0x4, 3);
        bits.Put(c.code, static_cast<int>(c.length));
        bits.Put(0x2, 2);
        if (c.intra) RestOfIntraBlocks(bits);
        SliceDecoder& s = Decode(bits, c.intra, c.quantiser);
        ASSERT_TRUE(ok) << c.what;
        EXPECT_EQ(s.blocks[0][c.position], c.expected * 8) << c.what;
    }
}

TEST_F(Nodratn2CoreBlocks, Mpeg1EscapeTakesASecondLevelByte)
{
    struct Case {
        std::uint32_t first, second;
        int expected;
    };
    // A first byte of 0 makes the second the level itself, 200; a first byte of 128 makes it the
    // second minus 256, so 56 means -200.
    for (const Case c : {Case{0, 200, 401}, Case{128, 56, -401}}) {
        core.context->mpeg2 = false;
        SetWeights(16);
        BitWriter bits;
        bits.Put(0x1, 6);
        bits.Put(0, 6);
        bits.Put(c.first, 8);
        bits.Put(c.second, 8);
        bits.Put(0x2, 2);
        SliceDecoder& s = Decode(bits, false, 2);
        ASSERT_TRUE(ok);
        // ((2 * 200 + 1) * 16 * 2) / 32, odd already.
        EXPECT_EQ(s.blocks[0][0], c.expected * 8) << c.first;
    }
}

TEST_F(Nodratn2CoreBlocks, FirstNonIntraCodeOneSTakesPositionZero)
{
    core.context->mpeg2 = true;
    struct Case {
        std::uint32_t code;
        int length, position;
    };
    // '1s' first: run 0 at position 0; '011s' (run 1): position 1 in scan order.
    for (const Case c : {Case{0x2, 2, 0}, Case{0x6, 4, GetTables().scan[0][1]}}) {
        // As the first code of a non-intra block, 10 is run 0, level +1. The same two bits written
        // next are the end of block, so the decoder must treat the first code apart.
        BitWriter bits;
        bits.Put(c.code, c.length);
        bits.Put(0x2, 2);
        SliceDecoder& s = Decode(bits, false, 2);
        ASSERT_TRUE(ok);
        EXPECT_NE(s.blocks[0][c.position], 0) << c.code;
    }
}

TEST_F(Nodratn2CoreBlocks, BadCodesEndTheBlockWithAnError)
{
    core.context->mpeg2 = true;
    {
        BitWriter bits;
        bits.Put(0x2, 2);
        bits.Put(0, 16); // no code has sixteen leading zeros
        Decode(bits, false, 2);
        EXPECT_FALSE(ok);
    }
    {
        BitWriter bits;
        // A valid first coefficient comes before the fault, so the error has to be raised inside
        // the coefficient loop. Run 63 after position 0 leads to 0 + 1 + 63 = 64, one past the
        // last coefficient.
        bits.Put(0x2, 2);       // position 0
        bits.Put(0x1, 6);       // escape
        bits.Put(63, 6);        // run 63: position 64
        bits.Put(1, 12);
        bits.Put(0x2, 2);
        Decode(bits, false, 2);
        EXPECT_FALSE(ok);
    }
}

} // namespace
