/*
 * Lists the disc's VOB domains in build order and runs single build steps through late-bound COM
 * calls. A step call goes from ProgID to object to method number to Invoke, and leaves at the
 * first failure. Only a failure of Invoke itself is looked up in the message table and printed
 * through the reporter.
 */
#include "StepCalls.h"

#include <cstdio>

#include "Base/ImageFolder.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Com/Variant.h"

namespace Assemblo {

// The folder must end with a slash, since names are appended directly. Each title set gives one
// entry for its first VOB, menu or title, and vobsCount - 1 further title entries that share one
// VOB file. With menuFirst and vobsCount 3 the first set yields VTS01/MENU, VTS01/TITLE,
// VTS01/TITLE; a count of 0 or 1 yields a single entry.
std::vector<BuildDomain> DomainList(const std::string& folder, const VobLayout& layout)
{
    std::vector<BuildDomain> domains;
    const std::string image = folder + Discaro::kImageWorkFolderName + "/";
    if (layout.hasVmgMenu) domains.push_back({folder + "VMG/MENU", "VMGM/MENU", image + "VIDEO_TS.VOB"});
    char number[8];
    for (std::size_t i = 0; i < layout.titleSets.size(); ++i) {
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(i + 1));
        const std::string n(number);
        const BuildDomain title{folder + "VMG/VTS" + n + "/TITLE", "VTS" + n + "/TITLE", image + "VTS_" + n + "_1.VOB"};
        const VobLayout::TitleSet& set = layout.titleSets[i];
        if (set.menuFirst)
            domains.push_back({folder + "VMG/VTS" + n + "/MENU", "VTS" + n + "/MENU", image + "VTS_" + n + "_0.VOB"});
        else
            domains.push_back(title);
        for (int k = 1; k < set.vobsCount; ++k) domains.push_back(title);
    }
    return domains;
}

unsigned InvokeFailureMessage(HRESULT hr)
{
    struct Entry {
        std::uint32_t code;
        unsigned id;
    };
    // The codes are kept unsigned because values such as 0x8002000E do not fit a signed 32-bit
    // number. That one gives 14002; a code not listed gives 0, and the caller then prints nothing.
    static constexpr Entry kTable[] = {
        {0x8002000E, 14002}, {0x80020008, 14003}, {0x80020003, 14005}, {0x80020007, 14006},
        {0x8002000A, 14007}, {0x80020004, 14008}, {0x80020005, 14009}, {0x80020001, 14010},
        {0x8002000C, 14011}, {0x8002000F, 14012}, {0x8001010E, 14013},
    };
    for (const Entry& e : kTable)
        if (static_cast<std::uint32_t>(hr) == e.code) return e.id;
    return 0;
}

HRESULT CallStepMethod(const std::u16string& progId, const std::u16string& method, const std::u16string& argument,
                       BuildReporter& reporter)
{
    // Checked before the object is made, so a stopped build does not start another component.
    if (reporter.IsStopRequested()) return E_BUILD_STOPPED;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    Discaro::Com::Ptr<IDispatch> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid());
    if (FAILED(hr)) return hr;
    if (!object) return E_NOINTERFACE;
    // GetIDsOfNames takes pointers to writable text, hence the copy of the const name.
    std::u16string name = method;
    LPOLESTR names[1] = {name.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, kStepNameLocale, &dispid))) return E_FAIL;

    Discaro::Com::Ptr<IUnknown> callback;
    if (IMirelCall* call = reporter.Callback()) call->QueryInterface(IID_IUnknown, callback.OutVoid());
    // IDispatch takes its arguments last to first: args[2] is the method's first parameter,
    // args[0] its third.
    VARIANT args[3];
    args[2] = Discaro::Com::MakeUnknown(callback.Get()); // adds its own reference
    args[1] = Discaro::Com::MakeI4(reporter.StopHandle());
    args[0] = Discaro::Com::MakeBstr(argument);
    DISPPARAMS params{args, nullptr, 3, 0};
    Discaro::Com::Variant result;
    EXCEPINFO exception{};
    hr = object->Invoke(dispid, IID_NULL, kStepInvokeLocale, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    for (VARIANT& v : args) VariantClear(&v);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // The method's own failure travels in the exception record; a record
    // without a failure code still fails the step.
    if (hr == DISP_E_EXCEPTION) return FAILED(exception.scode) ? exception.scode : E_FAIL;
    if (FAILED(hr)) {
        if (const unsigned id = InvokeFailureMessage(hr)) reporter.PrintMessage(id);
    }
    return hr;
}

} // namespace Assemblo
