#pragma once
// The build's preparation step: from the project's ifoml.xml it fills the
// working folder of every VOB domain with what the scheduler's first stages
// read (INFO/contents.info, INFO/es.globals, INFO/pgcNN.info, and one ENC
// part per VOB of the document, its cells' video sources joined), and makes
// the image folder VIDEO_TS. A domain's program chains are numbered in the
// order of the IFOML document (the title set's VTS_PGCI elements, or the
// menu PGCs of every language unit, unit after unit); the composing and
// highlight steps number them alike.
#include <cstdint>
#include <string>
#include <vector>

#include "EncodedSubPicture.h"

namespace BuildSteps {

// Throws std::runtime_error with the line to report when the document or a
// stream cannot be prepared. The cells' sub-pictures go into the ENC of
// their video through the encoder (a document with sub-pictures fails
// without one).
void Prepare(const std::string& projectFolder, const SubPictureEncoder& encode = {});

// The frame number of an IFOML time code (8 hex digits: BCD hours, minutes,
// seconds, frames; bits 7-6 of the frames byte give the rate, 01 for 25 and
// 11 for 30 frames a second); false when the text is no time code.
bool TimeCodeFrames(const std::string& hex, std::int64_t& frames);

// The GOP that starts at frame (false when none does), and the GOP that
// holds frame.
bool GopStartingAt(const std::vector<std::int64_t>& gopFirstFrame, std::int64_t frame, int& gop);
int GopHolding(const std::vector<std::int64_t>& gopFirstFrame, std::int64_t frame);

} // namespace BuildSteps
