// The input buffer: start-code counting across samples, the feed rules, the
// room rule and the start-code search of the header reader.
#include "nodratn2/BitstreamBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Nodratn2::BitstreamBuffer;
using Nodratn2::HeaderReader;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each sample goes in through its own Append, so a start code cut by a sample border is counted
// only if the buffer carries its scan state from one call to the next. The byte count Append
// returns is ignored, so callers must allocate enough room first.
std::uint32_t AppendAll(BitstreamBuffer& b, const std::vector<Bytes>& samples)
{
    for (const Bytes& s : samples) b.Append(s.data(), static_cast<std::uint32_t>(s.size()));
    return b.total;
}

TEST(Nodratn2CoreBuffer, CountsPictureStartsAndSequenceEndsAcrossSamples)
{
    struct Case {
        const char* what;
        std::vector<Bytes> samples;
        std::uint32_t expected;
    };
    // In the last case the two sixes of filler bytes hide 00 00 01 00 twice and 00 00 01 B7 once,
    // hence 3. In the extension case B5 and the slice code 01 follow valid prefixes, yet neither
    // value is a picture start or a sequence end.
    const Case cases[] = {
        {"picture start split 00 00 | 01 00", {{0x00, 0x00}, {0x01, 0x00}}, 1},
        {"split after the prefix", {{0x00, 0x00, 0x01}, {0x00, 0x55}}, 1},
        {"three zeros then a sequence end", {{0x00, 0x00, 0x00, 0x01, 0xB7}}, 1},
        {"extension and slice codes count nothing", {{0x00, 0x00, 0x01, 0xB5, 0x00, 0x00, 0x01, 0x01}}, 0},
        {"a lone zero and 01 is no prefix", {{0x00, 0x01, 0x00}}, 0},
        {"codes inside long runs of other bytes",
         {Bytes(37, 0x11), {0x00, 0x00, 0x01, 0x00}, Bytes(29, 0xFF), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xB7}},
         3},
    };
    for (const Case& c : cases) {
        // A fresh buffer per case starts both counters at zero. Nothing is decoded in between, so
        // pending has to equal total.
        BitstreamBuffer b;
        ASSERT_EQ(b.Allocate(4096), 4096u);
        EXPECT_EQ(AppendAll(b, c.samples), c.expected) << c.what;
        EXPECT_EQ(b.pending, c.expected) << c.what;
    }
}

TEST(Nodratn2CoreBuffer, WordSkippingCountsAsByteByByte)
{
    // Every placement of a start code relative to the word steps.
    for (int offset = 0; offset < 24; ++offset) {
        // The filler 5A is neither 0 nor 1, so it can neither begin nor extend a prefix, and the
        // only start code is the planted one.
        Bytes data(64, 0x5A);
        data[offset] = 0;
        data[offset + 1] = 0;
        data[offset + 2] = 1;
        data[offset + 3] = 0;
        BitstreamBuffer b;
        b.Allocate(1024);
        b.Append(data.data(), static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(b.total, 1u) << offset;
        // The search answers the first zero of the prefix, not the 01 or the value byte.
        EXPECT_EQ(BitstreamBuffer::FindFirstStartCode(data.data(), data.data() + data.size()), data.data() + offset);
    }
}

// The scan skips blocks; its counts must be those of the byte machine, on
// bytes rich in zeros and ones, cut into samples anywhere.
TEST(Nodratn2CoreBuffer, CountsLikeTheByteMachineOnRandomBytes)
{
    std::uint32_t seed = 3;
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32, so a failing round
    // can be repeated. Its high bits vary best, so the byte values below come from the top eight.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 200; ++round) {
        Bytes data(300 + next() % 700);
        for (auto& b : data) {
            const std::uint32_t r = next() >> 24;
            b = r < 90 ? 0 : r < 130 ? 1 : r < 150 ? 0xB7 : static_cast<std::uint8_t>(r);
        }
        // The state is the length of the prefix seen so far: 1 after one zero, 2 after two or
        // more, 3 after the 01. The byte after that is the value, and it resets the state even
        // when it is 0. So 00 00 01 00 00 01 00 counts one picture start, not two.
        std::uint32_t state = 0, expected = 0;
        for (std::uint8_t b : data) {
            if (state == 3) {
                expected += b == 0 || b == 0xB7;
                state = 0;
            } else {
                state = b == 0 ? (state == 0 ? 1 : 2) : (b == 1 && state == 2 ? 3 : 0);
            }
        }
        BitstreamBuffer buffer;
        buffer.Allocate(4096);
        for (std::size_t at = 0; at < data.size();) {
            // Samples are 1 to 64 bytes long, the last one cut to what is left. The data is at
            // most 999 bytes, so no Append is shortened for want of room.
            const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + next() % 64);
            buffer.Append(data.data() + at, static_cast<std::uint32_t>(n));
            at += n;
        }
        ASSERT_EQ(buffer.total, expected) << round;
    }
}

TEST(Nodratn2CoreBuffer, RoomKeepsSixteenBytesForTheEndMarker)
{
    const Bytes data(49, 0x22);
    // Of 64 bytes, 48 can hold data: a 48-byte sample fits exactly, and a 49-byte one is cut to 48
    // rather than refused.
    for (std::uint32_t length : {48u, 49u}) {
        BitstreamBuffer b;
        b.Allocate(64);
        EXPECT_EQ(b.Append(data.data(), length), 48u) << length;
        // The marker lies behind the write position, so it is not part of the data between
        // readPosition and writePosition.
        EXPECT_EQ(Bytes(b.writePosition, b.writePosition + 16),
                  Bytes(Nodratn2::kEndMarker, Nodratn2::kEndMarker + 16));
    }
    // Without Allocate there is no room at all, and Append takes nothing.
    BitstreamBuffer none;
    EXPECT_EQ(none.Append(data.data(), 4), 0u);
}

TEST(Nodratn2CoreBuffer, FeedingAnEmptyBufferStartsAtTheFirstStartCode)
{
    const Bytes header = {0x00, 0x00, 0x01, 0xB3, 0x11, 0x22};
    struct Case {
        const char* what;
        Bytes sample;
        Bytes expected;
    };
    const Case cases[] = {
        {"slice continuation only: dropped", {0x12, 0x34, 0x00, 0x00, 0x02, 0x55}, {}},
        {"GOP first: the stored header goes in front",
         {0x99, 0x00, 0x00, 0x01, 0xB8, 0x01},
         {0x00, 0x00, 0x01, 0xB3, 0x11, 0x22, 0x00, 0x00, 0x01, 0xB8, 0x01}},
        {"a picture start: kept from its prefix",
         {0x00, 0x00, 0x01, 0x00, 0x07},
         {0x00, 0x00, 0x01, 0xB3, 0x11, 0x22, 0x00, 0x00, 0x01, 0x00, 0x07}},
    };
    for (const Case& c : cases) {
        BitstreamBuffer b;
        b.Allocate(1024);
        // Feed reports success even for the dropped sample; false is kept for data that does not
        // fit.
        EXPECT_TRUE(b.Feed(c.sample.data(), c.sample.data() + c.sample.size(), header.data(), 6)) << c.what;
        EXPECT_EQ(Bytes(b.readPosition, b.writePosition), c.expected) << c.what;
    }
}

TEST(Nodratn2CoreBuffer, FeedFailsWhenTheSampleDoesNotFit)
{
    BitstreamBuffer b;
    b.Allocate(64);
    // 60 bytes exceed the 48 that a 64-byte buffer leaves beside its end marker. The sample opens
    // with a start code, since otherwise Feed would drop it and succeed.
    Bytes sample(60, 0x33);
    sample[0] = 0;
    sample[1] = 0;
    sample[2] = 1;
    sample[3] = 0xB3;
    EXPECT_FALSE(b.Feed(sample.data(), sample.data() + sample.size(), nullptr, 0));
}

TEST(Nodratn2CoreBuffer, CompactionMovesTheUnreadBytesAndCountsThem)
{
    BitstreamBuffer b;
    b.Allocate(256);
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    b.Append(data.data(), 8);
    // Five of eight bytes count as read, so Compact moves three and answers 5. The bit offset
    // belongs to the byte at the read position and moves along with it unchanged. A second call
    // finds nothing before that byte and answers 0.
    b.readPosition += 5;
    b.bitOffset = 3;
    EXPECT_EQ(b.Compact(), 5u);
    EXPECT_EQ(b.discarded, 5u);
    EXPECT_EQ(Bytes(b.readPosition, b.writePosition), (Bytes{6, 7, 8}));
    EXPECT_EQ(b.bitOffset, 3u);
    EXPECT_EQ(b.Compact(), 0u);
}

TEST(Nodratn2CoreBuffer, NextStartCodeStopsAtTheWritePosition)
{
    struct Case {
        const char* what;
        Bytes data;
        int result;
        int position; // read position afterwards, from the start
    };
    // A found code answers 0x100 plus its value, with the read position on the prefix. When the
    // data ends inside a possible prefix, the position goes back to its first zero, so that the
    // next Append can complete it.
    const Case cases[] = {
        {"a picture start after junk", {0x44, 0x00, 0x00, 0x01, 0x00, 0x09}, 0x100, 1},
        {"three zeros before the 01", {0x00, 0x00, 0x00, 0x01, 0xB5}, 0x1B5, 1},
        {"ends in 00 00: back to the first zero", {0x11, 0x22, 0x00, 0x00}, -1, 2},
        {"ends in 00 00 01 without the value", {0x11, 0x00, 0x00, 0x01}, -1, 1},
        {"no zero byte: the position stays", {0x11, 0x22, 0x33}, -1, 0},
        {"a zero that starts no prefix", {0x00, 0x05, 0x77}, -1, 0},
    };
    for (const Case& c : cases) {
        BitstreamBuffer b;
        b.Allocate(256);
        b.Append(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
        HeaderReader r(b.readPosition, b.writePosition, b.bitOffset);
        EXPECT_EQ(r.NextStartCode(), c.result) << c.what;
        // The reader moves the buffer's own read position, which is why the result is checked on b
        // rather than on r.
        EXPECT_EQ(b.readPosition - b.dataStart, c.position) << c.what;
    }
}

TEST(Nodratn2CoreBuffer, HeaderReaderReadsBitsAcrossBytes)
{
    BitstreamBuffer b;
    b.Allocate(64);
    const Bytes data = {0xA5, 0x3C, 0xFF, 0x00, 0x81};
    b.Append(data.data(), 5);
    HeaderReader r(b.readPosition, b.writePosition, b.bitOffset);
    // A5 3C is 101 0 0101 0011 1100: three bits give 5, the next gives 0, and the following twelve
    // give 53C, crossing a byte border. Peeking leaves the position alone, so SkipBits has to
    // follow.
    EXPECT_EQ(r.GetBits(3), 0x5u);
    EXPECT_EQ(r.GetBit(), 0u);
    EXPECT_EQ(r.PeekBits(12), 0x53Cu);
    r.SkipBits(12);
    // Sixteen bits are consumed, so the read starts at FF. Only three data bytes remain, and the
    // fourth, behind the write position, is expected to read as 0.
    EXPECT_EQ(r.PeekAligned32(), 0xFF0081u << 8);
    EXPECT_EQ(b.readPosition - b.dataStart, 2);
}

} // namespace
