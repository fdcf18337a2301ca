#pragma once
// IMirelCall: the callback that the disc-image build hands to every step of
// its plan. The servers report progress, text and errors through it and ask
// it whether the user stopped the build. Slots after IUnknown in this order;
// dispid 8 is unused.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Object.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

inline constexpr IID IID_IMirelCall = Discaro::Com::MakeGuid("7256BE7C-9AE5-476A-9EDC-B5966F8F3184");

struct DISCARO_COM_INTERFACE IMirelCall : IUnknown {
    virtual HRESULT Error(INT errLebel, BSTR bzError) = 0; // 1
    virtual HRESULT Progress(INT iProgress) = 0; // 2
    virtual HRESULT Print(BSTR szMessage) = 0; // 3
    virtual HRESULT Save(BSTR bzFilename) = 0; // 4, optional argument: null when omitted
    virtual HRESULT Createfile(BSTR szOpenmode, BSTR szFilename) = 0; // 5
    virtual HRESULT set_Stop(VARIANT_BOOL vrStopFlg) = 0; // 6
    virtual HRESULT get_Stop(VARIANT_BOOL* vrStopFlg) = 0; // 7
    virtual HRESULT Status(BSTR szMessage) = 0; // 9
    virtual HRESULT Clear() = 0; // 10
    virtual HRESULT put_SaveFileName(BSTR name) = 0; // 11
    virtual HRESULT PlayAnimation(ULONG indexOfAnimation) = 0; // 12
    virtual HRESULT StopAnimation() = 0; // 13
};

// A callback that lives on its caller's stack (references are not counted)
// and takes every call quietly, never asking to stop: drivers and benches
// derive from it and answer only the calls they show.
class QuietMirelCall : public IMirelCall {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IMirelCall) ? static_cast<IMirelCall*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Error(INT, BSTR) override { return S_OK; }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR) override { return S_OK; }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        if (flag) *flag = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Status(BSTR) override { return S_OK; }
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

protected:
    ~QuietMirelCall() = default;
};

namespace MirelCallDispatch {

inline IMirelCall* Self(void* object)
{
    return static_cast<IMirelCall*>(object);
}
inline BSTR BstrArg(Discaro::Com::DispatchCall& c, UINT i)
{
    return c.Missing(i) ? nullptr : c.Arg(i).bstrVal;
}
inline HRESULT InvokeError(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Error(c.Arg(0).lVal, BstrArg(c, 1));
}
inline HRESULT InvokeProgress(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Progress(c.Arg(0).lVal);
}
inline HRESULT InvokePrint(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Print(BstrArg(c, 0));
}
inline HRESULT InvokeSave(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Save(BstrArg(c, 0));
}
inline HRESULT InvokeCreatefile(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Createfile(BstrArg(c, 0), BstrArg(c, 1));
}
inline HRESULT InvokeSetStop(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->set_Stop(c.Arg(0).boolVal);
}
inline HRESULT InvokeGetStop(void* o, Discaro::Com::DispatchCall& c)
{
    VARIANT_BOOL flag = VARIANT_FALSE;
    const HRESULT hr = Self(o)->get_Stop(&flag);
    if (SUCCEEDED(hr)) *c.result = Discaro::Com::MakeBool(flag != VARIANT_FALSE);
    return hr;
}
inline HRESULT InvokeStatus(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->Status(BstrArg(c, 0));
}
inline HRESULT InvokeClear(void* o, Discaro::Com::DispatchCall&)
{
    return Self(o)->Clear();
}
inline HRESULT InvokeSaveFileName(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->put_SaveFileName(BstrArg(c, 0));
}
inline HRESULT InvokePlayAnimation(void* o, Discaro::Com::DispatchCall& c)
{
    return Self(o)->PlayAnimation(static_cast<ULONG>(c.Arg(0).lVal));
}
inline HRESULT InvokeStopAnimation(void* o, Discaro::Com::DispatchCall&)
{
    return Self(o)->StopAnimation();
}

inline constexpr VARTYPE kI4[] = {VT_I4};
inline constexpr VARTYPE kBstr[] = {VT_BSTR};
inline constexpr VARTYPE kI4Bstr[] = {VT_I4, VT_BSTR};
inline constexpr VARTYPE kBstrBstr[] = {VT_BSTR, VT_BSTR};
inline constexpr VARTYPE kBool[] = {VT_BOOL};

inline constexpr Discaro::Com::DispatchMember kMembers[] = {
    {u"Error", 1, DISPATCH_METHOD, kI4Bstr, 2, 2, &InvokeError},
    {u"Progress", 2, DISPATCH_METHOD, kI4, 1, 1, &InvokeProgress},
    {u"Print", 3, DISPATCH_METHOD, kBstr, 1, 1, &InvokePrint},
    {u"Save", 4, DISPATCH_METHOD, kBstr, 1, 0, &InvokeSave},
    {u"Createfile", 5, DISPATCH_METHOD, kBstrBstr, 2, 2, &InvokeCreatefile},
    {u"set_Stop", 6, DISPATCH_METHOD, kBool, 1, 1, &InvokeSetStop},
    {u"get_Stop", 7, DISPATCH_METHOD, nullptr, 0, 0, &InvokeGetStop},
    {u"Status", 9, DISPATCH_METHOD, kBstr, 1, 1, &InvokeStatus},
    {u"Clear", 10, DISPATCH_METHOD, nullptr, 0, 0, &InvokeClear},
    {u"SaveFileName", 11, DISPATCH_PROPERTYPUT, kBstr, 1, 1, &InvokeSaveFileName},
    {u"PlayAnimation", 12, DISPATCH_METHOD, kI4, 1, 1, &InvokePlayAnimation},
    {u"StopAnimation", 13, DISPATCH_METHOD, nullptr, 0, 0, &InvokeStopAnimation},
};

} // namespace MirelCallDispatch

// IMirelCall by name: an object that serves IMirelCall through IDispatch
// hands its IMirelCall pointer to DispatchInvoke with this table.
inline constexpr Discaro::Com::DispatchTable kMirelCallDispatch{
    MirelCallDispatch::kMembers, sizeof MirelCallDispatch::kMembers / sizeof MirelCallDispatch::kMembers[0]};

// The callback a caller passes by name as a method's argument: an object of
// either kind, or nothing (held stays empty). E_NOINTERFACE when the object
// is no callback.
inline HRESULT MirelCallArgument(const VARIANT& argument, Discaro::Com::Ptr<IMirelCall>& held)
{
    IUnknown* unknown = (argument.vt == VT_UNKNOWN || argument.vt == VT_DISPATCH) ? argument.punkVal : nullptr;
    if (unknown && FAILED(unknown->QueryInterface(IID_IMirelCall, held.OutVoid()))) return E_NOINTERFACE;
    return S_OK;
}
