#pragma once
// A renderer filter made for a process class: created, asked for the
// interface, and released again when that fails.
#include <new>

#include "Base/WinTypes.h"

namespace Discaro::Media {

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
