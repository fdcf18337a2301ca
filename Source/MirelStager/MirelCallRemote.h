#pragma once
// IMirelCall between processes: the build server calls the callback of the
// process that asked for the build. Both sides call DeclareMirelCallRemote()
// once (the server to make proxies of the callbacks it receives, the client
// to serve their calls through kMirelCallDispatch).
//
// Progress, Print and Status are posted: a build reports hundreds of lines
// and percents whose results no step reads, and a round trip for each was a
// fixed part of every build. They still reach the callback in the order they
// were made, before the answer of the call that made them.
#include "Com/Remote.h"
#include "MirelCall.h"

class MirelCallProxy final : public Discaro::Com::ProxyOf<IMirelCall> {
public:
    using ProxyOf::ProxyOf;
    HRESULT Error(INT errLebel, BSTR bzError) override
    {
        VARIANT args[] = {ArgI4(errLebel), ArgBstr(bzError)};
        return Call(1, DISPATCH_METHOD, args, 2);
    }
    HRESULT Progress(INT iProgress) override
    {
        VARIANT args[] = {ArgI4(iProgress)};
        return Post(2, DISPATCH_METHOD, args, 1);
    }
    HRESULT Print(BSTR szMessage) override
    {
        VARIANT args[] = {ArgBstr(szMessage)};
        return Post(3, DISPATCH_METHOD, args, 1);
    }
    HRESULT Save(BSTR bzFilename) override
    {
        // A null name is the omitted optional argument.
        VARIANT args[] = {bzFilename ? ArgBstr(bzFilename) : Discaro::Com::MakeMissing()};
        return Call(4, DISPATCH_METHOD, args, 1);
    }
    HRESULT Createfile(BSTR szOpenmode, BSTR szFilename) override
    {
        VARIANT args[] = {ArgBstr(szOpenmode), ArgBstr(szFilename)};
        return Call(5, DISPATCH_METHOD, args, 2);
    }
    HRESULT set_Stop(VARIANT_BOOL vrStopFlg) override
    {
        VARIANT args[] = {ArgBool(vrStopFlg)};
        return Call(6, DISPATCH_METHOD, args, 1);
    }
    HRESULT get_Stop(VARIANT_BOOL* vrStopFlg) override
    {
        if (!vrStopFlg) return E_POINTER;
        VARIANT flag;
        const HRESULT hr = Call(7, DISPATCH_METHOD, nullptr, 0, &flag);
        if (SUCCEEDED(hr)) *vrStopFlg = flag.vt == VT_BOOL ? flag.boolVal : VARIANT_FALSE;
        VariantClear(&flag);
        return hr;
    }
    HRESULT Status(BSTR szMessage) override
    {
        VARIANT args[] = {ArgBstr(szMessage)};
        return Post(9, DISPATCH_METHOD, args, 1);
    }
    HRESULT Clear() override { return Call(10, DISPATCH_METHOD, nullptr, 0); }
    HRESULT put_SaveFileName(BSTR name) override
    {
        VARIANT args[] = {ArgBstr(name)};
        return Call(11, DISPATCH_PROPERTYPUT, args, 1);
    }
    HRESULT PlayAnimation(ULONG indexOfAnimation) override
    {
        VARIANT args[] = {ArgI4(static_cast<LONG>(indexOfAnimation))};
        return Call(12, DISPATCH_METHOD, args, 1);
    }
    HRESULT StopAnimation() override { return Call(13, DISPATCH_METHOD, nullptr, 0); }
};

inline void DeclareMirelCallRemote()
{
    Discaro::Com::DeclareRemoteInterface(IID_IMirelCall, &kMirelCallDispatch,
                                         &Discaro::Com::CreateProxy<MirelCallProxy>);
}
