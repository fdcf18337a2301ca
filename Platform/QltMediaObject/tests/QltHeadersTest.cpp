// The byte-level readers on hand-made bytes: what each field's bits are and
// where a reader must stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QltHeaders.h"

using namespace Qlt;

namespace {

// Taking ints lets values above 0x7F be written plainly in braces; the cast keeps the low eight
// bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// The literal's bytes, embedded zeros included, padded with zeros to size.
template <std::size_t N>
std::vector<std::uint8_t> Text(const char (&text)[N], std::size_t size)
{
    // N counts the literal's closing zero, so N - 1 bytes are copied. The larger of the two sizes
    // is allocated, so the copy fits even when size is smaller than the text: "ID3\x03" puts four
    // bytes into ten.
    std::vector<std::uint8_t> out(std::max(size, N - 1), 0);
    std::memcpy(out.data(), text, N - 1);
    return out;
}

// A DV frame of empty blocks with one VAUX block holding the two packs.
std::vector<std::uint8_t> DvFrame(std::initializer_list<int> datePack, std::initializer_list<int> timePack)
{
    // 120000 bytes make 1500 blocks of 80. The 0xFF fill leaves the pack slots that are not
    // written below reading as empty.
    std::vector<std::uint8_t> frame(120000, 0xFF);
    // The top three bits of a block's first byte are its section type: 0x90 gives 4, and 0x50
    // below gives 2.
    for (std::size_t block = 0; block < frame.size(); block += 80) frame[block] = 0x90; // video
    const std::size_t vaux = 80 * 3;
    frame[vaux] = 0x50; // section type 2
    // Five-byte packs follow the block's three ID bytes. Slot 4 starts at 240 + 3 + 20 = 263 and
    // slot 9 at 240 + 3 + 45 = 288, so a reader has to walk the slots to find both.
    std::size_t at = vaux + 3 + 5 * 4;
    for (int b : datePack) frame[at++] = static_cast<std::uint8_t>(b);
    at = vaux + 3 + 5 * 9;
    for (int b : timePack) frame[at++] = static_cast<std::uint8_t>(b);
    return frame;
}

} // namespace

TEST(QltHeaders, SniffingTellsContainersFromTheirFirstBytes)
{
    std::vector<std::uint8_t> ts(3 * 188 + 1, 0);
    ts[0] = ts[188] = ts[376] = 0x47;
    // Four bytes precede each 188-byte packet here, which moves the sync bytes to 4, 196 and 388.
    std::vector<std::uint8_t> tapeTs(3 * 192 + 5, 0);
    tapeTs[4] = tapeTs[196] = tapeTs[388] = 0x47;
    std::vector<std::uint8_t> dv(160, 0);
    // Block 0 keeps a first byte of 0, section type 0. At byte 80, 0x3F has the top bits 001, the
    // subcode section.
    dv[3] = 0x3F;
    dv[80] = 0x3F;
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Sniffed expected;
    } cases[] = {
        {"pack header", Bytes({0, 0, 1, 0xBA, 0x44}), Sniffed::ProgramStream},
        {"sequence header", Bytes({0, 0, 1, 0xB3, 0x16}), Sniffed::ElementaryVideo},
        {"avi", Text("RIFF\x10\0\0\0AVI LIST", 16), Sniffed::Avi},
        {"wave", Text("RIFF\x10\0\0\0WAVEfmt ", 16), Sniffed::AudioOnly},
        {"other riff", Text("RIFF\x10\0\0\0CDXA", 12), Sniffed::Unknown},
        {"transport stream", ts, Sniffed::TransportStream},
        {"transport stream of 192-byte packets", tapeTs, Sniffed::TransportStream},
        {"dv header then subcode", dv, Sniffed::RawDv},
        {"id3", Text("ID3\x03", 10), Sniffed::AudioOnly},
        {"mpeg audio", Bytes({0xFF, 0xFB, 0x90, 0x00}), Sniffed::AudioOnly},
        {"ac-3", Bytes({0x0B, 0x77, 0x00, 0x00}), Sniffed::AudioOnly},
        {"three bytes", Bytes({0, 0, 1}), Sniffed::Unknown},
        {"zeros", std::vector<std::uint8_t>(100, 0), Sniffed::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, SniffFile(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(Sniffed::Unknown, SniffFile(nullptr, 10));
}

TEST(QltHeaders, SequenceHeaderFields)
{
    // 720 x 480, aspect 2, 29.97 (code 4), rate value 20000 (8 Mbit/s).
    const std::vector<std::uint8_t> mpeg1 =
        Bytes({0xAA, 0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x13, 0x88, 0x20, 0x00, 0, 0, 1, 0xB8});
    // The 0xAA in front makes the reader search for the start code. After it, 2D 01 E0 splits into
    // two 12-bit numbers, 0x2D0 = 720 and 0x1E0 = 480; 0x24 holds aspect 2 and rate code 4; the
    // next 18 bits are 0x1388 * 4 = 20000, in units of 400 bit/s.
    SequenceHeader header;
    ASSERT_TRUE(FindSequenceHeader(mpeg1.data(), mpeg1.size(), header));
    EXPECT_EQ(720, header.width);
    EXPECT_EQ(480, header.height);
    EXPECT_EQ(2, header.aspectCode);
    EXPECT_EQ(4, header.frameRateCode);
    EXPECT_EQ(20000u, header.bitRateValue);
    EXPECT_FALSE(header.mpeg2);
    EXPECT_TRUE(HasUsableRate(header));

    // The same followed by a sequence extension whose rate extension is 1.
    std::vector<std::uint8_t> mpeg2 = mpeg1;
    // Thirteen bytes are the 0xAA, the start code and the eight header bytes, so the extension
    // follows the header directly. In its 0x03 the lowest bit is a marker and the bit above it
    // ends the rate extension, which is therefore 1.
    mpeg2.resize(13);
    for (int b : {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x03, 0x00, 0x00}) mpeg2.push_back(static_cast<std::uint8_t>(b));
    ASSERT_TRUE(FindSequenceHeader(mpeg2.data(), mpeg2.size(), header));
    EXPECT_TRUE(header.mpeg2);
    // The extension supplies the bits above the header's 18, so 20000 grows by 262144 to 282144.
    EXPECT_EQ(20000u + (1u << 18), header.bitRateValue);

    // Zero is no rate in either format. All 18 bits set stands for a variable rate in MPEG-1 and
    // is unusable there, while in MPEG-2 it counts as a number.
    const struct {
        std::uint32_t value;
        bool mpeg2, usable;
    } rates[] = {{0, false, false}, {0, true, false}, {0x3FFFF, false, false}, {0x3FFFF, true, true}, {1, false, true}};
    for (const auto& r : rates) {
        SequenceHeader h;
        h.bitRateValue = r.value;
        h.mpeg2 = r.mpeg2;
        EXPECT_EQ(r.usable, HasUsableRate(h)) << r.value << " " << r.mpeg2;
    }

    // Cut inside the header, or no size: not found.
    EXPECT_FALSE(FindSequenceHeader(mpeg1.data(), 10, header));
    const std::vector<std::uint8_t> zeroSize = Bytes({0, 0, 1, 0xB3, 0, 0, 0, 0x24, 0x13, 0x88, 0x20, 0});
    EXPECT_FALSE(FindSequenceHeader(zeroSize.data(), zeroSize.size(), header));
}

TEST(QltHeaders, DualMonoSound)
{
    // The MPEG audio mode is the top two bits of the fourth header byte: 0x80 gives 2, dual
    // channel. AC-3 keeps its channel mode in the top three bits of byte 6: 0x00 is 1+1 and 0x40
    // is 2/0. The cut rows end just before the deciding byte and must answer false.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool ac3, dual;
    } cases[] = {
        {"mp2 dual channel", Bytes({0x00, 0xFF, 0xFD, 0x90, 0x80}), false, true},
        {"mp2 stereo", Bytes({0xFF, 0xFD, 0x90, 0x00}), false, false},
        {"mp2 cut", Bytes({0xFF, 0xFD, 0x90}), false, false},
        {"ac-3 1+1", Bytes({0x0B, 0x77, 0, 0, 0x10, 0x40, 0x00}), true, true},
        {"ac-3 2/0", Bytes({0x0B, 0x77, 0, 0, 0x10, 0x40, 0x40}), true, false},
        {"ac-3 cut", Bytes({0x0B, 0x77, 0, 0, 0x10, 0x40}), true, false},
    };
    for (const auto& c : cases) {
        const bool got =
            c.ac3 ? IsDualMonoAc3(c.bytes.data(), c.bytes.size()) : IsDualMonoMpegAudio(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.dual, got) << c.what;
    }
}

TEST(QltHeaders, DvRecordingDatePacks)
{
    // Each value is two decimal digits in one byte, with other bits above them to mask off. Pack
    // 0x62 gives day 0xC5 -> 05, month 0x11 -> 11 and year 0x21 -> 2021, while 0x99 means 1999.
    // Pack 0x63 gives second 0x89 -> 09, minute 0xC7 -> 47 and hour 0xD3 -> 13. 0xCA leaves 0x0A,
    // whose low digit is not decimal.
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        bool found;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    } cases[] = {
        {"2021-11-05 13:47:09", DvFrame({0x62, 0xFF, 0xC5, 0x11, 0x21}, {0x63, 0xFF, 0x89, 0xC7, 0xD3}), true, 2021, 11,
         5, 13, 47, 9},
        {"1999-12-31 23:59:59", DvFrame({0x62, 0xFF, 0xF1, 0xF2, 0x99}, {0x63, 0xFF, 0xD9, 0xD9, 0xE3}), true, 1999, 12,
         31, 23, 59, 59},
        {"month 13", DvFrame({0x62, 0xFF, 0xC5, 0x13, 0x21}, {0x63, 0xFF, 0x89, 0xC7, 0xD3}), false},
        {"digit past 9", DvFrame({0x62, 0xFF, 0xCA, 0x11, 0x21}, {0x63, 0xFF, 0x89, 0xC7, 0xD3}), false},
        {"hour 24", DvFrame({0x62, 0xFF, 0xC5, 0x11, 0x21}, {0x63, 0xFF, 0x89, 0xC7, 0xE4}), false},
        {"no time pack", DvFrame({0x62, 0xFF, 0xC5, 0x11, 0x21}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
        {"unset packs", DvFrame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::tm date{};
        ASSERT_EQ(c.found, ReadDvRecordingDate(c.frame.data(), c.frame.size(), date));
        if (!c.found) continue;
        EXPECT_EQ(c.year, date.tm_year + 1900);
        EXPECT_EQ(c.month, date.tm_mon + 1);
        EXPECT_EQ(c.day, date.tm_mday);
        EXPECT_EQ(c.hour, date.tm_hour);
        EXPECT_EQ(c.minute, date.tm_min);
        EXPECT_EQ(c.second, date.tm_sec);
    }
    // The packs lie in block 3: a frame cut before it has no date.
    const auto frame = DvFrame({0x62, 0xFF, 0xC5, 0x11, 0x21}, {0x63, 0xFF, 0x89, 0xC7, 0xD3});
    std::tm date{};
    // These 280 bytes reach 40 bytes into the block: the date pack at 263 is inside, the time pack
    // at 288 is not, and one without the other gives no date.
    EXPECT_FALSE(ReadDvRecordingDate(frame.data(), 80 * 3 + 40, date));
}

TEST(QltHeaders, ACutProgramStreamIsToldFromAWholeOne)
{
    // An MPEG-2 pack header is 14 bytes with no stuffing, the MPEG-1 form below is 12. The reader
    // has to tell them apart to land on the next start code.
    const auto pack = Bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8});
    const auto packet = Bytes({0, 0, 1, 0xE0, 0, 4, 0xAA, 0xBB, 0xCC, 0xDD});
    const auto mpeg1Pack = Bytes({0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83});
    const auto endCode = Bytes({0, 0, 1, 0xB9});
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto cutBy = [](std::vector<std::uint8_t> bytes, std::size_t n) {
        bytes.resize(bytes.size() - n);
        return bytes;
    };
    // A stream is whole when its last unit ends where the data ends. Two bytes off leave a packet
    // that announces four bytes and has two; three off leave 11 of a pack header's 14. Without any
    // pack the answer is cut, for empty input too.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool cut;
    } cases[] = {
        {"whole packs", join({pack, packet, pack, packet}), false},
        {"ends in the end code", join({pack, packet, endCode}), false},
        {"mpeg-1 packs", join({mpeg1Pack, packet, mpeg1Pack, packet}), false},
        {"starts mid-payload", join({Bytes({0x12, 0x34}), pack, packet}), false},
        {"last packet cut", cutBy(join({pack, packet, pack, packet}), 2), true},
        {"last pack header cut", cutBy(join({pack, packet, pack}), 3), true},
        {"start code cut", join({pack, packet, Bytes({0, 0, 1})}), true},
        {"no pack at all", join({packet, packet}), true},
        {"nothing", {}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.cut, ProgramStreamIsCut(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(QltHeaders, ASpanOfAProgramStreamIsIntactOnlyWhenItsPacksGoOnToItsEnd)
{
    const auto pack = Bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8});
    const auto packet = Bytes({0, 0, 1, 0xE0, 0, 4, 0xAA, 0xBB, 0xCC, 0xDD});
    // The noise contains the prefix 00 00 01, so finding a start code prefix alone must not pass
    // for a pack.
    const auto noise = Bytes({0x5A, 0x00, 0x00, 0x01, 0x77, 0x13, 0xC4, 0x00, 0x91});
    auto repeat = [](std::initializer_list<std::vector<std::uint8_t>> parts, int times) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < times; ++i)
            for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto packs = repeat({pack, packet, packet}, 20);
    auto cutBy = [](std::vector<std::uint8_t> bytes, std::size_t n) {
        bytes.resize(bytes.size() - n);
        return bytes;
    };
    // Unlike ProgramStreamIsCut, a span may begin and end in the middle of a packet. What breaks
    // it is foreign bytes where a start code is due, even just nine at the end, or having no pack
    // at all.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool intact;
    } cases[] = {
        {"packs to the end", packs, true},
        {"starts mid-payload", join({Bytes({0x12, 0x34, 0x56}), packs}), true},
        {"ends mid-packet", cutBy(packs, 3), true},
        {"foreign bytes after some packs", join({packs, noise, packs}), false},
        {"foreign bytes at the end", join({packs, noise}), false},
        {"no pack", repeat({noise}, 30), false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.intact, ProgramStreamSpanIsIntact(c.bytes.data(), c.bytes.size())) << c.what;
}
