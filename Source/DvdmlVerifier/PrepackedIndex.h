#pragma once
// The prepacker's index of a stream the derivation asks about.
#include <string>

#include "MirelStager/PrePackEngine.h"

namespace DvdmlVerifier {

// engine holds the index beside source, loaded, or made when missing or
// stale: true when source is a readable stream of the kind.
bool LoadPrepacked(const std::string& source, MirelStager::StreamKind kind, MirelStager::CPrePackEngine& engine);

} // namespace DvdmlVerifier
