#pragma once
// Sound put into the audio blocks of a 25 Mbit/s DV frame, for a muxer that
// joins a DV video stream (whose frames may carry no sound at all) and a
// PCM stream into one interleaved DV stream.
#include <cstddef>
#include <cstdint>

namespace Discaro::DvCodec {

// Samples per channel that frame `index` of a recording holds at `rate`
// (48000, 44100 or 32000): 25 frames a second hold rate / 25; at 30000/1001
// frames a second 48 kHz follows the five-frame pattern 1600, 1602, 1602,
// 1602, 1602 and the other rates keep the running count to the nominal one.
// 0 for another rate.
int SamplesOfFrame(bool pal, int rate, std::uint64_t index);

// Writes interleaved 16-bit stereo into the frame's audio blocks (the left
// channel in the first half of the sequences, the right in the second). A
// half whose blocks carry no audio source pack first gets the standard pack
// places: source and source control packs, and no recording date or time.
// False when `size` is not the frame's or the count does not fit the frame.
bool PutPcm16(std::uint8_t* frame, std::size_t size, const std::int16_t* interleaved, int samples, int rate);

} // namespace Discaro::DvCodec
