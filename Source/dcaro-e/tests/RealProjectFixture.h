#pragma once
// The program in process over the hub of fakes with the real project
// package in its slot: the project commands write and read real files.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ShellFixture.h"
#include "Tapeforge/ILTapeforge.h"
#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "Workara/ILWorkara.h"
#include "Workara/WorkaraSeams.h"
#include "dcaro-e/ProjectFileDialog.h"

namespace EditShellTest {

using namespace Varnis;

inline const int g_noPause = SetWorkaraLoadPause(0);

class QuietTapeforge final : public ILTapeforge {
public:
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void RemoveAllObservers() override { }
    unsigned ConvertFiles() override { return 0; }
    unsigned long WaitForCompletion(unsigned long) override { return 0; }
    void Abort() override { }
    void Release() override { }
};

// A hub (the fake one, or one with some real packages in it) with the real
// project package in its slot.
class RealProjectHub final : public ILHubward {
public:
    explicit RealProjectHub(ILHubward& inner)
        : m_inner(inner),
          m_project(CreateWorkara(*inner.GetTaskryManager(), *inner.GetDvdStructManager(), *inner.GetThemeManager(),
                                  m_tapeforge))
    { }
    ILDvdThemeManager* GetThemeManager() override { return m_inner.GetThemeManager(); }
    ILAuthorly* GetAuthorly() override { return m_inner.GetAuthorly(); }
    ILPhotarch* GetPhotarch() override { return m_inner.GetPhotarch(); }
    ILCutlane* GetCutlane() override { return m_inner.GetCutlane(); }
    ILWorkara* GetWorkara() override { return m_project.get(); }
    ILDvdStructManager* GetDvdStructManager() override { return m_inner.GetDvdStructManager(); }
    ILTaskryManager* GetTaskryManager() override { return m_inner.GetTaskryManager(); }
    ILTapeforge* GetTapeforge() override { return &m_tapeforge; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return nullptr; }
    ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    void Release() override
    {
        m_project.reset();
        m_inner.Release();
    }
    // Ends the package while the fakes under it still exist.
    void DropProject() { m_project.reset(); }

private:
    ILHubward& m_inner;
    QuietTapeforge m_tapeforge;
    std::unique_ptr<ILWorkara> m_project;
};

// Loads behind the progress dialog; the package's thread takes no part in
// the headless clock, so the idle loop waits for its report.
inline void LoadAndWait(CMainFrame& frame, const std::string& path)
{
    HWND window = frame.m_hWnd;
    Discaro::User::ScriptCall([window] {
        MSG m;
        for (int i = 0; i < 1000; ++i) {
            if (PeekMessageW(&m, window, WM_VARNIS_LOAD_PROJECT_END, WM_VARNIS_LOAD_PROJECT_END, PM_NOREMOVE)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    frame.LoadProject(LString(Utf8ToUtf16(path)));
    Discaro::User::ClearScript();
}

// The projects' folder under the test's hives, made; the choosers answer
// OK with what `chosen` holds when they are asked.
inline std::string ProjectsFolder(const SettingsTest::ScopedHives& hives, const std::u16string& chosen)
{
    const std::string folder = hives.root + "/projects";
    std::filesystem::create_directories(folder);
    SetFileChoiceHook([&chosen](FileChoice& choice) {
        choice.chosen = chosen;
        return IDOK;
    });
    return folder;
}

class EditCommandsRealProject : public ViewsShellTest {
protected:
    void SetUp() override
    {
        ViewsShellTest::SetUp();
        real = std::make_unique<RealProjectHub>(*hub);
        app->SetHubwardFactory([this]() -> ILHubward* { return real.get(); });
        ASSERT_TRUE(Start());
        Pump();
        frame = Frame();
        folder = ProjectsFolder(*hives, chosen);
    }
    void TearDown() override
    {
        SetFileChoiceHook(nullptr);
        Discaro::User::ClearScript();
        real->DropProject();
        ViewsShellTest::TearDown();
        real.reset();
    }
    void Load(const std::string& path)
    {
        LoadAndWait(*frame, path);
        Pump();
    }
    std::unique_ptr<RealProjectHub> real;
    CMainFrame* frame = nullptr;
    std::string folder;
    std::u16string chosen;
};

} // namespace EditShellTest
