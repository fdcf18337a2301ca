#pragma once
// What the plan (BuildPlan.h) and its stages (BuildStages.h, StepWorkers.h)
// share: the disc's VOB domains, the results of a stopped build and the
// call of one component step by name.
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "BuildReporter.h"
#include "Com/Dispatch.h"

namespace Assemblo {

struct VobLayout {
    struct TitleSet {
        int vobsCount = 0;
        bool menuFirst = false;
    };
    bool hasVmgMenu = false;
    std::vector<TitleSet> titleSets; // at most 99
};

// One VOB domain of the disc: the working folder its stages fill, its label
// and the VOB file of the image it becomes.
struct BuildDomain {
    std::string workingFolder;
    std::string label;
    std::string vobFile;
};

// HRESULTs of a stopped build.
inline constexpr HRESULT E_BUILD_STOPPED = static_cast<HRESULT>(0xC0A00001L);
inline constexpr HRESULT E_BUILD_INTERRUPTED = static_cast<HRESULT>(0xC0A00005L);

std::vector<BuildDomain> DomainList(const std::string& folder, const VobLayout& layout);

// The method of a component made by ProgID, called by name with the
// reporter's callback, its stop handle and the argument.
HRESULT CallStepMethod(const std::u16string& progId, const std::u16string& method, const std::u16string& argument,
                       BuildReporter& reporter);

// The message of a failed Invoke, empty for codes without one.
unsigned InvokeFailureMessage(HRESULT hr);

// The locales the steps' names and calls are made in.
inline constexpr LCID kStepNameLocale = 0x0400;
inline constexpr LCID kStepInvokeLocale = 0x0800;

} // namespace Assemblo
