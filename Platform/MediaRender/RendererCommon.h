#pragma once
// What the renderers share: the IDispatch of their control interfaces,
// which offer no automation.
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

} // namespace Discaro::Media
