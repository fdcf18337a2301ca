/*
 * Keeps a fixed array of module handles for each thread, while one atomic count of open pushes
 * spans them all.
 */
#include "TResourceModule.h"

#include <atomic>

namespace {
struct Stack {
    HMODULE handles[TResourceModule::kDepth];
    int count;
};
thread_local Stack t_stack{};
std::atomic<long> g_outstanding{0};
} // namespace

bool TResourceModule::Push(HMODULE module)
{
    // A refused push must not be paired with a Pop, which would remove an earlier entry.
    if (t_stack.count >= kDepth) return false;
    t_stack.handles[t_stack.count++] = module;
    ++g_outstanding;
    return true;
}

void TResourceModule::Pop()
{
    if (t_stack.count == 0) return;
    t_stack.handles[--t_stack.count] = nullptr;
    --g_outstanding;
}

HMODULE TResourceModule::Get()
{
    if (t_stack.count > 0) return t_stack.handles[t_stack.count - 1];
    return GetModuleHandleA(nullptr);
}

long TResourceModule::Outstanding()
{
    return g_outstanding.load();
}
