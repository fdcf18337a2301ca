// The automatic-mode program in process, headless, over the real packages
// the composition root makes: a simulated camcorder in playback holding a
// short DV tape, the disc unit a "stdio:" file, test mode. The user starts
// once the screen shows the camcorder ready; the run goes through its
// progress dialog to the written disc (47), and the work-finish dialog is
// finished with Yes. Outside readers judge the image folder and the disc.
// The process keeps the headless fixture's virtual clock: the camcorder
// plays its tape as fast as the capture takes the frames, so a loaded
// machine makes it miss none, while the limits of the case's own waits are
// real time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AutomaticRoad.h"
#include "Base/testing/TempDir.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/QuickoraResults.h"
#include "Hubward/ILHubward.h"
#include "Power/Power.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-a/MainFrm.h"
#include "dcaro-a/QuickoraApp.h"
#include "dcaro-a/QuickoraBoxes.h"
#include "dcaro-a/QuickoraIds.h"
#include "dcaro-a/QuickoraMessages.h"
#include "dcaro-a/QuickoraView.h"
#include "dcaro-a/WorkFinishDialog.h"

namespace {

using namespace Varnis;
using namespace DcaroARoad;
namespace U = Discaro::User;
using Clock = std::chrono::steady_clock;

// The result codes the manager reported, in order.
class ResultCodes final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (r == nullptr) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_codes.push_back(r->code);
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_codes;
    }
    bool Saw(int code)
    {
        const std::vector<int> codes = Codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

private:
    std::mutex m_lock;
    std::vector<int> m_codes;
};

class DcaroARealHub : public U::Testing::HeadlessTest {
protected:
    static void SetUpTestSuite() { RegisterCamcorderPlugins(); }

    void SetUp() override
    {
        HeadlessTest::SetUp();
        tape = Tape();
        ASSERT_FALSE(tape.empty()) << "no tape";
        disc = dir.path() + "/disc.iso";
        Settings(dir.path(), disc);
        Varnis::Quickora::SetBoxHook([this](const Varnis::Quickora::BoxRequest& box) -> INT_PTR {
            boxes.push_back(box.stringId);
            return box.stringId == QuickoraIds::kFinishQuestion ? IDYES : IDOK;
        });
        Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& status) {
            status = SYSTEM_POWER_STATUS{};
            status.ACLineStatus = 1;
            return TRUE;
        });
        // The camcorder in playback, there before the program starts.
        std::string error;
        camcorder = PlugCamcorder(tape, error);
        ASSERT_TRUE(camcorder) << error;
        app = std::make_unique<CVarnisQuickoraApp>();
        app->SetInstanceName("dcaro-a-real-hub-" + std::to_string(::getpid()));
    }

    void TearDown() override
    {
        if (app) {
            if (manager) manager->RemoveObserver(&results);
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
            Pump();
            app->ExitInstance();
            app.reset();
        }
        camcorder.reset();
        Varnis::Quickora::SetBoxHook(nullptr);
        Discaro::Power::SetPowerStatusHook(nullptr);
        HeadlessTest::TearDown();
    }

    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return;
            if (app->PreTranslateMessage(&m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    bool PumpUntil(const std::function<bool()>& done, int seconds)
    {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Pump();
            if (done()) return true;
            if (Clock::now() > until) return false;
            // The clock's own sleep, which lets virtual time go on.
            Sleep(20);
        }
    }
    CVarnisQuickoraView* View()
    {
        auto* frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        return frame ? dynamic_cast<CVarnisQuickoraView*>(frame->GetActiveView()) : nullptr;
    }

    // Taken whenever the dialogs' loops go idle: once the disc is written
    // and the work-finish dialog shows, its finish button is pressed; a run
    // that never gets there is aborted and its dialogs ended, each as it
    // shows (the abort brings the work-finish dialog), until the run's loop
    // is left.
    void WatchForTheWrittenDisc()
    {
        WorkFinishDialog* finish = ActiveFinishDialog();
        if (finish && results.Saw(47)) {
            finishPressed = true;
            finish->SendMessage(WM_COMMAND, MAKEWPARAM(QuickoraIds::kFinishButton, BN_CLICKED), 0);
            return;
        }
        if (Clock::now() > giveUp) {
            if (!gaveUp) {
                gaveUp = true;
                ADD_FAILURE() << "no written disc in time; results " << ::testing::PrintToString(results.Codes());
                manager->Abort();
            }
            if (finish) {
                finish->SendMessage(WM_COMMAND, MAKEWPARAM(QuickoraIds::kFinishButton, BN_CLICKED), 0);
                return;
            }
            if (HWND active = ::GetActiveWindow(); active && active != app->m_pMainWnd->m_hWnd)
                ::EndDialog(active, IDCANCEL);
        }
        U::ScriptWait(200);
        U::ScriptCall([this] { WatchForTheWrittenDisc(); });
    }
    static WorkFinishDialog* ActiveFinishDialog()
    {
        return dynamic_cast<WorkFinishDialog*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
    }

    TestSupport::TempDir dir;
    std::string tape;
    std::string disc;
    std::shared_ptr<void> camcorder;
    std::unique_ptr<CVarnisQuickoraApp> app;
    ILQuickoraManager* manager = nullptr;
    ResultCodes results;
    std::vector<UINT> boxes;
    bool finishPressed = false;
    bool gaveUp = false;
    Clock::time_point giveUp;
};

TEST_F(DcaroARealHub, TapeToWrittenDiscInTestMode)
{
    app->SetArguments({u"/NOCHECK"});
    ASSERT_TRUE(app->InitInstance()) << "start refused";
    CSplashWnd::Hide();
    Pump();
    ASSERT_NE(View(), nullptr);
    manager = app->GetHubward()->GetQuickoraAndConversionManager()->GetQuickoraManager();
    manager->AddObserver(&results);

    // The screen's status refresh shows the camcorder ready to play its
    // cassette (the plug-in knows the cassette once it has polled).
    ASSERT_TRUE(PumpUntil(
        [&] {
            const QuickoraStatusCopy s = View()->LastStatus();
            return s.camcorderConnected && s.cassetteState == 0 && s.playbackMode && !s.transport;
        },
        60))
        << "the camcorder never showed ready";

    giveUp = Clock::now() + std::chrono::minutes(10);
    U::ScriptCall([this] { WatchForTheWrittenDisc(); });
    // The panel's start button: a camcorder run, through both dialogs.
    View()->SendMessage(WM_VARNISQUICKORA_START, 0, 0);
    U::ClearScript();
    EXPECT_TRUE(finishPressed);
    // The finish ends the waiting manager's run.
    EXPECT_TRUE(PumpUntil(
        [&] {
            const std::vector<int> codes = results.Codes();
            return !codes.empty() && codes.back() == 1;
        },
        60))
        << ::testing::PrintToString(results.Codes());

    const std::vector<int> codes = results.Codes();
    for (const int failure : {7, 8, 12, 16, 48})
        EXPECT_EQ(std::count(codes.begin(), codes.end(), failure), 0) << ::testing::PrintToString(codes);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 47), 1) << ::testing::PrintToString(codes);
    // Finishing asked once; no error box.
    EXPECT_EQ(boxes, (std::vector<UINT>{QuickoraIds::kFinishQuestion}));
    JudgeDisc(ImageFolder(dir.path()), disc);
}

} // namespace
