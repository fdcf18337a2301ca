#pragma once
// IDispatch by name from a static table per interface, written from the
// interface's method list: {name, DISPID, method/get/put, argument kinds,
// invoker}. The table answers GetIDsOfNames (names compare without letter
// case) and Invoke: arguments arrive in rgvarg last-first and reach the
// invoker first-first, coerced to the declared kinds; omitted optional
// arguments arrive as VT_ERROR/DISP_E_PARAMNOTFOUND.
#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Unknown.h"
#include "Com/Variant.h"

typedef LONG DISPID;
typedef DWORD LCID;

#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)
#define DISPID_PROPERTYPUT ((DISPID)-3)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct ITypeInfo; // no type libraries are read at run time

struct DISCARO_COM_INTERFACE IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
};

namespace Discaro::Com {

// What an invoker receives: the arguments in declaration order, each of its
// declared kind (or missing), and the result to fill (VT_EMPTY on entry).
struct DispatchCall {
    VARIANT* args;
    UINT count;
    VARIANT* result;

    VARIANT& Arg(UINT i) const { return args[i]; }
    bool Missing(UINT i) const { return IsMissing(args[i]); }
};

// object is the pointer handed to DispatchInvoke (the implementing object).
using DispatchInvoker = HRESULT (*)(void* object, DispatchCall& call);

struct DispatchMember {
    const char16_t* name;
    DISPID id;
    WORD kind; // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    const VARTYPE* argKinds; // VT_VARIANT: any kind, passed unchanged
    UINT argCount;
    UINT requiredCount; // the first requiredCount arguments may not be omitted
    DispatchInvoker invoke;
};

struct DispatchTable {
    const DispatchMember* members;
    std::size_t count;
};

// GetIDsOfNames over a table: the first name is a member; parameter names are
// not known (DISP_E_UNKNOWNNAME, their ids DISPID_UNKNOWN).
COM_API HRESULT DispatchGetIDsOfNames(const DispatchTable& table, REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);
// Invoke over a table. A failing invoker gives DISP_E_EXCEPTION with its
// code in the exception record's scode (when one is given); an exception
// thrown by an invoker is such a failure with E_FAIL.
COM_API HRESULT DispatchInvoke(const DispatchTable& table, void* object, DISPID id, REFIID iid, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

// Fills an out-parameter count of type information (none here).
inline HRESULT NoTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
inline HRESULT NoTypeInfo(ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

} // namespace Discaro::Com
