#pragma once
// Full-range BT.601 (JPEG) colour conversion in 11-bit fixed point, used by
// the still converter to filter pictures in the luma/chroma space. Colours
// are packed 0x00BBGGRR; Y, Cb and Cr are scaled by 2048 and the chroma
// values are signed (no offset of 128).
#include <cstdint>

#include "KeelformExport.h"

namespace Varnis {

KEELFORM_API void RgbToYCbCr(std::uint32_t color, int& y, int& cb, int& cr);
KEELFORM_API std::uint32_t YCbCrToRgb(int y, int cb, int cr);

} // namespace Varnis
