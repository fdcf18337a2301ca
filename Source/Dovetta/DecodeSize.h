#pragma once
// The preview decode sizes the device and its property page speak of: the
// DV decoders' display settings.
#include "Base/WinTypes.h"

namespace Dovetta {

enum : LONG { kDecodeFull = 1000, kDecodeHalf = 1001, kDecodeQuarter = 1002, kDecodeEighth = 1003 };

} // namespace Dovetta
