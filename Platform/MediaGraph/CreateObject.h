#pragma once
// What a class table's creation function does for a media-layer object:
// a new T(outer, &hr), asked for the interface; the object goes again when
// its construction or the question fails.
#include <new>

#include "BaseClasses.h"

template <class T>
HRESULT CreateMediaObject(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* object = new (std::nothrow) T(outer, &hr);
    if (!object) return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return hr;
}
