/*
 * Builds the bytes of program-stream packs in buffers owned by the caller and reorders WAV samples
 * into DVD LPCM order. LayOutPack ties the pack functions together: it works out the room, chooses
 * between header stuffing and a padding packet, writes the headers and returns where the data
 * belongs. The smaller writers can also be used alone, each filling its bytes from the given
 * pointer. No state is kept between calls, and no function here is told the size of an output
 * buffer, so the caller must provide enough room.
 */
#include "PackAssembly.h"

#include <cstring>
#include <stdexcept>

#include "Base/DvdNumbers.h"

namespace Orbisant::Packs {

namespace {

using namespace Discaro::Dvd;

// The DVD mux rate with a marker bit on either side, as the system header's
// rate bound carries it, and with two marker bits after it, as the pack
// header's program_mux_rate does.
constexpr std::uint32_t RATE_BOUND_FIELD = 0x800001 | DVD_MUX_RATE << 1;
// The shift binds tighter than the OR: a rate of 25200 gives 0x189C3, written as 01 89 C3.
constexpr std::uint32_t MUX_RATE_FIELD = DVD_MUX_RATE << 2 | 0x3;
// The field is sent high byte first; for a rate of 25200 it is 0x80C4E1, so the three bytes are 80
// C4 E1.
constexpr std::uint8_t RATE_BOUND_HIGH = RATE_BOUND_FIELD >> 16 & 0xFF;
constexpr std::uint8_t RATE_BOUND_MIDDLE = RATE_BOUND_FIELD >> 8 & 0xFF;
constexpr std::uint8_t RATE_BOUND_LOW = RATE_BOUND_FIELD & 0xFF;

// The system header of a navigation pack: the rate bound, one video stream,
// no audio bound yet, and the P-STD buffer bounds of every video and every
// audio stream, private streams 1 and 2.
constexpr std::uint8_t SYSTEM_HEADER[SYSTEM_HEADER_SIZE] = {0x00,
                                                            0x00,
                                                            0x01,
                                                            SYSTEM_HEADER_START_CODE,
                                                            0x00,
                                                            0x12,
                                                            RATE_BOUND_HIGH,
                                                            RATE_BOUND_MIDDLE,
                                                            RATE_BOUND_LOW,
                                                            0x00,
                                                            0xE1,
                                                            0x7F,
                                                            ALL_VIDEO_STREAMS,
                                                            0xE0,
                                                            0xE8,
                                                            ALL_AUDIO_STREAMS,
                                                            0xC0,
                                                            0x20,
                                                            PRIVATE_STREAM_1,
                                                            0xE0,
                                                            0x3A,
                                                            PRIVATE_STREAM_2,
                                                            0xE0,
                                                            0x02};
constexpr std::size_t MAX_PES_STUFFING = 32;

void PutStartCode(std::uint8_t* out, std::uint8_t code)
{
    out[0] = 0x00;
    out[1] = 0x00;
    out[2] = 0x01;
    out[3] = code;
}

// The field is 16 bits, big-endian, and counts the bytes that follow it. A longer length is
// refused, since truncating it would make a reader lose the next start code.
void PutLength(std::uint8_t* out, std::size_t length)
{
    if (length > 0xFFFF) throw std::invalid_argument("PES packet longer than its length field");
    out[0] = static_cast<std::uint8_t>(length >> 8);
    out[1] = static_cast<std::uint8_t>(length);
}

// After the fixed bits 01 comes a scale bit, then a 13-bit size, in units of 1024 bytes when the
// scale is 1 and 128 bytes when it is 0. So 60 E8 is 232 * 1024 bytes and 40 20 is 32 * 128 = 4096
// bytes. None has no encoding, so callers must test for it first.
void PutPStd(std::uint8_t* out, PStd kind)
{
    switch (kind) {
    case PStd::Video: out[0] = 0x60, out[1] = 0xE8; return;
    case PStd::VideoMpeg1: out[0] = 0x60, out[1] = 0x2E; return;
    case PStd::Private1: out[0] = 0x60, out[1] = 0x3A; return;
    case PStd::Private2: out[0] = 0x60, out[1] = 0x02; return;
    case PStd::MpegAudio: out[0] = 0x40, out[1] = 0x20; return;
    case PStd::None: break;
    }
    throw std::invalid_argument("no P-STD buffer to write");
}

// Runs before the first byte is written, so a refused packet leaves the output untouched.
void CheckPacket(const PesPacket& packet)
{
    if (packet.dts && !packet.pts) throw std::invalid_argument("decoding time stamp without presentation time stamp");
    if (packet.stuffing > MAX_PES_STUFFING) throw std::invalid_argument("PES header stuffing over 32 bytes");
}

} // namespace

// Splits the base into bits 31..30, 29..15 and 14..0 with a marker bit of 1 after each part, then
// adds the nine extension bits and a last marker. The parts cross byte borders, hence the paired
// masks. A base of 90000 with extension 0 gives 44 00 16 FC 84 01.
void EncodeScr(std::uint8_t* f, std::uint32_t a, std::uint32_t e)
{
    f[0] = static_cast<std::uint8_t>(0x44 | ((a >> 27) & 0x18) | ((a >> 28) & 0x03));
    f[1] = static_cast<std::uint8_t>(a >> 20);
    f[2] = static_cast<std::uint8_t>(((a >> 12) & 0xF8) | 0x04 | ((a >> 13) & 0x03));
    f[3] = static_cast<std::uint8_t>(a >> 5);
    f[4] = static_cast<std::uint8_t>(((a << 3) & 0xF8) | 0x04 | ((e >> 7) & 0x03));
    f[5] = static_cast<std::uint8_t>(((e << 1) & 0xFE) | 0x01);
}

// Reverses EncodeScr. Marker bits are masked away without being checked, and bit 32 of the base is
// ignored because the result holds 32 bits.
void DecodeScr(const std::uint8_t* f, std::uint32_t& base, std::uint32_t& extension)
{
    base = (std::uint32_t(f[0] & 0x18) << 27) | (std::uint32_t(f[0] & 0x03) << 28) | (std::uint32_t(f[1]) << 20) |
        (std::uint32_t(f[2] & 0xF8) << 12) | (std::uint32_t(f[2] & 0x03) << 13) | (std::uint32_t(f[3]) << 5) |
        (std::uint32_t(f[4]) >> 3);
    extension = (std::uint32_t(f[4] & 0x03) << 7) | (std::uint32_t(f[5]) >> 1);
}

std::size_t WritePackHeader(std::uint8_t* out, std::uint32_t base, std::uint32_t extension)
{
    PutStartCode(out, PACK_START_CODE);
    EncodeScr(out + 4, base, extension);
    // program_mux_rate (50 bytes/s units) with its markers; no stuffing.
    out[10] = static_cast<std::uint8_t>(MUX_RATE_FIELD >> 16);
    out[11] = static_cast<std::uint8_t>(MUX_RATE_FIELD >> 8);
    out[12] = static_cast<std::uint8_t>(MUX_RATE_FIELD);
    // The five reserved bits are set and the low three, the count of pack stuffing bytes, are 0;
    // the header therefore has its fixed size of 14.
    out[13] = 0xF8;
    return PACK_HEADER_SIZE;
}

// Overwrites only bytes 4 to 9, so the mux rate and everything behind the header stay as they
// were.
void SetPackScr(std::uint8_t* pack, std::uint32_t base, std::uint32_t extension)
{
    EncodeScr(pack + 4, base, extension);
}

// The bound has six bits, which is why 63 is the limit tested here.
std::size_t WriteSystemHeader(std::uint8_t* out, int audioBound)
{
    if (audioBound < 0 || audioBound > 63) throw std::invalid_argument("audio bound out of range");
    std::memcpy(out, SYSTEM_HEADER, SYSTEM_HEADER_SIZE);
    // Patched after the copy. The bound sits above two flag bits kept from the template: 2 streams
    // give 0x08.
    out[9] = static_cast<std::uint8_t>((audioBound << 2) | (SYSTEM_HEADER[9] & 0x03));
    return SYSTEM_HEADER_SIZE;
}

// Spreads the stamp over five bytes as 3, 15 and 15 bits, each part closed by a marker bit of 1,
// with the prefix in the top four bits. A stamp of 90000 with prefix 2 gives 21 00 05 BF 21.
void EncodeTimeStamp(std::uint8_t* out, std::uint8_t prefix, std::uint32_t t)
{
    // Bit 32 of the 33-bit stamp is 0.
    out[0] = static_cast<std::uint8_t>((prefix << 4) | ((t >> 29) & 0x06) | 0x01);
    out[1] = static_cast<std::uint8_t>(t >> 22);
    out[2] = static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 0x01);
    out[3] = static_cast<std::uint8_t>(t >> 7);
    out[4] = static_cast<std::uint8_t>(((t << 1) & 0xFE) | 0x01);
}

// Reverses EncodeTimeStamp; the prefix and the markers are dropped unchecked.
std::uint32_t DecodeTimeStamp(const std::uint8_t* f)
{
    return (std::uint32_t(f[0] & 0x06) << 29) | (std::uint32_t(f[1]) << 22) | (std::uint32_t(f[2] & 0xFE) << 14) |
        (std::uint32_t(f[3]) << 7) | (std::uint32_t(f[4]) >> 1);
}

// Must add up exactly the fields WritePesHeader emits, because both length fields are derived from
// it. A PTS and a P-STD field without stuffing give 9 + 5 + 3 = 17.
std::size_t PesHeaderSize(const PesPacket& packet)
{
    return PES_HEADER_SIZE + (packet.pts ? TIME_STAMP_SIZE : 0) + (packet.dts ? TIME_STAMP_SIZE : 0) +
        (packet.pstd != PStd::None ? PSTD_EXTENSION_SIZE : 0) + packet.stuffing;
}

std::size_t WritePesHeader(std::uint8_t* out, const PesPacket& packet, std::size_t dataBytes)
{
    CheckPacket(packet);
    const std::size_t size = PesHeaderSize(packet);
    PutStartCode(out, packet.streamId);
    // The length counts from the byte behind itself, so the first six bytes are left out: a
    // 17-byte header with 2000 data bytes gives 2011.
    PutLength(out + 4, size - PES_SHORT_HEADER_SIZE + dataBytes);
    out[6] = 0x81; // '10', not scrambled, original
    // These flags announce the optional fields, which must follow in this order: PTS, DTS,
    // extension.
    out[7] = static_cast<std::uint8_t>((packet.pts ? 0x80 : 0) | (packet.dts ? 0x40 : 0) |
                                       (packet.pstd != PStd::None ? 0x01 : 0));
    // Counts only the optional fields and the stuffing, letting a reader skip to the data without
    // understanding them.
    out[8] = static_cast<std::uint8_t>(size - PES_HEADER_SIZE);
    std::uint8_t* p = out + PES_HEADER_SIZE;
    if (packet.pts) {
        EncodeTimeStamp(p, packet.dts ? 3 : 2, *packet.pts);
        p += TIME_STAMP_SIZE;
    }
    if (packet.dts) {
        EncodeTimeStamp(p, 1, *packet.dts);
        p += TIME_STAMP_SIZE;
    }
    if (packet.pstd != PStd::None) {
        *p++ = 0x1E; // only P-STD_buffer_flag, with the reserved bits
        PutPStd(p, packet.pstd);
        p += 2;
    }
    // Stuffing comes last, behind the optional fields, and is already included in both lengths.
    std::memset(p, 0xFF, packet.stuffing);
    return size;
}

std::size_t WriteShortPesHeader(std::uint8_t* out, std::uint8_t streamId, std::size_t dataBytes)
{
    PutStartCode(out, streamId);
    PutLength(out + 4, dataBytes);
    return PES_SHORT_HEADER_SIZE;
}

// Six bytes is the smallest possible packet: a header with length 0 and no filler.
std::size_t WritePaddingPacket(std::uint8_t* out, std::size_t totalBytes)
{
    if (totalBytes < PES_SHORT_HEADER_SIZE) throw std::invalid_argument("padding packet under 6 bytes");
    WriteShortPesHeader(out, PADDING_STREAM, totalBytes - PES_SHORT_HEADER_SIZE);
    std::memset(out + PES_SHORT_HEADER_SIZE, 0xFF, totalBytes - PES_SHORT_HEADER_SIZE);
    return totalBytes;
}

// Stuffing is cleared on a copy so that it does not reduce the answer. A packet without optional
// fields leaves 2048 - 14 - 9 = 2025 bytes; one with a PTS and a P-STD field leaves 2017.
std::size_t MaxPacketData(const PesPacket& packet)
{
    PesPacket plain = packet;
    plain.stuffing = 0;
    return PACK_SIZE - PACK_HEADER_SIZE - PesHeaderSize(plain);
}

// Writes everything except the data, whose place is left untouched for the caller to fill with
// exactly dataBytes bytes.
std::size_t LayOutPack(std::uint8_t* pack, std::uint32_t base, std::uint32_t extension, const PesPacket& packet,
                       std::size_t dataBytes)
{
    PesPacket laid = packet;
    laid.stuffing = 0;
    const std::size_t room = MaxPacketData(laid);
    if (dataBytes > room) throw std::invalid_argument("packet data larger than the pack");
    const std::size_t spare = room - dataBytes;
    // With 2025 bytes of room, 2020 bytes of data leave 5, which become stuffing, while 2017 leave
    // 8, which become a padding packet. A gap under six bytes could not hold a padding packet, so
    // small gaps must go into the header.
    if (spare <= MAX_HEADER_STUFFING) laid.stuffing = static_cast<std::uint8_t>(spare);
    std::size_t at = WritePackHeader(pack, base, extension);
    at += WritePesHeader(pack + at, laid, dataBytes);
    if (spare > MAX_HEADER_STUFFING) WritePaddingPacket(pack + at + dataBytes, spare);
    return at;
}

namespace {

// The smallest run of samples that can be converted on its own. At 20 and 24 bits the low bits are
// stored behind the upper halves of the whole group, so samples cannot be handled singly. Both
// callers below check the format first.
std::size_t GroupSamples(int bits, int channels)
{
    if (bits == 8 || bits == 16) return 1;
    return channels == 1 ? 2 : 4;
}

void CheckLpcm(int bits, int channels)
{
    if (bits != 8 && bits != 16 && bits != 20 && bits != 24) throw std::invalid_argument("LPCM sample size");
    if (channels < 1 || channels > 8) throw std::invalid_argument("LPCM channel count");
}

} // namespace

// Samples of 20 bits take three bytes in the WAV data, so a stereo group of four is 12 bytes here
// and 4 * 20 / 8 = 10 bytes in DVD order.
std::size_t WavGroupBytes(int bits, int channels)
{
    CheckLpcm(bits, channels);
    return GroupSamples(bits, channels) * static_cast<std::size_t>(bits == 8 ? 1 : bits == 16 ? 2 : 3);
}

// 8-bit samples count as 16 because they are widened. Multiplying before dividing keeps 20 bits
// exact: a mono group is 2 * 20 / 8 = 5 bytes.
std::size_t DvdGroupBytes(int bits, int channels)
{
    CheckLpcm(bits, channels);
    return GroupSamples(bits, channels) * static_cast<std::size_t>(bits <= 16 ? 16 : bits) / 8;
}

// The output needs DvdGroupBytes for each WavGroupBytes of input, which is twice the input for 8
// bits. The buffers must not overlap, since bytes are written before their neighbours have been
// read.
std::size_t ConvertWavToDvdLpcm(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out, int bits, int channels)
{
    const std::size_t wavGroup = WavGroupBytes(bits, channels);
    // Rejected before any output; a partial group would make the loops below drop its samples.
    // Empty input passes and returns 0.
    if (inBytes % wavGroup != 0) throw std::invalid_argument("LPCM data ends inside a group of samples");
    const std::size_t groups = inBytes / wavGroup;
    std::uint8_t* o = out;
    // Flipping the top bit turns unsigned samples into signed ones, so silence at 0x80 becomes 0;
    // the second byte is the empty low half of the 16-bit sample.
    if (bits == 8) {
        for (std::size_t i = 0; i < groups; ++i) {
            *o++ = static_cast<std::uint8_t>(in[i] ^ 0x80);
            *o++ = 0;
        }
        return static_cast<std::size_t>(o - out);
    }
    // Each group is one sample here, and the conversion is a swap of its two bytes.
    if (bits == 16) {
        for (std::size_t i = 0; i < groups; ++i) {
            *o++ = in[2 * i + 1];
            *o++ = in[2 * i];
        }
        return static_cast<std::size_t>(o - out);
    }
    const std::size_t n = GroupSamples(bits, channels);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* s = in + g * wavGroup;
        // Upper 16 bits of each sample, big-endian.
        for (std::size_t k = 0; k < n; ++k) {
            *o++ = s[3 * k + 2];
            *o++ = s[3 * k + 1];
        }
        // The low parts follow once all upper halves of the group are out. For 20 bits two samples
        // share a byte: low bytes 0x50 and 0xA0 become 0x5A. The group size is 2 or 4, so the
        // pairs always come out even.
        if (bits == 24) {
            for (std::size_t k = 0; k < n; ++k) *o++ = s[3 * k];
        } else {
            // 20 bits sit in the top of the container: bits 7..4 of its low byte.
            for (std::size_t k = 0; k < n; k += 2)
                *o++ = static_cast<std::uint8_t>((s[3 * k] & 0xF0) | (s[3 * (k + 1)] >> 4));
        }
    }
    return static_cast<std::size_t>(o - out);
}

} // namespace Orbisant::Packs
