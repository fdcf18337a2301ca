/*
 * Lets a caller ask an object whether an interface supplies error information, and read or change
 * the safety options of an interface.
 */
#pragma once
// ISupportErrorInfo and IObjectSafety: declarations only, for objects that
// answer them.
#include "Com/Unknown.h"

inline constexpr IID IID_ISupportErrorInfo = Discaro::Com::MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");
inline constexpr IID IID_IObjectSafety = Discaro::Com::MakeGuid("CB5BDC81-93C1-11CF-8F20-00805F2CD064");

// Separate bits, so one DWORD can carry both: 0x1 | 0x2 is 0x3.
#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002

struct DISCARO_COM_INTERFACE ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

struct DISCARO_COM_INTERFACE IObjectSafety : IUnknown {
    virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};
