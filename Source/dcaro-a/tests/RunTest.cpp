// The progress dialog's answers to the manager's results, its test mode,
// and the run loop through the work-finish dialog.
#include "Base/Utf8.h"
#include "QuickoraFixture.h"
#include "User/UserBackend.h"
#include "Utility/LUnique.h"
#include "VhExLive/VhExLive.h"
#include "dcaro-a/QuickoraIds.h"
#include "dcaro-a/QuickoraMessages.h"
#include "dcaro-a/QuickoraProgressDialog.h"
#include "dcaro-a/WorkFinishDialog.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
using namespace Varnis::QuickoraIds;
using Strings = std::vector<std::string>;
namespace U = Discaro::User;

// A window that counts the messages the dialogs send to the screen.
class ScreenStandIn final : public CWnd {
public:
    // A real window is needed for the dialogs to send to. It is created without WS_VISIBLE, so it
    // stays hidden.
    ScreenStandIn() { CreateEx(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VARNISQUICKORA_EJECTMEDIA) ++ejects;
        if (message == WM_VARNISQUICKORA_AUTHORINGDIALOG_CLOSE) ++closes;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int ejects = 0;
    int closes = 0;
};

// Task 2 of 3 at 40 percent. Counted puts the same 2 and 3 into its text, and the position check
// expects the same 40, so these values change together.
LQuickoraCommandResult Result(int code, int progress = 40)
{
    LQuickoraCommandResult result;
    result.code = code;
    result.value = progress;
    result.taskIndex = 2;
    result.taskCount = 3;
    return result;
}

CString Text(UINT id)
{
    return Varnis::Quickora::LoadQuickoraString(id);
}

CString Counted(UINT id)
{
    CString text;
    text.Format(Text(id).GetString(), 2, 3);
    return text;
}

class DcaroAProgress : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(Start());
        Pump();
    }
};

// What a fresh dialog shows after a single result. For rows with a nonzero end, only the value
// DoModal returns is compared.
struct ProgressCase {
    int code;
    CString text; // empty: unchanged
    int stage; // -1: unchanged (0)
    int look;
    bool cancelEnabled;
    INT_PTR end; // 0: stays open
    bool positionSet;
};

TEST_F(DcaroAProgress, EachResultSetsTextStageLookAndTheEnd)
{
    // Rows don't build on each other, as each has its own dialog: 14 moves to stage 1, while 24 is
    // still at stage 0. Stage and bar look reach 2 only for 43 and 44. Cancel is disabled by 26,
    // 41 and 46. Results 1 and 47 end the dialog, with IDCANCEL and IDOK.
    const ProgressCase cases[] = {
        {0, Text(kStarting), 0, 0, true, 0, true},
        {1, Text(kEnded), 0, 0, true, IDCANCEL, true},
        {5, Counted(kCapturing), 0, 0, true, 0, true},
        {9, Counted(kScanning), 0, 0, true, 0, true},
        {11, Counted(kScanning), 0, 0, true, 0, true},
        {14, Counted(kImporting), 1, 1, true, 0, true},
        {24, Counted(kTranslating), 0, 0, true, 0, true},
        {26, Counted(kPreparing), 0, 0, false, 0, true},
        {27, Counted(kPreparing), 0, 0, true, 0, true},
        {33, Counted(kPreparing), 0, 0, true, 0, true},
        {38, Counted(kPreparing), 0, 0, true, 0, true},
        {41, Text(kCancelling), 0, 0, false, 0, true},
        {43, Counted(kWriting), 2, 2, true, 0, true},
        {44, Counted(kFinishing), 2, 2, true, 0, true},
        {45, Counted(kFinishing), 0, 0, true, 0, true},
        {46, Text(kEnded), 0, 0, false, 0, true},
        {47, Text(kEnded), 0, 0, true, IDOK, true},
        {12, Text(kStarting), 0, 0, true, 0, false}, // not handled: nothing changes
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.code);
        ScreenStandIn screen;
        AuthoringDialog dialog(false, false, 0, nullptr);
        dialog.SetNotifyWindow(&screen);
        CString text;
        int stage = -1, look = -1, position = -1;
        bool cancel = false;
        LQuickoraCommandResult record = Result(c.code);
        // The record is a local of this row and is passed by address, which holds because the call
        // runs inside DoModal below.
        U::ScriptCall([&] { dialog.update(nullptr, static_cast<LCommandResult*>(&record)); });
        U::ScriptCall([&] {
            text = dialog.StatusText();
            stage = dialog.Stage();
            look = dialog.BarLook();
            position = dialog.Position();
            cancel = dialog.CancelEnabled();
            // Results 1 and 47 may have closed the dialog by now. The others leave it open, and 99
            // marks that the test ended it, not the dialog.
            if (dialog.m_hWnd) dialog.EndDialog(99);
        });
        const INT_PTR result = dialog.DoModal();
        // Drops calls left over when the dialog ended early. They refer to locals of this row and
        // would otherwise run in the next row's dialog.
        U::ClearScript();
        EXPECT_EQ(result, c.end ? c.end : 99);
        if (c.end) continue;
        EXPECT_EQ(Discaro::Text::Utf16ToUtf8(text.Str(), U'?'), Discaro::Text::Utf16ToUtf8(c.text.Str(), U'?'));
        EXPECT_EQ(stage, c.stage);
        EXPECT_EQ(look, c.look);
        EXPECT_EQ(cancel, c.cancelEnabled);
        // Code 12 carries 40 as well, but being unhandled it leaves the position at 0.
        EXPECT_EQ(position, c.positionSet ? 40 : 0);
        // Only cancelling, code 41, tells the screen that the dialog closes, and it does so once.
        EXPECT_EQ(screen.closes, c.code == 41 ? 1 : 0);
    }
}

// An analog first run: stop and cancel wait for the live stream's start;
// its stop disables stop again.
TEST_F(DcaroAProgress, TheLiveStreamEnablesStopAndCancelUntilItStops)
{
    ScreenStandIn screen;
    AuthoringDialog dialog(false, true, 60, nullptr);
    dialog.SetNotifyWindow(&screen);
    std::vector<std::pair<bool, bool>> seen; // stop, cancel
    // Notes both buttons at three moments: before any live result, after 14 and after 15. That
    // gives {false, false}, {true, true} and {false, true}, so the stream's end takes away stop
    // but leaves cancel.
    auto look = [&] { seen.emplace_back(dialog.StopEnabled(), dialog.CancelEnabled()); };
    // Live results enter through the same update as the manager's but are a type of their own.
    // Code 14 enables the buttons here, whereas 14 in the manager's record means importing.
    auto live = [&](unsigned code, int value) {
        LVhExLiveResult result(code, value);
        dialog.update(nullptr, static_cast<LCommandResult*>(&result));
    };
    U::ScriptCall(look);
    U::ScriptCall([&] {
        live(14, 0);
        look();
        live(15, 0);
        look();
        dialog.EndDialog(99);
    });
    EXPECT_EQ(dialog.DoModal(), 99);
    U::ClearScript();
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {false, true}}));
}

TEST_F(DcaroAProgress, TheCancelQuestionDependsOnTheLastResult)
{
    // 37 and 47 are the neighbours just outside the range of the late question, so a limit moved
    // by one shows up here.
    EXPECT_EQ(ProgressCancelQuestion(37), kCancelQuestion);
    for (int code : {38, 41, 42, 43, 44, 45, 46}) EXPECT_EQ(ProgressCancelQuestion(code), kCancelQuestionLate) << code;
    EXPECT_EQ(ProgressCancelQuestion(47), kCancelQuestion);
}

TEST_F(DcaroAProgress, AnalogPercentIsTruncatedAndCapped)
{
    // An hour is 3,600,000 ms. One millisecond short of half is 1,799,999 * 100 / 3,600,000 =
    // 49.99997, which has to give 49 and not be rounded to 50.
    const std::uint32_t hour = 60 * 60000;
    EXPECT_EQ(AnalogPercent(hour / 2, hour), 50);
    EXPECT_EQ(AnalogPercent(hour / 2 - 1, hour), 49);
    EXPECT_EQ(AnalogPercent(hour, hour), 100);
    EXPECT_EQ(AnalogPercent(2 * hour, hour), 100);
    // Past 2^32 / 100 ms the percent still holds (computed in floating point).
    EXPECT_EQ(AnalogPercent(50000000u, 100000000u), 50);
}

// Started with /NOCHECK, which lets a progress dialog run through by itself, without any result
// from the manager.
class DcaroATestMode : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(Start({u"/NOCHECK"}));
        Pump();
    }
};

// Without results the dialog ends by itself after three passes of 0 to
// 100, each dialog counting its own.
TEST_F(DcaroATestMode, EachDialogEndsAfterItsOwnThirdPass)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The second round also passes true as the first argument. It must again count 3 passes,
        // not 6, so the count can't be shared between dialogs.
        AuthoringDialog dialog(run == 1, false, 0, nullptr);
        const DWORD before = GetTickCount();
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.CompletedPasses(), 3);
        // 100 ms a step: three passes of 101 ticks, the last ending at once.
        EXPECT_GE(GetTickCount() - before, 3u * 100u * 100u);
    }
}

// Start is left to each test, because the arguments and the collaboration mode differ and have to
// be chosen before it. The queued IDYES answers the first finish question.
class DcaroARun : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        answers[kFinishQuestion].push_back(IDYES);
    }
    // The next work-finish dialog gets the manager's result once the
    // progress dialog before it (three test-mode passes, 30 s) is over.
    void ThenCamcorder(int code)
    {
        // 60,000 ms is well past the roughly 30,000 ms of the progress dialog, so the result finds
        // the work-finish dialog listening.
        U::ScriptWait(60000);
        U::ScriptCall([this, code] { Manager().NotifyResult(code); });
    }
};

TEST_F(DcaroARun, AnotherDiscThenFinishOutsideCollaboration)
{
    ASSERT_TRUE(Start({u"/NOCHECK"}));
    Pump();
    hub->Ledger().ClearCalls();
    // Both results are queued before the start message, since SendMessage returns only when the
    // whole run loop is over. After "Start", 54 brings "Eject", then the check of the next disc
    // and "Continue". 41 brings the second "Eject" and, after the Yes, "Abort". With /NOCHECK the
    // first run reports no disc state.
    ThenCamcorder(54); // another disc
    ThenCamcorder(41); // finish: asked, Yes
    View()->SendMessage(WM_VARNISQUICKORA_START, 0, 0);
    EXPECT_EQ(ManagerCalls(),
              (Strings{"Start", "Eject", "ReportDiscState 2", "Continue", "Eject", "Abort"}));
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kFinishQuestion}));
    EXPECT_NE(app->m_pMainWnd, nullptr);
}

TEST_F(DcaroARun, FinishInCollaborationAsksNothing)
{
    // Set before Start, so the program comes up in this mode. The same result 41 now leads
    // straight to "Abort", and the IDYES queued in SetUp is never used.
    LUnique::GetInstance()->SetCamcorderCollaborationMode(true);
    ASSERT_TRUE(Start({u"/NOCHECK", u"/AUTOSTART"}));
    Pump();
    hub->Ledger().ClearCalls();
    ThenCamcorder(41);
    View()->SendMessage(WM_VARNISQUICKORA_START, 0, 0);
    EXPECT_EQ(ManagerCalls(), (Strings{"Start", "Eject", "Abort"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DcaroARun, WithoutTheTapeScanCheckTheRunStartsPlainAndAnAbortedRunEndsTheLoop)
{
    ASSERT_TRUE(Start());
    Pump();
    // Clears the start-up calls, so the list compared at the end begins with the disc check. That
    // check does report the disc here, as the program runs without /NOCHECK.
    hub->Ledger().ClearCalls();
    // Unchecked box 10002 in the view stands for the panel's.
    HWND check = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | BS_CHECKBOX, 0, 0, 10, 10, View()->m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kTapeScanCheck)), nullptr, nullptr);
    ASSERT_NE(check, nullptr);
    ::SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
    // The manager reports the aborted run once the progress dialog listens.
    U::ScriptWait(1000);
    // Result 5 is ordinary progress, and 1 ends the progress dialog with IDCANCEL. The loop then
    // stops without a work-finish dialog, which is why no "Eject" follows "StartPlain".
    U::ScriptCall([this] {
        Manager().NotifyResult(5);
        Manager().NotifyResult(1);
    });
    View()->SendMessage(WM_VARNISQUICKORA_START, 0, 0);
    EXPECT_EQ(ManagerCalls(), (Strings{"ReportDiscState 2", "StartPlain"}));
}

// The finish button outside collaboration: No keeps the dialog (the disc
// was ejected all the same), Yes ends it.
TEST_F(DcaroARun, FinishAnsweredNoKeepsTheDialog)
{
    ASSERT_TRUE(Start());
    Pump();
    ScreenStandIn screen;
    // Replaces the single IDYES from SetUp; appending would make the first answer Yes.
    answers[kFinishQuestion] = {IDNO, IDYES};
    WorkFinishDialog finish(nullptr);
    finish.SetNotifyWindow(&screen);
    bool openAfterNo = false;
    U::ScriptCall([&] { finish.SendMessage(WM_COMMAND, MAKEWPARAM(kFinishButton, BN_CLICKED), 0); });
    U::ScriptCall([&] {
        // Read inside the script, because after DoModal the window is gone in either case.
        openAfterNo = finish.m_hWnd != nullptr;
        finish.SendMessage(WM_COMMAND, MAKEWPARAM(kFinishButton, BN_CLICKED), 0);
    });
    EXPECT_EQ(finish.DoModal(), IDOK);
    EXPECT_TRUE(openAfterNo);
    // One eject for each click, the one answered No included.
    EXPECT_EQ(screen.ejects, 2);
    // A status changes nothing; 54 asks for another disc.
    WorkFinishDialog another(nullptr);
    another.SetNotifyWindow(&screen);
    U::ScriptCall([&] {
        ::Quickora::LQuickoraStatus status;
        // A status arrives through the same update as a result. Had it closed the dialog or
        // ejected the disc, the IDCANCEL or the count of 3 below would not hold, as 54 alone
        // accounts for both.
        another.update(nullptr, static_cast<LCommandResult*>(&status));
    });
    U::ScriptCall([&] {
        LQuickoraCommandResult result = Result(54);
        another.update(nullptr, static_cast<LCommandResult*>(&result));
    });
    EXPECT_EQ(another.DoModal(), IDCANCEL);
    EXPECT_EQ(screen.ejects, 3);
}

TEST(DcaroAAnimation, StagesFramesAndCaptionCells)
{
    Varnis::WorkingAnimation animation(false);
    animation.NextFrame();
    animation.NextFrame();
    // Frames run 0, 1, 2 and back to 0, so two steps give 2 and the third gives 0.
    EXPECT_EQ(animation.GetFrame(), 2);
    animation.NextFrame();
    EXPECT_EQ(animation.GetFrame(), 0);
    animation.NextStage();
    animation.NextStage();
    animation.NextFrame();
    // The third NextStage: the stage stays at its last value, 2, while the frame moved on just
    // before goes back to 0.
    animation.NextStage();
    EXPECT_EQ(animation.GetStage(), 2);
    EXPECT_EQ(animation.GetFrame(), 0);
    // 301 pixels: thirds of 100, the last column without a caption.
    const RECT last = Varnis::WorkingAnimation::CaptionRect(2, 301, 110);
    // Cell 2 starts at 2 * 100 and ends at 300. The right edge of a RECT is exclusive, so pixel
    // column 300 stays outside. The top lies 20 above the 110 passed in.
    EXPECT_EQ(last.left, 200);
    EXPECT_EQ(last.right, 300);
    EXPECT_EQ(last.top, 90);
}

} // namespace
} // namespace DcaroATest
