#pragma once
// The DVD build server's one class. A client creates DVDBuild and calls
// advice once per disc image: the whole build runs inside the call, which
// reports through the build callback and returns S_OK, E_FAIL (reason
// already printed), 0xC0A00001 (stopped on request), 0xC0A00005 (the
// server's wait was interrupted by "quit" or "close") or a step's own
// failure code.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "MirelStager/MirelCall.h"

inline constexpr CLSID CLSID_DVDBuild = Discaro::Com::MakeGuid("95141210-CE5A-434A-A883-0E74D84D5CD4");
inline constexpr IID IID_IDVDBuild = Discaro::Com::MakeGuid("F3AC4B15-5802-48F5-AAFF-D0863C75C77C");
inline constexpr GUID LIBID_AssembloLib = Discaro::Com::MakeGuid("0B2EEEC1-2E35-48AF-A1D6-C369A674F277");
inline constexpr GUID APPID_Assemblo = Discaro::Com::MakeGuid("B136D7CB-C043-41FC-B24B-ED20CC095575");
inline constexpr const char16_t* PROGID_DVDBuild1 = u"Assemblo.DVDBuild.1";
inline constexpr const char16_t* PROGID_DVDBuild = u"Assemblo.DVDBuild";

struct DISCARO_COM_INTERFACE IDVDBuild : IDispatch {
    virtual HRESULT advice(IMirelCall* pCall, BSTR bzProjFolder, BSTR bzCaption) = 0; // dispid 1
    virtual HRESULT get_Force(LONG* pVal) = 0; // dispid 2, read-only
};

namespace Assemblo {

// Creates a DVDBuild object (the class factory's creation function).
HRESULT CreateDVDBuild(IUnknown* outer, REFIID iid, void** out);
// Objects alive.
long LiveObjects();

// The build of one advice call, without the object around it.
HRESULT RunBuild(IMirelCall* call, BSTR folder);

} // namespace Assemblo
