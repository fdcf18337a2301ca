#pragma once
// A thread that wakes its observers once a period with the milliseconds
// elapsed since its run began (counted from the start, each tick one period
// after the end of the previous notification), until stopped. Time is the
// process clock's, so under the virtual clock ticks come at exact times.
#include <cstdint>

#include "Events/WinEvent.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "TapewellThread.h"

class TapewellWaitableTimer : public SKThread, public SKObservable {
public:
    // Varnis::OutOfMemoryException "TapewellWaitableTimer::TapewellWaitableTimer"
    // when the stop event cannot be made. A null observer is ignored.
    TapewellWaitableTimer(std::uint32_t periodMs, SKObserver* observer);
    ~TapewellWaitableTimer() override;

    void Start();
    // Ends the thread and deletes the timer (SKThread::join): not to be used
    // afterwards, nor called from one of its observers.
    void Stop();

    void run() override;

private:
    std::uint32_t m_period;
    HANDLE m_stop;
    Tapewell::StartLatch m_started; // the run takes part in the clock before Start returns
};
