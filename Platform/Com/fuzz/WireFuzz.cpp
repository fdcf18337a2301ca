// The link's message reader takes bytes from another process: whatever it
// accepts must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RemoteWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Discaro::Com::Wire::Message message;
    if (!Discaro::Com::Wire::Decode(data, size, message)) return 0;
    const std::vector<std::uint8_t> frame = Discaro::Com::Wire::Encode(message);
    if (frame.size() != size + 4) std::abort();
    for (std::size_t i = 0; i < size; ++i)
        if (frame[i + 4] != data[i]) std::abort();
    return 0;
}
