#pragma once
// IDVDBuild between processes: a client calls advice on the build server
// program through this proxy, and the server receives the client's build
// callback as a proxy of IMirelCall. Both sides call
// DeclareDVDBuildRemote() once before the first object is made.
#include "Com/Remote.h"
#include "DVDBuild.h"
#include "MirelStager/MirelCallRemote.h"

class DVDBuildProxy final : public Discaro::Com::ProxyOf<IDVDBuild> {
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
        VARIANT null;
        VariantInit(&null);
        null.vt = VT_NULL;
        // A null folder stays null on the other side (the call then fails).
        VARIANT args[] = {ArgUnknown(pCall), bzProjFolder ? ArgBstr(bzProjFolder) : null, ArgBstr(bzCaption)};
        return Call(1, DISPATCH_METHOD, args, 3);
    }
    HRESULT get_Force(LONG* pVal) override
    {
        if (!pVal) return E_POINTER;
        Discaro::Com::Variant result;
        const HRESULT hr = Call(2, DISPATCH_PROPERTYGET, nullptr, 0, &result);
        if (SUCCEEDED(hr)) *pVal = result.Get().vt == VT_I4 ? result.Get().lVal : 0;
        return hr;
    }
};

inline void DeclareDVDBuildRemote()
{
    // Dual: the server performs calls through the object's own IDispatch.
    Discaro::Com::DeclareRemoteInterface(IID_IDVDBuild, nullptr, &Discaro::Com::CreateProxy<DVDBuildProxy>);
    DeclareMirelCallRemote();
}
