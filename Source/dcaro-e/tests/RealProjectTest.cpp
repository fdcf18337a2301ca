// The project commands over the real project package (the other packages
// fakes): a project saved is a file that opens again at its step, a
// truncated file is refused with 12018 and nothing applied, and a project
// saved where no folder exists fails with its warning.
#include <chrono>
#include <fstream>
#include <thread>

#include "ShellFixture.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Tapeforge/ILTapeforge.h"
#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "Workara/ILWorkara.h"
#include "Workara/WorkaraSeams.h"
#include "dcaro-e/ProjectFileDialog.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

const int g_noPause = SetWorkaraLoadPause(0);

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

// The fake hub with the real project package in its slot.
class RealProjectHub final : public ILHubward {
public:
    explicit RealProjectHub(Testing::FakeHubward& inner)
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
    Testing::FakeHubward& m_inner;
    QuietTapeforge m_tapeforge;
    std::unique_ptr<ILWorkara> m_project;
};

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
        folder = hives->root + "/projects";
        std::filesystem::create_directories(folder);
        SetFileChoiceHook([this](FileChoice& choice) {
            choice.chosen = chosen;
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetFileChoiceHook(nullptr);
        Discaro::User::ClearScript();
        real->DropProject();
        ViewsShellTest::TearDown();
        real.reset();
    }
    // Loads behind the progress dialog; the package's thread takes no part
    // in the headless clock, so the idle loop waits for its report.
    void Load(const std::string& path)
    {
        HWND window = frame->m_hWnd;
        Discaro::User::ScriptCall([window] {
            MSG m;
            for (int i = 0; i < 1000; ++i) {
                if (PeekMessageW(&m, window, WM_VARNIS_LOAD_PROJECT_END, WM_VARNIS_LOAD_PROJECT_END, PM_NOREMOVE)) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        frame->LoadProject(LString(Utf8ToUtf16(path)));
        Discaro::User::ClearScript();
        Pump();
    }
    std::unique_ptr<RealProjectHub> real;
    CMainFrame* frame = nullptr;
    std::string folder;
    std::u16string chosen;
};

TEST_F(EditCommandsRealProject, SavedOpenedTruncatedAndUnsaveable)
{
    chosen = Utf8ToUtf16(folder + "/trip");
    frame->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
    Pump();
    ASSERT_EQ(frame->GetCurrentStep(), kStepStillImport);
    EXPECT_EQ(frame->SaveProjectAs(), IDOK);
    EXPECT_TRUE(boxes.empty());
    const std::string saved = folder + "/trip.qdp";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(std::u16string(frame->GetCurrentStepView()->GetDocument()->GetTitle().GetString()).empty(), false);

    // Opened again: a project without material opens at the start step.
    Load(saved);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? 0 : boxes.front().stringId);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode"), 1);

    // A truncated file: refused, nothing applied, the step kept.
    const std::string cut = folder + "/cut.qdp";
    {
        std::ifstream in(saved);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut) << text.substr(0, text.size() / 2);
    }
    frame->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
    Pump();
    hub->Ledger().ClearCalls();
    Load(cut);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kProjectUnreadable});
    EXPECT_EQ(frame->GetCurrentStep(), kStepStillImport);
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode") + hub->Ledger().Count("Authorly.SetMpeg1Mode"), 0);

    // Saved where no folder exists.
    boxes.clear();
    chosen = Utf8ToUtf16(folder + "/no/such/trip");
    EXPECT_EQ(frame->SaveProjectAs(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(frame->GetLastProjectResult(), WorkaraCommandResultId::SCCEEDED);

    // A folder no one may write to, root included.
    boxes.clear();
    chosen = u"/proc/trip";
    EXPECT_EQ(frame->SaveProjectAs(), IDCANCEL);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kWriteDenied});

    // A modified project whose save is refused: New keeps it.
    chosen = Utf8ToUtf16(folder + "/trip");
    ASSERT_EQ(frame->SaveProjectAs(), IDOK);
    hub->GetDvdStructManager()->GetGlyphSlideShow()->SetPlayTime(4000);
    ASSERT_TRUE(real->GetWorkara()->IsModified());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/trip.qdp"); // a folder where the file goes
    boxes.clear();
    answers[kSaveQuestion] = IDYES;
    frame->SendMessage(WM_COMMAND, kCommandNew, 0);
    EXPECT_EQ(BoxIds().front(), kSaveQuestion);
    EXPECT_EQ(BoxIds().size(), 2u);
    EXPECT_TRUE(real->GetWorkara()->IsModified());
    EXPECT_EQ(hub->GetDvdStructManager()->GetGlyphSlideShow()->GetPlayTime(), 4000u);
}

} // namespace
} // namespace EditShellTest
