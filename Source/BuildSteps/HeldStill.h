#pragma once
// A still picture shown for a cell's time: the scheduler cuts a title's
// video into VOBUs by its pictures and carries a cell's sound only as far
// as its video goes, so a one-picture MPEG stream that a cell shows
// longer than its one frame becomes a stream of that many frames: GOPs of
// the still's own sequence header, GOP header and I picture, each followed
// by P pictures that repeat it (every macroblock predicted unchanged, a few
// bytes a row).
#include <cstdint>
#include <string>

namespace BuildSteps {

// Writes the held form of the one-picture stream still, frames pictures
// long, to out. GOPs last 15 pictures (12 at 25 frames a second, judged by
// the sequence header's frame rate). Throws std::runtime_error when still
// is no MPEG-1 or MPEG-2 stream of one frame picture or out cannot be
// written.
void WriteHeldStill(const std::string& still, std::int64_t frames, const std::string& out);

} // namespace BuildSteps
