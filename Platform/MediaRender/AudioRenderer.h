#pragma once
// The sound renderer of every preview: 16-bit PCM played through the sound
// output (Platform/Sound) as it arrives, at the level IBasicAudio sets.
// Registered as a process class under the system sound renderer's class id
// by the programs that play sound, as the video renderer is.
#include "VideoRenderer.h"

namespace Discaro::Media {

// CLSID_DSoundRender as a process class (once; later calls do nothing).
DISCARO_MEDIARENDER_API void RegisterAudioRenderer();

} // namespace Discaro::Media
