#pragma once
// Where a cell of a video stream can begin and end: at the start of one of
// its GOPs, or at its end. A DVDML clip's In and Out are the user's times
// (chapters on the second); the multiplexer takes an IFO cell only on GOP
// starts, and streams with B pictures rarely have one on each second
// (closed GOPs of 13 pictures where 15 were asked, an open first GOP that
// is shorter than the rest). The derivation moves each boundary to the
// nearest place the stream allows.
#include <functional>
#include <string>
#include <vector>

namespace DvdmlVerifier {

// The frames, from the stream's first displayed picture, at which its GOPs
// start, ascending from 0, with the stream's frame total last; empty when
// the stream cannot be read.
using GopStartsOf = std::function<std::vector<long long>(const std::string& source)>;

// The prepacker's answer: the index beside the stream (made when missing
// or stale). Empty for anything that is not a readable MPEG video stream.
std::vector<long long> PrepackedGopStarts(const std::string& source);

// The boundary a cell can have nearest to frame: the nearer of the GOP
// starts around it, the earlier on a tie. A frame at or beyond the stream's
// end, or any frame of a stream without starts, stays as it is (the
// multiplexer fills what lies beyond the end).
long long NearestGopBoundary(long long frame, const std::vector<long long>& starts);

} // namespace DvdmlVerifier
