#pragma once
// Ownership of one event object; its owners set, reset and wait on the
// handle themselves.
#include "Events/WinEvent.h"

class TapewellAutoEvent {
public:
    // Varnis::OutOfMemoryException "TapewellAutoEvent Constructor" when no
    // event can be made.
    TapewellAutoEvent(bool manualReset, bool initiallySignalled);
    virtual ~TapewellAutoEvent();
    TapewellAutoEvent(const TapewellAutoEvent&) = delete;
    TapewellAutoEvent& operator=(const TapewellAutoEvent&) = delete;

    HANDLE m_hEvent;
};
