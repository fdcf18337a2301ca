#pragma once
// The build's composing step: the project's ifoml.xml is fed into the IFO
// field model (the multiplexer's DVD tree, through the IFOML method table),
// the layout of every VOB set is taken from what the scheduler and the bit
// generator made (per domain: contents.info, pgcNN.def, each VOB's
// BITGEN/vobu.info, the VOB file's size) instead of the preview's
// multiplex, and VIDEO_TS.IFO and VTS_nn_0.IFO are written into the image
// folder VIDEO_TS, each with an identical .BUP.
#include <cstdint>
#include <string>

namespace Orbisant {
class CDVD;
} // namespace Orbisant

namespace BuildSteps {

// Throws std::runtime_error with the line to report.
void Compose(const std::string& projectFolder);
// The sectors of a VOB set written from its first file on: a title set's
// VTS_nn_1.VOB goes on in VTS_nn_2.VOB ... VTS_nn_9.VOB (the bit generator
// starts a new file before one would reach 1 GiB); other VOB files stand
// alone. Throws std::runtime_error when the first file cannot be read or a
// file is not a whole number of sectors.
std::uint32_t VobSetSectors(const std::string& firstFile);
// The part after the feed: a DVD tree filled from the IFOML document is
// laid out from the project folder's working folders and written.
void ComposeTree(Orbisant::CDVD& dvd, const std::string& projectFolder);

} // namespace BuildSteps
