/*
 * Checks the streams that a DVDML document names and writes the verdicts to an XML report.
 * CheckDvdmlStreams parses the document and lists the distinct sources with empty verdicts; check
 * then fills them in one by one through Analyse, prints refusals through the callback and saves
 * the report. The list of StreamVerdict is the state passed between these steps. A stop request
 * ends the loop early, yet the report is still written.
 */
#include "EsChecker.h"

#include <sys/stat.h>

#include <cstring>
#include <set>

#include "Base/Utf8.h"
#include "MirelStager/MirelCall.h"
#include "MirelStager/PrePackEngine.h"
#include "MirelStager/PrePackException.h"
#include "VerifierDocument.h"
#include "Xml/XmlSupport.h"

namespace DvdmlVerifier {

namespace {

// The top bit makes this a failure code, so FAILED holds for it and check can return it in place
// of E_FAIL, which lets the caller tell a stop from a refusal.
constexpr HRESULT kStopped = static_cast<HRESULT>(0xC0A00001);

// The file's size when it is a regular file, else -1.
off_t RegularFileSize(const std::string& path)
{
    struct stat st { };
    // Folders and other special files count as absent. The -1 keeps them apart from an empty file,
    // whose size is 0.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

std::string LocalName(const xmlNode* node)
{
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

void CollectUnits(xmlNode* node, std::vector<std::pair<std::string, std::string>>& units)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = LocalName(child);
        if (name == "VU" || name == "AU") {
            std::string id, source;
            // A unit is listed even when its source stays empty; Analyse then reports it as
            // Missing.
            Discaro::Xml::GetAttribute(child, "ID", id);
            Discaro::Xml::GetAttribute(child, "Source", source);
            units.emplace_back(id, source);
        }
        // The search goes on below the units too, parent before children, which gives document
        // order.
        CollectUnits(child, units);
    }
}

// The prepacker's analysis of one stream: known kind, usable on a DVD, and
// an index that is there or can be made.
void Analyse(StreamVerdict& v)
{
    const off_t size = v.source.empty() ? -1 : RegularFileSize(v.source);
    if (size < 0) {
        v.verdict = "Missing";
        v.reason = "no such file";
        return;
    }
    if (size == 0) {
        v.verdict = "Refused";
        v.reason = "the file is empty";
        return;
    }
    MirelStager::CPrePackEngine engine;
    MirelStager::IdentifyResult identified;
    try {
        // An exception from either call means that the kind of stream could not be told, which is
        // the verdict Unknown and not Refused.
        engine.SetFile(v.source);
        engine.Identify(&identified);
    } catch (...) {
        v.verdict = "Unknown";
        v.reason = "no stream the prepacker knows";
        return;
    }
    if (!identified.dvdmlCompatible) {
        v.verdict = "Refused";
        v.reason = "not a DVD stream: " + identified.typeName;
        return;
    }
    try {
        // The costly analysis runs just for a stream without a usable index, so a second check of
        // the same disc is quicker.
        if (!engine.IsPrePacked(v.source)) engine.PrePack(nullptr);
        v.verdict = "OK";
    } catch (const std::exception& e) {
        v.verdict = "Refused";
        // The prepacker's text for a broken precondition says nothing to
        // the user.
        v.reason = std::string("the DVD analysis failed: ") +
            (std::strcmp(e.what(), MirelStager::kUndefinedError) == 0
                 ? "the stream is damaged or breaks a rule of DVD-Video"
                 : e.what());
    } catch (...) {
        v.verdict = "Refused";
        v.reason = "the DVD analysis failed";
    }
}

void Print(IMirelCall* call, const std::string& line)
{
    if (call == nullptr) return;
    // The string belongs to this function, which frees it after the call; the callback must copy
    // what it wants to keep.
    BSTR text = Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(line));
    call->Print(text);
    ::SysFreeString(text);
}

bool StopAsked(IMirelCall* call)
{
    if (call == nullptr) return false;
    VARIANT_BOOL stop = VARIANT_FALSE;
    // A callback that fails to answer counts as not asking for a stop, so the check carries on.
    return SUCCEEDED(call->get_Stop(&stop)) && stop != VARIANT_FALSE;
}

bool WriteVerdicts(const std::string& path, const std::vector<StreamVerdict>& verdicts, bool passed,
                   const std::string& reason)
{
    Discaro::Xml::DocumentPtr doc(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) return false;
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST "ESChecker");
    // From here the document owns the root and what hangs below it, and frees them together.
    xmlDocSetRootElement(doc.get(), root);
    xmlNewProp(root, BAD_CAST "Result", BAD_CAST(passed ? "OK" : "NG"));
    if (!reason.empty()) xmlNewProp(root, BAD_CAST "Reason", BAD_CAST reason.c_str());
    for (const StreamVerdict& v : verdicts) {
        xmlNode* s = xmlNewChild(root, nullptr, BAD_CAST "Stream", nullptr);
        // A stream that was not reached because of a stop is written with an empty Verdict.
        xmlNewProp(s, BAD_CAST "Element", BAD_CAST v.element.c_str());
        xmlNewProp(s, BAD_CAST "Source", BAD_CAST v.source.c_str());
        xmlNewProp(s, BAD_CAST "Verdict", BAD_CAST v.verdict.c_str());
        if (!v.reason.empty()) xmlNewProp(s, BAD_CAST "Reason", BAD_CAST v.reason.c_str());
    }
    std::string bytes;
    // A work file of the build, written again by every check.
    return Discaro::Xml::Serialize(doc.get(), bytes) &&
        Discaro::Xml::ReplaceFile(path, bytes, Discaro::Xml::Durability::Unsynced) == 0;
}

} // namespace

bool CheckDvdmlStreams(const std::string& dvdmlPath, std::vector<StreamVerdict>& verdicts, std::string& reason)
{
    Discaro::Xml::DocumentPtr doc;
    if (Discaro::Xml::ParseFile(dvdmlPath, doc) != Discaro::Xml::ParseResult::Ok) {
        reason = "the DVDML document cannot be read: " + dvdmlPath;
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || LocalName(root) != "DVDVideo") {
        reason = "the document is not DVDML: " + dvdmlPath;
        return false;
    }
    std::vector<std::pair<std::string, std::string>> units;
    CollectUnits(root, units);
    std::set<std::string> seen;
    for (auto& [id, source] : units) {
        // The source is the key, so a file used by several units is analysed once and listed under
        // the first unit's ID. Two AU elements naming a.ac3 give one entry.
        if (!seen.insert(source).second) continue;
        // Verdict and reason stay empty here; check fills them through Analyse.
        verdicts.push_back(StreamVerdict{id, source, {}, {}});
    }
    return true;
}

EsChecker::EsChecker()
{
    ObjectCreated();
}
EsChecker::~EsChecker()
{
    ObjectDestroyed();
}

void* EsChecker::GetInterface(REFIID iid)
{
    return iid == IID_IEsChecker ? static_cast<IEsChecker*>(this) : nullptr;
}

HRESULT EsChecker::check(IUnknown* callback, LONG, BSTR folder)
{
    // Without a folder there is neither a document to read nor a place for the report, so nothing
    // is printed or written.
    if (folder == nullptr || ::SysStringLen(folder) == 0) return E_INVALIDARG;
    Discaro::Com::Ptr<IMirelCall> held;
    // The callback is optional. One that does not offer IMirelCall is dropped, and the check then
    // runs without messages and without a way to stop it.
    if (callback != nullptr && FAILED(callback->QueryInterface(IID_IMirelCall, held.OutVoid()))) held.Reset();
    IMirelCall* call = held.Get();
    const std::string dir = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(folder), 0xFFFD);
    Print(call, "<ESChecker>Start...");

    std::vector<StreamVerdict> verdicts;
    std::string reason;
    // When the document cannot be read, the list stays empty, the loop is skipped and the reason
    // goes into the report.
    bool passed = CheckDvdmlStreams(dir + "/DVDML.xml", verdicts, reason);
    HRESULT hr = S_OK;
    for (StreamVerdict& v : verdicts) {
        // The question is put between streams, so an analysis under way is finished before a stop
        // takes effect.
        if (StopAsked(call)) {
            hr = kStopped;
            reason = "stopped";
            break;
        }
        Analyse(v);
        if (v.verdict != "OK") {
            // The loop goes on after a refusal, so one run reports the faults of the whole disc.
            passed = false;
            Print(call, "<ESChecker>" + v.verdict + ": " + v.source + " (" + v.element + "): " + v.reason);
        }
    }
    if (!reason.empty() && hr == S_OK) Print(call, "<ESChecker>Error: " + reason);
    // The report is written after a stop or an unreadable document too, with Result NG. Failing to
    // write it fails the check even when the streams passed.
    if (!WriteVerdicts(dir + "/#EsChecker.XML", verdicts, passed && hr == S_OK, reason)) passed = false;
    Print(call, "<ESChecker>End");
    // The stop code goes first, because a stopped run could otherwise end as S_OK or E_FAIL.
    if (FAILED(hr)) return hr;
    return passed ? S_OK : E_FAIL;
}

} // namespace DvdmlVerifier
