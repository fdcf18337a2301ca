#include "StepModules.h"

#include <condition_variable>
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
    std::condition_variable ended;
    bool loading = false; // under lock
    std::thread thread;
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
    if (loader.loading || loader.thread.joinable()) return;
    // The parser is set up before a second thread parses.
    Discaro::Xml::Initialize();
    loader.loading = true;
    loader.thread = std::thread([&loader] {
        LoadModules();
        std::lock_guard<std::mutex> done(loader.lock);
        loader.loading = false;
        loader.ended.notify_all();
    });
}

void WaitForStepModules()
{
    Loader& loader = TheLoader();
    std::unique_lock<std::mutex> hold(loader.lock);
    loader.ended.wait(hold, [&loader] { return !loader.loading; });
}

void EndLoadingStepModules()
{
    Loader& loader = TheLoader();
    WaitForStepModules();
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(loader.lock);
        thread = std::move(loader.thread);
    }
    if (thread.joinable()) thread.join();
}

} // namespace Assemblo
