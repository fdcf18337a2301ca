#include "BuildPlan.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "Base/ModuleFile.h"
#include "Base/Utf8.h"
#include "BuildStages.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Com/Variant.h"
#include "Base/ImageFolder.h"
#include "Registry/Registry.h"

namespace Assemblo {

namespace {

constexpr std::size_t kMaxPath = 259;
constexpr LCID kNameLocale = 0x0400;
constexpr LCID kInvokeLocale = 0x0800;

std::u16string U16(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}
std::string U8(std::u16string_view s)
{
    return Discaro::Text::Utf16ToUtf8(s, U'\uFFFD');
}

std::optional<std::u16string> ReadSetting(Discaro::Registry::Hive hive, std::u16string_view key,
                                          std::u16string_view name)
{
    const auto value = Discaro::Registry::Store(hive).GetValue(key, name);
    if (!value || (value->type != Discaro::Registry::REG_SZ && value->type != Discaro::Registry::REG_EXPAND_SZ))
        return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
        text.push_back(static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8)));
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text;
}

// Whether an object of the ProgID's class answers the method by name; an
// unknown ProgID or a class that cannot be made is not judged here.
bool MethodUnknown(const std::string& progId, const std::string& method)
{
    CLSID clsid;
    const std::u16string id = U16(progId);
    if (FAILED(CLSIDFromProgID(id.c_str(), &clsid))) return false;
    Discaro::Com::Ptr<IDispatch> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid())) || !object) return false;
    std::u16string name = U16(method);
    LPOLESTR names[1] = {name.data()};
    DISPID dispid = DISPID_UNKNOWN;
    return FAILED(object->GetIDsOfNames(IID_NULL, names, 1, kNameLocale, &dispid));
}

// The Func text of the first ARG child that has one.
bool FirstFunc(xmlNode* element, std::string& value)
{
    for (xmlNode* arg : ChildElements(element, "ARG"))
        if (GetAttr(arg, "Func", value)) return true;
    return false;
}

HRESULT RunComStep(xmlNode* step, const std::string& folder, BuildReporter& reporter)
{
    std::string progId, method;
    if (!GetAttr(step, "PROGID", progId) || !GetAttr(step, "METHOD", method)) return E_FAIL;
    std::string argument;
    if (!FirstFunc(step, argument)) {
        argument = folder;
        if (!SetAttr(step, "FUNC", folder)) return E_FAIL;
    }
    reporter.Print(U16(AttrOr(step, "LABEL")));
    return CallStepMethod(U16(progId), U16(method), U16(argument), reporter);
}

HRESULT RunBashStep(XmlDom& plan, xmlNode* bash, const std::string& folder, BuildReporter& reporter)
{
    reporter.Print(U16(AttrOr(bash, "LABEL")));
    std::vector<xmlNode*> steps;
    if (!plan.Select("./COM", steps, bash)) return E_FAIL;
    HRESULT hr = S_OK;
    for (xmlNode* step : steps) {
        hr = RunComStep(step, folder, reporter);
        if (hr != S_OK) break;
    }
    return hr;
}

// A library function of a DLL step: one UTF-16 text in, non-zero for success.
using StepFunction = int (*)(const char16_t*);

HRESULT RunDllStep(xmlNode* step, const std::string& folder, BuildReporter& reporter)
{
    std::string library, callStack, function;
    for (auto [name, value] :
         {std::pair<const char*, std::string*>{"PROGID", &library}, {"CALLSTACK", &callStack}, {"FUNC", &function}}) {
        if (!GetAttr(step, name, *value)) {
            reporter.PrintFormatted(IDS_DLL_ATTRIBUTE, U16(name));
            return E_FAIL;
        }
    }
    std::string argument;
    if (!GetAttr(step, "ARG", argument)) {
        argument = folder;
        if (!SetAttr(step, "ARG", folder)) return E_FAIL;
    }
    reporter.Print(U16(AttrOr(step, "LABEL")));
    if (callStack.empty()) {
        reporter.PrintFormatted(IDS_DLL_ATTRIBUTE, u"CALLSTACK(\"cdcel\" or \"stdcall\")");
        return E_FAIL;
    }
    std::string convention;
    for (char c : callStack) convention += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (convention != "cdecl" && convention != "stdcall") return E_FAIL;
    // A library named by a path is the program's own or one given whole; a
    // bare name is searched where the system keeps libraries.
    if (library.find('/') != std::string::npos) {
        library = Discaro::FromProgramFolder(library);
        if (!Discaro::IsLoadableModule(library)) {
            reporter.PrintFormatted(IDS_NOT_FOUND, U16(library));
            return E_FAIL;
        }
    }
    void* module = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        reporter.PrintFormatted(IDS_NOT_FOUND, U16(library));
        return E_FAIL;
    }
    // One calling convention on this platform: both names call alike.
    auto call = reinterpret_cast<StepFunction>(::dlsym(module, function.c_str()));
    if (!call) {
        ::dlclose(module);
        return E_FAIL;
    }
    Discaro::Com::Bstr text(U16(argument));
    const int ok = call(text.Get());
    ::dlclose(module);
    if (ok != 0) return S_OK;
    std::string line =
        library + (convention == "cdecl" ? " -  cdecl " : " - stdcall ") + function + "(" + argument + ") execute fail";
    reporter.Print(U16(line));
    return E_FAIL;
}

} // namespace

std::string TemplateFolder()
{
    constexpr std::u16string_view key = u"Software\\Tervane\\Discaro\\1.3\\Multiplexer";
    std::optional<std::u16string> folder = ReadSetting(Discaro::Registry::Hive::CurrentUser, key, u"Xml");
    if (!folder || folder->empty()) folder = ReadSetting(Discaro::Registry::Hive::LocalMachine, key, u"Xml");
    // Without a setting: the suite's own data folder.
    std::string path =
        folder && !folder->empty() ? U8(*folder) : std::string(ASSEMBLO_DATA_FOLDER) + "/Multiplexer/Xml";
    if (path.front() != '/') return {};
    if (path.back() != '/') path += '/';
    return path;
}

std::string NormaliseProjectFolder(std::string folder)
{
    if (folder.empty()) return folder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + '/';
}

bool ProjectFolderUsable(const std::string& folder)
{
    if (folder.find_first_of(",\t\n") != std::string::npos) return false;
    // The deepest names a build makes below the folder.
    const std::size_t deepest = std::max(std::string("VMG/VTS99/TITLE").size(),
                                         (std::string(Discaro::kImageWorkFolderName) + "/VTS_99_1.VOB").size());
    return folder.size() + deepest <= kMaxPath;
}

std::unique_ptr<XmlDom> LoadXmlDocument(const std::string& path)
{
    return XmlDom::Load(path);
}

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

bool ReadVobLayout(XmlDom& ifoml, VobLayout& layout)
{
    layout = VobLayout();
    std::vector<xmlNode*> nodes;
    if (ifoml.Select("DVD/VMG/VMGM_VOBS", nodes)) layout.hasVmgMenu = nodes.size() == 1;
    std::vector<xmlNode*> sets;
    if (!ifoml.Select("DVD/VTS", sets)) return true;
    if (sets.size() > 99) sets.resize(99);
    for (xmlNode* set : sets) {
        VobLayout::TitleSet entry;
        std::vector<xmlNode*> vobs;
        if (ifoml.Select(".//VTSM_VOBS | .//VTSTT_VOBS", vobs, set) && !vobs.empty()) {
            entry.vobsCount = static_cast<int>(vobs.size());
            const std::string first = TagName(vobs.front());
            if (first.empty()) return false;
            entry.menuFirst = first == "VTSM_VOBS";
        }
        layout.titleSets.push_back(entry);
    }
    return true;
}

bool PrepareTemplate(XmlDom& plan, XmlDom& ifoml, const std::string& folder, BuildSession& session)
{
    BuildReporter& reporter = session.reporter;
    std::vector<xmlNode*> steps;
    if (!plan.Select("BUILD//*[@PROGID]", steps)) {
        reporter.PrintMessage(IDS_TEMPLATE_FAILED);
        return false;
    }
    for (xmlNode* step : steps) {
        if (TagName(step).empty()) return false;
        std::string progId, method;
        if (!GetAttr(step, "PROGID", progId)) {
            reporter.PrintMessage(IDS_TEMPLATE_FAILED);
            return false;
        }
        if (!GetAttr(step, "METHOD", method)) {
            SetAttr(step, "REMOVETHIS", "Yes");
            reporter.PrintFormatted(IDS_NO_METHOD, U16(progId));
            continue;
        }
        if (MethodUnknown(progId, method)) {
            SetAttr(step, "REMOVETHIS", "Yes");
            reporter.PrintMessage(IDS_TEMPLATE_FAILED);
            return false;
        }
    }
    if (!plan.RemoveAll("BUILD//*[@REMOVETHIS]")) return false;
    if (!PrepareBitgen(plan, ifoml)) {
        reporter.PrintMessage(IDS_TEMPLATE_FAILED);
        return false;
    }
    if (!PrepareComposite(plan, ifoml, folder)) {
        reporter.PrintMessage(IDS_TEMPLATE_FAILED);
        return false;
    }
    if (!ReadVobLayout(ifoml, session.layout)) {
        reporter.PrintMessage(IDS_VOB_COUNT);
        return false;
    }
    return true;
}

bool ExpandBash(XmlDom& plan, const std::string& folder, const VobLayout& layout)
{
    std::vector<xmlNode*> probe;
    if (!plan.Select("BUILD//BASH/COM", probe)) return true;
    const std::vector<BuildDomain> domains = DomainList(folder, layout);
    xmlNode* bash = plan.SelectFirst("BUILD//BASH");
    if (bash) {
        for (const BuildDomain& domain : domains) {
            xmlNode* copy = xmlDocCopyNode(bash, plan.Document(), 1);
            if (!copy) return false;
            std::string label;
            if (GetAttr(copy, "LABEL", label) && !SetAttr(copy, "LABEL", "Multiplexing " + domain.label + " domain")) {
                xmlFreeNode(copy);
                return false;
            }
            for (xmlNode* com : ChildElements(copy, "COM")) {
                xmlNode* arg = AppendElement(com, "ARG");
                if (!arg || !SetAttr(arg, "Func", domain.workingFolder)) {
                    xmlFreeNode(copy);
                    return false;
                }
            }
            if (!xmlAddPrevSibling(bash, copy)) {
                xmlFreeNode(copy);
                return false;
            }
        }
    }
    return plan.RemoveAll("BUILD//BASH[last()]") && plan.RemoveAll("BUILD//BASH/COM[not(ARG)]");
}

HRESULT RunPlans(XmlDom& plan, const std::string& folder, BuildReporter& reporter)
{
    std::vector<xmlNode*> steps;
    if (!plan.Select("BUILD/PLANS/COM | BUILD/PLANS/DLL | BUILD/PLANS/BASH", steps)) return E_FAIL;
    HRESULT hr = S_OK;
    for (xmlNode* step : steps) {
        if (FAILED(hr)) break;
        if (reporter.IsStopRequested()) return E_BUILD_STOPPED;
        const std::string tag = TagName(step);
        if (tag == "COM")
            hr = RunComStep(step, folder, reporter);
        else if (tag == "DLL")
            hr = RunDllStep(step, folder, reporter);
        else
            hr = RunBashStep(plan, step, folder, reporter);
    }
    return hr;
}

unsigned InvokeFailureMessage(HRESULT hr)
{
    struct Entry {
        std::uint32_t code;
        unsigned id;
    };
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
    if (reporter.IsStopRequested()) return E_BUILD_STOPPED;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    Discaro::Com::Ptr<IDispatch> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid());
    if (FAILED(hr)) return hr;
    if (!object) return E_NOINTERFACE;
    std::u16string name = method;
    LPOLESTR names[1] = {name.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, kNameLocale, &dispid))) return E_FAIL;

    Discaro::Com::Ptr<IUnknown> callback;
    if (IMirelCall* call = reporter.Callback()) call->QueryInterface(IID_IUnknown, callback.OutVoid());
    VARIANT args[3];
    args[2] = Discaro::Com::MakeUnknown(callback.Get()); // adds its own reference
    args[1] = Discaro::Com::MakeI4(reporter.StopHandle());
    args[0] = Discaro::Com::MakeBstr(argument);
    DISPPARAMS params{args, nullptr, 3, 0};
    Discaro::Com::Variant result;
    EXCEPINFO exception{};
    hr = object->Invoke(dispid, IID_NULL, kInvokeLocale, DISPATCH_METHOD, &params, &result, &exception, nullptr);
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
