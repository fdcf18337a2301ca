/*
 * Creates one unnamed event in the constructor, which throws if that fails, and closes it in the
 * destructor.
 */
#include "TapewellAutoEvent.h"

#include "Utility/Exceptions.h"

TapewellAutoEvent::TapewellAutoEvent(bool manualReset, bool initiallySignalled)
    : m_hEvent(CreateEventW(nullptr, manualReset, initiallySignalled, nullptr))
{
    if (!m_hEvent) throw Varnis::OutOfMemoryException("TapewellAutoEvent Constructor");
}

TapewellAutoEvent::~TapewellAutoEvent()
{
    if (m_hEvent) CloseHandle(m_hEvent);
}
