#include "AudioChannels.h"

#include <sys/stat.h>

#include "MirelStager/PrePackEngine.h"

namespace DvdmlVerifier {

int PrepackedAudioChannels(const std::string& source)
{
    struct stat st { };
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    try {
        MirelStager::CPrePackEngine engine;
        if (engine.IsPrePacked(source)) {
            engine.LoadPrePack(source);
        } else {
            engine.SetFile(source);
            engine.Identify();
            if (engine.Kind() != MirelStager::StreamKind::AC3) return 0;
            engine.PrePack(nullptr);
        }
        if (engine.Kind() != MirelStager::StreamKind::AC3) return 0;
        return engine.Audio().GetNumberChannels() + engine.Audio().GetLFEON();
    } catch (...) {
        return 0;
    }
}

} // namespace DvdmlVerifier
