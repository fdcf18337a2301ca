#pragma once
// The package over the real disc model (fake materials), the real theme
// manager over the suite's themes and a tape-format converter that only
// records its calls; helpers that run a request to its end and read the
// outcome.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Pfsrc/SKObservable.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Workara/ILWorkara.h"

namespace WorkaraTest {

using namespace Varnis;

class RecordingTapeforge : public ILTapeforge {
public:
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void RemoveAllObservers() override { }
    unsigned ConvertFiles() override { return 0; }
    unsigned long WaitForCompletion(unsigned long) override
    {
        record("wait");
        return 0;
    }
    void Abort() override { record("abort"); }
    void Release() override { }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }

private:
    void record(const char* call)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Copies every result, as the package's observers must.
class ResultLog : public SKObserver {
public:
    void update(SKObservable* source, void* argument) override;
    std::vector<LWorkaraCommandResult> Results();
    bool fromPackage = true;

private:
    std::mutex m_lock;
    std::vector<LWorkaraCommandResult> m_results;
};

struct Outcome {
    int result = 0;
    int step = 0;
};

LString L(const std::string& utf8);
std::string U(const LString& text);

class Fixture {
public:
    Fixture();
    ~Fixture();

    // Makes the request and waits for its thread's end; the one result it
    // reported.
    template <class Request>
    Outcome Run(Request request)
    {
        const std::size_t before = log.Results().size();
        return Wait(before, request());
    }
    Outcome Wait(std::size_t before, void* thread);
    Outcome New()
    {
        return Run([&] { return workara->NewProject(); });
    }
    Outcome Load(const std::string& path)
    {
        return Run([&] { return workara->LoadProject(L(path)); });
    }
    Outcome SaveAs(const std::string& path)
    {
        return Run([&] { return workara->SaveProjectAs(L(path)); });
    }
    Outcome Save()
    {
        return Run([&] { return workara->SaveProject(); });
    }

    // A movie file the fake materials know, in the scope's folder.
    std::string Movie(const std::string& name, std::uint32_t ms = 5000);
    // A cut of the file on the story board.
    ILGlyphCut* AddCut(const std::string& name, std::uint32_t ms = 5000);
    // A picture the fake materials know and its still in the list.
    ILGlyphStill* AddStill(const std::string& name);
    // A still of a real picture that the converter reads (a BMP of one grey
    // level, in the scope's folder), added as a load adds it; what the
    // converter writes into the work folder is a picture to the fake
    // materials too.
    ILGlyphStill* AddRealStill(const std::string& name, unsigned char grey, int width = 640, int height = 480);
    // Still pictures converted and kept pictures taken so far in the
    // process.
    static std::uint64_t StillsConverted();
    static std::uint64_t StillsTakenBack();
    // The menus of the active theme.
    void MakeMenus(const std::string& title);

    std::string Dir() const { return scope.folder; }

    KeelformFakes::FakeMaterialsScope scope;
    RecordingTapeforge tapeforge;
    ResultLog log;
    std::unique_ptr<ILTaskryManager> taskry;
    ILDvdStructManager* manager = nullptr;
    ILDvdThemeManager* themes = nullptr;
    std::unique_ptr<ILWorkara> workara;
};

} // namespace WorkaraTest
