// Start-up and shut-down of the program in process: what a good start
// leaves behind and takes back, and every refusal with its box, its exit
// and what it leaves of DiscaroState.
#include "ShellFixture.h"

#include "Events/Clock.h"
#include "Ipc/SingleInstance.h"
#include "dcaro-e/ShellIds.h"
#include "VarnisShell/StartupChecks.h"
#include "VarnisShell/AppHelpers.h"
#include "FileSystem/VolumeQuery.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

class EditShellStart : public ShellTest { };

// Follows one whole run: the state straight after Start, the posted first switch once pumped, then
// the window's end, the exit and what each of them gives back.
TEST_F(EditShellStart, AStartShowsTheFrameAndTheExitTakesEverythingBack)
{
    // Declared before the start, so the start step finds a recording view instead of a real
    // screen.
    TestViews views;
    ASSERT_TRUE(Start());
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    char16_t className[80] = {};
    GetClassNameW(frame->m_hWnd, className, 80);
    EXPECT_EQ(std::u16string(className), u"Varnis-TeamUI-B83EBA90-687E-42dd-AD38-894FE70989E9");
    CRect window;
    frame->GetWindowRect(&window);
    EXPECT_EQ(window.Width(), 1024);
    EXPECT_EQ(window.Height(), GetSystemMetrics(SM_CYCAPTION) + 679);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_NE(GetPropW(frame->m_hWnd, u"Global\\069F9F06-939F-4768-BE7F-265E64393E60"), nullptr);
    EXPECT_EQ(app->GetLayoutMode(), 0);
    // DiscaroState reads 2 while the program runs and 0 again after the exit below.
    EXPECT_EQ(GeneralDword(u"DiscaroState"), 2u);
    // AutoPlay is cancelled for any medium while the program runs.
    IUnknown* suppressor = RunningObjectTable::Find(CLSID_AutoPlayMoniker);
    ASSERT_NE(suppressor, nullptr);
    IQueryCancelAutoPlay* query = nullptr;
    ASSERT_EQ(suppressor->QueryInterface(IID_IQueryCancelAutoPlay, reinterpret_cast<void**>(&query)), S_OK);
    // S_FALSE is the interface's way of refusing AutoPlay; S_OK would allow it.
    EXPECT_EQ(query->AllowAutoPlay(u"/media/cdrom", 0, u"DISC", 0), S_FALSE);
    // Both references taken here are released before the exit is checked.
    query->Release();
    suppressor->Release();
    // The screen saver is off while the program runs.
    BOOL saver = TRUE;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0));
    EXPECT_FALSE(saver);
    // The posted first switch makes the start view, with no title warning.
    EXPECT_EQ(frame->GetCurrentStep(), kStepNone);
    Pump();
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    // The order matters: the layout mode is set before the initializing visitor runs, so "init 0"
    // already reads the normal builder, and activation comes last.
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"143 made", "143 layout 0", "143 init 0", "143 tooltips", "143 on"}));
    EXPECT_TRUE(boxes.empty());

    frame->DestroyWindow();
    EXPECT_FALSE(Pump()); // the frame's end ends the loop
    Exit();
    EXPECT_EQ(GeneralDword(u"DiscaroState"), 0u);
    EXPECT_EQ(RunningObjectTable::Count(), 0);
    EXPECT_TRUE(hub->Released());
    EXPECT_EQ(app->GetHubward(), nullptr);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0));
    EXPECT_TRUE(saver);
}

struct Refusal {
    const char* what;
    std::function<void(ShellTest&)> arrange;
    std::vector<UINT> boxes;
};

class EditShellRefusals : public ShellTest {
protected:
    // Runs one refused start from end to end: the expected boxes, no main window, and an exit that
    // leaves the preset state 5 and the running object table untouched.
    void Refuse(const std::vector<UINT>& expected)
    {
        SetGeneralDword(u"DiscaroState", 5); // not this process's to change
        EXPECT_FALSE(Start());
        EXPECT_EQ(BoxIds(), expected);
        EXPECT_EQ(app->m_pMainWnd, nullptr);
        const DWORD before = GetTickCount();
        Exit(); // runs after a failed start too, and waits a second
        // The unsigned difference stays right even if the tick counter wraps between the two
        // readings.
        EXPECT_GE(GetTickCount() - before, 1000u);
        EXPECT_EQ(GeneralDword(u"DiscaroState"), 5u);
        EXPECT_EQ(RunningObjectTable::Count(), 0);
    }
};

TEST_F(EditShellRefusals, NoResourceModuleEndsSilently)
{
    app->SetResourceModuleName(u"no-such-module");
    Refuse({});
}

TEST_F(EditShellRefusals, ASmallScreenIsRefused)
{
    // Just under 800 by 600 in both directions.
    Discaro::User::SetHeadlessScreen(799, 599);
    Refuse({kDisplayRefused});
}

TEST_F(EditShellRefusals, AnEightBitScreenIsRefused)
{
    // The size is large enough here, so only the colour depth can cause the refusal.
    Discaro::User::SetHeadlessScreen(1024, 768, 8);
    Refuse({kDisplayRefused});
}

TEST_F(EditShellRefusals, NoHubIsRefused)
{
    // Takes effect although SetUp has already made the application, because the factory looks at
    // the flag when it is called.
    giveHub = false;
    Refuse({kPackagesMissing});
}

TEST_F(EditShellRefusals, AHubWithoutTheThemeManagerIsRefused)
{
    // The hub itself is given, but the lack of its theme manager leads to the same box as having
    // no hub.
    hub->DropThemeManager();
    Refuse({kPackagesMissing});
    // What was made is still released.
    EXPECT_TRUE(hub->Released());
}

// A second start: the first holds the guard; DiscaroState decides what the
// second says, and the second never touches the state.
TEST_F(EditShellRefusals, ASecondStartAsksTheFirstAndSaysWhyByState)
{
    // The guard is found by name, so both sides must use the same one; the process id keeps test
    // processes running side by side apart.
    const std::string name = "edit-shell-test-" + std::to_string(getpid());
    Discaro::Ipc::SingleInstance first(name);
    ASSERT_EQ(first.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    // Atomic so that the count holds whichever thread the listener is called on.
    std::atomic<int> raises{0};
    first.Listen([&](const Discaro::Ipc::InstanceMessage& m) {
        if (m.request == Discaro::Ipc::InstanceRequest::kRaise) ++raises;
    });
    // In these cases only state 1 brings a box; 2, 0 and the unlisted 7 end silently. The first
    // instance is asked to come forward once in each.
    struct Case {
        std::uint32_t state;
        std::vector<UINT> boxes;
        int raises;
    } const cases[] = {{1, {kAutomaticModeRuns}, 1}, {2, {}, 1}, {0, {}, 1}, {7, {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        boxes.clear();
        raises = 0;
        CVarnisApp second;
        second.SetInstanceName(name);
        second.SetHubwardFactory([this]() -> ILHubward* { return hub.get(); });
        SetGeneralDword(u"DiscaroState", c.state);
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(BoxIds(), c.boxes);
        EXPECT_EQ(raises.load(), c.raises);
        // Called directly, since the fixture's Exit knows only its own application.
        second.ExitInstance();
        EXPECT_EQ(GeneralDword(u"DiscaroState"), c.state);
    }
}

TEST_F(EditShellStart, ScreenHeightAndTheSwitchChooseTheLayout)
{
    // A height of 600 gives the compact layout and 601 the normal one. The switch forces the
    // compact layout on a tall screen too, with either prefix and in either letter case.
    struct Case {
        int width, height;
        std::vector<std::u16string> arguments;
        int mode;
        int frameWidth;
    } const cases[] = {
        {1024, 600, {}, 1, 800},
        {1024, 601, {}, 0, 1024},
        {1024, 601, {u"/C1"}, 1, 800},
        {1024, 768, {u"-c1"}, 1, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The screen is set before the start, because the layout is chosen from its height.
        Discaro::User::SetHeadlessScreen(c.width, c.height);
        NewApp();
        ASSERT_TRUE(Start(c.arguments));
        EXPECT_EQ(app->GetLayoutMode(), c.mode);
        CRect window;
        app->m_pMainWnd->GetWindowRect(&window);
        EXPECT_EQ(window.Width(), c.frameWidth);
        EXPECT_EQ(window.Height(), GetSystemMetrics(SM_CYCAPTION) + (c.mode ? 520 : 679));
        // Each pass ends its program completely, so that the next start is a first one again.
        app->m_pMainWnd->DestroyWindow();
        Pump();
        Exit();
    }
}

TEST_F(EditShellStart, MissingFoldersAreReplacedByTheTemporaryFolderWithAWarning)
{
    // This folder is not created, while the capture folder from SetUp exists, so a single warning
    // is expected.
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(hives->root + "/gone/work/"))));
    ASSERT_TRUE(Start());
    ASSERT_EQ(BoxIds(), (std::vector<UINT>{kWorkFolderReplaced}));
    CString temp;
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_NE(boxes[0].text.find(temp.Str()), std::u16string::npos);
    // Position 0 means that the new work folder's path begins with the temporary folder.
    EXPECT_EQ(LUnique::GetInstance()->GetWorkFolder().GetPath().str().find(temp.Str()), 0u);
}

TEST_F(EditShellStart, ARemoteSessionIsWarnedAbout)
{
    TestSupport::ScopedEnv ssh("SSH_CONNECTION", "10.0.0.2 50022 10.0.0.1 22");
    ASSERT_TRUE(Start());
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kRemoteSession}));
}

// The volume query answers the free space and whether the folders share a
// volume.
class FixedVolumes : public Discaro::FileSystem::VolumeQuery {
public:
    std::uint64_t freeMegabytes = 0;
    bool same = true;
    bool GetSpace(const std::string&, Discaro::FileSystem::VolumeSpace& space) const override
    {
        // Shifting by 20 turns megabytes into bytes.
        space.availableBytes = freeMegabytes << 20;
        space.totalBytes = 1ull << 40;
        return true;
    }
    bool CanHoldLargeFiles(const std::string&) const override { return true; }
    bool IsSameVolume(const std::string&, const std::string&) const override { return same; }
};

TEST_F(EditShellStart, FreeSpaceWarningsByVolume)
{
    // On one volume the needs add up: 4096 + 2048 = 6144 MB, so 5000 free warns with "6" and 7000
    // does not. On two volumes each need is compared alone: 3000 falls short of 4096 but covers
    // 2048, and 1000 falls short of both. With no need set, even 0 free brings no box.
    struct Case {
        bool same;
        std::uint64_t freeMegabytes;
        std::uint32_t capture, work; // absent when 0
        std::vector<UINT> boxes;
        std::vector<std::u16string> figures;
    } const cases[] = {
        {true, 5000, 4096, 2048, {kFreeSpaceOneDrive}, {u"6"}},
        {true, 7000, 4096, 2048, {}, {}},
        {false, 3000, 4096, 2048, {kFreeSpaceCapture}, {u"4"}},
        {false, 1000, 4096, 2048, {kFreeSpaceCapture, kFreeSpaceWork}, {u"4", u"2"}},
        {false, 0, 0, 0, {}, {}},
    };
    FixedVolumes volumes;
    Discaro::FileSystem::SetVolumeQuery(&volumes);
    ASSERT_TRUE(Start());
    for (const Case& c : cases) {
        // Also drops whatever the start itself reported.
        boxes.clear();
        volumes.same = c.same;
        volumes.freeMegabytes = c.freeMegabytes;
        SetGeneralDword(u"CaptureCapacity", c.capture);
        SetGeneralDword(u"WorkCapacity", c.work);
        app->CheckFreeSpace();
        EXPECT_EQ(BoxIds(), c.boxes);
        // Bounded by both sizes, so a missing box, already reported by the line above, is not read
        // past the end.
        for (std::size_t i = 0; i < c.figures.size() && i < boxes.size(); ++i)
            EXPECT_NE(boxes[i].text.find(u"(" + c.figures[i] + u" GB)"), std::u16string::npos);
    }
    // Taken out before the local object it points to goes out of scope.
    Discaro::FileSystem::SetVolumeQuery(nullptr);
}

TEST_F(EditShellStart, AKeyOrButtonPressOnlyHidesTheSplash)
{
    CSplashWnd::SetEnabled(1);
    ASSERT_TRUE(Start());
    // Start hides the splash, so it has to be shown again here.
    CSplashWnd::Show(nullptr);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    MSG press{CSplashWnd::Current()->m_hWnd, WM_LBUTTONDOWN, 0, 0, 0, {}};
    EXPECT_TRUE(app->PreTranslateMessage(&press));
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    // With the splash gone the same press is let through, so it can reach the program.
    EXPECT_FALSE(CSplashWnd::FilterMessage(&press));
    // Its timer ends it too.
    CSplashWnd::Show(nullptr);
    ASSERT_NE(CSplashWnd::Current(), nullptr);
    // Moves the test clock on instead of waiting; the pump then delivers the timer that has come
    // due.
    Discaro::Events::Clock::Advance(800);
    Pump();
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

TEST(EditShellAutoPlay, RevokeWithoutRegistrationAndInterfaces)
{
    CQueryCancelAutoPlayWrapper wrapper;
    // Revoking before any registration succeeds and does nothing.
    EXPECT_EQ(wrapper.Revoke(), S_OK);
    EXPECT_EQ(wrapper.Register(), S_OK);
    EXPECT_NE(wrapper.Cookie(), 0u);
    EXPECT_EQ(RunningObjectTable::Count(), 1);
    IUnknown* object = RunningObjectTable::Find(CLSID_AutoPlayMoniker);
    ASSERT_NE(object, nullptr);
    // Starts non-null, so that the check below proves a failed query clears the output pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    object->Release();
    EXPECT_EQ(wrapper.Revoke(), S_OK);
    EXPECT_EQ(wrapper.Cookie(), 0u);
    EXPECT_EQ(RunningObjectTable::Count(), 0);
}

} // namespace
} // namespace EditShellTest

namespace EditShellTest {
namespace {

// The about box: the version line from the settings (or the fallback), the
// OK button in the lower right corner, the accelerators locked while open.
TEST_F(EditShellStart, TheAboutBoxShowsTheVersion)
{
    ASSERT_TRUE(Start());
    Pump();
    // The pass without a version must come first, since the value written by the second stays in
    // the hive. The cast gives both list elements one type.
    for (const char16_t* version : {static_cast<const char16_t*>(nullptr), u"2.5.01.00042"}) {
        if (version) SettingsTest::PutText(hives->User(), u"Software\\Tervane\\Discaro\\1.3", u"Version", version);
        std::u16string shown;
        CRect ok, client;
        // Starts at -1, so the comparison with 0 fails if the script never ran.
        int acceleratorsInside = -1;
        // Has to be arranged beforehand, because ShowAboutBox returns only once the box is closed,
        // which the script's posted IDOK brings about.
        Discaro::User::ScriptCall([&] {
            HWND box = GetActiveWindow();
            char16_t text[80] = {};
            GetWindowTextW(::GetDlgItem(box, 1371), text, 80);
            shown = text;
            ::GetWindowRect(::GetDlgItem(box, IDOK), &ok);
            ::GetClientRect(box, &client);
            POINT origin{0, 0};
            ::ClientToScreen(box, &origin);
            // Moves the button from screen to client coordinates, the system the expected
            // rectangle is given in.
            ok.OffsetRect(-origin.x, -origin.y);
            acceleratorsInside = app->GetAcceleratorsEnabled();
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        app->ShowAboutBox();
        EXPECT_EQ(shown, std::u16string(u"Version ") + (version ? version : u"1.0.00.00000"));
        // The button is 61 wide and 33 high, 4 from the right edge and 3 from the bottom.
        EXPECT_EQ(ok, CRect(client.right - 65, client.bottom - 36, client.right - 4, client.bottom - 3));
        EXPECT_EQ(acceleratorsInside, 0);
        EXPECT_EQ(app->GetAcceleratorsEnabled(), 1);
    }
}

} // namespace
} // namespace EditShellTest
