#pragma once
// IVobsmithCtl: the bit generator's one method. doit composes the VOB file
// named in the option string from the scheduler's working folder of one VOB
// domain, reporting through the callback; lStop is an id of the process's
// event table (Events/EventIds.h): the run stops after the pack in progress
// once that event is set.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "MirelStager/MirelCall.h"

inline constexpr CLSID CLSID_VobsmithCtl = Discaro::Com::MakeGuid("6248E133-4D06-404C-9DE5-0E4660FEA2FA");
inline constexpr IID IID_IVobsmithCtl = Discaro::Com::MakeGuid("9A08237C-0C24-4E8F-9D5F-11A15E5294C6");
inline constexpr GUID LIBID_VobsmithLib = Discaro::Com::MakeGuid("ECC8B027-A39A-4A78-B373-9F7FE5351FDC");
inline constexpr const char16_t* PROGID_VobsmithCtl1 = u"Vobsmith.VobsmithCtl.1";
inline constexpr const char16_t* PROGID_VobsmithCtl = u"Vobsmith.VobsmithCtl";

struct DISCARO_COM_INTERFACE IVobsmithCtl : IDispatch {
    virtual HRESULT doit(IMirelCall* pCall, LONG lStop, BSTR bParam) = 0; // dispid 1
};
