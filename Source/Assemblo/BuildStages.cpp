#include "BuildStages.h"

#include <algorithm>

#include "Base/Utf8.h"
#include "StepWorkers.h"

namespace Assemblo {

namespace {

constexpr const char* kBitgenNames[] = {"InputHostID",           "InputScsiID",      "OutputHostID",
                                        "OutputScsiID",          "ReadBufferSize",   "WriteBufferSIze",
                                        "RaidWriteStartAddress", "WorkDir",          "DefaultSectorNumber",
                                        "Sector_Info",           "OutputVOBFileName"};

std::string Narrow(unsigned id)
{
    return Discaro::Text::Utf16ToUtf8(LoadMessage(id), U'\uFFFD');
}

std::u16string U16(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

void SetValue(StageParameters& p, const std::string& name, const std::string& value)
{
    for (auto& [n, v] : p.values)
        if (n == name) v = value;
}

// Template overrides, then IFOML values, then the ARG elements; false on a
// failed DOM call.
bool PrepareStage(XmlDom& plan, const char* stage, StageParameters& p, std::size_t written,
                  const std::vector<std::pair<const char*, const char*>>& ifomlAttributes, xmlNode* ifomlElement,
                  const char* modeAttribute)
{
    const std::string all = std::string("BUILD//") + stage;
    std::vector<xmlNode*> elements;
    if (!plan.Select(all, elements)) return false;
    if (elements.empty()) return true;
    if (elements.size() > 1 && !plan.RemoveAll(all + "[position() > 1]")) return false;
    std::vector<xmlNode*> args;
    if (!plan.Select(all + "/ARG", args)) return false;
    for (xmlNode* arg : args) {
        for (const std::string& name : p.overridable) {
            std::string value;
            if (GetAttr(arg, name.c_str(), value)) SetValue(p, name, value);
        }
        if (!SetAttr(arg, "REMOVETHIS", "Yes")) return false;
    }
    if (!plan.RemoveAll("BUILD//*[@REMOVETHIS]")) return false;
    if (ifomlElement) {
        std::string value;
        if (GetAttr(ifomlElement, modeAttribute, value)) p.mode = value;
        for (auto [attribute, name] : ifomlAttributes)
            if (GetAttr(ifomlElement, attribute, value)) SetValue(p, name, value);
    }
    xmlNode* element = plan.SelectFirst(all);
    if (!element) return false;
    for (std::size_t i = 0; i < written && i < p.values.size(); ++i) {
        xmlNode* arg = AppendElement(element, "ARG");
        if (!arg || !SetAttr(arg, p.values[i].first.c_str(), p.values[i].second)) return false;
    }
    return true;
}

// The value of the first ARG child that carries the attribute.
bool ArgValue(xmlNode* element, const char* name, std::string& value)
{
    for (xmlNode* arg : ChildElements(element, "ARG"))
        if (GetAttr(arg, name, value)) return true;
    return false;
}

bool StartBitgen(StepWorkerGroup& group, xmlNode* element, BuildReporter& reporter)
{
    std::string text, progId, method;
    if (!BitgenParameterText(element, text)) return false;
    if (!GetAttr(element, "PROGID", progId) || !GetAttr(element, "METHOD", method)) return false;
    reporter.Print(U16(AttrOr(element, "LABEL")));
    return group.CreateWorker(U16(progId), U16(method), U16(text), reporter.Callback());
}

} // namespace

StageParameters BitgenDefaults()
{
    StageParameters p;
    p.mode = "NTFS";
    const std::string host = Narrow(IDS_DEFAULT_HOST), scsi = Narrow(IDS_DEFAULT_SCSI);
    const std::string values[] = {host, scsi, host, scsi, "1", "1", "0", "", Narrow(IDS_DEFAULT_SECTORS), "0", ""};
    for (std::size_t i = 0; i < 11; ++i) p.values.emplace_back(kBitgenNames[i], values[i]);
    p.overridable = {"InputHostID", "InputScsiID", "OutputHostID", "OutputScsiID"};
    return p;
}

StageParameters CompositeDefaults(const std::string& folder)
{
    std::string bare = folder;
    while (!bare.empty() && bare.back() == '/') bare.pop_back();
    StageParameters p;
    p.mode = "2048";
    p.values = {
        {"InputDir", bare}, {"OutputFileName", bare}, {"RemoveFlag", ""}, {"KeyFlag", "-key"}, {"KeyFileName", bare}};
    p.overridable = {"RemoveFlag", "KeyFlag"};
    return p;
}

bool PrepareBitgen(XmlDom& plan, XmlDom& ifoml)
{
    StageParameters p = BitgenDefaults();
    xmlNode* source = ifoml.SelectFirst("DVD/ROM/DVDBuild/BITGEN");
    // The sector information is read before the ARG elements are written,
    // whether or not the BITGEN element exists.
    if (xmlNode* videoTs = ifoml.SelectFirst("DVD/ROM//VIDEO_TS")) {
        std::string adp;
        if (GetAttr(videoTs, "ADP", adp)) SetValue(p, "Sector_Info", adp);
    }
    // The mode decides how many parameters are written; it is known only
    // once the IFOML values are read, so the count is settled here.
    std::string fs;
    const bool ntfs = !(source && GetAttr(source, "MirelObject:Fs", fs)) || fs == "NTFS";
    return PrepareStage(plan, "BITGEN", p, ntfs ? 11 : 10,
                        {{"MirelObject:InHost", "InputHostID"},
                         {"MirelObject:InScsi", "InputScsiID"},
                         {"MirelObject:OutHost", "OutputHostID"},
                         {"MirelObject:OutScsi", "OutputScsiID"},
                         {"MirelObject:StartAddress", "RaidWriteStartAddress"}},
                        source, "MirelObject:Fs");
}

bool PrepareComposite(XmlDom& plan, XmlDom& ifoml, const std::string& folder)
{
    StageParameters p = CompositeDefaults(folder);
    xmlNode* source = ifoml.SelectFirst("DVD/ROM/DVDBuild/COMPOSITE");
    std::string sector;
    const bool standard = !(source && GetAttr(source, "MirelObject:Sector", sector)) || sector == "2048";
    return PrepareStage(plan, "COMPOSITE", p, standard ? 3 : 5, {{"MirelObject:Option", "RemoveFlag"}}, source,
                        "MirelObject:Sector");
}

bool ExpandBitgen(XmlDom& plan, const std::string& folder, const VobLayout& layout)
{
    xmlNode* model = plan.SelectFirst("BUILD//BITGEN");
    if (!model) return false;
    for (const BuildDomain& domain : DomainList(folder, layout)) {
        xmlNode* copy = xmlDocCopyNode(model, plan.Document(), 1);
        if (!copy) return false;
        xmlNode* workDir = plan.SelectFirst(".//@WorkDir", copy);
        xmlNode* vob = plan.SelectFirst(".//@OutputVOBFileName", copy);
        bool ok = true;
        if (workDir) ok = SetAttr(workDir->parent, "WorkDir", domain.workingFolder);
        if (ok && vob) ok = SetAttr(vob->parent, "OutputVOBFileName", domain.vobFile);
        if (!ok || !xmlAddPrevSibling(model, copy)) {
            xmlFreeNode(copy);
            return false;
        }
    }
    return plan.RemoveAll("BUILD//BITGEN[last()]");
}

bool BitgenParameterText(xmlNode* element, std::string& text)
{
    text.clear();
    for (std::size_t i = 0; i < 11; ++i) {
        std::string value;
        if (!ArgValue(element, kBitgenNames[i], value)) return false;
        const bool quoted = i == 7 || i == 10;
        if (i) text += ',';
        text += quoted ? "\"" + value + "\"" : value;
    }
    return true;
}

bool CompositeParameterText(xmlNode* element, std::string& text)
{
    std::string value;
    if (!ArgValue(element, "InputDir", value)) return false;
    text = "\"" + value + "\"";
    if (!ArgValue(element, "OutputFileName", value) || value.empty()) return true;
    text += ",\"" + value + "\"";
    if (!ArgValue(element, "RemoveFlag", value) || value.empty()) return true;
    text += "," + value;
    if (!ArgValue(element, "KeyFlag", value) || value.empty()) return true;
    text += "," + value;
    if (ArgValue(element, "KeyFileName", value)) text += ",\"" + value + "\"";
    return true;
}

HRESULT RunBitgens(XmlDom& plan, BuildReporter& reporter)
{
    std::vector<xmlNode*> elements;
    if (!plan.Select("BUILD//BITGEN", elements)) return E_FAIL;
    std::string order;
    if (xmlNode* attribute = plan.SelectFirst("BUILD/BITGENS/@ORDER | BUILD/BITGENS/@order")) {
        xmlChar* content = xmlNodeGetContent(attribute);
        if (content) order = reinterpret_cast<const char*>(content);
        xmlFree(content);
    }
    std::transform(order.begin(), order.end(), order.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    if (order == "seq") {
        for (xmlNode* element : elements) {
            StepWorkerGroup group(reporter);
            const bool started = StartBitgen(group, element, reporter);
            if (started) group.StartWatcher();
            const StepWorkerGroup::WaitResult wait = group.WaitForWorkers();
            group.Destroy();
            if (wait.interrupted) return E_BUILD_INTERRUPTED;
            if (!started) return E_FAIL;
            // A step that failed ends the stage; it has said why.
            if (wait.failed) return wait.failure;
        }
        return S_OK;
    }
    StepWorkerGroup group(reporter);
    bool attempted = false, allStarted = true;
    for (xmlNode* element : elements) {
        attempted = true;
        if (!StartBitgen(group, element, reporter)) {
            allStarted = false;
            break;
        }
    }
    if (attempted) group.StartWatcher();
    const StepWorkerGroup::WaitResult wait = group.WaitForWorkers();
    group.Destroy();
    if (wait.interrupted) return E_BUILD_INTERRUPTED;
    if (!allStarted) return E_FAIL;
    if (wait.failed) return wait.failure;
    return S_OK;
}

HRESULT RunComposite(XmlDom& plan, BuildReporter& reporter)
{
    std::vector<xmlNode*> elements;
    if (!plan.Select("BUILD//COMPOSITE", elements)) return E_FAIL;
    HRESULT hr = S_OK;
    for (xmlNode* element : elements) {
        std::string text, progId, method;
        if (!CompositeParameterText(element, text)) return E_FAIL;
        if (!GetAttr(element, "PROGID", progId) || !GetAttr(element, "METHOD", method)) return E_FAIL;
        reporter.Print(U16(AttrOr(element, "LABEL")));
        hr = CallStepMethod(U16(progId), U16(method), U16(text), reporter);
        if (FAILED(hr)) break;
    }
    return hr;
}

} // namespace Assemblo
