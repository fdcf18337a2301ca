/*
 * Keeps one process-wide atomic flag that threads read and set without a lock.
 */
#include "ServerState.h"

#include <atomic>

namespace Assemblo {

namespace {

std::atomic<bool> g_serving{false};

} // namespace

bool Serving()
{
    return g_serving.load();
}

void SetServing(bool serving)
{
    g_serving.store(serving);
}

} // namespace Assemblo
