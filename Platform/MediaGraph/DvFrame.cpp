// The DV frame size of a header block: in the graph core, since the push
// source sizes the frames it replays by it, and the core loads no codec.
#include "CodecBackEnds.h"

namespace Discaro::Media {

std::size_t DvFrameBytes(const std::uint8_t* data, std::size_t size)
{
    // The first DIF block of a frame is the header block of sequence 0:
    // section type 0, sequence 0, block 0; its DSF bit tells 625 from 525 lines.
    if (!data || size < 4 || (data[0] & 0xE0) != 0 || (data[1] >> 4) != 0 || data[2] != 0) return 0;
    return (data[3] & 0x80) ? DV_FRAME_BYTES_625 : DV_FRAME_BYTES_525;
}

} // namespace Discaro::Media
