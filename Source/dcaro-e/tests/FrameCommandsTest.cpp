// The frame's own commands and the system's messages: power and
// end-of-session answers, closing (refused during a capture, after the
// save question otherwise), the pop-up menu without the editor's items,
// the outside editor's lookup and start without a shell, and the signals
// that stand for the session's end.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ShellFixture.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

// Sends window messages to a started main frame and checks the answer, the boxes it showed and
// whether its window lives on. A test first scripts the modified flag in the hub's ledger and the
// reply to the save question in answers, then sends the message and reads boxes. Commands that
// depend on the step or on the outside editor are asked through UpdateEnables, after a posted step
// change has been pumped or Editor has written the registry values.
class EditCommandsFrame : public StartedShellTest {
protected:
    void SetUp() override
    {
        StartedShellTest::SetUp();
        window = frame->m_hWnd;
    }
    // A null folder leaves InstallPath unwritten while an empty one writes an empty value, two
    // cases the table below tells apart. The path lies under a key named by the version, so values
    // of other versions stay in place.
    void Editor(const char16_t* version, const char16_t* folder)
    {
        SettingsTest::PutText(hives->User(), u"Software\\Tervane\\Reelbrisk", u"CURRENTVERSION", version);
        if (folder)
            SettingsTest::PutText(hives->User(), std::u16string(u"Software\\Tervane\\Reelbrisk\\") + version,
                                  u"InstallPath", folder);
    }
    bool UpdateEnables(UINT id)
    {
        // Enable only records its argument. The flag starts as true, so a command whose handler
        // never calls Enable counts as enabled.
        struct Ui : CCmdUI {
            bool enabled = true;
            void Enable(BOOL on) override { enabled = on; }
        } ui;
        ui.m_nID = id;
        ui.DoUpdate(frame, FALSE);
        return ui.enabled;
    }

    HWND window = nullptr;
};

TEST_F(EditCommandsFrame, ASuspendQueryIsDeniedEveryOtherPowerEventAccepted)
{
    EXPECT_EQ(frame->SendMessage(WM_POWERBROADCAST, 0, 0), LRESULT(0x424D5144));
    for (WPARAM event : {4, 7, 10, 0x12, 0x8013}) EXPECT_EQ(frame->SendMessage(WM_POWERBROADCAST, event, 0), TRUE);
}

TEST_F(EditCommandsFrame, TheSessionsEndIsRefusedAfterTheSaveQuestion)
{
    // Nothing is modified yet, so no box appears, and still the answer is FALSE.
    EXPECT_EQ(frame->SendMessage(WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_TRUE(boxes.empty());
    hub->Ledger().SetAnswer("Workara.IsModified", 1);
    // IDNO lets the frame go on without saving, so the refusal below does not come from a
    // cancelled question.
    answers[kSaveQuestion] = IDNO;
    EXPECT_EQ(frame->SendMessage(WM_QUERYENDSESSION, 0, 0), FALSE);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kSaveQuestion});
    EXPECT_TRUE(::IsWindow(window));
}

TEST_F(EditCommandsFrame, SigtermAsksToSaveAndTheProgramRunsOn)
{
    hub->Ledger().SetAnswer("Workara.IsModified", 1);
    answers[kSaveQuestion] = IDNO;
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The question may come some time after raise returns, so the loop waits for the first box, at
    // most 200 rounds of 5 ms and a short queue wait, and a missing one fails the test instead of
    // hanging it.
    for (int i = 0; i < 200 && boxes.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A wait of the queue looks at the watched descriptors.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        Pump();
    }
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kSaveQuestion});
    EXPECT_TRUE(::IsWindow(window));
}

TEST_F(EditCommandsFrame, ClosingIsRefusedDuringACaptureAndCancelledByTheQuestion)
{
    bool capturing = true;
    // The registered entry is copied and one callback replaced, so the view's other entries stay
    // as they were. The callback holds a reference to capturing, so the test can change the answer
    // later without registering again.
    StepViewEntry entry = *StepViewTable::Find(kCaptureView);
    entry.isCaptureRunning = [&capturing](AbstractView&) { return capturing; };
    StepViewTable::Register(kCaptureView, entry);
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    // The window's close and the menu's exit must both be refused, hence the same box twice.
    frame->SendMessage(WM_CLOSE, 0, 0);
    frame->SendMessage(WM_COMMAND, kMenuExit, 0);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kCaptureRunsAtClose, kCaptureRunsAtClose}));
    ASSERT_TRUE(::IsWindow(window));

    capturing = false;
    boxes.clear();
    hub->Ledger().SetAnswer("Workara.IsModified", 1);
    answers[kSaveQuestion] = IDCANCEL;
    frame->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kSaveQuestion});
    ASSERT_TRUE(::IsWindow(window));
    // The last exit goes through the saved handle, and from here on this test no longer touches
    // the frame object.
    answers[kSaveQuestion] = IDNO;
    ::SendMessageW(window, WM_COMMAND, kMenuExit, 0);
    EXPECT_FALSE(::IsWindow(window));
}

TEST_F(EditCommandsFrame, ThePopupMenuNeverHoldsTheEditorsCommands)
{
    HMENU menu = CMainFrame::MakePopupMenu();
    ASSERT_NE(menu, nullptr);
    // The commands sit in the first submenu. The outer menu owns it, so the one DestroyMenu at the
    // end frees both.
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
    for (UINT id : {kMenuNew, kMenuOpen, kMenuSave, kMenuSaveAs, kMenuSettings, kMenuHelp, kMenuAbout, kMenuExit})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    for (UINT id : {kMenuLaunchEditor, kMenuEditorCommand})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    DestroyMenu(menu);
}

TEST_F(EditCommandsFrame, TheEditorCountsAsInstalledByAPlainComparisonOfItsVersion)
{
    struct Case {
        const char16_t* version;
        const char16_t* folder;
        bool installed;
    } const cases[] = {
        {u"3.2", u"/opt/r", false}, {u"10.0", u"/opt/r", false}, {u"3.3", nullptr, false},
        {u"3.3", u"", false},       {u"3.3", u"/opt/r", true},   {u"4.0", u"/opt/r4", true},
    };
    std::u16string folder;
    EXPECT_FALSE(CMainFrame::FindMovieEditor(folder));
    // Versions compare as text: "10.0" sorts before "3.3" because '1' is less than '3', so it is
    // refused, while "4.0" passes. The row with a null folder must come before the other 3.3 rows,
    // as they write the InstallPath it needs to be absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.version));
        Editor(c.version, c.folder);
        folder.clear();
        EXPECT_EQ(CMainFrame::FindMovieEditor(folder), c.installed);
        if (c.installed) {
            EXPECT_EQ(folder, c.folder);
        }
    }
    // The update rules: launching only at the movie-edit step, the other
    // command at capture or movie edit.
    EXPECT_FALSE(UpdateEnables(kMenuLaunchEditor));
    // The last row left version 4.0 installed, so the refusals here come from the step alone.
    EXPECT_FALSE(UpdateEnables(kMenuEditorCommand));
    frame->PostMessage(WM_VARNIS_VIDEO_CAPTURING_VIEW, 0, 0);
    Pump();
    EXPECT_FALSE(UpdateEnables(kMenuLaunchEditor));
    EXPECT_TRUE(UpdateEnables(kMenuEditorCommand));
    frame->PostMessage(WM_VARNIS_MOVIE_EDIT_VIEW, 0, 0);
    Pump();
    EXPECT_TRUE(UpdateEnables(kMenuLaunchEditor));
    // The step stays at movie edit, so now the version alone turns both commands off.
    Editor(u"10.0", u"/opt/r");
    EXPECT_FALSE(UpdateEnables(kMenuLaunchEditor));
    EXPECT_FALSE(UpdateEnables(kMenuEditorCommand));
}

TEST_F(EditCommandsFrame, TheEditorStartsOnceByItsFullPathWithoutAShell)
{
    // If a shell read this path, the words after the semicolon would run as a command and leave a
    // file named injected, which the end of the test looks for.
    const std::string folder = hives->root + "/Reel brisk; touch injected";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/Reelbrk.exe";
    const std::string record = hives->root + "/started";
    {
        // The inner scope closes the script before it is started: its text is then on disk, and
        // Linux refuses to run a file still open for writing.
        std::ofstream script(program);
        // The script appends its own path and its argument count, so a second start would show as
        // two more lines.
        script << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$#\" >> '" << record << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    Editor(u"3.3", Utf8ToUtf16(folder).c_str());
    frame->SendMessage(WM_COMMAND, kMenuLaunchEditor, 0);
    EXPECT_TRUE(frame->HasMovieEditorProcess());
    // The timer forgets the editor once it has ended.
    for (int i = 0; i < 500 && frame->HasMovieEditorProcess(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The timer message is sent directly, so the wait does not depend on a real timer; it
        // gives up after about 5 seconds.
        frame->SendMessage(WM_TIMER, 65, 0);
    }
    EXPECT_FALSE(frame->HasMovieEditorProcess());
    std::ifstream in(record);
    std::string started((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One exact comparison proves the full path, the absence of arguments and the single start.
    EXPECT_EQ(started, program + "\n0\n");
    EXPECT_FALSE(std::filesystem::exists(hives->root + "/injected"));
    EXPECT_FALSE(std::filesystem::exists("injected"));
}

} // namespace
} // namespace EditShellTest
