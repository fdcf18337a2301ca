#pragma once
// What tests and the benches may change of the package.
#include "WorkaraExport.h"

namespace Varnis {

// The pause a load makes after asking the tape-format converter to stop
// (2000 ms unless changed); answers the previous value.
WORKARA_API int SetWorkaraLoadPause(int milliseconds);

} // namespace Varnis
