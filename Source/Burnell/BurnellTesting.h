#pragma once
// For tests only: the period of the erase and write polls and of the wait
// for an erase (1000 ms unless set), so a scripted job runs in moments.
#include "BurnellExport.h"

namespace Varnis::BurnellTesting {

BURNELL_API void SetPollPeriod(int milliseconds);

} // namespace Varnis::BurnellTesting
