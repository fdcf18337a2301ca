#pragma once
// The sound renderer of the previews ("Default DirectSound Device",
// CLSID_DSoundRender): 16-bit PCM (1 to 8 channels) in, queued to the sound
// output (Platform/Sound) as it arrives, at the level IBasicAudio sets.
// Samples that would put more than a second in the output's queue are
// dropped rather than held: a live source must never wait for the sound.
// A sample that brings a new type (another rate or channel count) opens a
// new output. The renderer's IReferenceClock tells the sound played
// (SoundClock), the master a player may time its pictures by.
// Registered as a process class by RegisterAudioRenderer.
#include "VideoRenderer.h"

namespace Discaro::Media {

// CLSID_DSoundRender as a process class (once; later calls do nothing).
DISCARO_MEDIARENDER_API void RegisterAudioRenderer();

// The gain of an IBasicAudio volume (hundredths of a decibel, -10000 to 0);
// -10000 is silence.
DISCARO_MEDIARENDER_API double GainOfVolume(long volume);

} // namespace Discaro::Media
