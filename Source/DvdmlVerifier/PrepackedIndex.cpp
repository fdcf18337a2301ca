#include "PrepackedIndex.h"

#include <sys/stat.h>

namespace DvdmlVerifier {

bool LoadPrepacked(const std::string& source, MirelStager::StreamKind kind, MirelStager::CPrePackEngine& engine)
{
    struct stat st { };
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        if (engine.IsPrePacked(source)) {
            engine.LoadPrePack(source);
        } else {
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
