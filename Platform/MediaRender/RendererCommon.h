#pragma once
// What the renderers share: their making for a process class, and the
// IDispatch of their control interfaces, which offer no automation.
#include <new>

#include "Base/WinTypes.h"
#include "Com/Dispatch.h"

namespace Discaro::Media {

template <class Interface>
class NoAutomation : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// A renderer filter made for a process class: created, asked for the
// interface, and released again when that fails.
template <class Filter>
HRESULT CreateFilter(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) Filter(outer, &hr);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}

} // namespace Discaro::Media
