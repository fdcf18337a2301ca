// Sub-picture units: the run-length coder, the layout and the unit's pack
// and index files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "IfoTestSupport.h"
#include "Base/Utf8.h"
#include "Orbisant/IfoVobContent.h"
#include "Orbisant/MuxSpu.h"

using namespace Orbisant;
using TestSupport::TempDir;

namespace {

// Joins the rows into one index list, top line first. Each row must hold exactly width values,
// which is not checked here; values above 3 are allowed and used to test the masking.
SpuPicture Picture(int width, const std::vector<std::vector<int>>& rows)
{
    SpuPicture p;
    p.width = width;
    p.height = static_cast<int>(rows.size());
    for (const auto& row : rows)
        for (int v : row) p.indices.push_back(static_cast<std::uint8_t>(v));
    return p;
}

// A line of a single colour is coded in 2 bytes whatever its width, so a flat picture gives a
// bitmap of known size: 50 lines make 100 bytes.
SpuPicture Flat(int width, int height, int index)
{
    return Picture(width,
                   std::vector<std::vector<int>>(static_cast<std::size_t>(height),
                                                 std::vector<int>(static_cast<std::size_t>(width), index)));
}

// Copies the result out, since the coder and its buffer end with this function.
std::vector<std::uint8_t> Coded(const SpuPicture& p)
{
    CRunLengthCoder coder;
    coder.Encode(p);
    return std::vector<std::uint8_t>(coder.Data(), coder.Data() + coder.Size());
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> v;
    for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

// Writes each byte as two hex digits, "BM" as 424D, to hand a file path to a setter that takes
// hex.
std::u16string HexOf(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::u16string hex;
    for (unsigned char c : text) {
        hex += static_cast<char16_t>(digits[c >> 4]);
        hex += static_cast<char16_t>(digits[c & 15]);
    }
    return hex;
}

// The bytes step by 7 (1, 8, 15 and so on) and repeat only after 256, so data taken from a
// slightly wrong offset does not compare equal.
std::string Unit(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 + 1);
    return s;
}

// A BMP file: 40-byte header, a grey palette of every entry the depth can
// index, then the rows as given (stored order, already padded or coded).
std::string Bmp(int width, int height, int bits, std::uint32_t compression, const std::vector<int>& rows)
{
    // A 4-bit file has 16 entries of 4 bytes and its pixels start at 118; above 8 bits there is no
    // palette and they start at 54.
    const std::uint32_t entries = bits <= 8 ? 1u << bits : 0;
    const std::uint32_t offset = 14 + 40 + 4 * entries;
    std::string b;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b += "BM";
    put(offset + static_cast<std::uint32_t>(rows.size()), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    // Written as a positive number, so the rows passed in have to start with the bottom line.
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    put(compression, 4);
    put(static_cast<std::uint32_t>(rows.size()), 4);
    for (int i = 0; i < 4; ++i) put(0, 4); // resolution, colours used and important
    for (std::uint32_t i = 0; i < entries; ++i) put(i * 0x010101u, 4);
    for (int v : rows) b += static_cast<char>(v);
    return b;
}

} // namespace

// Palette indices come out top line first, whatever the bitmap's depth and
// coding; what no sub-picture can be made of is refused with its message.
TEST(MuxSpu, BitmapIndices)
{
    TempDir dir;
    const std::u16string plain = Discaro::Text::Utf8ToUtf16(dir / "plain.bmp");
    TestSupport::WriteFile(dir / "plain.bmp", Bmp(3, 2, 4, 0, {0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0}));
    SpuPicture p = LoadSpuBitmap(plain);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.indices, Bytes({1, 2, 3, 4, 5, 6}));

    // RLE8: a run of three 7s, end of line, an absolute run 8 9 10 (padded
    // to an even length), end of bitmap.
    const std::u16string coded = Discaro::Text::Utf8ToUtf16(dir / "rle.bmp");
    // The coded data also starts with the bottom line, so the 7s end up second.
    TestSupport::WriteFile(dir / "rle.bmp", Bmp(3, 2, 8, 1, {3, 7, 0, 0, 0, 3, 8, 9, 10, 0, 0, 1}));
    p = LoadSpuBitmap(coded);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.indices, Bytes({8, 9, 10, 7, 7, 7}));

    struct Refusal {
        const char* name;
        std::string bytes; // none: no file
        std::string text; // the start of the message, or empty for code 101
    };
    // The message texts are compared letter by letter and must follow the loader's own spelling.
    // The last two cases are 3 bytes where a 4 x 4 picture needs 16, and a depth of 3 bits.
    const Refusal refusals[] = {
        {"missing.bmp", "", "Can not load file"},
        {"text.bmp", "not a bitmap at all", "Unserported error - All supported image file"},
        {"true.bmp", Bmp(1, 1, 24, 0, {1, 2, 3, 0}), "Unsuported error - Not allow to encode a bitmap with a color depth"},
        {"cut.bmp", Bmp(4, 4, 8, 0, {1, 2, 3}), ""},
        {"odd.bmp", Bmp(8, 1, 3, 0, {0, 0, 0, 0}), ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        if (!r.bytes.empty()) TestSupport::WriteFile(dir / r.name, r.bytes);
        const std::u16string path = Discaro::Text::Utf8ToUtf16(dir / r.name);
        if (r.text.empty()) {
            EXPECT_EQ(IfoTest::CodeOf([&] { LoadSpuBitmap(path); }), 101u);
        } else {
            const std::string text = Discaro::Text::Utf16ToUtf8(IfoTest::TextOf([&] { LoadSpuBitmap(path); }), '?');
            // A match at position 0 means that the message starts with the text; the path may
            // stand anywhere after it.
            EXPECT_EQ(text.rfind(r.text, 0), 0u) << text;
            EXPECT_NE(text.find(dir / r.name), std::string::npos) << text;
        }
    }
}

// Checks the coder byte by byte. A run takes 4, 8, 12 or 16 bits by its length, the colour in the
// lowest two, and a run reaching the line's end has length 0 in 16 bits. Each line is filled up to
// a whole byte.
TEST(MuxSpu, RunLengthLines)
{
    // A code holds at most 255 pixels, so the 300 split into 255 (03FE) and 45 (0B6). The last
    // pixel closes the line as 0001, and half a byte of padding follows.
    std::vector<int> long300(300, 2);
    long300.push_back(1);
    struct Case {
        const char* what;
        SpuPicture picture;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"one run to the line's end", Picture(4, {{1, 1, 1, 1}}), Bytes({0x00, 0x01})},
        {"a short run and the end", Picture(4, {{0, 0, 0, 1}}), Bytes({0xC0, 0x00, 0x10})},
        {"runs of 4, 16 and 64", Picture(85, {[] {
                                             // One run for each code size: 4 pixels give 11, 16
                                             // give 042, 64 give 0103, and the closing pixel gives
                                             // 0000. These 13 digits are padded to 7 bytes.
                                             std::vector<int> r(4, 1);
                                             r.insert(r.end(), 16, 2);
                                             r.insert(r.end(), 64, 3);
                                             r.push_back(0);
                                             return r;
                                         }()}),
         Bytes({0x11, 0x04, 0x20, 0x10, 0x30, 0x00, 0x00})},
        {"a run beyond 255", Picture(301, {long300}), Bytes({0x03, 0xFE, 0x0B, 0x60, 0x00, 0x10})},
        {"palette index AND 3", Picture(4, {{5, 5, 5, 5}}), Bytes({0x00, 0x01})},
        {"top field first", Picture(2, {{1, 1}, {2, 2}, {3, 3}}), Bytes({0x00, 0x01, 0x00, 0x03, 0x00, 0x02})},
    };
    for (const Case& c : cases) EXPECT_EQ(Coded(c.picture), c.bytes) << c.what;

    CRunLengthCoder coder;
    coder.Encode(Picture(2, {{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(coder.BottomOffset(), 4);

    // Runs of one pixel are the worst case: 719 codes of 4 bits and a closing one of 16 make 2892
    // bits, which the coder refuses for a single line.
    std::vector<int> alternating;
    for (int i = 0; i < 720; ++i) alternating.push_back(i & 1);
    EXPECT_EQ(IfoTest::CodeOf([&] { Coded(Picture(720, {alternating})); }), 101u);
    // At 2 bytes a line this would come to 54000 bytes.
    EXPECT_THROW(Coded(Flat(1, 27000, 0)), CSpuFailure) << "more than the unit can hold";
}

// The IFOML feed has no element for a sequence's next address: the sizing
// of the commands passes over it, and the layout fills it all the same.
TEST(MuxSpu, NextSequenceAddressMayBeLeftToTheLayout)
{
    TempDir dir;
    // The file only has to be accepted as a bitmap when its path is set; the pixels come from
    // Encode further down.
    const std::string bmp = TestSupport::WriteFile(dir / "a.bmp", "BM" + std::string(40, '\0'));
    CSpuTarget target;
    target.Restart();
    target.SetUnresolvedHex(u"0000"); // SPU_SZ
    target.SetUnresolvedHex(u"0000"); // SP_DCSQT_SA
    target.SetArraySize(PXD_COLLECTION_ID, 1);
    target.SetText(Discaro::Text::Utf8ToUtf16(bmp));
    target.SetArraySize(SP_DCSQ_COLLECTION_ID, 2);
    // Sets the time and goes straight on to the command count, leaving out the next address. The
    // last digit of the time selects the command: 0000 starts the display, 0064 stops it.
    for (const char16_t* stm : {u"0000", u"0064"}) {
        target.SetHex(stm);
        target.SetArraySize(SP_DCCMD_COLLECTION_ID, 2);
        target.SetHex(stm[3] == u'0' ? u"01" : u"02");
        target.SetHex(u"FF");
    }
    CSPU& spu = target.spu;
    spu.pxd.GetAt(0).Encode(Flat(4, 50, 0)); // 100 bytes
    spu.Layout();
    // Sequences at 104 (4 + 1 + 1 bytes) and 110.
    EXPECT_EQ(spu.dcsq.GetAt(0).SP_NXT_DCSQ_SA.GetValue(), 110u);
    // The last sequence has no successor and points to itself.
    EXPECT_EQ(spu.dcsq.GetAt(1).SP_NXT_DCSQ_SA.GetValue(), 110u);
    EXPECT_TRUE(target.IsComplete());
}

// Follows a unit with two bitmaps through the layout, then changes its stop time, a bitmap number
// and a bitmap in turn. Each later step works on the state the earlier ones left.
TEST(MuxSpu, LayoutAddressesAndStopTimes)
{
    TempDir dir;
    const std::string bmp = TestSupport::WriteFile(dir / "a.bmp", "BM" + std::string(40, '\0'));

    CSpuTarget target;
    target.Restart();
    target.SetHex(u"0000"); // SPU_SZ
    target.SetHex(u"0000"); // SP_DCSQT_SA
    target.SetArraySize(PXD_COLLECTION_ID, 2);
    target.SetText(Discaro::Text::Utf8ToUtf16(bmp));
    target.SetText(Discaro::Text::Utf8ToUtf16(bmp));
    target.SetArraySize(SP_DCSQ_COLLECTION_ID, 2);
    target.SetHex(u"0000");
    target.SetHex(u"0000");
    target.SetArraySize(SP_DCCMD_COLLECTION_ID, 2);
    target.SetHint(2); // set-display-address of the second bitmap
    target.SetHex(u"01"); // start display
    target.SetHex(u"0064");
    target.SetHex(u"0000");
    target.SetArraySize(SP_DCCMD_COLLECTION_ID, 2);
    target.SetHex(u"02"); // stop display
    target.SetHex(u"FF"); // end of commands

    CSPU& spu = target.spu;
    spu.pxd.GetAt(0).Encode(Flat(4, 50, 0)); // 100 bytes
    spu.pxd.GetAt(1).Encode(Flat(4, 30, 1)); // 60 bytes
    spu.Layout();
    // The command table follows the 4-byte header and both bitmaps: 4 + 100 + 60.
    EXPECT_EQ(spu.SP_DCSQT_SA.GetValue(), 164u);
    EXPECT_EQ(spu.pxd.GetAt(1).Top(), 104);
    EXPECT_EQ(spu.pxd.GetAt(1).Bottom(), 104 + 30);
    // Command 06 carries the top and bottom addresses as two bytes each, high byte first.
    EXPECT_EQ(spu.dcsq.GetAt(0).commands.GetAt(0).Data(), Bytes({0x06, 0x00, 104, 0x00, 134}));
    // Sequence 1: 4 + 5 + 1 bytes at 164, sequence 2: 4 + 1 + 1 at 174.
    EXPECT_EQ(spu.dcsq.GetAt(0).SP_NXT_DCSQ_SA.GetValue(), 174u);
    EXPECT_EQ(spu.dcsq.GetAt(1).SP_NXT_DCSQ_SA.GetValue(), 174u);
    EXPECT_EQ(spu.SPU_SZ.GetValue(), 180u);
    ASSERT_TRUE(target.IsComplete());
    EXPECT_EQ(WriteImage(target).size(), 180u);

    int stop = 0;
    spu.GetStopTime(&stop);
    EXPECT_EQ(stop, 0x64);
    // Changes the time of the second sequence, the one with the stop command, and must leave the
    // start at 0.
    spu.SetStopTime(300);
    spu.GetStopTime(&stop);
    EXPECT_EQ(stop, 300);
    EXPECT_EQ(spu.dcsq.GetAt(0).SP_DCSQ_STM.GetValue(), 0u) << "only sequences that stop the display";

    // A set-display-address command names a bitmap the unit must have.
    spu.dcsq.GetAt(0).commands.GetAt(0).SetHint(3);
    EXPECT_EQ(IfoTest::CodeOf([&] { spu.Layout(); }), 102u);
    // Puts the valid number back, as the layout below would otherwise be refused again.
    spu.dcsq.GetAt(0).commands.GetAt(0).SetHint(2);

    // An odd unit is padded with one byte, counted in its size and left
    // out of the serialisation (EncodeSPU stores the 0xFF itself).
    spu.pxd.GetAt(1).Encode(Picture(4, {{0, 0, 0, 1}})); // 3 bytes: 4 + 100 + 3 + 10 + 6 = 123
    spu.Layout();
    EXPECT_EQ(spu.SPU_SZ.GetValue(), 124u);
    // The reported size includes the pad, so the image has room for it although its value is not
    // written.
    EXPECT_EQ(target.GetSize(), 124u);
    const std::vector<std::uint8_t> image = WriteImage(target);
    EXPECT_EQ(image[0] << 8 | image[1], 124);
    EXPECT_EQ(image[122], 0xFF) << "the end-of-commands byte";
    EXPECT_EQ(image[123], 0x00) << "the pad is not written";
}

// Covers what a bitmap field refuses, in its file and in its hex text, and how a command's size
// and kind follow from its current content.
TEST(MuxSpu, DisplayAddressRefusals)
{
    TempDir dir;
    TestSupport::WriteFile(dir / "a.png", "\x89PNG\r\n\x1a\n" + std::string(40, '\0'));
    TestSupport::WriteFile(dir / "short.bmp", "BM");
    for (const char* name : {"a.png", "short.bmp", "missing.bmp"}) {
        CPxdField pxd;
        EXPECT_THROW(pxd.SetHex(HexOf(dir / name)), CSpuFailure) << name;
    }
    CPxdField pxd;
    // An odd number of digits and a character that is no hex digit have separate codes.
    EXPECT_EQ(IfoTest::CodeOf([&] { pxd.SetHex(u"414"); }), 116u);
    EXPECT_EQ(IfoTest::CodeOf([&] { pxd.SetHex(u"4G"); }), 127u);

    CDcCommandField plain;
    plain.SetHex(u"0600000000");
    // The refill replaces the old bytes entirely. The command is no longer a 06, so it has no
    // addresses to set and the call below is refused.
    plain.SetHex(u"01"); // another length on a refill
    EXPECT_EQ(plain.GetSize(), 1u);
    EXPECT_EQ(IfoTest::CodeOf([&] { plain.SetPixelAddresses(1, 2); }), 132u);
    EXPECT_FALSE(plain.IsStopDisplay());
    CDcCommandField stop;
    stop.SetHex(u"02");
    EXPECT_TRUE(stop.IsStopDisplay());
    CDcCommandField address;
    // Until the layout supplies the addresses the command is incomplete, yet it already counts its
    // 5 bytes, so that what follows it can be placed.
    address.SetHint(3);
    EXPECT_FALSE(address.IsComplete());
    EXPECT_EQ(address.GetSize(), 5u);
}

// Checks how a unit is cut into packs of 2048 bytes. The first pack has 32 bytes of headers and
// holds 2016 bytes of the unit, each later one has 24 and holds 2024, and the rest of the last
// pack is filled up.
TEST(MuxSpu, PackFiles)
{
    // A padding packet needs 6 bytes of its own. A unit of 2000 leaves 16 bytes, so its padding
    // length is 10; one of 2014 leaves only 2, which go into the packet header instead and raise
    // its length from 8 to 10. The value -2 leaves the end of the last pack unchecked.
    struct Case {
        std::size_t unit;
        int packs;
        int headerLength; // byte 22 of the first pack
        int pesLength; // bytes 18-19 of the first pack
        int paddingLength; // of the last pack's padding packet, -1: none
    } cases[] = {
        {2016, 1, 8, 2028, -1},   {2014, 1, 10, 2028, -1},  {2000, 1, 8, 2012, 10},
        {5000, 3, 8, 2028, 1058}, {53220, 27, 8, 2028, -2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string content = Unit(c.unit);
        TestSupport::WriteFile(dir / "u.spu", content);
        ASSERT_EQ(WriteSpuPackFile(dir / "u.spu", dir / "u.pvf"), c.packs) << c.unit;
        const std::string packs = TestSupport::ReadFile(dir / "u.pvf");
        ASSERT_EQ(packs.size(), 2048u * c.packs);
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(packs[i]); };
        EXPECT_EQ(packs.substr(0, 14), std::string("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14));
        EXPECT_EQ(packs.substr(14, 4), std::string("\x00\x00\x01\xBD", 4));
        EXPECT_EQ(at(18) << 8 | at(19), c.pesLength) << c.unit;
        EXPECT_EQ(at(20), 0x81);
        EXPECT_EQ(at(21), 0x81);
        EXPECT_EQ(at(22), c.headerLength) << c.unit;
        EXPECT_EQ(packs.substr(23, 8), std::string("\x21\x00\x01\x8C\xA1\x1E\x60\x3A", 8));
        // The header length counts the bytes after position 22, so a length of 8 puts the stream
        // number at 31 and the unit's data at 32.
        const std::size_t payloadAt = 23 + c.headerLength;
        EXPECT_EQ(at(payloadAt), 0x20);
        EXPECT_EQ(packs.substr(payloadAt + 1, 16), content.substr(0, 16));
        if (c.packs > 1) {
            // Later packs have no optional header fields, so the stream number follows at 23 and
            // the data at 24.
            EXPECT_EQ(at(2048 + 21), 0x00);
            EXPECT_EQ(at(2048 + 22), 0x00);
            EXPECT_EQ(at(2048 + 23), 0x20);
            EXPECT_EQ(packs.substr(2048 + 24, 2024), content.substr(2016, 2024));
        }
        const std::size_t last = 2048u * (c.packs - 1);
        // What the full packs before it leave for the last one: 5000 - 2016 - 2024 = 960.
        const std::size_t payload = c.unit - (c.packs == 1 ? 0 : 2016 + 2024 * (c.packs - 2));
        // For 5000 the data ends 24 + 960 = 984 bytes into the last pack. The 1064 bytes left are
        // 6 of padding header and 1058 of padding.
        const std::size_t end = last + (c.packs == 1 ? 32 + (c.headerLength - 8) : 24) + payload;
        if (c.paddingLength >= 0) {
            EXPECT_EQ(packs.substr(end, 4), std::string("\x00\x00\x01\xBE", 4)) << c.unit;
            EXPECT_EQ(at(end + 4) << 8 | at(end + 5), c.paddingLength) << c.unit;
            EXPECT_EQ(at(last + 2047), 0xFF);
        } else if (c.paddingLength == -1) {
            // Without a padding packet the data has to end exactly at the pack's end.
            EXPECT_EQ(end, last + 2048) << c.unit;
        }
    }

    TempDir dir;
    // One byte more than the largest unit in the table above.
    TestSupport::WriteFile(dir / "big.spu", Unit(53221));
    EXPECT_EQ(IfoTest::CodeOf([&] { WriteSpuPackFile(dir / "big.spu", dir / "big.pvf"); }), 151u);
    EXPECT_EQ(IfoTest::CodeOf([&] { WriteSpuPackFile(dir / "none.spu", dir / "none.pvf"); }), 109u);

    // The pack count is stored at byte 8, low byte first.
    WriteSpuIndexFile(dir / "u.ipf", 3);
    EXPECT_EQ(TestSupport::ReadFile(dir / "u.ipf"),
              std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00", 16));
}

// Reads back what WriteSpuIndexFile stores. The writer is given no time, so the frame of the entry
// comes from the reader's second argument.
TEST(MuxSpu, IndexReadBack)
{
    TempDir dir;
    WriteSpuIndexFile(dir / "u.ipf", 4);
    const auto entries = ReadSpuIndex(dir / "u.ipf", 50); // 00:00:02:00 at 25 frames a second
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].frame, 50);
    EXPECT_EQ(entries[0].packs, 4);
    EXPECT_EQ(entries[0].firstPack, 0);

    EXPECT_EQ(IfoTest::CodeOf([&] { ReadSpuIndex(dir / "none.ipf", 0); }), 110u);
    // The leading 2 announces two entries, but the file ends 2 bytes after the first 16, inside
    // the second entry.
    TestSupport::WriteFile(dir / "cut.ipf",
                           std::string("\x02\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x01\x00", 18));
    EXPECT_EQ(IfoTest::CodeOf([&] { ReadSpuIndex(dir / "cut.ipf", 0); }), 112u);

    CSubpictureElement element; // the multiplexer's input never reaches an image
    EXPECT_EQ(IfoTest::CodeOf([&] { element.GetSize(); }), 101u);
}
