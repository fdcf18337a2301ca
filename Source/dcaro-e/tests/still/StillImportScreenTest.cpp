// The still import screen in process, headless, over the still package of
// fakes (and, where the import itself is the point, the real one): folder
// tiles, memory cards, the remembered folder, importing a folder, the
// tray's step messages, the picture chooser, and the reviewed pictures.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Com/Com.h"
#include "Hubward/testing/FakeHubward.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/testing/DiscStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Photarch/ILPhotarch.h"
#include "Photarch/ILPhotarch.h"
#include "Shell/IdList.h"
#include "Shell/MountTable.h"
#include "Shell/ShellFolders.h"
#include "Taskry/ILTaskryManager.h"
#include "User/testing/Headless.h"
#include "User/Devices.h"
#include "../ShellFixture.h"
#include "StillFakes.h"
#include "UserSeam/UserWindowSystem.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/BrowseFolder.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/TImageFactory.h"
#include "VarnisShell/AppHelpers.h"
#include "dcaro-e/StillEditBoxes.h"
#include "dcaro-e/StillEditView.h"
#include "dcaro-e/StillImportAllView.h"
#include "dcaro-e/StillImportRules.h"
#include "dcaro-e/StillImportView.h"

namespace {

using namespace Varnis;
using namespace StillTesting;
namespace fs = std::filesystem;

std::u16string U16(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

std::string U8(const LString& s)
{
    return Discaro::Text::Utf16ToUtf8(s.str(), U'?');
}

// The main window: keeps the registered messages posted or sent to it.
class MainRecorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 0xC000) seen.push_back({message, wParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<WPARAM> Of(UINT message) const
    {
        std::vector<WPARAM> values;
        for (const auto& [m, w] : seen)
            if (m == message) values.push_back(w);
        return values;
    }
    std::vector<std::pair<UINT, WPARAM>> seen;
};

class StillImportScreen : public StillScreenTest {
protected:
    StillImportScreen() : StillScreenTest("still-import") { }
    void SetUp() override
    {
        StillScreenTest::SetUp();
        root = hives->root + "/files";
        fs::create_directories(root);
        LoadOptionalApis();
        Discaro::Shell::SetFolderOverride(Discaro::Shell::Folder::Pictures, root + "/My Pictures");
        StillEditView::SetModalHook([](VarnisDialog& dialog) { return dialog.DoModal(); });
    }
    void TearDown() override
    {
        hub.stills.Join();
        if (view && view->m_hWnd) view->DestroyWindow();
        view = nullptr;
        if (main.m_hWnd) main.DestroyWindow();
        app.m_pMainWnd = nullptr;
        BrowseFolder::SetChooserForTesting({});
        StepViewTable::Unregister(132);
        Discaro::Shell::SetMountInfoText("");
        Discaro::Shell::SetSysfsRoot("");
        Discaro::User::SetMountTableForTesting("", "");
        Discaro::Shell::ClearFolderOverrides();
        StillScreenTest::TearDown();
    }

    // A folder under the test's root with the files named (BMPs that read).
    std::string Folder(const std::string& relative, std::initializer_list<const char*> files = {})
    {
        const std::string path = root + "/" + relative;
        fs::create_directories(path);
        for (const char* name : files) WriteBmp(path + "/" + name, 32, 24);
        return path;
    }
    void Remember(const std::string& path)
    {
        SaveRegistryString(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"StillImportFolder"),
                           LString(U16(path)));
    }
    std::string Remembered()
    {
        LString value;
        LoadRegistryString(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"StillImportFolder"), value);
        return U8(value);
    }
    void MakeView(ILHubward& screenHub, int layout = 0)
    {
        host.layoutMode = layout;
        InstallKitHost(&host);
        RegisterStillImportScreen();
        main.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 700, nullptr, nullptr);
        app.m_pMainWnd = &main;
        const StepViewEntry* entry = StepViewTable::Find(132);
        ASSERT_NE(entry, nullptr);
        view = static_cast<StillImportView*>(entry->make(&screenHub));
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1018, 610), &main, 132, nullptr));
        view->OnInitialUpdate();
        entry->setLayoutMode(*view, layout);
        entry->initialise(*view);
        entry->changeMode(*view);
        view->ActivateStep(true);
        Pump();
        browse = &view->GetBrowseDialog();
        folders = &browse->GetFolderList();
    }
    void MakeScreen(const std::string& shown, int layout = 0)
    {
        Remember(shown);
        MakeView(hub, layout);
    }
    void Click(CWnd& parent, int id)
    {
        parent.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Pump();
    }
    bool Enabled(CWnd& parent, int id) { return ::IsWindowEnabled(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }
    std::vector<std::string> TileNames()
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < folders->GetTileCount(); ++i)
            names.push_back(U8(folders->GetTile(i)->GetFolder().GetPath()).substr(root.size() + 1));
        return names;
    }
    int SelectedTile()
    {
        for (std::size_t i = 0; i < folders->GetTileCount(); ++i)
            if (folders->GetTile(i)->IsSelected()) return static_cast<int>(i);
        return -1;
    }

    CWinApp app;
    MainRecorder main;
    std::string root;
    StillImportView* view = nullptr;
    StillImportBrowseDialog* browse = nullptr;
    StillImportFolderList* folders = nullptr;
};

// The folder itself, then each immediate sub-folder with stills of its own,
// in the listing's order; the extension in its three spellings only.
TEST_F(StillImportScreen, TilesAreTheFolderAndItsSubFoldersThatHoldStills)
{
    const std::string top = Folder("top", {"a.jpg", "b.JPG", "c.Jpg", "d.jPg", "e.bmp", "f.TIFF", "g.tif", "h.png"});
    Folder("top/first", {"x.jpeg"});
    Folder("top/second", {"y.BMP"});
    Folder("top/deeper/inner", {"z.jpg"});
    Folder("top/empty");
    MakeScreen(top);
    ASSERT_EQ(folders->GetTileCount(), 3u);
    LFolderList listed;
    LFolder(LString(U16(top))).GetFolderList(listed);
    std::vector<std::string> expected{"top"};
    for (std::uint32_t i = 0; i < listed.GetCount(); ++i) {
        const std::string name = U8(listed.GetFolder(i).GetFolderName());
        if (name == "first" || name == "second") expected.push_back("top/" + name);
    }
    EXPECT_EQ(TileNames(), expected);
    EXPECT_EQ(folders->GetTile(0)->GetPictureCount(), 6) << "d.jPg and h.png are no stills";
    EXPECT_EQ(SelectedTile(), 0);
    EXPECT_TRUE(Enabled(*browse, 1053));
    EXPECT_TRUE(Enabled(*browse, 1054));

    // A folder without stills of its own is no tile; one without any leaves
    // the buttons off.
    Remember(top + "/deeper");
    browse->GetPathArea().SetPath(CString(U16(top + "/deeper")), true);
    view->ActivateStep(true);
    Pump();
    EXPECT_EQ(TileNames(), std::vector<std::string>{"top/deeper/inner"});
    browse->GetPathArea().SetPath(CString(U16(top + "/empty")), true);
    view->ActivateStep(true);
    Pump();
    EXPECT_EQ(folders->GetTileCount(), 0u);
    EXPECT_FALSE(Enabled(*browse, 1053));
    EXPECT_FALSE(Enabled(*browse, 1054));
}

TEST_F(StillImportScreen, TilesFillTheirRowsAndSevenScrollTo641)
{
    const std::string top = Folder("seven");
    for (int i = 0; i < 7; ++i) Folder("seven/f" + std::to_string(i), {"p.jpg"});
    struct Case {
        int layout;
        int height;
        RECT last;
    } cases[] = {{0, 641, {16, 434, 192, 622}}, {1, 680, {32, 510, 208, 678}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        MakeScreen(top, c.layout);
        ASSERT_EQ(folders->GetTileCount(), 7u);
        EXPECT_EQ(folders->GetTotalSize().cy, c.height);
        CRect place;
        folders->GetTile(6)->GetWindowRect(&place);
        folders->ScreenToClient(&place);
        EXPECT_EQ(place, CRect(c.last));
        view->DestroyWindow();
        view = nullptr;
        main.DestroyWindow();
        StepViewTable::Unregister(132);
    }
}

// Removable drives with a DCIM folder at their root, in descending order of
// their mount points; fixed drives and cards without DCIM give nothing. The
// card mode is not remembered, and activation scans again.
TEST_F(StillImportScreen, MemoryCardsListTheirDcimFoldersInDescendingOrder)
{
    const std::string shown = Folder("shown", {"s.jpg"});
    Folder("media/a/dcim/100A", {"a.jpg"});
    Folder("media/c/DCIM/100C", {"c.jpg"});
    Folder("media/c/DCIM/101C", {"c2.jpg"});
    Folder("media/b/DCIM", {"b.jpg"});
    Folder("media/plain/photos", {"p.jpg"});
    Folder("fixed/DCIM", {"f.jpg"});
    for (const char* device : {"8:17", "8:33", "8:49", "8:65"}) {
        fs::create_directories(root + "/sys/dev/block/" + device);
        std::ofstream(root + "/sys/dev/block/" + device + "/removable") << "1\n";
    }
    const std::string mounts = "1 0 253:0 / / rw - ext4 /dev/mapper/root rw\n"
                               "2 1 8:17 / " + root + "/media/a rw - vfat /dev/sdb1 rw\n"
                               "3 1 8:33 / " + root + "/media/c rw - vfat /dev/sdc1 rw\n"
                               "4 1 8:49 / " + root + "/media/b rw - vfat /dev/sdd1 rw\n"
                               "5 1 8:65 / " + root + "/media/plain rw - vfat /dev/sde1 rw\n"
                               "6 1 8:1 / " + root + "/fixed rw - ext4 /dev/sda1 rw\n";
    Discaro::Shell::SetMountInfoText(mounts);
    Discaro::Shell::SetSysfsRoot(root + "/sys");
    Discaro::User::SetMountTableForTesting(mounts, root + "/sys");
    MakeScreen(shown);
    Click(*browse, 1052);
    const std::vector<std::string> expected{"media/c/DCIM/100C", "media/c/DCIM/101C", "media/b/DCIM", "media/a/dcim/100A"};
    std::vector<std::string> names = TileNames();
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, expected);
    for (std::size_t i = 0; i < folders->GetTileCount(); ++i) EXPECT_EQ(folders->GetTile(i)->GetIndex(), static_cast<int>(i));
    EXPECT_EQ(GetWindowTextString(browse->GetPathArea().m_hWnd), u"Memory cards");
    EXPECT_FALSE(browse->GetPathArea().ShowsFolder());
    EXPECT_EQ(Remembered(), shown);

    fs::remove_all(root + "/media/b/DCIM");
    view->ActivateStep(true);
    Pump();
    EXPECT_EQ(folders->GetTileCount(), 3u) << "activation scanned the cards again";
    Discaro::Shell::SetMountInfoText("1 0 253:0 / / rw - ext4 /dev/mapper/root rw\n");
    Click(*browse, 1052);
    EXPECT_EQ(folders->GetTileCount(), 0u);
    EXPECT_FALSE(Enabled(*browse, 1054)) << "no card, nothing to import";
}

// Without a remembered folder the pictures folder is shown and remembered;
// choosing another folder lists and remembers it, choosing the same one
// changes nothing.
TEST_F(StillImportScreen, TheChosenFolderIsListedAndRemembered)
{
    const std::string pictures = Folder("My Pictures", {"m.jpg"});
    const std::string other = Folder("other", {"o1.jpg", "o2.jpg"});
    Remember("");
    MakeView(hub);
    EXPECT_EQ(Remembered(), pictures);
    EXPECT_EQ(TileNames(), std::vector<std::string>{"My Pictures"});
    std::string chosen;
    int shown = 0;
    BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW*) -> ITEMIDLIST* {
        ++shown;
        std::vector<BYTE> idList;
        Discaro::Shell::IdListFromPath(chosen, idList);
        auto* copy = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(idList.size()));
        std::memcpy(copy, idList.data(), idList.size());
        return copy;
    });
    StillImportFolderDialog* before = folders->GetTile(0);
    chosen = pictures;
    Click(*browse, 1051);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(folders->GetTile(0), before) << "the same folder is not listed again";
    chosen = other;
    Click(*browse, 1051);
    EXPECT_EQ(TileNames(), std::vector<std::string>{"other"});
    EXPECT_EQ(Remembered(), other);
    EXPECT_EQ(GetWindowTextString(browse->GetPathArea().m_hWnd), U16(other));
}

// Import all hands the selected tile's stills to the import box; each
// answer to the duplicate question leads to its second command, or none.
TEST_F(StillImportScreen, ImportAllAddsTheSelectedFolderAndAsksAboutDuplicates)
{
    const std::string top = Folder("top", {"a.jpg"});
    const std::string sub = Folder("top/sub", {"b.jpg", "c.jpg", "d.jpg"});
    MakeScreen(top);
    folders->SendMessage(WM_VARNIS_STILLIMPORT_FOLDER_SELECT, 1, 0);
    EXPECT_EQ(SelectedTile(), 1);
    const LFileList files = StillImport::ListStills(LFolder(LString(U16(sub))));
    struct Case {
        INT_PTR answer;
        int questions;
        const char* second;
    } cases[] = {{IDYES, 3, "AddNewStillWithoutDuplicateCheck 3"},
                 {IDNO, 3, nullptr},
                 {11, 1, "AddNewStillWithoutDuplicateCheck 3"},
                 {IDCANCEL, 1, nullptr}};
    for (const Case& c : cases) {
        hub.stills.calls.clear();
        asked.clear();
        main.seen.clear();
        hub.stills.duplicates = {files.GetFile(0), files.GetFile(1), files.GetFile(2)};
        duplicateAnswer = c.answer;
        Click(*browse, 1054);
        hub.stills.Join();
        Pump();
        EXPECT_EQ(static_cast<int>(asked.size()), c.questions) << c.answer;
        std::vector<std::string> expected{"AddNewStill 3"};
        if (c.second) expected.push_back(c.second);
        EXPECT_EQ(hub.stills.calls, expected) << c.answer;
        EXPECT_EQ(main.Of(WM_VARNIS_ENABLE_STILL_EDIT).back(), 1u) << "posted after the box";
    }
}

// Pictures of a format the import does not take (a PNG photo) are named in
// one box: at import all for the selected folder, which still imports its
// stills, and at the choice of a folder for the folders that show no tile.
// Files that are no pictures at all are not named.
TEST_F(StillImportScreen, PicturesTheImportPassesOverAreNamed)
{
    const std::string top = Folder("top", {"a.jpg"});
    const std::string only = Folder("top/only-png");
    for (const std::string& file : {top + "/photo.png", top + "/notes.txt", only + "/b.PNG"}) std::ofstream(file) << "x";
    const auto told = [](std::initializer_list<std::string> paths) {
        std::u16string text = u"These files could not be used:\n\n";
        for (const std::string& path : paths) text += U16(path) + u"\n";
        return std::vector<std::pair<UINT, std::u16string>>{{12006u, text}};
    };
    MakeScreen(top);
    EXPECT_EQ(TileNames(), std::vector<std::string>{"top"});
    asked.clear();
    Click(*browse, 1054);
    hub.stills.Join();
    Pump();
    EXPECT_EQ(asked, told({top + "/photo.png"}));
    EXPECT_EQ(hub.stills.calls, std::vector<std::string>{"AddNewStill 1"}) << "the stills are still imported";

    std::string chosen;
    BrowseFolder::SetChooserForTesting([&](const BROWSEINFOW*) -> ITEMIDLIST* {
        std::vector<BYTE> idList;
        Discaro::Shell::IdListFromPath(chosen, idList);
        auto* copy = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(idList.size()));
        std::memcpy(copy, idList.data(), idList.size());
        return copy;
    });
    const struct {
        std::string folder;
        std::vector<std::pair<UINT, std::u16string>> boxes;
    } cases[] = {{only, told({only + "/b.PNG"})}, // no tile, the only picture named
                 // Its own PNG is named at its import, its tileless sub-folder's now.
                 {top, told({only + "/b.PNG"})},
                 {Folder("plain", {"c.jpg"}), {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        asked.clear();
        chosen = c.folder;
        Click(*browse, 1051);
        EXPECT_EQ(asked, c.boxes);
    }
}

// A double press on a tile opens the chooser of that tile's folder; what
// it returns goes to the import box in the chooser's order, and a cancelled
// chooser imports nothing.
TEST_F(StillImportScreen, TheChooserOfADoublePressedTileFeedsTheImport)
{
    const std::string top = Folder("top", {"a.bmp"});
    const std::string sub = Folder("top/sub", {"x.bmp", "y.bmp", "z.bmp"});
    MakeScreen(top);
    std::vector<std::string> opened;
    INT_PTR answer = IDOK;
    StillEditView::SetModalHook([&](VarnisDialog& dialog) -> INT_PTR {
        auto* chooser = dynamic_cast<StillImportAllViewDialog*>(&dialog);
        if (!chooser) return dialog.DoModal();
        if (!chooser->Create(167, nullptr)) return IDCANCEL;
        Pump();
        opened.push_back(U8(LString(GetWindowTextString(::GetDlgItem(chooser->m_hWnd, 1060)))));
        StillImportFileList& tiles = chooser->GetFileList();
        for (int i : {2, 0}) tiles.GetTile(i)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
        Pump();
        if (answer == IDOK) chooser->SendMessage(WM_COMMAND, MAKEWPARAM(1059, BN_CLICKED), 0);
        chooser->DestroyWindow();
        return answer;
    });
    folders->GetTile(1)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    Pump();
    EXPECT_EQ(SelectedTile(), 1);
    folders->GetTile(1)->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    Pump();
    hub.stills.Join();
    Pump();
    EXPECT_EQ(opened, std::vector<std::string>{sub});
    EXPECT_EQ(hub.stills.calls, std::vector<std::string>{"AddNewStill 2"});
    answer = IDCANCEL;
    hub.stills.calls.clear();
    Click(*browse, 1053);
    hub.stills.Join();
    Pump();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(hub.stills.calls.empty());
}

TEST_F(StillImportScreen, TrayUpdatesPostStillEditAlwaysAndTheWriterOnlyOnAChange)
{
    const std::string top = Folder("top", {"a.jpg"});
    MakeScreen(top);
    Testing::FakeLedger& ledger = hub.fakes.Ledger();
    struct Step {
        bool stills;
        bool content;
        WPARAM stillEdit;
        std::vector<WPARAM> writer;
    } steps[] = {{false, false, 0, {}}, {true, false, 1, {}}, {true, true, 1, {1}}, {true, true, 1, {}},
                 {false, false, 0, {0}}};
    for (const Step& s : steps) {
        main.seen.clear();
        while (list->GetChildCount() != 0) list->DeleteChildAt(0);
        if (s.stills) list->AddStill(u"/pictures/x.bmp", 1000000, 1234, 0, materials->Picture("x.bmp").GetPathName());
        ledger.SetAnswer("Authorly.WillCreateStillTitle", s.content ? 1 : 0);
        view->SendMessage(WM_VARNIS_STILL_IMPORT_UPDATE, 0, 0);
        Pump();
        EXPECT_EQ(main.Of(WM_VARNIS_ENABLE_STILL_EDIT), std::vector<WPARAM>{s.stillEdit});
        EXPECT_EQ(main.Of(WM_VARNIS_ENABLE_DVD_WRITER), s.writer);
        EXPECT_EQ(view->GetEditDialog().GetChapterTray()->GetItemCount(), s.stills ? 1u : 0u);
    }
}

// The package's news reach the tray only while the screen is shown.
TEST_F(StillImportScreen, AHiddenScreenDropsThePackagesNews)
{
    MakeScreen(Folder("top", {"a.jpg"}));
    for (bool shown : {true, false}) {
        view->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        const int before = view->GetTrayRefreshCount();
        hub.stills.SortPicturesByName();
        Pump();
        EXPECT_EQ(view->GetTrayRefreshCount() - before, shown ? 1 : 0) << shown;
    }
}

TEST_F(StillImportScreen, BackLeadsToCaptureOnlyWithTheMovieTitleFlag)
{
    MakeScreen(Folder("top", {"a.jpg"}));
    for (bool movieTitle : {true, false}) {
        hub.fakes.Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", movieTitle ? 1 : 0);
        main.seen.clear();
        Click(view->GetStepDialog(), 1031);
        EXPECT_EQ(main.Of(WM_VARNIS_VIDEO_CAPTURING_VIEW).size(), movieTitle ? 1u : 0u);
        EXPECT_EQ(main.Of(WM_VARNIS_START_VIEW).size(), movieTitle ? 0u : 1u);
    }
    main.seen.clear();
    Click(view->GetStepDialog(), 1040);
    EXPECT_EQ(main.Of(WM_VARNIS_DVD_WRITER_VIEW), std::vector<WPARAM>{1});
}


// JPEGs made by ImageMagick and dated by exiftool (the JFIF block goes: the
// Exif reader takes the Exif block only where it leads the file).
struct DatedJpeg {
    std::string name;
    std::string exif; // empty: no date
};

void MakeDatedJpegs(const std::string& folder, const std::vector<DatedJpeg>& pictures, int width = 64,
                    int height = 48)
{
    std::string dated;
    for (const DatedJpeg& p : pictures) {
        const std::string path = folder + "/" + p.name;
        ASSERT_EQ(TestSupport::Run("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                   " gradient:red-blue '" + path + "'"),
                  0);
        if (p.exif.empty()) continue;
        dated += (dated.empty() ? "exiftool -JFIF:all= '-DateTimeOriginal=" : " -execute -JFIF:all= '-DateTimeOriginal=") +
                 p.exif + "' '" + path + "'";
    }
    if (!dated.empty()) {
        ASSERT_EQ(TestSupport::Run(dated + " -common_args -q -overwrite_original"), 0);
    }
}

// Keeps the start of the image and its Exif block only: the date reads, the
// picture does not.
void KeepOnlyExif(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 6u);
    ASSERT_EQ(static_cast<unsigned char>(bytes[3]), 0xE1u) << "the Exif block leads";
    const std::size_t length = (static_cast<unsigned char>(bytes[4]) << 8) | static_cast<unsigned char>(bytes[5]);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(4 + length));
}

// Both readings of real files: the unset date of 1970 and any year from
// 2038 fall back to the file's creation time.
TEST_F(StillImportScreen, ShootingDatesOfRealFilesAndTheirFallBack)
{
    const ScopedZone zone("UTC");
    const std::string dir = Folder("dated");
    MakeDatedJpegs(dir, {{"unset.jpg", "1970:01:01 00:00:00"},
                         {"last.jpg", "2037:12:31 23:59:59"},
                         {"late.jpg", "2038:01:01 00:00:00"},
                         {"plain.jpg", ""}});
    struct Case {
        const char* name;
        std::time_t seconds; // 0: the creation time
    } cases[] = {{"unset.jpg", 0}, {"last.jpg", 2145916799}, {"late.jpg", 0}, {"plain.jpg", 0}};
    for (const Case& c : cases) {
        const LFile file(LString(U16(dir + "/" + c.name)));
        const std::time_t expected = c.seconds != 0 ? c.seconds : static_cast<std::time_t>(file.GetCreationTime());
        EXPECT_EQ(StillImport::FolderPictureDate(file), expected) << c.name;
        EXPECT_EQ(StillImport::ChooserPictureDate(file), expected) << c.name;
    }
}

// A tile shows the four oldest readable pictures, the left column first;
// with two pictures only the left column.
TEST_F(StillImportScreen, TileThumbnailsAreTheOldestReadablePictures)
{
    const std::string five = Folder("five");
    MakeDatedJpegs(five, {{"broken.jpg", "2001:01:01 10:00:00"},
                          {"e.jpg", "2006:01:01 10:00:00"},
                          {"c.jpg", "2004:01:01 10:00:00"},
                          {"a.jpg", "2002:01:01 10:00:00"},
                          {"d.jpg", "2005:01:01 10:00:00"},
                          {"b.jpg", "2003:01:01 10:00:00"}});
    KeepOnlyExif(five + "/broken.jpg");
    const std::string two = Folder("five/two");
    MakeDatedJpegs(two, {{"late.jpg", "2010:01:01 10:00:00"}, {"early.jpg", "2009:01:01 10:00:00"}});
    MakeScreen(five);
    Redraw(main.m_hWnd);
    ASSERT_EQ(folders->GetTileCount(), 2u);
    const auto names = [](const StillImportFolderDialog* tile) {
        std::vector<std::string> n;
        for (const LString& path : tile->GetThumbnailPaths()) n.push_back(fs::path(U8(path)).filename().string());
        return n;
    };
    EXPECT_EQ(names(folders->GetTile(0)), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(names(folders->GetTile(1)), (std::vector<std::string>{"early.jpg", "late.jpg"}));
}

// The chooser of twelve pictures: none selected at first, the count and the
// buttons follow the tiles, and the import keeps the date order of the
// tiles whatever the order of the clicks.
TEST_F(StillImportScreen, TheChooserCountsTheSelectionAndImportsInDateOrder)
{
    const std::string dir = Folder("twelve");
    std::vector<DatedJpeg> pictures;
    for (int i = 0; i < 12; ++i) {
        char name[16], date[32];
        std::snprintf(name, sizeof name, "%c.jpg", "kbgjadlfcieh"[i]);
        std::snprintf(date, sizeof date, "20%02d:03:04 05:06:07", 12 - i);
        pictures.push_back({name, date});
    }
    MakeDatedJpegs(dir, pictures);
    const LFolder folder(LString(U16(dir)));
    StillImportAllViewDialog dialog(folder, nullptr);
    ASSERT_TRUE(dialog.Create(167, nullptr));
    dialog.ShowWindow(SW_SHOW);
    Pump();
    StillImportFileList& tiles = dialog.GetFileList();
    ASSERT_EQ(tiles.GetCount(), 12);
    std::string order;
    for (int i = 0; i < 12; ++i) order += U8(tiles.GetTile(i)->GetFile().GetFileName())[0];
    EXPECT_EQ(order, "heicfldajgbk") << "oldest first";
    const auto state = [&] {
        return U8(LString(GetWindowTextString(::GetDlgItem(dialog.m_hWnd, 1061)))) + " " +
            (Enabled(dialog, 1057) ? "s" : "-") + (Enabled(dialog, 1058) ? "d" : "-") + (Enabled(dialog, 1059) ? "i" : "-");
    };
    const auto press = [&](int tile) {
        tiles.GetTile(tile)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
        Pump();
    };
    EXPECT_EQ(state(), "0 / 12 s--");
    for (int i : {11, 3, 7}) press(i);
    EXPECT_EQ(state(), "3 / 12 sdi");
    Click(dialog, 1057);
    EXPECT_EQ(state(), "12 / 12 -di");
    press(5);
    EXPECT_EQ(state(), "11 / 12 sdi");
    press(5);
    EXPECT_EQ(state(), "12 / 12 -di") << "the last one selected by hand";
    Click(dialog, 1058);
    EXPECT_EQ(state(), "0 / 12 s--");
    for (int i : {9, 0, 4}) press(i);
    Click(dialog, 1059);
    const LFileList& chosen = dialog.GetChosenFiles();
    ASSERT_EQ(chosen.GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(chosen.GetFile(i).GetPathName().str(), tiles.GetTile(std::array<int, 3>{0, 4, 9}[i])->GetFile().GetPathName().str());
    if (dialog.m_hWnd) dialog.DestroyWindow();
}

// Widening the chooser adds columns; it cannot be made smaller than
// 700 x 500.
TEST_F(StillImportScreen, TheChooserReflowsItsTilesAndKeepsItsMinimumSize)
{
    const std::string dir = Folder("many");
    for (int i = 0; i < 14; ++i) WriteBmp(dir + "/p" + std::to_string(i + 10) + ".bmp", 16, 12);
    const LFolder folder(LString(U16(dir)));
    StillImportAllViewDialog dialog(folder, nullptr);
    ASSERT_TRUE(dialog.Create(167, nullptr));
    dialog.ShowWindow(SW_SHOW);
    Pump();
    const auto columnOf = [&](int i) {
        CRect place;
        dialog.GetFileList().GetTile(i)->GetWindowRect(&place);
        dialog.GetFileList().ScreenToClient(&place);
        return (place.left - 19) / 99;
    };
    CRect area;
    dialog.GetFileList().GetClientRect(&area);
    const int columns = StillImport::ChooserColumns(area.Width(), ::GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(columnOf(columns), 0) << "the next row";
    dialog.SetWindowPos(nullptr, 0, 0, 1000, 600, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    dialog.GetFileList().GetClientRect(&area);
    const int wider = StillImport::ChooserColumns(area.Width(), ::GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_GT(wider, columns);
    EXPECT_EQ(columnOf(columns), columns);
    MINMAXINFO limits{};
    dialog.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 700);
    EXPECT_EQ(limits.ptMinTrackSize.y, 500);
    dialog.DestroyWindow();
}


// The real still package behind the screen, its work folder under the
// test's root (or the folder given).
class RealImport {
public:
    explicit RealImport(const std::string& workFolder)
    {
        fs::create_directories(workFolder);
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(U16(workFolder + "/"))));
        processors.reset(CreateTaskryManager());
        model = CreateDvdStructManager();
        package.reset(CreatePhotarch(*processors, *model));
        hub = std::make_unique<RealStillHub>(*package, model);
    }
    ~RealImport()
    {
        hub.reset();
        package.reset();
        model->Release();
    }
    std::unique_ptr<ILTaskryManager> processors;
    ILDvdStructManager* model = nullptr;
    std::unique_ptr<ILPhotarch> package;
    std::unique_ptr<RealStillHub> hub;
};

// Stands for the real package's threads in the virtual clock while it
// lives: virtual time stands still as a busy thread would hold it.
class PackageAtWork {
public:
    PackageAtWork()
        : m_thread([this] {
              Clock::JoinThread();
              std::unique_lock<std::mutex> hold(m_lock);
              m_joined = true;
              m_changed.notify_all();
              // A wait outside the clock's own waits counts as busy.
              m_changed.wait(hold, [this] { return m_done; });
              Clock::LeaveThread();
          })
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_joined; });
    }
    ~PackageAtWork()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    PackageAtWork(const PackageAtWork&) = delete;
    PackageAtWork& operator=(const PackageAtWork&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_joined = false, m_done = false;
    std::thread m_thread; // last: started once the rest is there
};

class StillImportRealPackage : public StillImportScreen {
protected:
    void SetUp() override
    {
        StillImportScreen::SetUp();
        materials.reset(); // the real material store
    }
    // Imports the folder's stills with button 1054 and waits until the
    // import box has gone and the package is idle.
    void ImportAll(RealImport& real, std::size_t expectedStills)
    {
        // The package's threads take no part in the virtual clock: without a
        // thread that does, the screen's loop would find itself alone each
        // time it waits for their reports and move time on to its next timer
        // (the disk usage, every 5 s), again and again while they work.
        const PackageAtWork atWork;
        Click(*browse, 1054);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (main.Of(WM_VARNIS_ENABLE_STILL_EDIT).empty() && std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(main.Of(WM_VARNIS_ENABLE_STILL_EDIT).empty()) << "the import box closed by itself";
        while (real.package->GetStillCount() < static_cast<int>(expectedStills) &&
               std::chrono::steady_clock::now() < until) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Pump();
    }
};

TEST_F(StillImportRealPackage, FivePicturesAreAddedAndTheBoxClosesByItself)
{
    const std::string dir = Folder("five", {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"});
    RealImport real(hives->root + "/work");
    Remember(dir);
    MakeView(*real.hub);
    ImportAll(real, 5);
    EXPECT_EQ(real.package->GetStillCount(), 5);
    EXPECT_TRUE(asked.empty()) << "nothing refused";
    view->SendMessage(WM_VARNIS_STILL_IMPORT_UPDATE, 0, 0);
    EXPECT_EQ(view->GetEditDialog().GetChapterTray()->GetItemCount(), 5u);
    view->DestroyWindow();
    view = nullptr;
}

// The list takes 297 stills: the rest are refused with one report.
TEST_F(StillImportRealPackage, ThePicturesBeyond297AreRefusedWithOneReport)
{
    const std::string dir = Folder("many");
    for (int i = 0; i < 299; ++i) WriteBmp(dir + "/p" + std::to_string(1000 + i) + ".bmp", 8, 6);
    RealImport real(hives->root + "/work");
    Remember(dir);
    MakeView(*real.hub);
    ImportAll(real, 297);
    EXPECT_EQ(real.package->GetStillCount(), 297);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 20089u);
    view->DestroyWindow();
    view = nullptr;
}

// A work folder on a small file system that a picture does not fit.
TEST_F(StillImportRealPackage, AFullWorkDiskIsReported)
{
    const std::string small = hives->root + "/small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    // The copy asks the volume itself how much room there is.
    EditShellTest::PinWorkVolume(false);
    const std::string dir = Folder("large");
    WriteBmp(dir + "/large.bmp", 200, 200);
    {
        RealImport real(small + "/work");
        Remember(dir);
        MakeView(*real.hub);
        ImportAll(real, 0);
        EXPECT_EQ(real.package->GetStillCount(), 0);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, 12032u);
        view->DestroyWindow();
        view = nullptr;
    }
}


} // namespace

namespace {

// The screen in both layouts with three folder tiles and three stills in
// the tray, and the chooser with two of twelve pictures selected, pixel for
// pixel. Paths shown are set to a fixed text: the test's own folders have
// names of their own each run.
TEST_F(StillImportScreen, TheScreenAndTheChooserLookAsReviewed)
{
    const std::string top = Folder("Holiday");
    for (const char* sub : {"", "/Beach", "/Mountains"})
        for (int i = 0; i < 3; ++i)
            WriteBmp(Folder(std::string("Holiday") + sub) + "/p" + std::to_string(i) + ".bmp", 40 + 30 * i, 30 + 10 * i);
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        MakeScreen(top, layout);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "s" + std::to_string(i) + ".bmp";
            const LFile copy = materials->Picture(name.c_str());
            WriteBmp(KeelformFakes::Utf8(copy.GetPathName()), 64, 48);
            list->AddStill(U16("/pictures/" + name), 1000000 + i * 86400, 1234, 0, copy.GetPathName());
        }
        list->WaitForConversions();
        view->SendMessage(WM_VARNIS_STILL_IMPORT_UPDATE, 0, 0);
        browse->GetPathArea().SetPath(CString(u"/home/user/Pictures/Holiday"), true);
        Redraw(main.m_hWnd);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_STILL_EDIT_REFERENCES,
                                                       layout == 0 ? "still-import-normal" : "still-import-compact");
        view->DestroyWindow();
        view = nullptr;
        main.DestroyWindow();
        StepViewTable::Unregister(132);
        list = std::make_unique<DiscStillList>();
        hub.stills.list = list.get();
    }
    const std::string dir = Folder("twelve");
    for (int i = 0; i < 12; ++i) WriteBmp(dir + "/p" + std::to_string(10 + i) + ".bmp", 40 + 8 * i, 30 + 3 * i);
    WriteBmp(dir + "/p99.bmp", 1, 1);
    std::ofstream(dir + "/unreadable.jpg") << "no picture";
    const LFolder folder(LString(U16(dir)));
    StillImportAllViewDialog dialog(folder, nullptr);
    ASSERT_TRUE(dialog.Create(167, nullptr));
    dialog.ShowWindow(SW_SHOW);
    Pump();
    for (int i : {1, 4}) dialog.GetFileList().GetTile(i)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    dialog.SetDlgItemText(1060, CString(u"/home/user/Pictures/Holiday"));
    Pump();
    Redraw(dialog.m_hWnd);
    Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_STILL_EDIT_REFERENCES, "still-import-chooser");
    dialog.DestroyWindow();
}

} // namespace
