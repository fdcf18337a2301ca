#pragma once
// The silence fill of a PCM file taken from a video: 48 kHz stereo 16-bit
// PCM is extended with zero blocks of one millisecond (192 bytes) up to the
// video's length plus one millisecond. It never fails the conversion.
#include "Utility/LFile.h"

#include <functional>

namespace Varnis {

// progress (may be empty): a percentage per block written.
void FillPcmWithSilence(const LFile& video, const LFile& pcm, const std::function<void(int)>& progress);

} // namespace Varnis
