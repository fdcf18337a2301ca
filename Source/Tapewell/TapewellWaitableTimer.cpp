/*
 * Ticks its observers from a thread of its own: Start launches the run and waits until it has
 * joined the process clock, the run notifies after each full period, and Stop signals the event
 * that ends the loop, then joins.
 */
#include "TapewellWaitableTimer.h"

#include "Events/Clock.h"
#include "Utility/Exceptions.h"

TapewellWaitableTimer::TapewellWaitableTimer(std::uint32_t periodMs, SKObserver* observer)
    : SKThread(SKThread::DEFAULT_STACK_SIZE),
      m_period(periodMs),
      m_stop(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_stop) {
        throw Varnis::OutOfMemoryException("TapewellWaitableTimer::TapewellWaitableTimer");
    }
    addObserver(observer);
}

TapewellWaitableTimer::~TapewellWaitableTimer()
{
    deleteObservers();
    SetEvent(m_stop);
    CloseHandle(m_stop);
}

void TapewellWaitableTimer::Start()
{
    ResetEvent(m_stop);
    start();
    // Until the run has joined the clock, virtual time could pass it by.
    m_started.Wait();
}

void TapewellWaitableTimer::Stop()
{
    SetEvent(m_stop);
    join();
}

void TapewellWaitableTimer::run()
{
    Discaro::Events::Clock::JoinThread();
    const DWORD start = GetTickCount();
    m_started.Open();
    // Only a timeout counts as a tick; the stop signal, or a wait that fails, ends the loop.
    while (WaitForSingleObject(m_stop, m_period) == WAIT_TIMEOUT) {
        std::uint32_t elapsed = GetTickCount() - start;
        setChanged();
        notifyObservers(&elapsed);
    }
    Discaro::Events::Clock::LeaveThread();
}
