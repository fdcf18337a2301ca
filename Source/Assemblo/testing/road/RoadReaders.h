#pragma once
// What outside readers make of a built folder, shared by the road's judges.
#include <cstddef>
#include <string>

namespace Road {

// ffprobe reads every VOB of the folder's VIDEO_TS as whole sectors that
// last, their first video stream's "codec,width,height" beginning with
// video; each fault is a test failure naming the VOB. How many VOBs there are.
std::size_t ReadableVobs(const std::string& folder, const std::string& video = "mpeg2video");

} // namespace Road
