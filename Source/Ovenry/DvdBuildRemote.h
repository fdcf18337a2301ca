#pragma once
// IDVDBuild between processes: the build thread calls the build server, a
// local server. The caller's process calls DeclareDvdBuildRemote() once (it
// makes the proxy); the server needs no declaration, its object's own
// IDispatch performs the calls. The callback travels as IMirelCall
// (MirelCallRemote.h), which both sides declare.
#include "Com/Remote.h"
#include "MirelCallRemote.h"
#include "OutsideObjects.h"

namespace Ovenry {

class DvdBuildProxy final : public Discaro::Com::ProxyOf<IDVDBuild> {
public:
    using ProxyOf::ProxyOf;
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return RemoteGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        return RemoteInvoke(id, iid, flags, params, result, exception);
    }
    HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) override
    {
        VARIANT args[] = {ArgUnknown(pCall), ArgBstr(bzProjFolder), ArgBstr(bzCaption)};
        return Call(1, DISPATCH_METHOD, args, 3);
    }
    HRESULT get_Force(LONG* pVal) override
    {
        if (!pVal) return E_POINTER;
        VARIANT value;
        const HRESULT hr = Call(2, DISPATCH_PROPERTYGET, nullptr, 0, &value);
        if (SUCCEEDED(hr)) *pVal = value.vt == VT_I4 ? value.lVal : 0;
        VariantClear(&value);
        return hr;
    }
};

inline void DeclareDvdBuildRemote()
{
    Discaro::Com::DeclareRemoteInterface(IID_IDVDBuild, nullptr, &Discaro::Com::CreateProxy<DvdBuildProxy>);
    DeclareMirelCallRemote();
}

} // namespace Ovenry
