#pragma once
// The component server's count of live objects, of every class it serves:
// the module may be unloaded only at none.
#include <atomic>

namespace MirelStager {

extern std::atomic<long> g_objects;

} // namespace MirelStager
