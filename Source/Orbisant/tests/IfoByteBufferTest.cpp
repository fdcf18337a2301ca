/*
 * Checks a byte container that is sized once and then filled through hex text, integers, single
 * bits, positions or characters. Two helpers turn a byte list into a buffer and a buffer back into
 * a vector, so a test can compare the whole content after each call, refused calls included. A
 * refusal shows up as the number CodeOf returns, with 0 for a call that went through. The tests
 * share no state.
 */
#include <functional>

#include <gtest/gtest.h>

#include "IfoTestSupport.h"
#include "Orbisant/CByteBuffer.h"

using namespace Orbisant;
using IfoTest::CodeOf;

namespace {

// Goes through Allocate and SetByteAt, so the tests that start from this helper also depend on
// those two calls.
CByteBuffer Buffer(std::initializer_list<std::uint8_t> bytes)
{
    CByteBuffer b;
    b.Allocate(static_cast<int>(bytes.size()));
    int i = 0;
    for (auto v : bytes) b.SetByteAt(i++, v);
    return b;
}

std::vector<std::uint8_t> BytesOf(const CByteBuffer& b)
{
    // The pointers do not convert to bytes, so the braces select the iterator-range constructor
    // and copy GetLength() bytes.
    return {b.Data(), b.Data() + b.GetLength()};
}

} // namespace

TEST(IfoByteBuffer, EmptyBufferAcceptsOnlyNothing)
{
    CByteBuffer empty, other;
    EXPECT_EQ(empty.GetLength(), 0);
    empty.Clear();
    std::uint8_t scratch = 0x55;
    std::uint8_t* cursor = &scratch;
    // With nothing to copy out, the cursor must not advance.
    empty.CopyOut(cursor);
    EXPECT_EQ(cursor, &scratch);
    // Both lengths are 0, so the equal-size rule for copies holds.
    empty.CopyFrom(other);
    empty.SetHex(u"");
    EXPECT_EQ(CodeOf([&] { empty.ToHex(); }), 107u);
}

TEST(IfoByteBuffer, AllocatesOnce)
{
    CByteBuffer b;
    b.Allocate(4);
    // A repeated allocation is refused even when the length is the one already held.
    EXPECT_EQ(CodeOf([&] { b.Allocate(4); }), 108u);
    EXPECT_EQ(CodeOf([&] { b.Allocate(2); }), 108u);
    EXPECT_EQ(b.GetLength(), 4);

    CByteBuffer negative;
    EXPECT_EQ(CodeOf([&] { negative.Allocate(-1); }), 107u);
    EXPECT_EQ(negative.GetLength(), 0);
}

TEST(IfoByteBuffer, CopiesAreDeepAndSizesMustMatch)
{
    // Made on the heap so that it can be changed and deleted before the copy is read. Shared
    // storage would show the 9 or freed memory.
    auto* source = new CByteBuffer(Buffer({1, 2}));
    CByteBuffer copy(*source);
    source->SetByteAt(0, 9);
    delete source;
    EXPECT_EQ(BytesOf(copy), (std::vector<std::uint8_t>{1, 2}));

    CByteBuffer two = Buffer({1, 2}), four = Buffer({3, 4, 5, 6});
    EXPECT_EQ(CodeOf([&] { two.CopyFrom(four); }), 105u);
    EXPECT_EQ(BytesOf(two), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(BytesOf(four), (std::vector<std::uint8_t>{3, 4, 5, 6}));
}

TEST(IfoByteBuffer, HexInputJudgesEachCharacterByItsLowByte)
{
    struct Case {
        std::u16string text;
        std::uint32_t code;
        std::vector<std::uint8_t> after;
    };
    const Case cases[] = {
        {u"0a1B", 0, {0x0A, 0x1B}},
        {u"0A1", 126, {0xEE, 0xEE}},
        {u"0A1B2C", 126, {0xEE, 0xEE}},
        {u"0g1B", 127, {0xEE, 0xEE}},
        {u"0A1G", 127, {0x0A, 0xEE}}, // the first pair is already stored
        {std::u16string{char16_t(0x0130), u'1', u'F', u'f'}, 0, {0x01, 0xFF}}, // U+0130 reads as "0"
    };
    // The 0xEE fill reveals which bytes were written. Length is judged first: three or six
    // characters do not fit two bytes and give 126 with nothing stored. Digits are then judged
    // pair by pair, giving 127.
    for (const Case& c : cases) {
        CByteBuffer b = Buffer({0xEE, 0xEE});
        EXPECT_EQ(CodeOf([&] { b.SetHex(c.text); }), c.code);
        EXPECT_EQ(BytesOf(b), c.after);
    }
    // Output digits are upper case, while input may mix both cases.
    EXPECT_EQ(Buffer({0x0A, 0x1B}).ToHex(), u"0A1B");
}

TEST(IfoByteBuffer, WholeValuesNeedTheExactWidth)
{
    CByteBuffer two = Buffer({0, 0}), four = Buffer({0, 0, 0, 0}), one = Buffer({0});
    EXPECT_EQ(CodeOf([&] { two.SetLong(1); }), 107u);
    EXPECT_EQ(CodeOf([&] { four.SetShort(1); }), 107u);
    EXPECT_EQ(CodeOf([&] { two.SetByte(1); }), 107u);
    two.SetShort(0x1234);
    EXPECT_EQ(BytesOf(two), (std::vector<std::uint8_t>{0x12, 0x34}));
    // Integers are stored with the most significant byte first.
    four.SetLong(0x01020304);
    EXPECT_EQ(BytesOf(four), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(four.GetLong(), 0x01020304u);
    // Stores value AND mask: 0xFFFFFFFF with 0x7FFFFFFF loses the top bit, so the first byte is
    // 0x7F.
    four.SetLongMasked(0xFFFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(BytesOf(four), (std::vector<std::uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    one.SetByte(0xAB);
    std::uint8_t v = 0;
    one.GetByte(v);
    EXPECT_EQ(v, 0xAB);
}

TEST(IfoByteBuffer, PositionsAndBitsAreCheckedBeforeAnyStore)
{
    CByteBuffer b = Buffer({0, 0, 0, 0});
    struct Case {
        const char* what;
        std::function<void()> call;
        std::uint32_t code;
    };
    // The codes show which check fires. SetBit(4, 9) breaks both rules and gives 107, the position
    // code, whereas bit 8 at a valid position gives 106. SetShortAt(3) fails because it would also
    // need byte 4.
    const Case cases[] = {
        {"SetByteAt at length", [&] { b.SetByteAt(4, 1); }, 106},
        {"SetByteAt negative", [&] { b.SetByteAt(-1, 1); }, 106},
        {"SetByteMasked at length", [&] { b.SetByteMasked(4, 1, 0xFF); }, 107},
        {"SetByteMasked negative", [&] { b.SetByteMasked(-1, 1, 0xFF); }, 107},
        {"SetBit position first", [&] { b.SetBit(4, 9, true); }, 107},
        {"SetBit bit 8", [&] { b.SetBit(0, 8, true); }, 106},
        {"SetBit negative bit", [&] { b.SetBit(0, -1, true); }, 106},
        {"SetBit negative position", [&] { b.SetBit(-1, 0, true); }, 107},
        {"SetShortAt past the end", [&] { b.SetShortAt(3, 1); }, 107},
        {"SetShortAt negative", [&] { b.SetShortAt(-1, 1); }, 107},
        {"SetWordBit 32", [&] { b.SetWordBit(32, true); }, 106},
        {"SetWordBit negative", [&] { b.SetWordBit(-1, true); }, 106},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeOf(c.call), c.code) << c.what;
        EXPECT_EQ(BytesOf(b), (std::vector<std::uint8_t>{0, 0, 0, 0})) << c.what;
    }
}

TEST(IfoByteBuffer, WordBitsCountFromTheLastByte)
{
    CByteBuffer b = Buffer({0, 0, 0, 0});
    // Bit n lies in byte 3 - n / 8 at bit n % 8: bit 0 is 0x01 in byte 3, bit 31 is 0x80 in byte
    // 0.
    b.SetWordBit(0, true);
    b.SetWordBit(31, true);
    EXPECT_EQ(BytesOf(b), (std::vector<std::uint8_t>{0x80, 0, 0, 0x01}));
    b.SetWordBit(31, false);
    EXPECT_EQ(BytesOf(b), (std::vector<std::uint8_t>{0, 0, 0, 0x01}));

    for (int size : {2, 8}) {
        CByteBuffer other;
        other.Allocate(size);
        EXPECT_EQ(CodeOf([&] { other.SetWordBit(0, true); }), 107u) << size;
    }
}

TEST(IfoByteBuffer, PositionalAccess)
{
    CByteBuffer b = Buffer({0, 0, 0, 0, 0, 0, 0, 0});
    // Position 6 is the last one at which two bytes fit into eight.
    b.SetShortAt(6, 0xBEEF);
    EXPECT_EQ(b.GetByteAt(6), 0xBE);
    EXPECT_EQ(b.GetByteAt(7), 0xEF);
    b.SetByteAt(0, 0xFF);
    // 0x3C AND 0x0F gives 0x0C; nothing of the earlier 0xFF survives.
    b.SetByteMasked(0, 0x3C, 0x0F); // the whole byte is replaced
    EXPECT_EQ(b.GetByteAt(0), 0x0C);
    std::uint8_t masked = 0;
    b.GetMaskedByte(6, masked, 0xF0);
    EXPECT_EQ(masked, 0xB0);
    b.SetBit(1, 7, true);
    EXPECT_TRUE(b.GetBit(1, 7));
    EXPECT_FALSE(b.GetBit(1, 6));
}

TEST(IfoByteBuffer, TextStoresLowBytesAndKeepsTheRest)
{
    CByteBuffer b = Buffer({0x11, 0x22, 0x33, 0x44});
    b.SetText(u"AB");
    EXPECT_EQ(BytesOf(b), (std::vector<std::uint8_t>{0x41, 0x42, 0x33, 0x44}));
    b.SetText(u"");
    // Five characters exceed four bytes, and the refusal comes before the first store.
    EXPECT_EQ(CodeOf([&] { b.SetText(u"ABCDE"); }), 106u);
    EXPECT_EQ(BytesOf(b), (std::vector<std::uint8_t>{0x41, 0x42, 0x33, 0x44}));
}
