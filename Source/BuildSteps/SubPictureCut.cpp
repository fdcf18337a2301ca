/*
 * Sums whole VOBUs up to the limit: NTSC counts 12000, 10000, 600 give 22000, as 22600 exceeds
 * 22347.
 */
#include "SubPictureCut.h"

namespace BuildSteps {

std::int64_t SubPictureCutFrames(const std::vector<std::int64_t>& vobuFrameCounts, bool ntsc)
{
    const std::int64_t limit = ntsc ? 22347 : 18642;
    std::int64_t sum = 0;
    for (std::int64_t frames : vobuFrameCounts) {
        if (sum + frames > limit) return sum;
        sum += frames;
    }
    return 0;
}

} // namespace BuildSteps
