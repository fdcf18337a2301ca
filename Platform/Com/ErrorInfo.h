#pragma once
// The thread's error information: a failing method may leave a description
// for its caller on the same thread (SetErrorInfo), which the caller takes
// (GetErrorInfo hands it over and clears it). ISupportErrorInfo tells which
// interfaces of an object do so.
#include "Com/Bstr.h"
#include "Com/ComExport.h"
#include "Com/Unknown.h"

inline constexpr IID IID_IErrorInfo = Discaro::Com::MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ICreateErrorInfo = Discaro::Com::MakeGuid("22F03340-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ISupportErrorInfo = Discaro::Com::MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");

struct DISCARO_COM_INTERFACE IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* context) = 0;
};

struct DISCARO_COM_INTERFACE ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD context) = 0;
};

struct DISCARO_COM_INTERFACE ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

extern "C" {
// A new, empty error object (its IErrorInfo face by QueryInterface).
COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the thread's error object (null clears it); reserved must be 0.
COM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// Hands the thread's error object to the caller and clears it; S_FALSE
// (and null) when there is none.
COM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
}
