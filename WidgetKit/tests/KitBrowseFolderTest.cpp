// The folder chooser: the work-folder and import tests over injected mounts
// and volume figures, and the run on its worker thread (the chooser itself
// replaced), including the program ending while it is open.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Events/WinEvent.h"
#include "Shell/IdList.h"
#include "Shell/MountTable.h"
#include "Shell/ShellFolders.h"
#include "User/Devices.h"
#include "Utility/testing/FileTestSupport.h"
#include "WidgetKit/BrowseFolder.h"
#include "WidgetKit/tests/KitTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Builds a folder tree in which each top folder plays a different kind of drive, by means of an
// invented mount table, and sets the free space through a fake volume. The folder tests ask
// BrowseFolder directly whether a path may serve as work folder or as import source. The browse
// tests replace the chooser with a function that runs on the worker thread and talks to
// BrowseFolder through the callback in BROWSEINFOW. Mounts, folder overrides and the chooser are
// process-wide, so TearDown has to take each of them back.
class KitBrowseFolder : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        const std::string d = dir.path();
        for (const char* sub : {"work", "data", "usb", "cd", "share", "nethood", "nethoodX", "sys/dev/block/8:17"})
            fs::create_directories(d + "/" + sub);
        // The folder name 8:17 is the device number of the usb mount below; this file is what
        // marks that drive as removable.
        std::ofstream(d + "/sys/dev/block/8:17/removable") << "1\n";
        const std::string mounts = "1 0 253:0 / / rw - ext4 /dev/mapper/root rw\n"
                                   "2 1 8:1 / " + d + "/data rw - ext4 /dev/sda1 rw\n"
                                   "3 1 8:17 / " + d + "/usb rw - vfat /dev/sdb1 rw\n"
                                   "4 1 11:0 / " + d + "/cd ro - iso9660 /dev/sr0 ro\n"
                                   "5 1 0:50 / " + d + "/share rw - nfs4 server:/export rw\n";
        // The shell layer is compiled into the windowing library and into
        // this program: both copies see the same drives.
        Discaro::Shell::SetMountInfoText(mounts);
        Discaro::Shell::SetSysfsRoot(d + "/sys");
        Discaro::User::SetMountTableForTesting(mounts, d + "/sys");
        Discaro::Shell::SetFolderOverride(Discaro::Shell::Folder::NetHood, d + "/nethood");
        // 6000 MB lies above the 5120 MB limit tested below, so a folder is not refused for lack
        // of space unless a test lowers the figure.
        volume.available = 6000ull << 20;
        volume.total = 100000ull << 20;
        // The import test accepts these extensions only; a folder that holds just a png does not
        // count.
        for (const char16_t* e : {u"jpg", u"jpeg", u"bmp", u"tiff", u"tif"}) host.stillExtensions.AddString(e);
    }
    void TearDown() override
    {
        // The installed choosers capture locals of the test by reference, so they must not stay
        // installed after it.
        BrowseFolder::SetChooserForTesting({});
        Discaro::Shell::SetMountInfoText("");
        Discaro::Shell::SetSysfsRoot("");
        Discaro::User::SetMountTableForTesting("", "");
        Discaro::Shell::ClearFolderOverrides();
        KitProbeTest::TearDown();
    }
    std::string Make(const std::string& relative, const char* picture = nullptr)
    {
        const std::string path = dir.path() + "/" + relative;
        fs::create_directories(path);
        // One byte is enough as a picture, since the folder tests go by the file's extension.
        if (picture) std::ofstream(path + "/" + picture) << "x";
        return path;
    }
    static Varnis::LFolder Folder(const std::string& path)
    {
        return Varnis::LFolder(Discaro::Text::Utf8ToUtf16(path).c_str());
    }
    TestSupport::TempDir dir{TestSupport::TempDir::Public};
    FileTest::FakeVolume volume;
};

TEST_F(KitBrowseFolder, WorkFolderTest)
{
    const std::string work = Make("work/films");
    // Exactly 163 bytes is still acceptable, one more is not ("é" is two).
    const std::string base = dir.path() + "/work/";
    // The limit counts bytes, not characters. With a base of 40 bytes there are 121 letters, and
    // 40 + 121 + 2 makes 163. The base must not exceed 161 bytes, or the unsigned subtraction
    // wraps.
    const std::string at163 = Make("work/" + std::string(163 - base.size() - 2, 'a') + "\xc3\xa9");
    const std::string at164 = Make("work/" + std::string(164 - base.size() - 2, 'a') + "\xc3\xa9");
    ASSERT_EQ(at163.size(), 163u);
    struct Case {
        std::string path;
        bool acceptable;
    } cases[] = {
        {work, true},
        {at163, true},
        {at164, false},
        {dir.path() + "/data", false}, // a drive root
        {Make("data/films"), true},
        {Make("usb/films"), false}, // removable
        {Make("cd/films"), false},
        {Make("share/films"), false}, // remote
        {Make("nethood/server"), false},
        {Make("nethoodX/films"), false}, // merely begins like the neighbourhood
        {dir.path() + "/missing", false},
    };
    // This loop needs the roomy volume from SetUp, so it has to run before the space cases, which
    // end with an unreadable one.
    for (const Case& c : cases) EXPECT_EQ(BrowseFolder::IsAcceptableFolder(Folder(c.path)), c.acceptable) << c.path;

    // The limit is inclusive: 5120 MB passes and 5119 MB does not. When the figures cannot be read
    // the folder is refused, however large the number is.
    struct Space {
        std::uint64_t megabytes;
        bool readable;
        bool acceptable;
    } spaces[] = {{5120, true, true}, {5119, true, false}, {100000, false, false}};
    for (const Space& s : spaces) {
        volume.available = s.megabytes << 20;
        volume.readable = s.readable;
        EXPECT_EQ(BrowseFolder::IsAcceptableFolder(Folder(work)), s.acceptable) << s.megabytes;
    }
}

TEST_F(KitBrowseFolder, AReadOnlyFolderIsRefusedToAnUnprivilegedUser)
{
    const std::string readOnly = Make("work/locked");
    const std::string open = Make("work/open");
    ::chmod(readOnly.c_str(), 0555);
    ::chmod(open.c_str(), 0777);
    // Root passes permission checks whatever the mode bits say, so the question has to be asked as
    // another user. The second folder, open to everyone, shows that the mode and not the place
    // causes the refusal.
    EXPECT_TRUE(FileTest::AsUnprivileged([&] { return !BrowseFolder::IsAcceptableFolder(Folder(readOnly)); }));
    EXPECT_TRUE(FileTest::AsUnprivileged([&] { return BrowseFolder::IsAcceptableFolder(Folder(open)); }));
}

TEST_F(KitBrowseFolder, ImportTestLooksOneLevelDown)
{
    // In the rows with a comma expression, Make creates the deeper folder and its picture, and the
    // value used is the parent path. A picture in work/one/sub makes work/one importable; one in
    // work/two/sub/deeper is a level too far down. Removable and CD drives pass here although they
    // are refused as work folders.
    struct Case {
        std::string path;
        bool importable;
    } cases[] = {
        {Make("work/direct", "a.jpg"), true},
        {(Make("work/one/sub", "b.tif"), dir.path() + "/work/one"), true},
        {(Make("work/two/sub/deeper", "c.jpeg"), dir.path() + "/work/two"), false},
        {Make("work/other", "d.png"), false},
        {Make("work/empty"), false},
        {Make("usb/pictures", "e.bmp"), true},
        {Make("cd/DCIM", "f.tiff"), true},
        {Make("share/pictures", "g.jpg"), false},
        {Make("nethood/pictures", "h.jpg"), false},
        {Make("work/" + std::string(170, 'p'), "i.jpg"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(BrowseFolder::IsImportableFolder(Folder(c.path)), c.importable) << c.path;
}

TEST_F(KitBrowseFolder, PathPredicates)
{
    EXPECT_TRUE(IsDriveRootPath(CString(u"/")));
    EXPECT_TRUE(IsDriveRootPath(CString(Discaro::Text::Utf8ToUtf16(dir.path() + "/usb").c_str())));
    EXPECT_FALSE(IsDriveRootPath(CString(Discaro::Text::Utf8ToUtf16(dir.path() + "/usb/x").c_str())));
    // The folder usb/x is not created in this test, so the kind of drive has to come from the
    // mount that contains the path.
    const CString usb(Discaro::Text::Utf8ToUtf16(dir.path() + "/usb/x").c_str());
    EXPECT_TRUE(BrowseFolder::IsRemovableDrive(usb));
    EXPECT_FALSE(BrowseFolder::IsFixedDrive(usb));
    EXPECT_TRUE(BrowseFolder::IsCdromDrive(CString(Discaro::Text::Utf8ToUtf16(dir.path() + "/cd").c_str())));
    // Without a neighbourhood folder everything is outside it.
    Discaro::Shell::SetFolderOverride(Discaro::Shell::Folder::NetHood, "");
    Discaro::Shell::SetFolderOverride(Discaro::Shell::Folder::NetHood, "/nonexistent-hood-for-test");
    // The comparison ignores case, so the path in capitals is still inside. The next one is only a
    // beginning of the neighbourhood's name and is therefore outside.
    EXPECT_FALSE(BrowseFolder::IsOutsideNetHood(CString(u"/NONEXISTENT-HOOD-FOR-TEST/a")));
    EXPECT_TRUE(BrowseFolder::IsOutsideNetHood(CString(u"/nonexistent")));
}

// A chooser that plays the user: it reports the initial selection and a
// change, then chooses `chosen` (or cancels when empty).
struct PlayedChooser {
    std::string chosen;
    std::string probe; // the selection change it reports
    UINT flags = 0;
    std::u16string selected;
    // -1 means that no BFFM_ENABLEOK has arrived, which keeps silence apart from an explicit 0 or
    // 1.
    int enableOk = -1;

    ITEMIDLIST* operator()(const BROWSEINFOW* info)
    {
        flags = info->ulFlags;
        // A window procedure cannot capture, so it finds the player through this static pointer.
        // Only one player can be active at a time.
        static std::atomic<PlayedChooser*> current;
        current = this;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpszClassName = u"KitPlayedChooser";
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            // A nonzero wParam says that lParam is a path string; otherwise it would be an item
            // list and could not be read as text.
            if (m == BFFM_SETSELECTIONW && wp) current.load()->selected = reinterpret_cast<const char16_t*>(lp);
            if (m == BFFM_ENABLEOK) current.load()->enableOk = static_cast<int>(lp);
            return DefWindowProcW(w, m, wp, lp);
        };
        // For the second and third case the class is already registered and this call fails, which
        // does no harm: the first procedure stays in use and reaches the new player through the
        // pointer.
        RegisterClassExW(&wc);
        // As a message-only window it never shows, but it still receives what the callback sends
        // to the dialog.
        HWND dialog = CreateWindowExW(0, u"KitPlayedChooser", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                      nullptr);
        info->lpfn(dialog, BFFM_INITIALIZED, 0, info->lParam);
        std::vector<BYTE> list;
        Discaro::Shell::IdListFromPath(probe, list);
        info->lpfn(dialog, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list.data()), info->lParam);
        // Both callbacks must have had their say before this, or selected and enableOk would keep
        // their starting values.
        DestroyWindow(dialog);
        if (chosen.empty()) return nullptr;
        Discaro::Shell::IdListFromPath(chosen, list);
        // The result has to come from the task allocator, as the shell's own chooser returns it,
        // because the receiver frees it that way. The local vector ends with this call.
        auto* copy = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(list.size()));
        std::memcpy(copy, list.data(), list.size());
        return copy;
    }
};

TEST_F(KitBrowseFolder, BrowseReportsTheChoiceOrTheInitialFolder)
{
    const std::string initial = Make("work/initial");
    const std::string pictures = Make("work/pictures", "a.jpg");
    // Import mode adds 0x200 to the flags. The last row cancels through its empty path: Browse
    // returns false and the folder stays the initial one.
    struct Case {
        int importMode;
        std::string chosen;
        bool result;
        UINT flags;
        int enableOk;
    } cases[] = {
        {0, Make("work/chosen"), true, 0x41, 1},
        {1, pictures, true, 0x241, 1},
        {0, "", false, 0x41, 1},
    };
    for (const Case& c : cases) {
        PlayedChooser played;
        played.chosen = c.chosen;
        // The reported change must name a folder that passes the test of its mode, or the OK
        // button would not be enabled: import needs the one with a picture in it.
        played.probe = c.importMode ? pictures : initial;
        BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW* info) { return played(info); });
        BrowseFolder browser(nullptr, c.importMode);
        EXPECT_EQ(browser.Browse(Varnis::LString(u"Pick"), Folder(initial)), c.result);
        EXPECT_EQ(played.flags, c.flags);
        EXPECT_EQ(played.selected, Discaro::Text::Utf8ToUtf16(initial));
        EXPECT_EQ(played.enableOk, c.enableOk);
        const std::string expected = c.result ? c.chosen : initial;
        EXPECT_EQ(std::u16string(browser.GetFolder().GetString()), Discaro::Text::Utf8ToUtf16(expected));
    }
}

TEST_F(KitBrowseFolder, QuitWhileOpenReturnsAtOnceAndTheWorkerReportsSafely)
{
    const std::string initial = Make("work/initial");
    // A manual-reset event stays signalled once set, so the worker gets through whether or not it
    // is already waiting.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> workerDone{false};
    BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW*) -> ITEMIDLIST* {
        WaitForSingleObject(release, INFINITE);
        workerDone = true;
        return nullptr;
    });
    {
        BrowseFolder browser(nullptr, 0);
        // Posted before Browse, so the quit is waiting in the queue while the chooser is still
        // held by the event. Browse has to give up without an answer from the worker.
        PostQuitMessage(7);
        EXPECT_FALSE(browser.Browse(Varnis::LString(u"Pick"), Folder(initial)));
    }
    // The quit is posted again, with exit code 0.
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 0u);
    // The browser is gone; the worker ends and reports into what it shares.
    SetEvent(release);
    // Waits at most 500 times 2 ms, about a second, so that a stuck worker fails the check below
    // instead of hanging the program.
    for (int i = 0; i < 500 && !workerDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The flag is set before the chooser returns, so the worker still has its report to make. This
    // pause gives it time to do so before the test's locals go away.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(workerDone);
    CloseHandle(release);
}

} // namespace
