#pragma once
// The cassette-memory reader's class and interface, for the Tapex plug-in
// that creates it and hands it the device filter.
#include "Base/WinTypes.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "MediaGraph/Strmif.h"

inline constexpr CLSID CLSID_Mic = Discaro::Com::MakeGuid("68B957A1-C4DA-11D6-A4E5-00E02921EA26");
inline constexpr IID IID_IMic = Discaro::Com::MakeGuid("68B957A0-C4DA-11D6-A4E5-00E02921EA26");
inline constexpr GUID LIBID_REXILLib = Discaro::Com::MakeGuid("68B957A2-C4DA-11D6-A4E5-00E02921EA26");

// One recording of the memory; 0xFF in a date field means unknown. The
// title is task memory in the system code page, or null.
struct MIC_RECINFO {
    WORD wMIC_ID;
    DWORD dwRecStartPoint;
    DWORD dwRecEndPoint;
    BYTE bYear; // years after 2000
    BYTE bMonth;
    BYTE bDay;
    BYTE bWeek;
    BYTE bHour;
    BYTE bMinite;
    char* pszTitle;
};

struct MIC_RECINFO_LIST {
    DWORD dwCount;
    MIC_RECINFO* pRecInfo; // task memory
};

struct DISCARO_COM_INTERFACE IMic : IUnknown {
    virtual HRESULT SetDeviceFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT ReadMIC() = 0;
    virtual HRESULT ReadMICTapeIDandLastRecID(ULONGLONG* pullTapeID, WORD* pwLastRecID) = 0;
    virtual HRESULT CheckMICUpdate(LONG* pbChanged) = 0;
    virtual HRESULT GetTapeID(ULONGLONG* pullTapeID) = 0;
    virtual HRESULT GetLastRecID(WORD* pwLastRecID) = 0;
    virtual HRESULT IsCleaningTape(LONG* pbCleaning) = 0;
    virtual HRESULT GetCassetteLabel(LPWSTR* ppstrLabel) = 0;
    virtual HRESULT GetRecInfoCount(WORD* pwCount) = 0;
    virtual HRESULT GetRecInfoOne(DWORD dwIndex, MIC_RECINFO* pRecInfo) = 0;
    virtual HRESULT GetRecInfo(DWORD dwRequest, MIC_RECINFO* pRecInfo, DWORD* pdwFetched) = 0;
    virtual HRESULT GetRecInfoAll(MIC_RECINFO_LIST* pList) = 0;
    virtual HRESULT InitializeData() = 0;
    virtual HRESULT ReadMICAbort() = 0;
};
