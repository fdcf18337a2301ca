#pragma once
// Factory templates: the table a filter module keeps of the classes it makes,
// with each filter's setup data (name, merit, pins and their types). A
// module's DllGetClassObject answers from the table, and its register entry
// writes the class (InprocServer32, threading model "Both") and the setup
// data under the filter's CLSID key in the class table:
//   Software\Classes\CLSID\{clsid}            (default) = name, "Merit" = DWORD
//     Pins\<pin name>                         "Direction" 0 in / 1 out, "IsRendered",
//                                             "AllowedZero", "AllowedMany" (DWORD 0/1),
//                                             "ConnectsToFilter", "ConnectsToPin"
//       Types\<n>                             "MajorType", "MinorType" ({GUID} text)
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include "Registry/Registry.h"

#include <string>
#include <vector>

#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000

struct AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct AMOVIESETUP_PIN {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

typedef CUnknown* (*LPFNNewCOMObject)(IUnknown* outer, HRESULT* phr);
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

struct CFactoryTemplate {
    LPCWSTR m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
    CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr) const { return m_lpfnNew(outer, phr); }
};

// DllGetClassObject over a module's table: a class factory for the CLSID.
MEDIAGRAPH_API HRESULT FactoryGetClassObject(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                                             void** out);

// Registers (or, with reg false, removes) every class of the table for the
// module at modulePath, with its setup data, in the given hive.
MEDIAGRAPH_API HRESULT FactoryRegister(const CFactoryTemplate* templates, int count, const std::u16string& modulePath,
                                       bool reg, Discaro::Registry::Hive hive);

// The setup data as read back from the class table.
struct FilterSetupPin {
    std::u16string name;
    bool output = false, rendered = false, zero = false, many = false;
    std::vector<std::pair<GUID, GUID>> types; // major, minor
};
struct FilterSetup {
    std::u16string name;
    DWORD merit = 0;
    std::vector<FilterSetupPin> pins;
};
MEDIAGRAPH_API bool ReadFilterSetup(REFCLSID clsid, Discaro::Registry::Hive hive, FilterSetup* setup);
