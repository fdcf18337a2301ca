#pragma once
// Inside the cassette-memory reader's server.
#include <atomic>

#include "Capvault/PluginServer.h"
#include "Com/Object.h"
#include "Mic.h"

namespace Rexil {

// Objects alive, for DllCanUnloadNow.
extern std::atomic<long> g_objects;
using Counted = Capvault::CountedBy<&g_objects>;

HRESULT CreateMic(IUnknown* outer, REFIID iid, void** out);

} // namespace Rexil
