// Run by EditFrameSigtermUnderX (xvfb-run, the SDL2 back end): SIGTERM to
// the running program whose project is modified asks whether to save (the
// box answered here) and the program runs on, its frame shown, its loop
// taking the next signal alike. Elsewhere it has nothing to do.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "ShellFixture.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using Clock = std::chrono::steady_clock;

TEST(EditFrameSigtermX, AModifiedProjectIsOfferedForSavingAndTheProgramRunsOn)
{
    if (!std::getenv("DISCARO_EDIT_FRAME_X")) GTEST_SKIP() << "run by EditFrameSigtermUnderX";
    SettingsTest::ScopedHives hives("edit-frame-sigterm-x");
    std::filesystem::create_directories(hives.root + "/work");
    std::filesystem::create_directories(hives.root + "/capture");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/work/"))));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/capture/"))));
    PinWorkVolume(true);
    std::vector<UINT> boxes;
    Shell::SetBoxHook([&boxes](const Shell::BoxRequest& box) {
        boxes.push_back(box.stringId);
        return box.stringId == ShellIds::kSaveQuestion ? IDNO : IDOK;
    });
    TestViews views;
    Testing::FakeHubward hub;
    hub.Ledger().SetAnswer("Workara.IsModified", 1);
    CVarnisApp app;
    app.SetInstanceName("edit-frame-sigterm-x-" + std::to_string(::getpid()));
    app.SetHubwardFactory([&hub]() -> ILHubward* { return &hub; });
    ASSERT_TRUE(app.InitInstance());
    CSplashWnd::Hide();
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    const HWND window = frame->m_hWnd;
    // The program's loop: it waits on its queue (and the descriptors the
    // frame watches) and dispatches what came.
    const auto run = [&app](const std::function<bool()>& until, int milliseconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end && !until()) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            MSG m;
            while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (app.PreTranslateMessage(&m)) continue;
                ::TranslateMessage(&m);
                ::DispatchMessageW(&m);
            }
        }
    };
    run([] { return false; }, 500);
    ASSERT_TRUE(::IsWindowVisible(window));
    ASSERT_TRUE(boxes.empty());

    for (int signal = 1; signal <= 2; ++signal) {
        SCOPED_TRACE(signal);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        run([&] { return boxes.size() == static_cast<std::size_t>(signal); }, 10000);
        EXPECT_EQ(boxes, std::vector<UINT>(signal, ShellIds::kSaveQuestion));
        // It runs on: still there a while after the answer.
        run([] { return false; }, 300);
        EXPECT_TRUE(::IsWindow(window));
        EXPECT_TRUE(::IsWindowVisible(window));
    }

    frame->DestroyWindow();
    app.ExitInstance();
    Shell::SetBoxHook(nullptr);
    PinWorkVolume(false);
}

} // namespace
} // namespace EditShellTest
