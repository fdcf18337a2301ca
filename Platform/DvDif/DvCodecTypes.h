#pragma once
// The records the DV filters exchange with the three DV libraries
// (brimlet.dll: system data of a frame; tervanedvau.dll: DV audio;
// tervanedvm2.dll: DV to MPEG-2), and the entry points' signatures. Every
// library exports its entry points undecorated ("DV_AudioInit"); the loader
// maps the decorated names the filters ask for ("_DV_AudioInit@4").
#include <cstddef>
#include <cstdint>

namespace Discaro::DvCodec {

inline constexpr int DV_SYSTEM_525_60 = 0;
inline constexpr int DV_SYSTEM_625_50 = 1;
inline constexpr std::uint32_t DV_NO_PACK = 0xFFFFFFFFu;

// Ten packs of one frame, each field the data bytes PC1..PC4 in byte order
// (the ATN is a number: 23 bits and the blank flag as bit 23).
struct DvSystemData {
    std::uint32_t atn = DV_NO_PACK;
    std::uint32_t timeCode = DV_NO_PACK;
    std::uint32_t audioSource1 = DV_NO_PACK;
    std::uint32_t audioControl1 = DV_NO_PACK;
    std::uint32_t audioSource2 = DV_NO_PACK;
    std::uint32_t audioControl2 = DV_NO_PACK;
    std::uint32_t videoSource = DV_NO_PACK;
    std::uint32_t videoControl = DV_NO_PACK;
    std::uint32_t recDate = DV_NO_PACK;
    std::uint32_t recTime = DV_NO_PACK;
};
static_assert(sizeof(DvSystemData) == 40);

// The pack bytes PC1..PC4 of a field, and back.
inline std::uint8_t PackByte(std::uint32_t field, int pc) // pc 1..4
{
    return static_cast<std::uint8_t>(field >> (8 * (pc - 1)));
}
inline std::uint32_t MakePackField(std::uint8_t pc1, std::uint8_t pc2, std::uint8_t pc3, std::uint8_t pc4)
{
    return pc1 | (std::uint32_t(pc2) << 8) | (std::uint32_t(pc3) << 16) | (std::uint32_t(pc4) << 24);
}

// Tracks per frame: 1 = 10 / 12, 2 = 20/3 / 8, 3 = 15 / 18; else 0.
inline double TracksPerFrame(int trackFormat, int system)
{
    const bool pal = system == DV_SYSTEM_625_50;
    switch (trackFormat) {
    case 1: return pal ? 12.0 : 10.0;
    case 2: return pal ? 8.0 : 20.0 / 3.0;
    case 3: return pal ? 18.0 : 15.0;
    default: return 0.0;
    }
}

inline constexpr std::int32_t DV_WAVE_NO_AUDIO = 0x10110FFF;

#pragma pack(push, 1)
struct DvWaveBlock {
    std::int32_t audioMode;
    std::int32_t pairBit;
    std::int32_t quantization;
};
struct DvWaveInfo {
    std::int32_t blockCount;
    std::int32_t formatCode;
    std::int32_t reserved8;
    std::uint16_t reserved12;
    std::uint16_t channels;
    std::uint32_t samplesPerSecond;
    std::uint32_t averageBytesPerSecond;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::int32_t reserved28;
    std::uint32_t samples;
    DvWaveBlock blocks[4];
    std::uint8_t reserved[156 - 84];
};
#pragma pack(pop)
static_assert(sizeof(DvWaveInfo) == 156);
static_assert(offsetof(DvWaveInfo, channels) == 14 && offsetof(DvWaveInfo, samplesPerSecond) == 16 &&
              offsetof(DvWaveInfo, bitsPerSample) == 26 && offsetof(DvWaveInfo, samples) == 32 &&
              offsetof(DvWaveInfo, blocks) == 36);

struct AudioCodecParams {
    std::int32_t system;
    std::int32_t description; // decoding: the block description word; encoding: SMP
    std::int32_t flag1;
    std::int32_t flag2;
    std::int32_t nonLinear;
    std::int32_t encoding;
    std::int32_t samples;
};
static_assert(sizeof(AudioCodecParams) == 28);

// Thirty words, cleared before each call.
struct DvBlockInfo {
    std::int32_t word[30];
    static constexpr int AudioMode = 2; // 15 = no information
    static constexpr int Frequency = 10; // 0 = 48 kHz, 1 = 44.1 kHz, 2 = 32 kHz
    static constexpr int Samples = 25;
    static constexpr int Channels = 26;
    static constexpr int Bytes = 27;
};
static_assert(sizeof(DvBlockInfo) == 120);

struct DvMpeg2Params {
    std::int32_t encodeMode;
    std::int32_t videoBitRate;
    std::int32_t audioMode; // 2 = with audio, 4 = video only
    std::int32_t audioBitRate;
    std::int32_t zero;
    std::int32_t rateCode; // 0 = 44.1 kHz, 1 = 48 kHz, 2 = 32 kHz
    std::int32_t option;
    std::int32_t extraOption;
};
static_assert(sizeof(DvMpeg2Params) == 32);

inline constexpr int DV_MPEG2_AUDIO = 2;
inline constexpr int DV_MPEG2_VIDEO_ONLY = 4;

// The stream-style output object: a count of bytes ready at offset 0 and
// the bytes from offset 16.
inline constexpr std::size_t DV_MPEG2_STREAM_CAPACITY = 8u << 20;
struct DvMpeg2Bitstream {
    std::uint32_t count;
    std::uint32_t reserved[3];
    std::uint8_t bytes[DV_MPEG2_STREAM_CAPACITY];
};
static_assert(offsetof(DvMpeg2Bitstream, bytes) == 16);

extern "C" {
typedef int (*PFN_BRIMLET_GetSystemData)(const std::uint8_t* frame, int system, DvSystemData* data, int* trackFormat);
typedef int (*PFN_BRIMLET_SetSystemData)(std::uint8_t* frame, int system, const DvSystemData* data, int* trackFormat);
typedef int (*PFN_BRIMLET_CheckID)(const std::uint8_t* frame, int system, int flags);
typedef int (*PFN_BRIMLET_GetWaveInfo)(const DvSystemData* data, DvWaveInfo* info);
typedef int (*PFN_BRIMLET_SetID)(std::uint8_t* frame, int system, std::uint32_t atn);
typedef int (*PFN_BRIMLET_SetWaveInfo)(DvSystemData* data, const DvWaveInfo* info);

typedef int (*PFN_DV_AudioInit)(int);
typedef int (*PFN_DVDecodeAudio)(const std::uint8_t* frame, std::int16_t* pcm, AudioCodecParams* params);
typedef int (*PFN_DVEncodeAudio)(std::uint8_t* frame, const std::int16_t* pcm, AudioCodecParams* params);
typedef int (*PFN_DV_AudioInfo)(const std::uint8_t* frame, DvBlockInfo* first, DvBlockInfo* second);
typedef int (*PFN_DV_AudioDec)(const std::uint8_t* frame, std::int16_t* pcm, DvBlockInfo* info);
typedef int (*PFN_DV_AudioEnc)(std::uint8_t* frame, const std::int16_t* pcm, DvBlockInfo* info);

typedef int (*PFN_DvMpeg2CreateBitstream)(DvMpeg2Bitstream** stream);
typedef int (*PFN_DvMpeg2Init)(DvMpeg2Bitstream* stream, const std::uint8_t* frame, const DvMpeg2Params* params);
typedef int (*PFN_DvMpeg2PutWave)(void* streamOrHandle, const std::int16_t* pcm, int samples, int rate, int channels);
typedef int (*PFN_DvMpeg2PutVideo)(void* streamOrHandle, const std::uint8_t* frame1, const std::uint8_t* frame2,
                                   const std::uint8_t* frame3);
typedef int (*PFN_DvMpeg2FlushBitstream)(DvMpeg2Bitstream* stream);
typedef int (*PFN_DvMpeg2Exit)(DvMpeg2Bitstream* stream);
typedef int (*PFN_DvMpeg2DestroyBitstream)(DvMpeg2Bitstream* stream);
typedef int (*PFN_DvMpeg2FileOpen)(void** handle, const char* path, const std::uint8_t* frame,
                                   const DvMpeg2Params* params);
typedef int (*PFN_DvMpeg2FileWrite)(void* handle);
typedef int (*PFN_DvMpeg2FileClose)(void* handle);
}

} // namespace Discaro::DvCodec
