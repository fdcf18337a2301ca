// Any bytes as a DV frame: the input repeated to a whole frame of the
// system its header names (525/60 when none). Reading the system data never
// reads outside the frame, checking the ids gives a known status, and
// writing back what was read changes nothing that is read again.
#include "DvDif/DvDif.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Discaro::DvCodec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const int header = Dif::HeaderSystem(size >= 4 ? data : nullptr);
    const int system = header < 0 ? DV_SYSTEM_525_60 : header;
    std::vector<std::uint8_t> frame(Dif::FrameBytes(system));
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = data[i % size];
    const int status = Dif::CheckIds(frame.data(), system);
    if (status != 0 && status != 2 && status != 4 && status != 8 && status != 16) std::abort();
    DvSystemData first;
    Dif::ReadSystemData(frame.data(), system, first);
    Dif::WriteSystemData(frame.data(), system, first);
    DvSystemData second;
    Dif::ReadSystemData(frame.data(), system, second);
    if (std::memcmp(&first, &second, sizeof first) != 0) std::abort();
    return 0;
}
