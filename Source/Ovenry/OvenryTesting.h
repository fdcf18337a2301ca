#pragma once
// Seams of the package for its tests.
#include "OvenryApi.h"

namespace Varnis::OvenryTesting {

// How long in all an image build waits for a busy build server before it
// gives up (ms; 0 or less restores the default of three hours), and its
// first pause (later pauses double up to eight seconds).
OVENRY_API void SetBusyServerWait(int totalMs, int firstPauseMs);

} // namespace Varnis::OvenryTesting
