#pragma once
// The sub-picture cut of long cells, which the preparation step and the
// highlight step must agree on.
#include <cstdint>
#include <vector>

namespace BuildSteps {

// Where a long cell's sub-picture display is cut: a display-control time
// reaches 22347 frames (NTSC) or 18642 (PAL) at most, so a cell whose VOBUs
// (their frame counts given) run on beyond that shows its sub-pictures up
// to the last VOBU boundary within; the frames to that boundary, 0 when
// the cell needs no cut. When every sub-picture unit of such a cell with
// buttons stays up to the longest time a unit can say (65532 NTSC, 65534
// PAL), its button tables' end times (those given) become that boundary,
// and the preparation step ends those units' display there.
std::int64_t SubPictureCutFrames(const std::vector<std::int64_t>& vobuFrameCounts, bool ntsc);

} // namespace BuildSteps
