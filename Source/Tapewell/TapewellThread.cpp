#include "TapewellThread.h"

#include "Events/Clock.h"
#include "Pfsrc/SKThread.h"

namespace {

// The capture threads read settings and call through COM; the kit's
// smallest stack is too tight for that.
constexpr int kStackSize = 256 * 1024;

class DetachedThread final : public SKThread {
public:
    DetachedThread(std::function<void()> body, Tapewell::StartLatch& latch)
        : SKThread(kStackSize), m_body(std::move(body)), m_started(latch)
    { }
    void run() override
    {
        Discaro::Events::Clock::JoinThread();
        m_started.Open();
        m_body();
        m_body = nullptr;
        Discaro::Events::Clock::LeaveThread();
    }

private:
    std::function<void()> m_body;
    Tapewell::StartLatch& m_started;
};

} // namespace

namespace Tapewell {

bool StartDetachedThread(std::function<void()> body)
{
    StartLatch started;
    try {
        auto* thread = new DetachedThread(std::move(body), started);
        thread->setJoinable(false);
        thread->setPriority(SKThread::MIN_PRIORITY);
        thread->start();
    } catch (...) {
        return false;
    }
    started.Wait();
    return true;
}

} // namespace Tapewell
