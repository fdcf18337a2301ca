#include "BuildPlan.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <map>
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

// The objects the template's check asks for their methods, one for each
// ProgID: the template names one class for many steps, and every object
// made looks its class up in the settings store again.
class StepObjects {
public:
    // Whether an object of the ProgID's class answers the method by name; an
    // unknown ProgID or a class that cannot be made is not judged here.
    bool MethodUnknown(const std::string& progId, const std::string& method)
    {
        auto [at, added] = m_objects.try_emplace(progId);
        if (added) at->second = Make(progId);
        const Discaro::Com::Ptr<IDispatch>& object = at->second;
        if (!object) return false;
        std::u16string name = U16(method);
        LPOLESTR names[1] = {name.data()};
        DISPID dispid = DISPID_UNKNOWN;
        return FAILED(object->GetIDsOfNames(IID_NULL, names, 1, kStepNameLocale, &dispid));
    }

private:
    static Discaro::Com::Ptr<IDispatch> Make(const std::string& progId)
    {
        CLSID clsid;
        const std::u16string id = U16(progId);
        Discaro::Com::Ptr<IDispatch> object;
        if (SUCCEEDED(CLSIDFromProgID(id.c_str(), &clsid)))
            (void)CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, object.OutVoid());
        return object;
    }

    std::map<std::string, Discaro::Com::Ptr<IDispatch>> m_objects; // null: none could be made
};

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
    StepObjects objects;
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
        if (objects.MethodUnknown(progId, method)) {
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

} // namespace Assemblo
