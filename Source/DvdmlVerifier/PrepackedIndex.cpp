#include "PrepackedIndex.h"

#include <sys/stat.h>

namespace DvdmlVerifier {

bool LoadPrepacked(const std::string& source, MirelStager::StreamKind kind, MirelStager::CPrePackEngine& engine)
{
    struct stat st { };
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The load makes the engine's whole check of the index itself, and a
    // video's check reads the whole index: asking first whether the stream
    // was prepacked, then loading it, read that index twice (tens of
    // thousands of pictures in an hour's movie).
    bool loaded = false;
    try {
        engine.LoadPrePack(source);
        loaded = true;
    } catch (...) {
        // Missing, stale or damaged: made again below.
    }
    try {
        if (!loaded) {
            engine.SetFile(source);
            engine.Identify();
            if (engine.Kind() != kind) return false;
            engine.PrePack(nullptr);
        }
        return engine.Kind() == kind;
    } catch (...) {
        return false;
    }
}

} // namespace DvdmlVerifier
