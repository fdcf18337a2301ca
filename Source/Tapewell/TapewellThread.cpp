#include "TapewellThread.h"

#include "Events/Clock.h"
#include "Events/WinEvent.h"
#include "Pfsrc/SKThread.h"

namespace {

// The capture threads read settings and call through COM; the kit's
// smallest stack is too tight for that.
constexpr int kStackSize = 256 * 1024;

class DetachedThread final : public SKThread {
public:
    DetachedThread(std::function<void()> body, HANDLE startedEvent)
        : SKThread(kStackSize), m_body(std::move(body)), m_started(startedEvent)
    { }
    void run() override
    {
        Discaro::Events::Clock::JoinThread();
        SetEvent(m_started);
        m_body();
        m_body = nullptr;
        Discaro::Events::Clock::LeaveThread();
    }

private:
    std::function<void()> m_body;
    HANDLE m_started;
};

} // namespace

namespace Tapewell {

bool StartDetachedThread(std::function<void()> body)
{
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started) return false;
    bool ok = false;
    try {
        auto* thread = new DetachedThread(std::move(body), started);
        thread->setJoinable(false);
        thread->setPriority(SKThread::MIN_PRIORITY);
        thread->start();
        // Until the thread takes part in the clock, virtual time could pass
        // it by.
        WaitForSingleObject(started, INFINITE);
        ok = true;
    } catch (...) {
    }
    CloseHandle(started);
    return ok;
}

} // namespace Tapewell
