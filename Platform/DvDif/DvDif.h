#pragma once
// The DIF layout of a 25 Mbit/s DV frame, for the three DV libraries: 10
// (525/60) or 12 (625/50) sequences of 150 blocks of 80 bytes; in each, the
// header block, two subcode blocks (six sync blocks each: a 3-byte ID part
// and a 5-byte pack), three VAUX blocks (fifteen packs each) and 135 video
// blocks among which every sixteenth, from block 6, is one of nine audio
// blocks (a 5-byte AAUX pack, then 72 bytes of samples).
//
// The absolute track number of a track sits in the ID parts of the first
// three sync blocks of its first subcode block: the low nibble of ID0 and
// the high nibble of ID1 give eight bits each, bits 0-7, 8-15 and 16-23
// (bit 23 the blank flag). Reserved bits are ones, so a recording without
// track numbers reads as 0xFFFFFF.
#include "DvCodecTypes.h"

#include <cstddef>
#include <cstdint>

namespace Discaro::DvCodec::Dif {

inline constexpr std::size_t BLOCK = 80;
inline constexpr int BLOCKS_PER_SEQUENCE = 150;

inline int Sequences(int system)
{
    return system == DV_SYSTEM_625_50 ? 12 : 10;
}
inline std::size_t FrameBytes(int system)
{
    return static_cast<std::size_t>(Sequences(system)) * BLOCKS_PER_SEQUENCE * BLOCK;
}
inline std::size_t BlockOffset(int sequence, int block)
{
    return (static_cast<std::size_t>(sequence) * BLOCKS_PER_SEQUENCE + block) * BLOCK;
}
inline int AudioBlockIndex(int audioBlock) // 0..8
{
    return 6 + 16 * audioBlock;
}

// The system the header block announces (its DSF bit), or -1 when the
// bytes do not start with a header block.
int HeaderSystem(const std::uint8_t* frame);

void ReadSystemData(const std::uint8_t* frame, int system, DvSystemData& data);
// Packs the record holds (fields other than DV_NO_PACK) replace those of the
// same type in place; a VAUX pack the frame lacks goes into free pack places
// of every VAUX block. Audio packs are replaced in place only.
void WriteSystemData(std::uint8_t* frame, int system, const DvSystemData& data);

std::uint32_t ReadAtn(const std::uint8_t* frame, int sequence);
// Track number atn + s in sequence s (one track per sequence).
void WriteAtn(std::uint8_t* frame, int system, std::uint32_t atn);

// 0 ids consistent; 8 consistent, but the header flags some blocks as not
// transmitted; 1 no frame; 2 no header block; 4 the header names the other
// system; 16 block ids out of place.
int CheckIds(const std::uint8_t* frame, int system);

// Samples per frame below which AF_SIZE counts (48, 44.1, 32 kHz by SMP).
int MinSamples(int system, int smp);
int RateOfSmp(int smp); // 48000, 44100, 32000; 0 for other codes
int SmpOfRate(int rate); // -1 for other rates

// Writes interleaved 16-bit stereo into the audio blocks (channel 1 in the
// first half of the sequences, channel 2 in the second) and sets AF_SIZE,
// SMP and 16-bit quantisation in every audio source pack. False when the
// count does not fit the frame.
bool EncodePcm16(std::uint8_t* frame, int system, const std::int16_t* interleaved, int samples, int smp);

} // namespace Discaro::DvCodec::Dif
