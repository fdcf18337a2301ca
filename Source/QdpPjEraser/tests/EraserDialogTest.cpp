// The clean-up tool's dialogs in a headless session, driven as a user would
// (scripted clicks answered by the dialogs' own loops), and the program's
// start: no display, and a start refused because a copy already runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SingleInstance.h"
#include "QdpPjEraser/EraserUi.h"
#include "Resource/Resource.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"

namespace {

using namespace Discaro::Eraser;
using Discaro::User::ScriptCall;
namespace fs = std::filesystem;

// Works the dialogs on a small tree of two projects through steps queued before Run and carried
// out in order by whichever dialog's loop is up. A step that opens a dialog is followed by one
// that finds it with GetActiveWindow, and the script ends by cancelling the main dialog so that
// Run returns. Values noted in the steps and the files left on disk are then checked. Other tests
// use the check list alone, start the program as a child process for its exit code, or compare the
// search roots with the system's device numbers.
void Write(const std::string& path, const std::string& text = "x")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// Only video sources are written, which is enough to make a file needed. Paths are not escaped.
std::string Project(const std::vector<std::string>& videos)
{
    std::string xml = "<?xml version=\"1.0\"?><DiscaroProject><CutList>";
    for (const std::string& v : videos) xml += "<Cut><Video source=\"" + v + "\"/></Cut>";
    return xml + "</CutList></DiscaroProject>";
}

// The buffer starts zeroed, so a window without text gives an empty string; text beyond 511
// characters is cut.
std::u16string Text(HWND window)
{
    char16_t buffer[512] = {};
    GetWindowTextW(window, buffer, 512);
    return buffer;
}

int Count(HWND dialog, int list)
{
    return static_cast<int>(SendDlgItemMessageW(dialog, list, CLM_GETCOUNT, 0, 0));
}

// The message goes to the dialog itself, so it arrives even if the button is disabled; tests check
// the enabled state separately. SendMessageW returns when the dialog has handled the click, so if
// that opens a modal dialog, the following steps run inside that dialog's loop.
void Click(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The user turns a check of a list.
void Toggle(HWND dialog, int list, int index)
{
    // The check is set by message and the notice then sent by hand, in the form the parent hears
    // after a real click, so that the dialog can react to the change.
    const bool on = SendDlgItemMessageW(dialog, list, CLM_GETCHECK, static_cast<WPARAM>(index), 0) != 0;
    SendDlgItemMessageW(dialog, list, CLM_SETCHECK, static_cast<WPARAM>(index), on ? 0 : 1);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(list, kCheckChanged), reinterpret_cast<LPARAM>(GetDlgItem(dialog, list)));
}

class QdpPjEraserDialogs : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the rest of the test needs its headless session.
        HeadlessTest::SetUp();
        resources = LoadLibraryExW(u"qdpPrjRes", nullptr, 0);
        // A fatal failure in SetUp keeps the test body from running without its resources.
        ASSERT_NE(resources, nullptr);
        root = dir.path();
        work = root + "/work";
        // Each project has one file of its own and shares another; two more media files belong to
        // none. keep.txt makes the capture folder exist without adding a loose file to the counts.
        Write(work + "/a.mpg");
        Write(work + "/shared.mpg");
        Write(work + "/b.mpg");
        Write(work + "/loose1.mpg");
        Write(work + "/loose2.jpg");
        Write(root + "/capture/keep.txt");
        a = root + "/p/a.qdp";
        b = root + "/p/b.qdp";
        Write(a, Project({work + "/a.mpg", work + "/shared.mpg"}));
        Write(b, Project({work + "/b.mpg", work + "/shared.mpg"}));
    }
    // The folders are given as a function that reads the fixture when called, so the fixture must
    // outlive the session. The search is left at its default, FindProjects.
    EraserSetup MakeSetup()
    {
        return EraserSetup{resources, {root}, [this] { return Folders::Of(work, root + "/capture"); }, MediaExtensions()};
    }

    TestSupport::TempDir dir;
    HMODULE resources = nullptr;
    std::string root, work, a, b;
};

TEST_F(QdpPjEraserDialogs, ASearchListsTheProjectsAndDeletesTheCheckedOnesWithTheirFiles)
{
    EraserSession session(MakeSetup());
    // -1 cannot be a count, so a step that was never reached shows up in the checks after Run.
    int looseOffered = -1, filesOffered = -1, listed = -1;
    ScriptCall([&] {
        EXPECT_EQ(PublishedWindow(), session.Window()) << "the window is published while the dialog is open";
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(session.Window(), 1003)));
        Click(session.Window(), 1000);
    });
    // The wait is a step of its own: once it returns, the dialog's loop can handle the end of the
    // search before the next step looks for the window that opens.
    ScriptCall([&] { session.WaitForSearch(); });
    // The search's end opens the loose files first: closed unanswered.
    ScriptCall([&] {
        HWND loose = GetActiveWindow();
        looseOffered = Count(loose, 1001);
        Click(loose, IDCANCEL);
    });
    ScriptCall([&] {
        // The list need not be in the order of the listing, so b's line is found by its value, the
        // index of its project: 1 if projects[1] is b, otherwise 0.
        HWND main = session.Window();
        listed = Count(main, 1003);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(main, 1002)));
        EXPECT_EQ(IsDlgButtonChecked(main, 1004), static_cast<UINT>(BST_CHECKED));
        // Keep b: its files stay.
        for (int i = 0; i < listed; ++i)
            if (SendDlgItemMessageW(main, 1003, CLM_GETDATA, static_cast<WPARAM>(i), 0) ==
                static_cast<LPARAM>(session.Projects().projects[1].path == b ? 1 : 0))
                Toggle(main, 1003, i);
        // This opens the list of files, so the next step runs while the click is still being
        // handled.
        Click(main, 1002);
    });
    ScriptCall([&] {
        HWND files = GetActiveWindow();
        filesOffered = Count(files, 1001);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(files, 1005))) << "all are checked";
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(files, 1006)));
        Click(files, IDOK);
    });
    ScriptCall([&] {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(session.Window(), 1002))) << "a new search comes first";
        Click(session.Window(), IDCANCEL);
    });
    EXPECT_EQ(session.Run(), IDCANCEL);
    EXPECT_EQ(looseOffered, 2);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(filesOffered, 1) << "a.mpg; shared.mpg is b's too";
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(work + "/a.mpg"));
    // shared.mpg stays because b is kept, and loose1.mpg because the dialog of loose files was
    // cancelled.
    for (const std::string& kept : {b, work + "/shared.mpg", work + "/b.mpg", work + "/loose1.mpg"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(QdpPjEraserDialogs, WithoutFilesOnlyTheProjectsGoAfterAYes)
{
    EraserSession session(MakeSetup());
    ScriptCall([&] { Click(session.Window(), 1000); });
    ScriptCall([&] { session.WaitForSearch(); });
    ScriptCall([&] {
        // The loose files: delete the checked ones, asked first; "No" keeps the dialog open.
        HWND loose = GetActiveWindow();
        Toggle(loose, 1001, 1);
        Click(loose, IDOK);
    });
    // The question is now the active window; No must close only the question and leave the list of
    // loose files open behind it.
    ScriptCall([&] { Click(GetActiveWindow(), kNo); });
    ScriptCall([&] {
        HWND loose = GetActiveWindow();
        EXPECT_EQ(Count(loose, 1001), 2) << "still open after No";
        Click(loose, IDOK);
    });
    ScriptCall([&] { Click(GetActiveWindow(), kYes); });
    ScriptCall([&] {
        HWND main = session.Window();
        // Without this check the projects go alone, so a yes-or-no question comes up in place of
        // the list of files.
        CheckDlgButton(main, 1004, BST_UNCHECKED);
        Click(main, 1002);
    });
    ScriptCall([&] {
        HWND question = GetActiveWindow();
        EXPECT_EQ(Text(question), u"Delete files");
        Click(question, kYes);
    });
    ScriptCall([&] { Click(session.Window(), IDCANCEL); });
    session.Run();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_FALSE(fs::exists(work + "/loose1.mpg")) << "the checked loose file";
    EXPECT_TRUE(fs::exists(work + "/loose2.jpg")) << "the unchecked one";
    // These files were named by the deleted projects and would have been offered with the box
    // checked.
    for (const char* kept : {"/a.mpg", "/b.mpg", "/shared.mpg"}) EXPECT_TRUE(fs::exists(work + kept)) << kept;
}

TEST_F(QdpPjEraserDialogs, NoProjectSaysSoWithABlankCaption)
{
    fs::remove_all(root + "/p");
    // The work folder is emptied as well, so that no loose file can open a dialog ahead of the
    // notice, and then made again so that it still exists.
    fs::remove_all(work);
    fs::create_directories(work);
    EraserSession session(MakeSetup());
    ScriptCall([&] { Click(session.Window(), 1000); });
    ScriptCall([&] { session.WaitForSearch(); });
    ScriptCall([&] {
        HWND notice = GetActiveWindow();
        EXPECT_EQ(Text(notice), u" ");
        EXPECT_EQ(Text(GetDlgItem(notice, 1010)), u"No project was found.");
        Click(notice, IDOK);
    });
    ScriptCall([&] {
        // With nothing to show, the project list stays disabled after the search as it was before
        // it.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(session.Window(), 1003)));
        Click(session.Window(), IDCANCEL);
    });
    session.Run();
}

TEST_F(QdpPjEraserDialogs, TheCheckListIsAsWideAsItsWidestLine)
{
    RegisterCheckList();
    // The control is made as a window of its own, without a parent, so it has to cope with having
    // no one to notify.
    HWND list = CreateWindowExW(0, u"EraserCheckList", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // An empty list has no width at all, not the 15 pixels of margin.
    EXPECT_EQ(SendMessageW(list, CLM_GETEXTENT, 0, 0), 0);
    SendMessageW(list, CLM_ADD, 1, reinterpret_cast<LPARAM>(u"short"));
    // The width depends on the font, so it is noted and compared instead of being checked against
    // a fixed number.
    const LRESULT one = SendMessageW(list, CLM_GETEXTENT, 0, 0);
    SendMessageW(list, CLM_ADD, 0, reinterpret_cast<LPARAM>(u"a much, much longer line of text"));
    EXPECT_GT(SendMessageW(list, CLM_GETEXTENT, 0, 0), one);
    EXPECT_EQ(SendMessageW(list, CLM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, CLM_GETCHECK, 1, 0), 0);
    SendMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(30, 20)); // the second line
    EXPECT_EQ(SendMessageW(list, CLM_GETCHECK, 1, 0), 1);
    DestroyWindow(list);
}

// ---- The program's start ---------------------------------------------------------------------

int Program(const std::string& environment)
{
    // A program ended by a signal gives -1, which cannot be mistaken for an exit code. The
    // environment text goes to env as it stands, so it may hold both -u options and assignments.
    int status = -1;
    TestSupport::Output("env " + environment + " '" + std::string(DISCARO_ERASER) + "' 2>&1", &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QdpPjEraserProgram, WithoutADisplayItEndsWithTwo)
{
    // All three variables are removed, or the program would inherit the desktop or the headless
    // choice of whoever runs the tests.
    EXPECT_EQ(Program("-u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND"), 2);
}

TEST(QdpPjEraserProgram, ARunningCopyIsRaisedAndTheStartRefused)
{
    TestSupport::TempDir runtime;
    // A runtime folder of its own keeps a copy that is really running on this machine out of the
    // test; the child is given the same folder below so that the two meet.
    TestSupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    // The test process plays the running copy by taking the instance name before the program
    // starts.
    Discaro::Ipc::SingleInstance running("discaro-gui");
    ASSERT_EQ(running.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    std::vector<Discaro::Ipc::InstanceRequest> heard;
    // Guards heard, since the listener may be called on another thread while the test goes on.
    std::mutex lock;
    ASSERT_TRUE(running.Listen([&](const Discaro::Ipc::InstanceMessage& m) {
        std::lock_guard<std::mutex> hold(lock);
        heard.push_back(m.request);
    }));
    // The handle is a made-up number that stands for a main dialog; it is withdrawn after the
    // program has ended so that it does not stay published.
    PublishWindow(reinterpret_cast<HWND>(std::uintptr_t{0x1234}));
    EXPECT_EQ(Program("DISCARO_UI_BACKEND=headless XDG_RUNTIME_DIR='" + runtime.path() + "'"), 1);
    WithdrawWindow();
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], Discaro::Ipc::InstanceRequest::kRaise);
}

} // namespace


namespace {

TEST_F(QdpPjEraserDialogs, ASecondClickStopsTheSearchAndBuildsNoList)
{
    EraserSetup setup = MakeSetup();
    // Atomic because the search's thread sets it and the dialog's thread waits for it.
    std::atomic<bool> searching{false};
    // A search that goes on until it is told to stop.
    setup.search = [&](const std::vector<std::string>& roots, const std::atomic<bool>* cancel) {
        searching = true;
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The search returns the real projects even after it was stopped. An empty list below
        // therefore shows that the session threw the result away, not that there was nothing to
        // find.
        return FindProjects(roots, nullptr);
    };
    EraserSession session(std::move(setup));
    ScriptCall([&] { Click(session.Window(), 1000); });
    ScriptCall([&] {
        HWND main = session.Window();
        while (!searching) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The wait before this makes sure the search is under way, so the button must already
        // offer to stop it.
        EXPECT_EQ(Text(GetDlgItem(main, 1000)), u"&Stop searching");
        // The button's click arrives as the private message.
        SendMessageW(main, kSearchClicked, 0, 0);
        EXPECT_EQ(Text(GetDlgItem(main, 1000)), u"&Search for projects");
    });
    ScriptCall([&] {
        // The stopped search must leave both the list on screen and the session's own listing
        // empty.
        HWND main = session.Window();
        EXPECT_EQ(Count(main, 1003), 0) << "no list from a stopped search";
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 1003)));
        EXPECT_TRUE(session.Projects().projects.empty());
        Click(main, IDCANCEL);
    });
    session.Run();
}

} // namespace

namespace {

TEST(QdpPjEraserRoots, TheRootIsFirstAndEveryFileSystemIsSearchedOnce)
{
    const std::vector<std::string> roots = MountRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), "/");
    // Two mount points of one file system share a device number, and insert then reports false.
    // Searching both would list the same projects twice.
    std::set<dev_t> devices;
    for (const std::string& root : roots) {
        struct stat st {};
        // Fatal, because the checks below would read an unfilled structure if stat failed.
        ASSERT_EQ(::stat(root.c_str(), &st), 0) << root;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << root;
        EXPECT_TRUE(devices.insert(st.st_dev).second) << root << " searched twice";
    }
}

} // namespace
