#pragma once
// The guard section of a channel direction: the metered section of the
// inter-process layer in its class form.
#include <cstdint>

#include "Ipc/NamedObjects.h"

class CMeteredSection {
public:
    CMeteredSection() = default;
    virtual ~CMeteredSection() { Close(); }
    CMeteredSection(const CMeteredSection&) = delete;
    CMeteredSection& operator=(const CMeteredSection&) = delete;

    // 0 or -1 (bad counts, a name over 128 characters, already made).
    int Create(std::int32_t initialCount, std::int32_t maximumCount, const char16_t* name)
    {
        return m_section.Create(initialCount, maximumCount, name != nullptr ? name : u"");
    }
    // 0 or 258.
    int Acquire(std::uint32_t timeoutMs)
    {
        const int r = m_section.Acquire(timeoutMs);
        return r == Discaro::Ipc::kWaitSignalled ? 0 : Discaro::Ipc::kWaitTimedOut;
    }
    bool Release(std::int32_t count, std::int32_t* previous = nullptr) { return m_section.Release(count, previous); }
    void Close() { m_section.Close(); }

private:
    Discaro::Ipc::MeteredSection m_section;
};
