#pragma once
// The virtual process clock for one test, the test's thread taking part.
#include "Events/Clock.h"

struct VirtualTime {
    VirtualTime()
    {
        Discaro::Events::Clock::UseVirtual(50000);
        Discaro::Events::Clock::JoinThread();
    }
    ~VirtualTime()
    {
        Discaro::Events::Clock::LeaveThread();
        Discaro::Events::Clock::UseReal();
    }
};
