/*
 * Adds the low-frequency channel flag to the main channel count in the prepacker's index, so 5 and
 * 1 give 6; a failed load or an exception while reading gives 0.
 */
#include "AudioChannels.h"

#include "PrepackedIndex.h"

namespace DvdmlVerifier {

int PrepackedAudioChannels(const std::string& source)
{
    MirelStager::CPrePackEngine engine;
    if (!LoadPrepacked(source, MirelStager::StreamKind::AC3, engine)) return 0;
    try {
        return engine.Audio().GetNumberChannels() + engine.Audio().GetLFEON();
    } catch (...) {
        return 0;
    }
}

} // namespace DvdmlVerifier
