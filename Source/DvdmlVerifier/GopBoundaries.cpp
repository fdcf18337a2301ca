/*
 * Adds up the prepacker's frame counts per GOP into a list of start frames, and finds the entry of
 * such a list that lies closest to a given frame.
 */
#include "GopBoundaries.h"

#include <algorithm>

#include "PrepackedIndex.h"

namespace DvdmlVerifier {

std::vector<long long> PrepackedGopStarts(const std::string& source)
{
    MirelStager::CPrePackEngine engine;
    if (!LoadPrepacked(source, MirelStager::StreamKind::MpegVideo, engine)) return {};
    try {
        MirelStager::CVideoIPF& video = engine.Video();
        std::vector<long long> starts{0};
        // GOPs of 13, 15 and 15 frames give 0, 13, 28, 43; the last entry is the total.
        for (std::int32_t g = 0; g < video.GetNumberGop(); ++g)
            starts.push_back(starts.back() + video.GetNumberFramesInGop(g));
        return starts;
    } catch (...) {
        return {};
    }
}

long long NearestGopBoundary(long long frame, const std::vector<long long>& starts)
{
    // These exits also guard the search below: the frame lies above the first entry, 0, and below
    // the last, so an entry is found and has one before it.
    if (starts.empty() || frame >= starts.back() || frame <= 0) return frame;
    const auto after = std::lower_bound(starts.begin(), starts.end(), frame);
    if (*after == frame) return frame;
    const long long before = *(after - 1);
    // With starts 0, 13, 28, frame 15 is 2 past 13 and 13 short of 28, so it becomes 13.
    return frame - before <= *after - frame ? before : *after;
}

} // namespace DvdmlVerifier
