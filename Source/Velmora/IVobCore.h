#pragma once
// IVobCore: one method per planning stage of the final disc build. Every
// method stores the callback, names itself in the callback's text by its
// tags, reports "Start..." and returns what its stage returns: 0, S_FALSE for
// the stages that say so, 0x8004FFE0 after a reported stage error,
// 0xC0A00001 when the build was stopped. lStop is not read.
#include "Com/Bstr.h"
#include "Com/Dispatch.h"
#include "MirelStager/MirelCall.h"
#include "VobCoreIds.h"

struct DISCARO_COM_INTERFACE IVobCore : IDispatch {
    virtual HRESULT defCell(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 1
    virtual HRESULT sch(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 2
    virtual HRESULT PreAngle(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 3
    virtual HRESULT PreProc(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 4
    virtual HRESULT BuildUpAUI(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 5
    virtual HRESULT SetFlags(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 6
    virtual HRESULT RevAUI(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 7
    virtual HRESULT RevPi(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 8
    virtual HRESULT PostAngle(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 9
    virtual HRESULT InterLeave(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 10
    virtual HRESULT MkVobui(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 11
    virtual HRESULT PciDsi(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 12
    virtual HRESULT CellInfo(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 13
    virtual HRESULT SetVOBUs(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 14
    virtual HRESULT AllocAUI(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 15
    virtual HRESULT max_br(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 16
    virtual HRESULT LeadVOB(IMirelCall* pCall, LONG lStop, BSTR WorkingPath) = 0; // 17
};
