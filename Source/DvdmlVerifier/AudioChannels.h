#pragma once
// How many channels an AC-3 stream carries, as its sync frames say (acmod
// and the LFE channel): the IFO's audio attribute follows the stream, not
// the count of the document's ACH elements.
#include <functional>
#include <string>

namespace DvdmlVerifier {

// The channels of the AC-3 stream at source, LFE included; 0 when it is no
// AC-3 stream or cannot be read.
using AudioChannelsOf = std::function<int(const std::string& source)>;

// The prepacker's answer: the index beside the stream (made when missing or
// stale).
int PrepackedAudioChannels(const std::string& source);

} // namespace DvdmlVerifier
