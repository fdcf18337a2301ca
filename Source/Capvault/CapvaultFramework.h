#pragma once
// What the capture package and the plug-ins use of the maker's outside
// capture-framework components. The plug-in finder: for a list of function
// GUIDs it answers the classes of the registered plug-ins that offer them.
#include "CapvaultInterfaces.h"

inline constexpr CLSID CLSID_PluginFinder = Capvault::PluginId(0x0227CF51);
inline constexpr IID IID_IPluginFinder = Capvault::PluginId(0x0227CF05);

// The finder's answer: classes allocated by the finder with the task
// allocator, freed by the caller with it.
struct CLASS_LIST {
    DWORD dwClasses;
    CLSID* pClasses;
};

struct DISCARO_COM_INTERFACE IPluginFinder : IUnknown {
    // Slot 3: the list goes by value.
    virtual HRESULT FindPlugins(FUNCTION_LIST functions, CLASS_LIST* classes) = 0;
};
