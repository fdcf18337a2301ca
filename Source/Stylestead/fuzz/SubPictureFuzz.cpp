// A theme's highlight bitmap as outside input: the sub-picture synthesis
// decodes it, erases a button's shape and encodes the copy; it must hold
// on any bytes, in bounded memory and time.
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "Stylestead/SubPictureSynthesizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> file(data, data + size);
    Varnis::WindowsSubPictureBitmapConverter converter{Varnis::LString()};
    if (converter.Decode(file, {}) && converter.GetBitmap() != nullptr) converter.GetBitmap()->Serialize();
    Varnis::WindowsSubPictureBitmapConverter erasing{Varnis::LString()};
    erasing.Decode(file, {Varnis::LRect(2, 2, 40, 20)});
    return 0;
}
