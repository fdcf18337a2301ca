#pragma once
// DVDML to IFOML. The derivation fills the multiplexer's IFO field model
// through its cursor, field by field in file order, exactly as the preview
// feed will (sizes where the feed sizes collections), and writes each value
// as the IFOML element the feed reads it from: so a document that derives
// here is one the multiplexer takes. Every ID a command or a program names
// is resolved to its number; anything that does not resolve is an error
// naming the element.
#include <cstdint>
#include <string>
#include <vector>

#include "AudioChannels.h"
#include "FillerClip.h"
#include "GopBoundaries.h"
#include "Xml/XmlSupport.h"

namespace Orbisant {
class CDVD;
} // namespace Orbisant

namespace DvdmlVerifier {

struct Finding {
    std::string element; // ID of the DVDML element concerned, empty when none
    std::string text;
};

// One value or size as the field model's cursor took it; commands as their
// eight bytes in hex.
struct FeedCall {
    enum Kind { Hex, Unresolved, Hint, Text, Size } kind;
    std::string text;
    int id = 0;
    long long n = 0;
    bool operator==(const FeedCall&) const = default;
};

struct Derivation {
    Discaro::Xml::DocumentPtr ifoml;
    std::vector<Finding> errors;
};

// dvdml: a document that passed the schema. log, when given, receives every
// call made on the cursor, in order. gops, when given, tells where the video
// streams' GOPs start: each video clip's In and Out then move to the nearest
// GOP boundary, and its audio clips by as much (GopBoundaries.h); without
// it the times stand as the document gives them.
// filler, when given, makes the still clip a cell without video plays
// (FillerClip.h); without it such a cell is left without video.
// channels, when given, tells how many channels an AC-3 stream carries: its
// attribute then says so (AudioChannels.h); without it, one for each ACH.
Derivation DeriveIfoml(xmlDoc* dvdml, std::vector<FeedCall>* log = nullptr, GopStartsOf gops = {},
                       FillerClipOf filler = {}, AudioChannelsOf channels = {});
// The same into a caller's field model, which then holds every value the
// IFOML gives (a preview can be built from it).
Derivation DeriveIfomlInto(xmlDoc* dvdml, Orbisant::CDVD& dvd, std::vector<FeedCall>* log = nullptr,
                           GopStartsOf gops = {}, FillerClipOf filler = {}, AudioChannelsOf channels = {});
std::string CommandHex(const std::uint8_t (&bytes)[8]);

// Time code "HH:MM:SS:FF" to a frame count at fps; false when malformed.
bool ParseTimeCode(const std::string& text, int fps, long long& frames);
// A frame count as the IFO's BCD time (hours, minutes, seconds, frames with
// the rate in the top two bits: 01 for 25, 11 for 30 frames a second), in
// hex. Hours above 99 are refused (false).
bool BcdTimeHex(long long frames, int fps, std::string& hex);
// The sixteen-bit video attribute word from V_ATR's words.
bool VideoAttributeHex(const std::string& coding, const std::string& system, const std::string& aspect,
                       const std::string& resolution, std::string& hex);
// "00" Y Cr Cb of an RGB colour (ITU-R BT.601, studio range).
std::string PaletteEntryHex(int r, int g, int b);

} // namespace DvdmlVerifier
