// The pack library's bytes against values worked out by hand from the
// MPEG-2 systems layout, and whole packs walked packet by packet.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Orbisant/PackAssembly.h"

using namespace Orbisant::Packs;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the n bytes at p into a vector, so that a failed comparison prints both byte strings. The
// caller must own at least n readable bytes, as nothing here can check that.
Bytes Field(const std::uint8_t* p, std::size_t n)
{
    return Bytes(p, p + n);
}

struct ScrCase {
    std::uint32_t base;
    std::uint32_t extension;
    Bytes bytes;
};

TEST(MuxPackAssembly, ScrFieldBytes)
{
    // The base is split 3, 15 and 15 bits with a marker bit after each part, then come nine bits
    // of extension and a last marker. For {146, 86} the base's low five bits, 10010, take a marker
    // and two zero extension bits to give 0x94, and 86 * 2 + 1 gives 0xAD. That pair is 146 * 300
    // + 86 = 43886 ticks of 27 MHz, the time 2048 bytes take at 10.08 Mbit/s. 299 is the highest
    // extension, since 300 would carry into the base.
    const ScrCase cases[] = {
        {0, 0, {0x44, 0x00, 0x04, 0x00, 0x04, 0x01}},
        {0x12345678, 0x123, {0x45, 0x23, 0x46, 0xB3, 0xC6, 0x47}},
        {0x3FFFFFFF, 299, {0x47, 0xFF, 0xFF, 0xFF, 0xFE, 0x57}},
        {0xFFFFFFFF, 0, {0x5F, 0xFF, 0xFF, 0xFF, 0xFC, 0x01}},
        {146, 86, {0x44, 0x00, 0x04, 0x04, 0x94, 0xAD}},
    };
    for (const auto& c : cases) {
        std::uint8_t f[SCR_FIELD_SIZE];
        EncodeScr(f, c.base, c.extension);
        EXPECT_EQ(Field(f, sizeof f), c.bytes) << std::hex << c.base;
        // Both start at 1, so in the case of zeros a decoder that left its outputs untouched would
        // be noticed.
        std::uint32_t base = 1, extension = 1;
        DecodeScr(f, base, extension);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(MuxPackAssembly, PackHeaderCarriesMuxRateAndNoStuffing)
{
    std::uint8_t h[PACK_HEADER_SIZE];
    ASSERT_EQ(WritePackHeader(h, 0x12345678, 0x123), PACK_HEADER_SIZE);
    // After the SCR, 01 89 C3 holds the 22-bit rate 25200 and two marker bits. In units of 50
    // bytes per second that is 10.08 Mbit/s. F8 is five reserved ones and a stuffing length of 0.
    EXPECT_EQ(Field(h, sizeof h),
              (Bytes{0x00, 0x00, 0x01, 0xBA, 0x45, 0x23, 0x46, 0xB3, 0xC6, 0x47, 0x01, 0x89, 0xC3, 0xF8}));
    // Re-stamping a finished header must change the six SCR bytes and leave the stuffing length
    // behind them alone.
    SetPackScr(h, 0, 0);
    EXPECT_EQ(Field(h + 4, 6), (Bytes{0x44, 0x00, 0x04, 0x00, 0x04, 0x01}));
    EXPECT_EQ(h[13], 0xF8);
}

TEST(MuxPackAssembly, SystemHeaderAudioBound)
{
    for (int bound : {0, 1, 8}) {
        std::uint8_t h[SYSTEM_HEADER_SIZE];
        ASSERT_EQ(WriteSystemHeader(h, bound), SYSTEM_HEADER_SIZE);
        EXPECT_EQ(Field(h, 4), (Bytes{0x00, 0x00, 0x01, 0xBB}));
        // The length field leaves out the start code and itself, six bytes together, so a 24-byte
        // header states 18.
        EXPECT_EQ((h[4] << 8 | h[5]) + 6, 24);
        EXPECT_EQ(h[9] >> 2, bound);
        EXPECT_EQ(h[9] & 3, 0); // fixed-rate and CSPS flags stay 0
        // Three bytes per stream: the id, then two one-bits, a scale bit and a 13-bit buffer size.
        // E0 E8 has the scale bit set, so it means 232 * 1024 bytes; C0 20 has it clear and means
        // 32 * 128.
        EXPECT_EQ(Field(h + 12, 12), (Bytes{0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}));
    }
    std::uint8_t h[SYSTEM_HEADER_SIZE];
    EXPECT_THROW(WriteSystemHeader(h, -1), std::invalid_argument);
}

TEST(MuxPackAssembly, TimeStampFields)
{
    // The prefix fills the upper four bits of the first byte: 2 for a lone pts, 3 for a pts with a
    // dts behind it, 1 for that dts. For 18018 the bits above the low seven are 140, or 0x8C, and
    // the remaining 98 becomes 98 * 2 + 1 = 0xC5.
    struct Case {
        std::uint8_t prefix;
        std::uint32_t stamp;
        Bytes bytes;
    } const cases[] = {
        {2, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
        {3, 0x12345678, {0x31, 0x48, 0xD1, 0xAC, 0xF1}},
        {1, 0xFFFFFFFF, {0x17, 0xFF, 0xFF, 0xFF, 0xFF}},
        {2, 18018, {0x21, 0x00, 0x01, 0x8C, 0xC5}},
    };
    for (const auto& c : cases) {
        std::uint8_t f[TIME_STAMP_SIZE];
        EncodeTimeStamp(f, c.prefix, c.stamp);
        EXPECT_EQ(Field(f, sizeof f), c.bytes) << c.stamp;
        EXPECT_EQ(DecodeTimeStamp(f), c.stamp);
    }
}

TEST(MuxPackAssembly, PesHeaderByFields)
{
    // The packet length counts what follows its own field, so the first case states 2000 + 22 - 6
    // = 2016, or 0x07E0. Its header data length is 13: five bytes for each stamp and three for the
    // P-STD extension.
    struct Case {
        PesPacket packet;
        std::size_t data;
        Bytes bytes;
    } const cases[] = {
        // video with both stamps and the first packet's P-STD field
        {{0xE0, 0x1000, 0x0800, PStd::Video, 0}, 2000, {0x00, 0x00, 0x01, 0xE0, 0x07, 0xE0, 0x81, 0xC1,
                                                        0x0D, 0x31, 0x00, 0x01, 0x20, 0x01, 0x11, 0x00,
                                                        0x01, 0x10, 0x01, 0x1E, 0x60, 0xE8}},
        // AC-3 with a pts and the private buffer field
        {{0xBD, 90000, std::nullopt, PStd::Private1, 0},
         2016,
         {0x00, 0x00, 0x01, 0xBD, 0x07, 0xEB, 0x81, 0x81, 0x08, 0x21, 0x00, 0x05, 0xBF, 0x21, 0x1E, 0x60, 0x3A}},
        // MPEG audio, first packet
        {{0xC2, std::nullopt, std::nullopt, PStd::MpegAudio, 0},
         10,
         {0x00, 0x00, 0x01, 0xC2, 0x00, 0x10, 0x81, 0x01, 0x03, 0x1E, 0x40, 0x20}},
        // nothing but stuffing
        {{0xE0, std::nullopt, std::nullopt, PStd::None, 3},
         1,
         {0x00, 0x00, 0x01, 0xE0, 0x00, 0x07, 0x81, 0x00, 0x03, 0xFF, 0xFF, 0xFF}},
        {{0xE0, std::nullopt, std::nullopt, PStd::VideoMpeg1, 0},
         0,
         {0x00, 0x00, 0x01, 0xE0, 0x00, 0x06, 0x81, 0x01, 0x03, 0x1E, 0x60, 0x2E}},
        {{0xBD, std::nullopt, std::nullopt, PStd::Private2, 0},
         0,
         {0x00, 0x00, 0x01, 0xBD, 0x00, 0x06, 0x81, 0x01, 0x03, 0x1E, 0x60, 0x02}},
    };
    for (const auto& c : cases) {
        std::uint8_t h[64];
        const std::size_t n = WritePesHeader(h, c.packet, c.data);
        // The size worked out beforehand must equal the size written, because the room for data in
        // a pack depends on it.
        EXPECT_EQ(n, PesHeaderSize(c.packet));
        EXPECT_EQ(Field(h, n), c.bytes) << int(c.packet.streamId);
    }
}

TEST(MuxPackAssembly, RefusesWhatCannotBeWritten)
{
    std::uint8_t pack[PACK_SIZE];
    PesPacket dtsAlone;
    dtsAlone.dts = 5;
    EXPECT_THROW(WritePesHeader(pack, dtsAlone, 10), std::invalid_argument);
    PesPacket overStuffed;
    overStuffed.stuffing = 33;
    EXPECT_THROW(WritePesHeader(pack, overStuffed, 10), std::invalid_argument);
    // A padding packet needs six bytes for its start code and length, so five cannot hold one.
    EXPECT_THROW(WritePaddingPacket(pack, 5), std::invalid_argument);
    // The packet length is a 16-bit field, and 0x10000 is the first value that does not fit.
    EXPECT_THROW(WriteShortPesHeader(pack, 0xBE, 0x10000), std::invalid_argument);
    const PesPacket plain;
    EXPECT_THROW(LayOutPack(pack, 0, 0, plain, MaxPacketData(plain) + 1), std::invalid_argument);
}

TEST(MuxPackAssembly, PaddingPacket)
{
    std::uint8_t p[16];
    // The zeros behind the packet let the nine-byte comparison show that the writer stops after
    // eight.
    std::fill(std::begin(p), std::end(p), 0);
    ASSERT_EQ(WritePaddingPacket(p, 8), 8u);
    EXPECT_EQ(Field(p, 9), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF, 0x00}));
    ASSERT_EQ(WritePaddingPacket(p, 6), 6u);
    EXPECT_EQ(Field(p, 6), (Bytes{0x00, 0x00, 0x01, 0xBE, 0x00, 0x00}));
}

// Walks a pack as a program-stream reader does: the pack header, then each
// packet by its length; the pack must end exactly at 2048 bytes.
struct Walked {
    std::vector<std::uint8_t> ids;
    std::vector<std::size_t> starts;
    // These three describe the last packet walked that has a PES header extension. They stay 0 if
    // the pack holds padding or private stream 2 packets alone.
    std::size_t stuffing = 0;
    std::size_t dataAt = 0;
    std::size_t dataBytes = 0;
};

Walked Walk(const std::uint8_t* pack)
{
    Walked w;
    EXPECT_EQ(Field(pack, 4), (Bytes{0x00, 0x00, 0x01, 0xBA}));
    // The low three bits of the header's last byte count the stuffing bytes between it and the
    // first packet.
    std::size_t at = PACK_HEADER_SIZE + (pack[13] & 7);
    while (at < PACK_SIZE) {
        EXPECT_LE(at + 6, PACK_SIZE);
        // A failed EXPECT does not leave the loop, so this break keeps the reads below inside the
        // pack.
        if (at + 6 > PACK_SIZE) break;
        EXPECT_EQ(Field(pack + at, 3), (Bytes{0x00, 0x00, 0x01}));
        const std::uint8_t id = pack[at + 3];
        const std::size_t length = std::size_t(pack[at + 4]) << 8 | pack[at + 5];
        w.ids.push_back(id);
        w.starts.push_back(at);
        // Padding and private stream 2 packets carry their payload right behind the length field.
        // They have no flags or header data length to read.
        if (id != 0xBE && id != 0xBF) {
            const std::size_t headerData = pack[at + 8];
            // Five bytes for a pts, five for a dts and three for the extension, which in these
            // packs is one flag byte and the two-byte P-STD field. Whatever the header data holds
            // beyond that is counted as stuffing.
            std::size_t fields =
                (pack[at + 7] & 0x80 ? 5 : 0) + (pack[at + 7] & 0x40 ? 5 : 0) + (pack[at + 7] & 0x01 ? 3 : 0);
            EXPECT_GE(headerData, fields);
            w.stuffing = headerData - fields;
            for (std::size_t i = 0; i < w.stuffing; ++i) EXPECT_EQ(pack[at + 9 + fields + i], 0xFF);
            w.dataAt = at + 9 + headerData;
            // The length also counts the two flag bytes, the header data length byte and the
            // header data. A full packet without fields states 2028 and so carries 2025 bytes.
            w.dataBytes = length - 3 - headerData;
        }
        at += 6 + length;
    }
    EXPECT_EQ(at, PACK_SIZE);
    return w;
}

TEST(MuxPackAssembly, WholePackStuffsSmallRoomAndPadsLargeRoom)
{
    struct Case {
        PesPacket packet;
        // Up to 7 spare bytes go into the PES header as stuffing, and from 8 on a padding packet
        // takes them.
        std::size_t spare; // room left behind the data
        bool padded;
    };
    const PesPacket video{0xE0, 3003, 0, PStd::Video, 0};
    const PesPacket plainVideo{0xE0, std::nullopt, std::nullopt, PStd::None, 0};
    const PesPacket ac3{0xBD, 90000, std::nullopt, PStd::None, 0};
    const Case cases[] = {
        {plainVideo, 0, false}, {plainVideo, 1, false}, {plainVideo, 7, false}, {plainVideo, 8, true},
        {video, 0, false},      {video, 6, false},      {video, 9, true},       {ac3, 7, false},
        {ac3, 8, true},         {ac3, 2000, true},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, PACK_SIZE> pack;
        // LayOutPack does not receive the data itself. Any stuffing, padding header or length it
        // failed to write would show up in the walk as 0xAA.
        pack.fill(0xAA);
        const std::size_t max = MaxPacketData(c.packet);
        const std::size_t data = max - c.spare;
        const std::size_t at = LayOutPack(pack.data(), 1000, 7, c.packet, data);
        const Walked w = Walk(pack.data());
        SCOPED_TRACE(testing::Message() << "stream " << int(c.packet.streamId) << " spare " << c.spare);
        // This has to stop the test on a mismatch, because ids[1] and starts[1] are read below for
        // padded packs.
        ASSERT_EQ(w.ids.size(), c.padded ? 2u : 1u);
        EXPECT_EQ(w.ids[0], c.packet.streamId);
        EXPECT_EQ(w.dataAt, at);
        EXPECT_EQ(w.dataBytes, data);
        if (c.padded) {
            EXPECT_EQ(w.ids[1], 0xBE);
            EXPECT_EQ(w.starts[1], at + data);
            EXPECT_EQ(w.stuffing, 0u);
        } else {
            EXPECT_EQ(w.stuffing, c.spare);
        }
        std::uint32_t base = 0, extension = 0;
        DecodeScr(pack.data() + 4, base, extension);
        EXPECT_EQ(base, 1000u);
        EXPECT_EQ(extension, 7u);
    }
}

TEST(MuxPackAssembly, RoomOfOnePack)
{
    // 2048 - 14 - 9, less the fields the header carries.
    EXPECT_EQ(MaxPacketData({0xE0, std::nullopt, std::nullopt, PStd::None, 0}), 2025u);
    EXPECT_EQ(MaxPacketData({0xE0, 1, std::nullopt, PStd::None, 0}), 2020u);
    EXPECT_EQ(MaxPacketData({0xE0, 1, 1, PStd::None, 0}), 2015u);
    // The P-STD field costs three more bytes, 2015 - 3 = 2012. The next case shows that a stuffing
    // count already in the packet does not lower the maximum.
    EXPECT_EQ(MaxPacketData({0xE0, 1, 1, PStd::Video, 0}), 2012u);
    EXPECT_EQ(MaxPacketData({0xE0, 1, 1, PStd::Video, 5}), 2012u);
}

} // namespace

namespace {

TEST(MuxPackAssembly, WavSamplesInDvdLpcmOrder)
{
    struct Case {
        int bits, channels;
        Bytes wav, dvd;
    } const cases[] = {
        // unsigned 8-bit samples become signed 16-bit ones
        {8, 2, {0x80, 0xFF, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x80, 0x00}},
        {16, 2, {0x34, 0x12, 0xCD, 0xAB}, {0x12, 0x34, 0xAB, 0xCD}},
        // L1 R1 L2 R2: their upper 16 bits each, then their low bytes
        {24,
         2,
         {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x32, 0x33},
         {0x03, 0x02, 0x13, 0x12, 0x23, 0x22, 0x33, 0x32, 0x01, 0x11, 0x21, 0x31}},
        // one channel groups two samples
        {24, 1, {0x01, 0x02, 0x03, 0x11, 0x12, 0x13}, {0x03, 0x02, 0x13, 0x12, 0x01, 0x11}},
        // 20 bits in the top of 3-byte containers: the low nibbles pair up
        {20,
         2,
         {0x10, 0x02, 0x03, 0x20, 0x12, 0x13, 0x30, 0x22, 0x23, 0x40, 0x32, 0x33},
         {0x03, 0x02, 0x13, 0x12, 0x23, 0x22, 0x33, 0x32, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        // 8-bit samples double in size, so twice the input is the most these cases produce. The
        // converter's return value then cuts the buffer to what was written.
        Bytes out(c.wav.size() * 2, 0xEE);
        const std::size_t n = ConvertWavToDvdLpcm(c.wav.data(), c.wav.size(), out.data(), c.bits, c.channels);
        out.resize(n);
        EXPECT_EQ(out, c.dvd) << c.bits << " bits, " << c.channels << " channels";
        // The two group sizes must predict the converted length. The 20-bit case turns 12 bytes
        // into 10: four samples of two bytes, then two bytes of paired nibbles.
        EXPECT_EQ(c.wav.size() / WavGroupBytes(c.bits, c.channels) * DvdGroupBytes(c.bits, c.channels), n);
    }
    std::uint8_t in[12] = {}, out[24];
    // A 24-bit stereo group is four samples of three bytes, so 9 bytes end inside a group.
    EXPECT_THROW(ConvertWavToDvdLpcm(in, 9, out, 24, 2), std::invalid_argument);
    EXPECT_THROW(ConvertWavToDvdLpcm(in, 12, out, 12, 2), std::invalid_argument);
    EXPECT_THROW(ConvertWavToDvdLpcm(in, 12, out, 16, 0), std::invalid_argument);
}

} // namespace
