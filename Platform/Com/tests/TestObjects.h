/*
 * Gives the tests two objects to create: one with two interfaces that may be aggregated and counts
 * its live instances in a global, and one with a single interface that may not. Both answer
 * GetInterface with null for an iid they lack.
 */
#pragma once
// Small objects for the layer's tests.
#include <atomic>

#include "Com/Dispatch.h"
#include "Com/Object.h"

namespace ComTest {

inline constexpr IID IID_ICounter = Discaro::Com::MakeGuid("6F1C2A10-0B5E-4C61-9E43-2D7A51B0C001");
inline constexpr IID IID_IOther = Discaro::Com::MakeGuid("6F1C2A10-0B5E-4C61-9E43-2D7A51B0C002");
inline constexpr CLSID CLSID_Counter = Discaro::Com::MakeGuid("6F1C2A10-0B5E-4C61-9E43-2D7A51B0C101");

struct DISCARO_COM_INTERFACE ICounter : IUnknown {
    virtual LONG Next() = 0;
};
struct DISCARO_COM_INTERFACE IOther : IUnknown {
    virtual LONG Answer() = 0;
};

inline std::atomic<int> g_liveCounters{0};

class Counter : public ICounter, public IOther, public Discaro::Com::ObjectRoot {
public:
    static constexpr bool Aggregatable = true;
    Counter() { ++g_liveCounters; }
    ~Counter() override { --g_liveCounters; }
    LONG Next() override { return ++m_value; }
    LONG Answer() override { return 42; }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each interface base has its own vtable pointer, so the cast must pick the right one
        // before the pointer becomes void*; a plain this would be wrong for IOther.
        if (iid == IID_ICounter) return static_cast<ICounter*>(this);
        if (iid == IID_IOther) return static_cast<IOther*>(this);
        return nullptr;
    }

private:
    std::atomic<LONG> m_value{0};
};

// Refuses aggregation (the default).
class Plain : public ICounter, public Discaro::Com::ObjectRoot {
public:
    LONG Next() override { return 1; }

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_ICounter ? static_cast<ICounter*>(this) : nullptr; }
};

// Reads the count by taking a reference and dropping it again; p must not be null.
inline ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

} // namespace ComTest
