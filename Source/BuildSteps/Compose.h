#pragma once
// The build's composing step: the project's ifoml.xml is fed into the IFO
// field model (the multiplexer's DVD tree, through the IFOML method table),
// the layout of every VOB set is taken from what the scheduler and the bit
// generator made (per domain: contents.info, pgcNN.def, each VOB's
// BITGEN/vobu.info, the VOB file's size) instead of the preview's
// multiplex, and VIDEO_TS.IFO and VTS_nn_0.IFO are written into the image
// folder VIDEO_TS, each with an identical .BUP.
#include <string>

namespace Orbisant {
class CDVD;
} // namespace Orbisant

namespace BuildSteps {

// Throws std::runtime_error with the line to report.
void Compose(const std::string& projectFolder);
// The part after the feed: a DVD tree filled from the IFOML document is
// laid out from the project folder's working folders and written.
void ComposeTree(Orbisant::CDVD& dvd, const std::string& projectFolder);

} // namespace BuildSteps
