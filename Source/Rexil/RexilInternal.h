#pragma once
// Inside the cassette-memory reader's server.
#include <atomic>

#include "Com/Object.h"
#include "Mic.h"

namespace Rexil {

// Objects alive, for DllCanUnloadNow.
extern std::atomic<long> g_objects;
struct Counted {
    Counted() { ++g_objects; }
    ~Counted() { --g_objects; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
};

HRESULT CreateMic(IUnknown* outer, REFIID iid, void** out);

} // namespace Rexil
