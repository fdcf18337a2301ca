#pragma once
// The numbers of MPEG program streams and DVD-Video that every layer shares
// (readers, the end repair, the prepacker, the multiplexer, the IFO model,
// the VOB builder), and the little arithmetic that goes with them. One home,
// so that a pack size or a stream id is never spelled twice.
#include <cstdint>
#include <type_traits>

namespace Discaro::Dvd {

// Sectors, packs and files.
inline constexpr std::uint32_t PACK_SIZE = 2048; // one pack is one sector
inline constexpr std::uint32_t SECTOR_SIZE = PACK_SIZE;
inline constexpr std::uint64_t MAX_VOB_FILE_BYTES = 1073739776; // 524,287 sectors: a VOB part stays under 1 GiB
inline constexpr std::uint32_t MAX_TITLE_SETS = 99;
inline constexpr std::uint32_t MAX_TITLES = 99;
inline constexpr std::uint32_t MAX_CELLS_PER_PGC = 255;
inline constexpr std::uint32_t MAX_AUDIO_STREAMS = 8;
inline constexpr std::uint32_t MAX_SUBPICTURE_STREAMS = 32;
inline constexpr std::uint32_t MAX_TIME_MAP_ENTRIES = 2048;

// Start codes (the byte after 00 00 01).
inline constexpr std::uint8_t PICTURE_START_CODE = 0x00;
inline constexpr std::uint8_t USER_DATA_START_CODE = 0xB2;
inline constexpr std::uint8_t SEQUENCE_HEADER_CODE = 0xB3;
inline constexpr std::uint8_t SEQUENCE_ERROR_CODE = 0xB4;
inline constexpr std::uint8_t EXTENSION_START_CODE = 0xB5;
inline constexpr std::uint8_t SEQUENCE_END_CODE = 0xB7;
inline constexpr std::uint8_t GROUP_START_CODE = 0xB8;
inline constexpr std::uint8_t PROGRAM_END_CODE = 0xB9;
inline constexpr std::uint8_t PACK_START_CODE = 0xBA;
inline constexpr std::uint8_t SYSTEM_HEADER_START_CODE = 0xBB;

// Stream ids of a program stream.
inline constexpr std::uint8_t PROGRAM_STREAM_MAP = 0xBC;
inline constexpr std::uint8_t PRIVATE_STREAM_1 = 0xBD; // AC-3, LPCM, DTS, sub-pictures
inline constexpr std::uint8_t PADDING_STREAM = 0xBE;
inline constexpr std::uint8_t PRIVATE_STREAM_2 = 0xBF; // DVD navigation data (PCI, DSI)
inline constexpr std::uint8_t AUDIO_STREAM_FIRST = 0xC0; // MPEG audio 0xC0..0xDF
inline constexpr std::uint8_t AUDIO_STREAM_LAST = 0xDF;
inline constexpr std::uint8_t VIDEO_STREAM_FIRST = 0xE0; // MPEG video 0xE0..0xEF
inline constexpr std::uint8_t VIDEO_STREAM_LAST = 0xEF;

// The system header names every audio or every video stream at once.
inline constexpr std::uint8_t ALL_AUDIO_STREAMS = 0xB8;
inline constexpr std::uint8_t ALL_VIDEO_STREAMS = 0xB9;

// Sub-stream ids inside private stream 1.
inline constexpr std::uint8_t SUBPICTURE_SUBSTREAM_FIRST = 0x20; // 0x20..0x3F
inline constexpr std::uint8_t AC3_SUBSTREAM_FIRST = 0x80; // 0x80..0x87
inline constexpr std::uint8_t DTS_SUBSTREAM_FIRST = 0x88; // 0x88..0x8F
inline constexpr std::uint8_t LPCM_SUBSTREAM_FIRST = 0xA0; // 0xA0..0xA7

// Navigation-pack sub-stream ids inside private stream 2.
inline constexpr std::uint8_t PCI_SUBSTREAM = 0x00;
inline constexpr std::uint8_t DSI_SUBSTREAM = 0x01;

// Clocks: the system clock runs at 27 MHz, time stamps at 90 kHz.
inline constexpr std::uint32_t SYSTEM_CLOCK_HZ = 27000000;
inline constexpr std::uint32_t PTS_CLOCK_HZ = 90000;
inline constexpr std::uint32_t SCR_EXTENSION_MODULUS = 300;
// Mux rate of a DVD program stream in units of 50 bytes/s (10.08 Mbit/s).
inline constexpr std::uint32_t DVD_MUX_RATE = 25200;
inline constexpr std::uint32_t DVD_MAX_VIDEO_BITRATE = 9800000;
inline constexpr std::uint32_t DVD_VBV_BUFFER_BITS = 1835008;
// vbv_buffer_size counts units of 16 kbit.
inline constexpr std::uint32_t VBV_BUFFER_UNIT_BYTES = 2048;

// Audio sampling rates a DVD carries, and those the suite's inputs bring.
inline constexpr std::uint32_t AUDIO_RATE_48K = 48000;
inline constexpr std::uint32_t AUDIO_RATE_96K = 96000;
inline constexpr std::uint32_t AUDIO_RATE_44K1 = 44100;
inline constexpr std::uint32_t AUDIO_RATE_32K = 32000;

// Bit rates of the audio the suite records beside its video: compressed
// (384 kbit/s) or LPCM at 48 kHz, 16 bits, stereo.
inline constexpr std::uint32_t COMPRESSED_AUDIO_BITRATE = 384000;
inline constexpr std::uint32_t LPCM_STEREO_BITRATE = AUDIO_RATE_48K * 16 * 2;

// TV systems and picture aspects as the suite stores and passes them (the
// settings' video mode and aspect, the disc's system, cut-list aspects).
inline constexpr int TV_SYSTEM_UNSET = -1;
inline constexpr int TV_SYSTEM_NTSC = 0;
inline constexpr int TV_SYSTEM_PAL = 1;
inline constexpr int ASPECT_NORMAL = 0; // 4:3
inline constexpr int ASPECT_WIDE = 1; // 16:9
inline constexpr int ASPECT_DEPENDENT_ON_FILE = 2;

// Frame geometry and rates of the two TV systems.
inline constexpr std::uint32_t NTSC_WIDTH = 720;
inline constexpr std::uint32_t NTSC_HEIGHT = 480;
inline constexpr std::uint32_t PAL_WIDTH = 720;
inline constexpr std::uint32_t PAL_HEIGHT = 576;
inline constexpr std::uint32_t NTSC_FRAME_RATE_NUM = 30000;
inline constexpr std::uint32_t NTSC_FRAME_RATE_DEN = 1001;
inline constexpr std::uint32_t PAL_FRAME_RATE_NUM = 25;
inline constexpr std::uint32_t PAL_FRAME_RATE_DEN = 1;
// 90 kHz ticks per frame: 3003 for 29.97 Hz, 3600 for 25 Hz.
inline constexpr std::uint32_t NTSC_FRAME_TICKS = 3003;
inline constexpr std::uint32_t PAL_FRAME_TICKS = 3600;

// a / b rounded up, for sizes in sectors, packs and units. b must not be 0.
template <typename T>
constexpr T DivRoundUp(T a, T b)
{
    static_assert(std::is_unsigned_v<T>, "sizes are unsigned");
    return a / b + (a % b != 0 ? 1 : 0);
}

// Bytes rounded up to whole sectors.
constexpr std::uint64_t SectorsFor(std::uint64_t bytes)
{
    return DivRoundUp<std::uint64_t>(bytes, PACK_SIZE);
}

} // namespace Discaro::Dvd
