#include "StepModules.h"

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "BuildPlan.h"
#include "BuildReporter.h"
#include "Com/Com.h"
#include "Orbisant/DVDMuxer.h"
#include "Xml/XmlSupport.h"

namespace Assemblo {

namespace {

struct Loader {
    std::mutex lock;
    std::thread thread; // under lock
};

Loader& TheLoader()
{
    static Loader loader;
    return loader;
}

void LoadModules()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<CLSID> classes;
    const std::string templates = TemplateFolder();
    const std::unique_ptr<XmlDom> plan =
        templates.empty()
        ? nullptr
        : LoadXmlDocument(templates + Discaro::Text::Utf16ToUtf8(LoadMessage(IDS_TEMPLATE_NAME), U'\uFFFD'));
    std::vector<xmlNode*> steps;
    if (plan && plan->Select("BUILD//*[@PROGID]", steps)) {
        std::set<std::string> seen;
        for (xmlNode* step : steps) {
            std::string progId;
            if (!GetAttr(step, "PROGID", progId) || !seen.insert(progId).second) continue;
            CLSID clsid;
            if (SUCCEEDED(CLSIDFromProgID(Discaro::Text::Utf8ToUtf16(progId).c_str(), &clsid)))
                classes.push_back(clsid);
        }
    }
    // The highlight and composite steps make the multiplexer in-process.
    classes.push_back(Orbisant::CLSID_DVDMuxer);
    for (const CLSID& clsid : classes) (void)Discaro::Com::LoadClassModule(clsid);
    CoUninitialize();
}

} // namespace

void StartLoadingStepModules()
{
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    if (loader.thread.joinable()) return;
    // The parser is set up before a second thread parses.
    Discaro::Xml::Initialize();
    loader.thread = std::thread(LoadModules);
}

void WaitForStepModules()
{
    // Joined rather than told: the thread's end hands its settings-store
    // connections on to the thread that builds, which then opens none.
    Loader& loader = TheLoader();
    std::lock_guard<std::mutex> hold(loader.lock);
    if (loader.thread.joinable()) loader.thread.join();
}

void EndLoadingStepModules()
{
    WaitForStepModules();
}

} // namespace Assemblo
