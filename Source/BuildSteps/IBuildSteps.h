#pragma once
// The build's own plan steps, one component class: Prepare (the plan's
// first step, on the project folder) and the steps that follow it. Each
// takes the form of every plan step, (callback, stop handle, argument),
// reports through the callback and returns S_OK or E_FAIL after a reported
// failure.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "MirelStager/MirelCall.h"

inline constexpr CLSID CLSID_BuildSteps = Discaro::Com::MakeGuid("CB022569-A7E6-4B6A-92DF-361FE2EB30E4");
inline constexpr IID IID_IBuildSteps = Discaro::Com::MakeGuid("439C6B70-22FD-40F5-A632-5DE99E21C76D");
inline constexpr const char16_t* PROGID_BuildSteps1 = u"BuildSteps.Steps.1";
inline constexpr const char16_t* PROGID_BuildSteps = u"BuildSteps.Steps";

struct DISCARO_COM_INTERFACE IBuildSteps : IDispatch {
    virtual HRESULT Prepare(IMirelCall* pCall, LONG lStop, BSTR ProjectFolder) = 0; // dispid 1
    // The composite stage's step: Parameters is its text, whose first
    // (quoted) item is the project folder.
    virtual HRESULT Compose(IMirelCall* pCall, LONG lStop, BSTR Parameters) = 0; // dispid 2
    // A step of the multiplexing group, on one domain's working folder.
    virtual HRESULT Highlight(IMirelCall* pCall, LONG lStop, BSTR WorkingFolder) = 0; // dispid 3
};
