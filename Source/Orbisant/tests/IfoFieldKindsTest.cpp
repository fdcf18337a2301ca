/*
 * Checks the field types of the IFO tree one at a time: how they take hex, numbers or text, which
 * values they refuse, and what their bytes and flags look like afterwards. CodeOf and TextOf run a
 * lambda and hand back the number or the text of the error it raised, with 0 or an empty text for
 * success. The tests build their own fields, so they share no state and can run in any order.
 * Where a refusal is expected, several tests also look at the bytes or the given flag to see what
 * the failed call left behind.
 */
#include <gtest/gtest.h>

#include "IfoTestSupport.h"

using namespace Orbisant;
using IfoTest::CodeOf;
using IfoTest::TextOf;

namespace {
// Copies the bytes into a vector so that one EXPECT_EQ compares both length and content.
std::vector<std::uint8_t> BytesOf(const CDvdDataField& f)
{
    return {f.Bytes().Data(), f.Bytes().Data() + f.Bytes().GetLength()};
}
} // namespace

TEST(IfoFieldKinds, ReservedBytesAreSkippedAndComplete)
{
    CDvdReservedField r(3);
    // A reserved field answers 1 even to a search by id, where an ordinary leaf throws, so a
    // search passes over it.
    EXPECT_EQ(r.First(ORBIS_UNKNOWN), 1);
    EXPECT_EQ(r.First(VOB_COLLECTION_ID), 1);
    EXPECT_EQ(r.First(ANY_COLLECTION_ID), 1);
    EXPECT_TRUE(r.IsComplete());
    EXPECT_EQ(CodeOf([&] { r.SetHex(u"000000"); }), 125u);
    EXPECT_EQ(r.GetSize(), 3u);
    EXPECT_EQ(std::u16string(r.GetName()), u"Undefined");
}

TEST(IfoFieldKinds, DataFieldHexStoresOrKeepsItsFlags)
{
    struct Case {
        std::u16string hex;
        std::uint32_t code;
        std::vector<std::uint8_t> bytes;
        bool given;
    };
    // An odd digit count is refused before any byte is touched. A bad digit is found only when its
    // pair is reached, so 0A0G leaves 0A in byte 0, while the given flag stays unset.
    const Case cases[] = {
        {u"0A0B", 0, {0x0A, 0x0B}, true},
        {u"0A0", 126, {0, 0}, false},
        {u"0A0G", 127, {0x0A, 0}, false},
    };
    for (const Case& c : cases) {
        CDvdDataField f(u"F", 2);
        EXPECT_EQ(CodeOf([&] { f.SetHex(c.hex); }), c.code);
        EXPECT_EQ(BytesOf(f), c.bytes);
        EXPECT_EQ(f.State().given == 1, c.given);
        EXPECT_EQ(f.IsComplete(), c.given);
    }
}

TEST(IfoFieldKinds, LeafOperationsThatAFieldRefuses)
{
    CDvdWordField f(u"W");
    std::uint16_t domain = 0, kind = 0;
    // The call fails, yet it still writes 255 to both outputs, so a caller that catches the error
    // finds no stale position there.
    EXPECT_EQ(CodeOf([&] { f.GetPosition(domain, kind); }), 120u);
    EXPECT_EQ(domain, 255);
    EXPECT_EQ(kind, 255);
    EXPECT_EQ(CodeOf([&] { f.SetHint(1); }), 131u);
    EXPECT_EQ(CodeOf([&] { f.SetArraySize(1); }), 128u);
    EXPECT_EQ(f.First(ORBIS_UNKNOWN), 0);
    EXPECT_EQ(f.Next(ORBIS_UNKNOWN), 1);
    // A search by id that meets a leaf is not a muxer error.
    EXPECT_THROW(f.First(VOB_BLK_COLLECTION_ID), CFieldSearchFailure);
    EXPECT_THROW(f.First(ANY_COLLECTION_ID), CFieldSearchFailure);
}

TEST(IfoFieldKinds, ValueFieldsCheckTheirRangeAndInterpret)
{
    CDvdByteField b(u"B");
    EXPECT_EQ(CodeOf([&] { b.SetValue(256); }), 133u);
    EXPECT_EQ(CodeOf([&] { b.SetValue(-1); }), 133u);
    EXPECT_FALSE(b.IsComplete());
    b.SetValue(255);
    EXPECT_EQ(b.GetInterpretation(), u"Value is 255");
    EXPECT_TRUE(b.IsComplete());

    // The limits 1 to 99 apply to SetValue only. A new field reads 0, below its own minimum, and
    // SetHex can store FFFF.
    CDvdWordField w(u"W", 1, 99);
    EXPECT_EQ(w.GetInterpretation(), u"Value is 0");
    EXPECT_EQ(CodeOf([&] { w.SetValue(0); }), 133u);
    EXPECT_EQ(CodeOf([&] { w.SetValue(100); }), 133u);
    w.SetHex(u"FFFF"); // hex is stored as it is
    EXPECT_EQ(w.GetValue(), 0xFFFFu);

    CCommandCountField c(u"C");
    // A command count is complete before anything is set, unlike the byte field above, because its
    // initial 0 already counts as an answer. Its upper limit is 128.
    EXPECT_TRUE(c.IsComplete());
    EXPECT_EQ(CodeOf([&] { c.SetValue(129); }), 133u);
    c.SetValue(128);
    EXPECT_EQ(c.GetValue(), 128u);
}

TEST(IfoFieldKinds, AddressesInterpretAsHex)
{
    CDvdAddressField a(u"A");
    a.SetLong(31);
    EXPECT_EQ(a.GetInterpretation(), u"Address is 0000001F");
    CDvdShortAddressField s(u"S");
    s.SetAddress(0x1234);
    EXPECT_EQ(s.GetInterpretation(), u"Address is 1234");
    EXPECT_TRUE(s.IsComplete());

    CDvdHintAddressField h(u"H");
    // A hint is kept beside the bytes, not in them: the four bytes remain zero and the field is
    // still incomplete until a real address arrives.
    h.SetHint(7);
    EXPECT_EQ(h.GetHint(), 7);
    EXPECT_FALSE(h.IsComplete());
    EXPECT_EQ(BytesOf(h), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(IfoFieldKinds, TimeCodeSetAndRead)
{
    struct Case {
        int h, m, s, f, rate;
        std::uint32_t code;
    };
    // Rate 0 counts 25 frames to the second and rate 1 counts 30, so frame 25 is refused for rate
    // 0 while frame 29 passes for rate 1. An unknown rate has its own code, 123; a part out of
    // range gives 133.
    const Case cases[] = {
        {0, 0, 0, 29, 1, 0},   {0, 0, 0, 25, 0, 133}, {0, 0, 0, 10, 2, 123},  {100, 0, 0, 0, 0, 133},
        {0, 60, 0, 0, 1, 133}, {0, 0, 60, 0, 1, 133}, {12, 34, 56, 24, 0, 0},
    };
    for (const Case& c : cases) {
        CTimeCodeField t(u"T");
        EXPECT_EQ(CodeOf([&] { t.SetTime(c.h, c.m, c.s, c.f, c.rate); }), c.code) << c.h << c.f << c.rate;
    }
    CTimeCodeField t(u"T");
    t.SetTime(12, 34, 56, 24, 0);
    // Each part is stored as two decimal digits. The rate sits in the top two bits of the last
    // byte: frame 24 is 0x24, and rate 0 adds 0x40, giving 0x64.
    EXPECT_EQ(BytesOf(t), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x64}));
    EXPECT_EQ(t.GetFrames(), (12 * 3600 + 34 * 60 + 56) * 25 + 24);
    t.SetTime(0, 0, 1, 29, 1);
    // Frame 29 is 0x29 and rate 1 adds 0xC0, giving 0xE9. One second at 30 frames plus 29 makes
    // 59.
    EXPECT_EQ(BytesOf(t), (std::vector<std::uint8_t>{0, 0, 1, 0xE9}));
    EXPECT_EQ(t.GetFrames(), 59);
    // GetTvSystem numbers the systems the other way round from the rate: rate 1 reads back as
    // system 0.
    EXPECT_EQ(t.GetTvSystem(), 0);
}

TEST(IfoFieldKinds, TimeCodeCarries)
{
    CTimeCodeField t(u"T");
    t.SetTime(23, 59, 59, 24, 0);
    t.AddFrames(1);
    const auto time = t.GetTime();
    // The hours do not wrap at midnight. They run on to 99, and a carry beyond that is refused
    // below.
    EXPECT_EQ(time.hours, 24);
    EXPECT_EQ(time.minutes, 0);
    EXPECT_EQ(time.seconds, 0);
    EXPECT_EQ(time.frames, 0);
    EXPECT_EQ(time.rate, 0);

    t.SetTime(99, 59, 59, 24, 0);
    EXPECT_EQ(CodeOf([&] { t.AddFrames(1); }), 133u);
}

TEST(IfoFieldKinds, TimeCodeFlagDecodes)
{
    struct Case {
        std::uint8_t byte3;
        int tvSystem; // -1: 160
        bool timeFails;
    };
    // The top two bits decide. 00 is still reported as system 2 by GetTvSystem, but GetTime
    // refuses it; 10 is refused by both.
    const Case cases[] = {{0xC0, 0, false}, {0x40, 1, false}, {0x00, 2, true}, {0x80, -1, true}};
    for (const Case& c : cases) {
        CTimeCodeField t(u"PGC_PB_TM");
        t.Bytes().SetByteAt(3, c.byte3);
        if (c.tvSystem < 0) {
            EXPECT_EQ(CodeOf([&] { t.GetTvSystem(); }), 160u);
        } else {
            EXPECT_EQ(t.GetTvSystem(), c.tvSystem);
        }
        EXPECT_EQ(TextOf([&] { t.GetTime(); }),
                  c.timeFails ? u"Error - TimeCode tc_flag has Invalid Value in field PGC_PB_TM V14-110" : u"");
    }
    CTimeCodeField t(u"T");
    t.Bytes().SetByteAt(3, 0x15);
    t.SetTvSystem(0);
    // Only the top two bits change: 0x15 becomes 0xD5 with 11 and 0x55 with 01, so the frame
    // digits survive.
    EXPECT_EQ(t.Bytes().GetByteAt(3), 0xD5);
    t.SetTvSystem(1);
    EXPECT_EQ(t.Bytes().GetByteAt(3), 0x55);
    EXPECT_EQ(CodeOf([&] { t.SetTvSystem(2); }), 160u);
    EXPECT_FALSE(t.IsComplete()); // flags unchanged
}

TEST(IfoFieldKinds, VideoAttributeTvSystem)
{
    // Bits 5 and 4 of byte 0 select the system. 0x4D has other bits set but 00 in these two, so it
    // still reads as 0.
    const std::pair<std::uint8_t, int> cases[] = {{0x00, 0}, {0x10, 1}, {0x20, -1}, {0x30, -1}, {0x4D, 0}};
    for (auto [byte0, expected] : cases) {
        CVideoAttributeField v(u"V");
        v.Bytes().SetByteAt(0, byte0);
        if (expected < 0) {
            EXPECT_EQ(CodeOf([&] { v.GetTvSystem(); }), 160u);
        } else {
            EXPECT_EQ(v.GetTvSystem(), expected);
        }
    }
}

TEST(IfoFieldKinds, AudioAttributeReaders)
{
    struct Case {
        std::uint8_t b0, b1;
        int coding, quantisation, channels; // -1: refused with a text
        int fs96;
    };
    // The top three bits of the first byte give the coding. In the second byte, bits 7 and 6 give
    // the quantisation, bits 5 and 4 the sampling rate, and the low three bits the channel count
    // less one. For 0x80 0x91 that is coding 100, quantisation 10, rate 01 and 1 + 1 channels.
    // What the quantisation bits mean depends on the coding.
    const Case cases[] = {
        {0x00, 0x01, 0, -1, 2, 0}, // AC-3, quantisation has no meaning
        {0x40, 0x40, 1, 1, 1, 0}, // MPEG-1, DRC
        {0x60, 0x80, 2, -1, 1, 0}, // MPEG-2 extended, q 2 refused
        {0x80, 0x05, 3, 2, 6, 0}, // LPCM 16 bit, 6 channels
        {0x80, 0x91, 3, 4, 2, 1}, // LPCM 24 bit, 96 kHz
        {0xC0, 0x20, 4, -1, 1, -1}, // DTS, Fs bits 10
        {0x20, 0x00, -1, -1, 1, 0}, // coding 001
    };
    for (const Case& c : cases) {
        CAudioAttributeField a(u"VTS_AST_ATR", false);
        a.Bytes().SetByteAt(0, c.b0);
        a.Bytes().SetByteAt(1, c.b1);
        if (c.coding < 0) {
            EXPECT_EQ(TextOf([&] { a.GetCoding(); }), u"invalid AST_ATR Audio Coding Mode bits");
        } else {
            EXPECT_EQ(a.GetCoding(), c.coding);
            EXPECT_EQ(a.GetChannelCount(), c.channels);
            if (c.quantisation < 0) {
                EXPECT_EQ(TextOf([&] { a.GetQuantisation(); }), u"invalid AST_ATR Audio Quantisation bits");
            } else {
                EXPECT_EQ(a.GetQuantisation(), c.quantisation);
            }
        }
        // The sampling rate is read without regard to the coding, so it is checked even for the
        // row whose coding is refused.
        if (c.fs96 < 0) {
            EXPECT_EQ(TextOf([&] { a.IsFs96kHz(); }), u"invalid AST_ATR Audio Fs bits");
        } else {
            EXPECT_EQ(a.IsFs96kHz(), c.fs96 == 1);
        }
    }
    // The flag true makes this a menu stream. LPCM with six channels, accepted above for a title,
    // is refused here, while two channels pass.
    CAudioAttributeField menu(u"VTSM_AST_ATR", true);
    menu.Bytes().SetByteAt(0, 0x80);
    menu.Bytes().SetByteAt(1, 0x05);
    EXPECT_EQ(TextOf([&] { menu.GetChannelCount(); }),
              u"DVD spec V14-10, V14-45 lpcm and more than 2 channels not allowed in menu");
    menu.Bytes().SetByteAt(1, 0x01);
    EXPECT_EQ(menu.GetChannelCount(), 2);
}

TEST(IfoFieldKinds, SubpictureAttributeAndCategoryPresets)
{
    CSubpictureAttributeField s(u"S");
    // The preset bytes count as a value, so the field is complete without any call.
    EXPECT_EQ(BytesOf(s), (std::vector<std::uint8_t>{0xE0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(s.IsComplete());
    CVtsCategoryField cat;
    EXPECT_EQ(cat.GetInterpretation(), u"Not Karaoke");
    cat.SetHex(u"00000001");
    EXPECT_EQ(cat.GetInterpretation(), u"Karaoke");
}

TEST(IfoFieldKinds, BitHelpers)
{
    CDvdWordField w(u"W", 0, 9);
    w.Bytes().SetByteAt(1, 0xF0);
    // 0x105 becomes 5, which lies within 0 to 9 and is accepted. The whole last byte is replaced,
    // so the F of 0xF0 goes too.
    w.SetLow4Bits(0x105); // taken modulo 256
    EXPECT_EQ(w.Bytes().GetByteAt(1), 0x05);
    EXPECT_EQ(CodeOf([&] { w.SetLow4Bits(10); }), 133u);
    w.SetLow6Bits(9);
    EXPECT_EQ(w.Bytes().GetByteAt(1), 0x09);

    CDvdDataField d(u"D", 2);
    d.Bytes().SetByteAt(0, 0x85);
    // Bit 7 marks the stream as present and is stripped from the number: 0x85 gives 5, whereas
    // 0x05 gives -1.
    EXPECT_EQ(d.GetStreamNumber(), 5);
    d.Bytes().SetByteAt(0, 0x05);
    EXPECT_EQ(d.GetStreamNumber(), -1);
    // Bit 2 is already set in 0x05, so nothing changes; bit 3 then adds 8 and gives 0x0D.
    d.SetBit2(true);
    EXPECT_EQ(d.Bytes().GetByteAt(0), 0x05);
    d.SetBit3(true);
    EXPECT_EQ(d.Bytes().GetByteAt(0), 0x0D);

    CDvdDataField colour(u"PGC_SP_PLT", 4);
    // The first component must lie in 16 to 235, while the second may go up to 240. The accepted
    // colour below sits on both upper limits and is stored from byte 1, leaving byte 0 at zero.
    EXPECT_EQ(CodeOf([&] { colour.SetColour(15, 16, 16); }), 133u);
    EXPECT_EQ(CodeOf([&] { colour.SetColour(236, 16, 16); }), 133u);
    EXPECT_EQ(CodeOf([&] { colour.SetColour(16, 241, 16); }), 133u);
    colour.SetColour(235, 240, 16);
    EXPECT_EQ(BytesOf(colour), (std::vector<std::uint8_t>{0, 235, 240, 16}));
}

TEST(IfoFieldKinds, Low7BitsKeepTheTopBit)
{
    struct Case {
        std::uint8_t before;
        int n;
        std::uint32_t code;
        std::uint8_t after;
    };
    // The number must be 1 to 99 and goes into the last byte under its top bit: 0x80 with 5 gives
    // 0x85, and 0x7F with 99 gives 0x63. A refused number leaves byte and flag alone.
    const Case cases[] = {{0x80, 5, 0, 0x85}, {0x7F, 99, 0, 0x63}, {0x81, 0, 133, 0x81}, {0x81, 100, 133, 0x81}};
    for (const Case& c : cases) {
        CDvdDataField f(u"VTS_Ns", 2);
        f.Bytes().SetByteAt(0, 0x12);
        f.Bytes().SetByteAt(1, c.before);
        EXPECT_EQ(CodeOf([&] { f.SetLow7Bits(c.n); }), c.code);
        EXPECT_EQ(f.Bytes().GetByteAt(1), c.after);
        EXPECT_EQ(f.Bytes().GetByteAt(0), 0x12);
        EXPECT_EQ(f.State().given == 1, c.code == 0);
    }
    CDvdDataField f(u"VTS_Ns", 2);
    f.SetHex(u"0081");
    EXPECT_EQ(f.GetLow7Bits(), 1);
    CDvdDataField one(u"X", 1);
    // The number lives in the second byte, so a field of one byte is refused by size, although 5
    // is in range.
    EXPECT_EQ(CodeOf([&] { one.SetLow7Bits(5); }), 107u);
}

TEST(IfoFieldKinds, DefaultTextOnlyFillsAFieldWithoutValue)
{
    CDvdDataField f(u"VTS_ID", 12);
    f.SetDefaultText(u"DVDVIDEO-VTS");
    EXPECT_EQ(f.ToHex(), u"445644564944454F2D565453");
    EXPECT_TRUE(f.State().given);
    // The second default is dropped without an error because the field already has a value.
    f.SetDefaultText(u"OTHER");
    EXPECT_EQ(f.ToHex(), u"445644564944454F2D565453");

    CDvdDataField g(u"G", 4);
    EXPECT_EQ(CodeOf([&] { g.SetDefaultText(u"TOOLONG"); }), 106u);
}

TEST(IfoFieldKinds, CopiesDuplicateTheBytes)
{
    CDvdDataField a(u"A", 4);
    a.SetLong(0x01020304);
    CDvdDataField copy(a);
    // Overwriting the source after the copy shows that the two do not share a buffer.
    a.SetLong(0);
    EXPECT_EQ(copy.GetLong(), 0x01020304u);
    EXPECT_TRUE(copy.State().given);

    CDvdDataField target(u"T", 4), wrong(u"W", 2);
    target.CopyValue(copy);
    EXPECT_EQ(target.GetLong(), 0x01020304u);
    // CopyValue needs equal sizes; on a mismatch the target is not marked as given.
    EXPECT_EQ(CodeOf([&] { wrong.CopyValue(copy); }), 105u);
    EXPECT_FALSE(wrong.State().given);
}

TEST(IfoFieldKinds, FileNames)
{
    struct Case {
        std::u16string path, stem, output;
    };
    // The extension is lowered and joined to the stem, so clips that differ only in extension get
    // different output names. Only the end of the path counts: .ac3files and .d in a directory
    // name are left alone.
    const Case cases[] = {
        {u"D:\\a\\b.WAV", u"D:\\a\\b", u"D:\\a\\bwav.pvf"},
        {u"C:\\m\\clip.AC3", u"C:\\m\\clip", u"C:\\m\\clipac3.pvf"},
        {u"/x.ac3files/song.ac3", u"/x.ac3files/song", u"/x.ac3files/songac3.pvf"},
        {u"/x.d/noext", u"/x.d/noext", u"/x.d/noext.pvf"},
        {u"/m/B.MPA", u"/m/B", u"/m/Bmpa.pvf"},
    };
    for (const Case& c : cases) {
        CFileNameField f(u"Video_Name");
        f.SetFileName(c.path);
        EXPECT_EQ(f.GetStem(), c.stem);
        EXPECT_EQ(f.MakeOutputName(u".pvf"), c.output);
    }
    CFileNameField f(u"Audio_Name");
    f.SetFileName(u"/m/song.Ac3");
    // HasExtension answers like a string comparison: 0 means a match, and case is ignored.
    EXPECT_EQ(f.HasExtension(u".AC3"), 0);
    EXPECT_NE(f.HasExtension(u".wav"), 0);
    // A file name has no size or byte form in the IFO, so both GetSize and Write refuse.
    EXPECT_EQ(CodeOf([&] { f.GetSize(); }), 101u);
    std::uint8_t* cursor = nullptr;
    EXPECT_EQ(CodeOf([&] { f.Write(cursor); }), 101u);
    EXPECT_EQ(CodeOf([&] { f.SetHex(u"414"); }), 116u);
    // Unlike a data field, a bad digit here leaves the old path whole, even though the pair 41
    // before it was good.
    EXPECT_EQ(CodeOf([&] { f.SetHex(u"41ZZ"); }), 127u);
    EXPECT_EQ(f.GetPath(), u"/m/song.Ac3");
    f.SetHex(u"2F612F62C3A92E6D327600FF"); // UTF-8 text, cut at the terminator
    EXPECT_EQ(f.GetPath(), u"/a/b\u00e9.m2v");
    EXPECT_FALSE(f.IsComplete()); // the flags stay as they were
    f.SetHex(u"");
    EXPECT_EQ(f.GetPath(), u"");
}

TEST(IfoFieldKinds, FieldIdTableOfTheTypeLibrary)
{
    const auto& table = DVDFieldIdTable();
    ASSERT_EQ(table.size(), 38u);
    const std::pair<DVDFieldId, const char16_t*> cases[] = {
        {ORBIS_UNKNOWN, u"does not match any dvd field"},
        {VTSM_VOBU_ADMAP_COLLECTION_ID, u"Video Title Set Menu Video Object Unit Address Map - V14-75"},
        {VOB_BLK_COLLECTION_ID, u"VOB_BLK's within a VOBS - "},
        {AUDIO_COLLECTION_ID2, u"AUDIO_COLLECTION_ID2 within a MirelDownAdapter - "},
    };
    for (auto [id, help] : cases) {
        bool found = false;
        for (const auto& row : table)
            if (row.value == id) {
                found = true;
                EXPECT_EQ(std::u16string(row.help), help);
            }
        EXPECT_TRUE(found) << id;
    }
    // Starting from -1 lets a first value of 0 pass. Strictly rising values also rule out
    // duplicate ids.
    std::int32_t previous = -1;
    for (const auto& row : table) {
        EXPECT_GT(row.value, previous) << ToUtf8(row.name);
        previous = row.value;
    }
}
