#include "FileLogHook.h"

#include <atomic>

namespace Varnis {

namespace {
// Installed once at start-up but read from any thread that touches a file.
std::atomic<FileLogHook> g_hook{nullptr};
} // namespace

void SetFileLogHook(FileLogHook hook)
{
    g_hook.store(hook, std::memory_order_release);
}

void LogFileFailure(const LString& line)
{
    FileLogHook hook = g_hook.load(std::memory_order_acquire);
    if (hook != nullptr) {
        hook(line);
    }
}

} // namespace Varnis
