#pragma once
// The bytes of one 2048-byte pack of a DVD program stream: the pack header
// with its system clock reference, the system header of a navigation pack,
// PES headers with time stamps and the P-STD buffer field, header stuffing
// and padding packets. One home for these bytes: the IFO field model's
// clock, the navigation packs, the preview's pack rebuilding and the bit
// generator all write them through here.
//
// Every writer takes a pointer to the first byte to fill and returns the
// number of bytes it wrote; nothing is allocated. Values that cannot be
// written (a payload larger than the pack, a padding packet under 6 bytes,
// a decoding time stamp without a presentation time stamp) throw
// std::invalid_argument: they are faults of the caller, never of the input.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Base/DvdNumbers.h"

namespace Orbisant::Packs {

inline constexpr std::size_t PACK_SIZE = Discaro::Dvd::PACK_SIZE;
inline constexpr std::size_t PACK_HEADER_SIZE = 14;
inline constexpr std::size_t SCR_FIELD_SIZE = 6; // bytes 4..9 of the pack header
inline constexpr std::size_t SYSTEM_HEADER_SIZE = 24;
inline constexpr std::size_t PES_SHORT_HEADER_SIZE = 6; // start code, stream id, length
inline constexpr std::size_t PES_HEADER_SIZE = 9; // ... and the two flag bytes and the header length
inline constexpr std::size_t TIME_STAMP_SIZE = 5;
inline constexpr std::size_t PSTD_EXTENSION_SIZE = 3; // extension flags and the P-STD buffer field
// Room left in a pack up to this many bytes is stuffed into the PES header;
// more becomes a padding packet behind the packet.
inline constexpr std::size_t MAX_HEADER_STUFFING = 7;

// The six SCR bytes of a pack header. The base is the low 32 bits of the
// 33-bit field (bit 32 is written 0), the extension counts 0..299.
void EncodeScr(std::uint8_t* field, std::uint32_t base, std::uint32_t extension);
void DecodeScr(const std::uint8_t* field, std::uint32_t& base, std::uint32_t& extension);

// 00 00 01 BA, the SCR, the DVD mux rate 10.08 Mbit/s and no pack stuffing.
std::size_t WritePackHeader(std::uint8_t* out, std::uint32_t base, std::uint32_t extension);
// The SCR of a pack that is otherwise complete (the pack header at byte 0).
void SetPackScr(std::uint8_t* pack, std::uint32_t base, std::uint32_t extension);

// The navigation pack's system header: rate bound 25200, one video stream,
// `audioBound` audio streams (0..8 as the stream counts them), the DVD
// buffer bounds of video, audio, private streams 1 and 2.
std::size_t WriteSystemHeader(std::uint8_t* out, int audioBound);

// Which P-STD buffer field the first packet of a stream in a VOB carries.
enum class PStd : std::uint8_t {
    None,
    Video, // 232 KiB: 60 E8
    VideoMpeg1, // 46 KiB: 60 2E
    Private1, // AC-3, DTS, LPCM, sub-pictures: 58 KiB, 60 3A
    Private2, // 2 KiB: 60 02
    MpegAudio // 4096 bytes: 40 20
};

// A 33-bit time stamp field: `prefix` is 2 for a PTS alone, 3 for a PTS
// followed by a DTS, 1 for that DTS.
void EncodeTimeStamp(std::uint8_t* out, std::uint8_t prefix, std::uint32_t stamp);
std::uint32_t DecodeTimeStamp(const std::uint8_t* field);

// The header of a PES packet with the MPEG-2 extension bytes.
struct PesPacket {
    std::uint8_t streamId = 0xE0;
    std::optional<std::uint32_t> pts;
    std::optional<std::uint32_t> dts; // only beside a pts
    PStd pstd = PStd::None;
    std::uint8_t stuffing = 0; // 0xFF bytes at the end of the header
};

// 9 + 5 per time stamp + 3 with a P-STD field + stuffing.
std::size_t PesHeaderSize(const PesPacket& packet);
// The header of a packet whose data (a sub-stream header and the payload)
// is `dataBytes` long.
std::size_t WritePesHeader(std::uint8_t* out, const PesPacket& packet, std::size_t dataBytes);
// A packet with no header fields after its length (navigation data and
// padding): 00 00 01 id, the length.
std::size_t WriteShortPesHeader(std::uint8_t* out, std::uint8_t streamId, std::size_t dataBytes);
// A padding packet of `totalBytes` (at least 6) bytes: its header and 0xFF.
std::size_t WritePaddingPacket(std::uint8_t* out, std::size_t totalBytes);

// The most data one pack holds behind a pack header and this packet's
// header without stuffing.
std::size_t MaxPacketData(const PesPacket& packet);

// Lays out a whole pack of one packet of `dataBytes` bytes of data: the
// pack header, the PES header (stuffed when 1..7 bytes would be left), and
// behind the data a padding packet for more room. Returns the offset at
// which the caller puts the data. The packet's own stuffing is ignored.
std::size_t LayOutPack(std::uint8_t* pack, std::uint32_t base, std::uint32_t extension, const PesPacket& packet,
                       std::size_t dataBytes);

// WAV samples (little-endian, unsigned for 8 bits, 20 bits in 3-byte
// containers) turned into DVD LPCM order: 8 and 16 bits as big-endian
// 16-bit samples; 20 and 24 bits in groups of four samples (two for one
// channel) of their upper 16 bits each, then their low bits (a nibble each
// for 20 bits, high nibble first; a byte each for 24). `inBytes` holds
// whole groups; returns the bytes written to `out`.
std::size_t ConvertWavToDvdLpcm(const std::uint8_t* in, std::size_t inBytes, std::uint8_t* out, int bits, int channels);
// The bytes a group of samples takes in the WAV file and in DVD order.
std::size_t WavGroupBytes(int bits, int channels);
std::size_t DvdGroupBytes(int bits, int channels);

} // namespace Orbisant::Packs
