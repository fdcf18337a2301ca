/*
 * Shares one window-system pointer between threads through an atomic.
 */
#include "WindowSeam.h"

#include <atomic>

namespace Varnis {

namespace {
std::atomic<ILWindowSystem*> g_system{nullptr};
} // namespace

ILWindowSystem::~ILWindowSystem() = default;

void SetWindowSystem(ILWindowSystem* system)
{
    // Pairs with the acquire load, so readers also see the object's earlier setup.
    g_system.store(system, std::memory_order_release);
}

ILWindowSystem* GetWindowSystem()
{
    return g_system.load(std::memory_order_acquire);
}

} // namespace Varnis
