#pragma once
// Planar 4:2:0 to YUY2 by the three conversion modes: Frame (progressive
// frames: each chroma row serves its two luma rows), Fields (each field
// with its own chroma rows, interpolated between them) and Deinterlaced
// (the top field only, odd rows interpolated). Any range of output rows can
// be written on its own with the values of the whole conversion, so B
// pictures go out row band by row band while they are decoded.
#include "Kernels.h"

#include <cstdint>

namespace Nodratn2 {

class FrameStore;

enum class Yuy2Mode { Frame, Fields, Deinterlaced };

// Output rows the mode writes for a picture of height rows.
int Yuy2RowCount(Yuy2Mode mode, int height);

// Writes output rows [from, to) (clipped to Yuy2RowCount) of the picture's
// conversion, row 0 at out.
void Yuy2Rows(const KernelSet& kernels, Yuy2Mode mode, const FrameStore& picture, std::uint8_t* out, int stride,
              int width, int height, int from, int to);

} // namespace Nodratn2
