/*
 * Takes a filter from its module file to a finished graph run. CreateFromModule loads the module
 * and makes the filter, Graph connects pins found by name and runs to completion, and CountersOf
 * then reads what a counting sink recorded. Ptr holds the COM references in between and releases
 * them when it goes out of scope.
 */
#pragma once
// For tests of filter modules: counted pointers, pins by name, a filter made
// from its module file through the module's own class object, and a graph
// run to its end.
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/TestFilters.h"

#include <dlfcn.h>

#include <memory>
#include <string>

namespace FilterTesting {

// Owns one COM reference, taken over without a further AddRef. Moving empties the source and
// copying is barred, so a reference is released once. Apply & to an empty Ptr only: a pointer
// already held is not released before being overwritten.
template <class T>
struct Ptr {
    T* p = nullptr;
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    Ptr(Ptr&& o) noexcept : p(o.p) { o.p = nullptr; }
    Ptr& operator=(Ptr&& o) noexcept
    {
        // std::addressof is needed because the overloaded & yields a T** and not the address of
        // the Ptr itself.
        if (this != std::addressof(o)) {
            if (p) p->Release();
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Ptr()
    {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

// The result is empty when unk is null or the interface is refused.
template <class T>
Ptr<T> Query(IUnknown* unk, REFIID iid)
{
    Ptr<T> out;
    if (unk) unk->QueryInterface(iid, reinterpret_cast<void**>(&out.p));
    return out;
}

inline Ptr<IPin> PinOf(IBaseFilter* filter, const char16_t* name)
{
    Ptr<IPin> pin;
    filter->FindPin(name, &pin.p);
    return pin;
}

// The module stays loaded for the life of the test program, as filters do.
inline HRESULT CreateFromModule(const std::string& module, REFCLSID clsid, IBaseFilter** out)
{
    // Filter modules all export the same entry names; RTLD_LOCAL keeps them out of the global
    // scope, and dlsym looks the name up through this handle.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get) return E_FAIL;
    IClassFactory* factory = nullptr;
    HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
    // The new filter carries its own reference, so the factory can go whether or not
    // CreateInstance succeeded.
    factory->Release();
    return hr;
}

struct Graph {
    Ptr<IGraphBuilder> graph;
    Ptr<IMediaControl> control;
    Ptr<IMediaEventEx> events;
    Ptr<IMediaSeeking> seeking;

    Graph()
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph.p));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control.p));
        graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events.p));
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking.p));
    }
    ~Graph()
    {
        // This body runs before the members are destroyed, so the graph is stopped while its
        // interfaces are still held.
        if (control) control->Stop();
    }

    HRESULT Connect(IBaseFilter* from, const char16_t* out, IBaseFilter* to, const char16_t* in)
    {
        auto o = PinOf(from, out);
        auto i = PinOf(to, in);
        if (!o || !i) return E_FAIL;
        return graph->ConnectDirect(o, i, nullptr);
    }

    // Runs and waits for the end; the event code, or -1 on a time-out.
    LONG RunToEnd(LONG timeoutMs = 60000)
    {
        // -2 tells a graph that would not start from the -1 of a wait that did not complete.
        if (FAILED(control->Run())) return -2;
        LONG code = 0;
        return events->WaitForCompletion(timeoutMs, &code) == S_OK ? code : -1;
    }
};

inline SinkCounters CountersOf(IBaseFilter* sink)
{
    SinkCounters c;
    // The sink has to offer ICountingSink. The temporary Ptr releases the interface at the end of
    // the statement, after the counters are copied.
    Query<ICountingSink>(sink, IID_ICountingSink)->GetCounters(&c);
    return c;
}

} // namespace FilterTesting
