// Buttons, keys and the control's events against a recording stand-in for
// the preview control: which dispatch calls each makes in each play state.
#include <gtest/gtest.h>

#include "PreviewerFixture.h"
#include "User/UserBackend.h"

namespace PreviewerTest {
namespace {

using namespace Discaro::User;
using Previewer::CPreviewerDlg;

class DcaroPCommands : public PreviewerFixture {};

// The start: Open and FirstPlay, then the audio and sub-picture resets.
TEST_F(DcaroPCommands, StartOpensThePlayableFolderAndResetsStreams)
{
    const INT_PTR result = RunDialog([&](CPreviewerDlg&) {
        // Open shows no argument here because the fake keeps only whole numbers in a call's list;
        // the folder string lands in openedFolder, which is checked on its own. The three trailing
        // calls put audio, sub-picture and sub-picture display at 0, in that order.
        EXPECT_EQ(Calls(), (std::vector<Call>{{1, {}}, {42, {}}, {33, {0}}, {36, {0}}, {38, {0}}}));
        EXPECT_EQ(fake.openedFolder, Folder());
        EXPECT_TRUE(boxes.empty());
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(DcaroPCommands, AMissingFolderEndsSilentlyAndAnUnplayableOneSaysSo)
{
    EXPECT_EQ(RunDialog(nullptr, Folder() + u"/gone"), IDCANCEL);
    EXPECT_TRUE(boxes.empty());
    // Checks just that Open (1) is absent, so other calls made while the dialog gives up do not
    // fail the test.
    for (const Call& c : Calls()) EXPECT_NE(c.id, 1) << "nothing opened";

    Forget();
    // A zero answer from Open makes the fake refuse the folder and stay in state 0. The folder
    // itself exists this time, which is what separates the message box from the silent end above.
    fake.openResult = 0;
    EXPECT_EQ(RunDialog(nullptr), IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Playback could not start.");
    EXPECT_EQ(boxes[0].caption, u"dcaro-p");
    EXPECT_EQ(Calls().front(), (Call{1, {}}));
}

// What a button does in a play state (0 not open, 1 stopped, 2 paused,
// 3 playing, 4/5 scanning) and a domain (3 the title-set menu).
struct ButtonCase {
    int button;
    long state;
    long domain;
    // The whole list expected, in order; an empty one means the button must do nothing in that
    // state.
    std::vector<Call> calls;
};

TEST_F(DcaroPCommands, ButtonsByPlayStateAndDomain)
{
    // Play depends most on the state: stopped starts with FirstPlay (42), paused toggles Pause
    // (43) and then sets scan speed 1, scanning only sets speed 1, and playing does nothing. Stop
    // sends 4 and 2 even when nothing is open. The domain matters for fast forward: in state 3 it
    // sends 13 in domain 1 and nothing in domain 3.
    const ButtonCase cases[] = {
        {1007, 1, 1, {{42, {}}}},
        {1007, 2, 1, {{43, {}}, {13, {1}}}},
        {1007, 3, 1, {}},
        {1007, 4, 1, {{13, {1}}}},
        {1007, 5, 1, {{13, {1}}}},
        {1008, 0, 1, {}},
        {1008, 3, 1, {{43, {}}}},
        {1003, 3, 1, {{4, {}}, {2, {}}}},
        {1003, 0, 1, {{4, {}}, {2, {}}}},
        {1009, 3, 1, {{15, {}}}},
        {1004, 3, 1, {{16, {}}}},
        {1011, 3, 1, {{13, {2}}}}, // 2.5 travels whole through the dispatch
        {1011, 3, 3, {}},
        {1010, 3, 1, {{14, {2}}}},
        {1010, 0, 1, {}},
        {1016, 3, 1, {{7, {}}}},
        {1013, 3, 1, {{8, {}}}},
        {1014, 3, 1, {{9, {}}}},
        {1015, 3, 1, {{10, {}}}},
        {1017, 3, 1, {{11, {}}}},
        {1017, 0, 1, {}},
        {1018, 1, 1, {{12, {2}}}}, // the title menu works while stopped
        {1018, 0, 1, {}},
        {1021, 1, 1, {}}, // the root menu does not
        {1021, 2, 1, {{12, {3}}}},
        {1019, 1, 1, {}},
        {1020, 3, 1, {{46, {}}}},
        {1020, 0, 1, {}},
    };
    RunDialog([&](CPreviewerDlg& dialog) {
        for (const ButtonCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "button " << c.button << " state " << c.state << " domain " << c.domain);
            // State and domain are set again for every row, because one dialog runs them all and
            // the fake's state moves with the calls. After the stop button's 4 and 2, for example,
            // it is 0, whatever it was before.
            fake.state = c.state;
            fake.domain = c.domain;
            Forget();
            // Sent, not posted, so the command has run to its end before the calls are compared.
            // The parameters are those of a real click: id and BN_CLICKED in one, the button's
            // handle in the other.
            dialog.SendMessage(WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(dialog.m_hWnd, c.button)));
            // The dialog's questions about state and domain do not appear here, since the fake
            // leaves them out unless recordGetters is set.
            EXPECT_EQ(Calls(), c.calls);
        }
    });
}

struct KeyCase {
    std::vector<int> down; // held while `key` is pressed
    int key;
    std::vector<Call> calls;
};

TEST_F(DcaroPCommands, KeysRunTheButtonsAndNeverReachTheControls)
{
    // B, F, P, E and T stand for buttons while Ctrl is held; adding Shift to B or F turns the
    // chapter step (16, 15) into a scan (14, 13) at speed 2. The table is declared outside the
    // dialog's run because the scripted steps hold references to its rows.
    const KeyCase cases[] = {
        {{VK_CONTROL}, 'P', {{42, {}}}}, // Ctrl+P while stopped: first play
        {{}, 'P', {}},                   // P alone: nothing
        {{}, VK_RETURN, {{11, {}}}},
        {{}, VK_LEFT, {{9, {}}}},
        {{}, VK_UP, {{7, {}}}},
        {{}, VK_RIGHT, {{10, {}}}},
        {{}, VK_DOWN, {{8, {}}}},
        {{VK_CONTROL}, 'B', {{16, {}}}},
        {{VK_CONTROL, VK_SHIFT}, 'B', {{14, {2}}}},
        {{VK_CONTROL}, 'F', {{15, {}}}},
        {{VK_CONTROL, VK_SHIFT}, 'F', {{13, {2}}}},
        {{VK_CONTROL}, 'E', {{43, {}}}},
        {{VK_CONTROL}, 'T', {{4, {}}, {2, {}}}},
        {{}, VK_ESCAPE, {}}, // not in full screen
    };
    RunDialog([&](CPreviewerDlg& dialog) {
        // Focus sits on the play button while the keys arrive. Return must still give 11, the
        // enter button's call, and not the 42 that play would send in state 1.
        SetFocus(GetDlgItem(dialog.m_hWnd, 1007));
        for (const KeyCase& c : cases) {
            // The reset is itself a scripted step, so it takes its turn between the previous row's
            // check and this row's keys. Done directly, it would run while the script is still
            // being written.
            ScriptCall([&] {
                fake.state = 1;
                Forget();
            });
            for (int k : c.down) ScriptKeyDown(k);
            ScriptKey(c.key);
            // Keys go up in reverse order, Shift before Ctrl, and none stays held for the next
            // row. The row with P alone follows Ctrl+P and relies on Ctrl being up again.
            for (auto k = c.down.rbegin(); k != c.down.rend(); ++k) ScriptKeyUp(*k);
            ScriptCall([&] {
                SCOPED_TRACE(testing::Message() << "key " << c.key << " with " << c.down.size() << " held");
                EXPECT_EQ(Calls(), c.calls);
                EXPECT_FALSE(dialog.FullScreen());
            });
        }
    });
}

TEST_F(DcaroPCommands, AudioModeCyclesTheStreamsOnButton1020)
{
    // Written before the dialog is created, because the mode has to be in force by the time the
    // body runs.
    ASSERT_TRUE(SettingsTest::PutDword(hives->Machine(), Previewer::kSettingsKey, Previewer::kAudioButtonValue, 1));
    fake.audios = 3;
    RunDialog([&](CPreviewerDlg& dialog) {
        ASSERT_TRUE(dialog.AudioButtonMode());
        EXPECT_EQ(dialog.Button(1020).Text(), u"Audio 1");
        std::vector<std::u16string> shown;
        std::vector<Call> selected;
        // With three streams the number goes 0, 1, 2 and back to 0. The caption shows the number
        // plus one, so the first press selects stream 1 and reads "Audio 2", and the third selects
        // 0 and reads "Audio 1".
        for (int press = 0; press < 3; ++press) {
            Forget();
            dialog.RunCommand(1020);
            shown.push_back(dialog.Button(1020).Text());
            for (const Call& c : Calls()) selected.push_back(c);
        }
        EXPECT_EQ(shown, (std::vector<std::u16string>{u"Audio 2", u"Audio 3", u"Audio 1"}));
        EXPECT_EQ(selected, (std::vector<Call>{{33, {1}}, {33, {2}}, {33, {0}}}));
        // No streams: the number moves, nothing is selected.
        fake.audios = 0;
        Forget();
        dialog.RunCommand(1020);
        // Asking for the number of streams would not show up here, as the fake does not record
        // that question.
        EXPECT_TRUE(Calls().empty());
    });
}

TEST_F(DcaroPCommands, FullScreenAndBackThroughTheControlsEvent)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        Forget();
        ScriptKey(VK_F11);
        ScriptCall([&] {
            EXPECT_TRUE(dialog.FullScreen());
            EXPECT_EQ(dialog.CurrentLayout(), Previewer::Layout::Remote);
            EXPECT_EQ(dialog.FullScreenTip(), 28u);
            EXPECT_EQ(Calls().back(), (Call{25, {}}));
            // WM_CLOSE in full screen only closes the control's remote.
            Forget();
            dialog.SendMessage(WM_CLOSE);
            EXPECT_EQ(Calls(), (std::vector<Call>{{47, {}}}));
            EXPECT_TRUE(IsWindow(dialog.m_hWnd));
            // The control asks for its remote at a point.
            fake.Fire(16, {Discaro::Com::MakeI4(300), Discaro::Com::MakeI4(200)});
            RECT r{};
            dialog.GetWindowRect(&r);
            EXPECT_EQ(r.left, 300);
            EXPECT_EQ(r.top, 200);
            EXPECT_EQ(r.right - r.left, 158);
            EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
            // F11 again cancels through the control; its event restores.
            Forget();
            // Leaving takes two steps: the command sends 48 and clears the full-screen flag at
            // once, while layout and tool tip are checked after event 17. The fake does not fire
            // that event by itself, so the test must.
            dialog.RunCommand(1019);
            EXPECT_EQ(Calls(), (std::vector<Call>{{48, {}}}));
            EXPECT_FALSE(dialog.FullScreen());
            fake.Fire(17);
            // Large is the layout for a desktop at least 768 pixels high, so this expectation
            // depends on the test screen's size.
            EXPECT_EQ(dialog.CurrentLayout(), Previewer::Layout::Large);
            EXPECT_EQ(dialog.FullScreenTip(), 26u);
            EXPECT_EQ(Calls().back(), (Call{13, {1}}));
        });
    });
}

TEST_F(DcaroPCommands, StopLeavesFullScreenBeforeStopping)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        dialog.RunCommand(1019);
        ASSERT_TRUE(dialog.FullScreen());
        Forget();
        dialog.RunCommand(1003);
        EXPECT_FALSE(dialog.FullScreen());
        EXPECT_EQ(dialog.CurrentLayout(), Previewer::Layout::Large);
        EXPECT_EQ(dialog.FullScreenTip(), 26u);
        // No 48 is sent and no event 17 is fired: unlike the full-screen button, stop restores the
        // layout by itself.
        EXPECT_EQ(Calls(), (std::vector<Call>{{4, {}}, {2, {}}}));
    });
}

TEST_F(DcaroPCommands, EscapeAndAltF4InFullScreen)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        dialog.RunCommand(1019);
        // Escape brings up the remote with its top left corner at the mouse, so the pointer is
        // placed first and the same 400, 300 is expected below.
        ScriptMouseMove(400, 300);
        ScriptKey(VK_ESCAPE);
        ScriptCall([&] {
            RECT r{};
            dialog.GetWindowRect(&r);
            EXPECT_EQ(r.left, 400);
            EXPECT_EQ(r.top, 300);
            EXPECT_TRUE(dialog.FullScreen());
            // Alt+F4 is meant for the active window, so the remote is made active before those
            // keys are played.
            SetActiveWindow(dialog.m_hWnd);
        });
        // Alt+F4 on the active remote hides it; full screen stays.
        ScriptKeyDown(VK_MENU);
        ScriptKey(VK_F4);
        ScriptKeyUp(VK_MENU);
        ScriptCall([&] {
            EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
            EXPECT_TRUE(dialog.FullScreen());
        });
    });
}

TEST_F(DcaroPCommands, AltF4OutsideFullScreenQuits)
{
    const INT_PTR result = RunDialog([&](CPreviewerDlg&) {
        ScriptKeyDown(VK_MENU);
        ScriptKey(VK_F4);
        ScriptKeyUp(VK_MENU);
    });
    // WM_CLOSE ends the run with IDCANCEL instead, so -1 tells the two ways out apart.
    EXPECT_EQ(result, -1) << "the modal run ends at the quit message";
}

TEST_F(DcaroPCommands, EventsOfTheControl)
{
    RunDialog([&](CPreviewerDlg&) {
        Forget();
        fake.Fire(1); // PlayComplete
        // At the end of play the dialog sends Close (2) alone, without the Stop (4) that the stop
        // button sends first.
        EXPECT_EQ(Calls(), (std::vector<Call>{{2, {}}}));
        fake.Fire(12, {Discaro::Com::MakeBstr(u"The disc stopped.")});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"The disc stopped.");
        EXPECT_EQ(boxes[0].caption, u"dcaro-p");
    });
}

TEST_F(DcaroPCommands, WindowCloseStopsClosesAndEnds)
{
    const INT_PTR result = RunDialog([&](CPreviewerDlg& dialog) {
        Forget();
        // Posted, so the close is handled by the message loop and not inside this body; the check
        // follows it as a scripted step.
        dialog.PostMessage(WM_CLOSE);
        ScriptCall([&] { EXPECT_EQ(Calls(), (std::vector<Call>{{4, {}}, {2, {}}})); });
    });
    EXPECT_EQ(result, IDCANCEL);
}

// The caption's close button: a press followed by a release elsewhere
// posts nothing; moving back onto it before the release closes.
TEST_F(DcaroPCommands, CaptionCloseButtonPressLeaveReturnRelease)
{
    const INT_PTR result = RunDialog([&](CPreviewerDlg& dialog) {
        RECT window{};
        dialog.GetWindowRect(&window);
        // A point inside the close button, measured from the window's right and top edges. Moving
        // 200 left and 100 down from it is clearly off the button, and both presses reuse the
        // point because the window stays in place.
        const int cx = window.right - 14;
        const int cy = window.top + GetSystemMetrics(SM_CYFRAME) + 8;
        ScriptMouseMove(cx, cy);
        ScriptButtonDown(cx, cy);
        ScriptMouseMove(cx - 200, cy + 100);
        ScriptButtonUp(cx - 200, cy + 100);
        ScriptCall([&] { EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "a release off the button closes nothing"; });
        ScriptMouseMove(cx, cy);
        ScriptButtonDown(cx, cy);
        ScriptMouseMove(cx - 200, cy + 100);
        ScriptMouseMove(cx, cy);
        ScriptButtonUp(cx, cy);
    });
    EXPECT_EQ(result, IDCANCEL) << "the close button's system command closes the dialog";
}

} // namespace
} // namespace PreviewerTest
