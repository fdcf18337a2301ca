#pragma once
// A cell must show pictures: the multiplexer takes exactly one video clip
// per cell. A DVDML cell without video (an intro movie that has none) gets
// a still black clip of its domain's video attributes, one VOBU long.
#include <functional>
#include <string>

namespace DvdmlVerifier {

// The path of a still black clip for the sixteen-bit video attribute word;
// empty when none can be made.
using FillerClipOf = std::function<std::string(unsigned videoAttribute)>;

// Made in folder by the prepacker's still encoder from a small black
// picture (the encoder fits it on black into the attribute word's frame);
// an earlier clip of the same word is reused.
std::string PrepackerFillerClip(const std::string& folder, unsigned videoAttribute);

} // namespace DvdmlVerifier
