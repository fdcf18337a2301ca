// The home-network import over the fake client: the browse dialog's
// selection checks and rows, the download observer's messages, the whole
// procedure (download, refusal, cancel, the guard) and what the gathered
// sources carry of a recording's film roll.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "StillFakes.h"
#include "dcaro-e/FakeLumoraClient.h"
#include "dcaro-e/NetworkImport.h"
#include "dcaro-e/ShellBoxes.h"

namespace {

using namespace Varnis;
using namespace StillTesting;
using Varnis::Testing::FakeContainer;
using Varnis::Testing::FakeLumoraClientManager;
using Varnis::Testing::FakeServer;
using Varnis::Testing::FakeVideoItem;

// Drives the real browse dialog, observers and RunImport against a fake client, and checks list
// rows, message boxes, posted messages and the files gathered at the end. Folder builds a server
// with recordings in the fake, Open walks a dialog down to that folder, and Settle alternates
// draining the fake with pumping messages so that each step has landed before the next one. Import
// puts a scripted run in place of the modal browse dialog. Folder has to come before Open or
// Import, because both look up the server and folder it stores in the fixture.
std::u16string Digits(int n)
{
    return Discaro::Text::Utf8ToUtf16(std::to_string(n));
}

// A dialog over the fake with its observer added while it lives.
struct Observed {
    // Members are built in the order of their declaration, so the observer gets the address of a
    // finished dialog, and it is added to the fake only when both exist.
    Observed(FakeLumoraClientManager* client, int kind) : dialog(client, kind, nullptr), observer(&dialog), fake(client)
    {
        fake->AddObserver(&observer);
    }
    ~Observed()
    {
        // The observer is taken off before the window is destroyed, so no client event can be
        // passed to a dialog that is going away.
        fake->RemoveObserver(&observer);
        // The window may never have been made, or may already be gone, when a test leaves early on
        // a failed assertion.
        if (dialog.m_hWnd) dialog.DestroyWindow();
    }
    NetworkImportDialog dialog;
    LumoraClientObserver observer;
    // Not owned: the fixture destroys the fake, so an Observed must go out of scope before that
    // happens. In the loops that make a new fake, it ends with each round.
    FakeLumoraClientManager* fake;
};

class NetworkImportFlow : public StillScreenTest {
protected:
    NetworkImportFlow() : StillScreenTest("network-import-flow") { }

    void SetUp() override
    {
        StillScreenTest::SetUp();
        fake = new FakeLumoraClientManager;
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp ? tmp : "/tmp") / "network-import-flow";
        // Files left by an earlier, interrupted run would otherwise satisfy the checks that look
        // for downloaded files, or spoil those that expect none.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        fake->workFolder = folder.string();
        // Every box is recorded and answered with OK at once, so a refusal never leaves a test
        // waiting in a modal box.
        Shell::SetBoxHook([this](const Shell::BoxRequest& box) {
            boxes.push_back({box.stringId, box.text});
            return IDOK;
        });
        // Which recordings are eligible depends on the project's system and aspect, and these
        // belong to a shared instance that one test switches to PAL. Each test therefore starts
        // again from NTSC and normal.
        LUnique::GetInstance()->SetVideoSystemToNTSC();
        LUnique::GetInstance()->SetVideoAspectRatioToNormal();
    }
    void TearDown() override
    {
        // The hook and the factory hold this fixture, so all of them are taken out before the fake
        // and the fixture go.
        Shell::SetBoxHook(nullptr);
        NetworkImport::SetClientFactory(nullptr);
        NetworkImport::SetDialogRunner(nullptr);
        NetworkImport::SetProgressRunner(nullptr);
        // The fake's worker has to finish before the object it works on is destroyed.
        fake->Drain();
        FakeLumoraClientManager::Destroy(fake);
        std::filesystem::remove_all(folder);
        StillScreenTest::TearDown();
    }

    // Lets the fake's worker finish and its posts arrive.
    void Settle()
    {
        // A pumped message may ask the client for more work, whose posts then need another drain
        // and pump. Three rounds leave room for such a chain; a step with a longer one would need
        // more.
        for (int i = 0; i < 3; ++i) {
            fake->Drain();
            Pump();
        }
    }

    // A server holding one folder of `count` recordings, 1 MB each.
    FakeContainer* Folder(int count)
    {
        server = fake->AddServer(u"Living room");
        recordings = server->root.AddContainer(u"Recordings");
        // Recordings are appended to what the vector already holds, while the server and folder
        // pointers are replaced. A test that makes a second fake must clear the vector first, or
        // videos[0] would still be the first fake's item.
        for (int i = 0; i < count; ++i) videos.push_back(recordings->AddVideo((u"Recording " + Digits(i)).c_str()));
        return recordings;
    }

    // The dialog made, the server found and opened and the folder shown.
    void Open(NetworkImportDialog& dialog)
    {
        // A failed assertion here returns only from this helper, and the calling test goes on with
        // a dialog that is not fully opened.
        ASSERT_TRUE(dialog.Create(937, nullptr));
        dialog.ShowWindow(SW_SHOW);
        Settle();
        ASSERT_NE(dialog.TreeItemOf(server), nullptr);
        // Selecting an item is what opens it, and its children have tree items only after the
        // Settle that follows. The folder therefore cannot be looked up before the server has been
        // selected and settled.
        dialog.GetTree().SelectItem(dialog.TreeItemOf(server));
        Settle();
        ASSERT_NE(dialog.TreeItemOf(recordings), nullptr);
        dialog.GetTree().SelectItem(dialog.TreeItemOf(recordings));
        Settle();
    }

    static void Select(NetworkImportDialog& dialog, const std::vector<int>& rows)
    {
        // The mask covers just the selected bit, so rows are added to the selection and those
        // selected earlier stay. The pump afterwards lets posted messages be handled before a test
        // reads the boxes, the size or the OK button.
        for (int row : rows) dialog.GetList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        Pump();
    }

    // Gives the row showing this object, or -1 if it is not listed. Rows do not follow the order
    // of creation, so a test cannot take an index in videos for a row.
    static int RowOf(NetworkImportDialog& dialog, ILLumoraObject* key)
    {
        for (int row = 0; row < dialog.GetList().GetItemCount(); ++row)
            if (dialog.RowKey(row) == key) return row;
        return -1;
    }

    static int ImageOf(NetworkImportDialog& dialog, int row)
    {
        // The item starts zeroed, so a failed read gives image 0, which differs from the 1 and 2
        // the tests expect.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        dialog.GetList().GetItem(&item);
        return item.iImage;
    }

    static std::u16string SizeText(NetworkImportDialog& dialog)
    {
        return GetWindowTextString(::GetDlgItem(dialog.m_hWnd, 1006));
    }

    static bool OkEnabled(NetworkImportDialog& dialog) { return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDOK)); }

    // The procedure with the fake: the dialog driven by `drive` (opened and
    // shown with the folder first), which presses OK or Cancel; the run's
    // result is that button once the dialog has ended (hidden).
    NetworkImport::Outcome Import(std::function<INT_PTR(NetworkImportDialog&)> drive, int kind = 0)
    {
        // The factory reads the fixture's pointer when it is called, so a fake put in place before
        // Import is the one used, and the test can still inspect it after the run.
        NetworkImport::SetClientFactory([this] { return fake; });
        // Stands in for the modal loop: what this returns is what RunImport takes as the browse
        // dialog's result.
        NetworkImport::SetDialogRunner([this, drive](NetworkImportDialog& dialog) -> INT_PTR {
            Open(dialog);
            const INT_PTR pressed = drive(dialog);
            dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(pressed), 0);
            Pump();
            // SendMessage returns only after the button's handler has run, so a window still
            // visible now means that the dialog declined to close. That is reported as -1, which
            // is neither OK nor Cancel.
            const INT_PTR result = dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd) ? -1 : pressed;
            if (dialog.m_hWnd) dialog.DestroyWindow();
            return result;
        });
        return NetworkImport::RunImport(nullptr, kind);
    }

    std::vector<UINT> BoxIds() const
    {
        // The ids keep the order in which the boxes appeared, so comparing the whole vector also
        // catches an extra or repeated box.
        std::vector<UINT> ids;
        for (const auto& box : boxes) ids.push_back(box.first);
        return ids;
    }

    // Made in SetUp and destroyed in TearDown. A test that swaps it must drain and destroy the one
    // before, then set up again whatever it needs from SetUp, such as the work folder.
    FakeLumoraClientManager* fake = nullptr;
    FakeServer* server = nullptr;
    FakeContainer* recordings = nullptr;
    std::vector<FakeVideoItem*> videos;
    std::filesystem::path folder;
    // String id and final text of each box, in the order shown.
    std::vector<std::pair<UINT, std::u16string>> boxes;
};

TEST_F(NetworkImportFlow, TheTreeShowsServerAndFolderAndTheFolderListsItsRecordings)
{
    Folder(3);
    videos[1]->recordStatus = 2; // still being recorded: not listed
    Observed shown(fake, 0);
    NetworkImportDialog& dialog = shown.dialog;
    Open(dialog);
    // The root container is not drawn: the folder hangs under the server.
    HTREEITEM parent = dialog.GetTree().GetNextItem(dialog.TreeItemOf(recordings), TVGN_PARENT);
    EXPECT_EQ(parent, dialog.TreeItemOf(server));
    ASSERT_EQ(dialog.GetList().GetItemCount(), 2);
    EXPECT_EQ(dialog.GetList().GetItemText(0, 0), u"Recording 2"); // later rows go first
    EXPECT_EQ(dialog.GetList().GetItemText(1, 0), u"Recording 0");
    EXPECT_EQ(dialog.GetList().GetItemText(0, 3), u"1.0 MB");
    // Opening leaves these marks on the client's objects and not in the dialog, so they outlast
    // it. Loops that reuse one folder clear them before they make the next dialog.
    EXPECT_TRUE(server->IsExpanded());
    EXPECT_TRUE(recordings->IsExpanded());
}

TEST_F(NetworkImportFlow, TheDialogsFaceIsDrawnAroundItsControls)
{
    Folder(1);
    Observed shown(fake, 0);
    NetworkImportDialog& dialog = shown.dialog;
    Open(dialog);
    ::RedrawWindow(dialog.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    CRect client;
    dialog.GetClientRect(&client);
    HDC dc = ::GetDC(dialog.m_hWnd);
    // The margin beside the tree and above the buttons: the kit's face.
    EXPECT_EQ(::GetPixel(dc, 2, 2), VarnisDialog::kFaceColour);
    // The last row of the client area is Height() - 1, so this samples one pixel above the bottom
    // edge.
    EXPECT_EQ(::GetPixel(dc, client.Width() / 2, client.Height() - 2), VarnisDialog::kFaceColour);
    ::ReleaseDC(dialog.m_hWnd, dc);
}

// The maker's first generation and a server without a protocol version are
// refused when chosen; a failed search and a failed folder are told.
TEST_F(NetworkImportFlow, RefusedServersAndFailuresAreTold)
{
    // Version 1 is refused together with kind 0 but taken with kind 1, as the last row shows, so
    // the version alone does not decide. Version 0 is the case without a protocol version.
    struct Case {
        const char* name;
        int kind, version;
        bool failSearch, failFolder;
        std::vector<UINT> told;
    } const cases[] = {
        {"first generation", 0, 1, false, false, {9100}}, {"no version", 2, 0, false, false, {9125}},
        {"search", 1, 2, true, false, {9103}},           {"folder", 1, 2, false, true, {9124}},
        {"maker's", 0, 2, false, false, {}},             {"other maker's", 1, 1, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        videos.clear();
        // Each case gets a fake of its own, so neither a failure switch nor a box from one case
        // reaches the next.
        fake->Drain();
        FakeLumoraClientManager::Destroy(fake);
        fake = new FakeLumoraClientManager;
        Folder(1);
        server->kind = c.kind;
        server->protocolVersion = c.version;
        fake->failSearch = c.failSearch;
        recordings->failBrowse = c.failFolder;
        Observed shown(fake, 0);
        NetworkImportDialog& dialog = shown.dialog;
        ASSERT_TRUE(dialog.Create(937, nullptr));
        Settle();
        // Open is not used here because it asserts that both tree items exist, while a failed
        // search or a refused server may leave one of them out.
        if (HTREEITEM item = dialog.TreeItemOf(server)) {
            dialog.GetTree().SelectItem(item);
            Settle();
        }
        if (HTREEITEM item = dialog.TreeItemOf(recordings)) {
            dialog.GetTree().SelectItem(item);
            Settle();
        }
        EXPECT_EQ(BoxIds(), c.told);
        // Only a usable server's folder is ever browsed.
        EXPECT_EQ(recordings->IsListed(), c.told.empty());
    }
}

// Sorting keeps folders first going up and last going down.
TEST_F(NetworkImportFlow, SortingBySizeKeepsFoldersAtTheAscendingEnd)
{
    Folder(3);
    recordings->AddContainer(u"Films");
    // Sizes of 3, 1 and 2 MB give the ascending order 1, 2, 0, which matches neither the order of
    // creation nor that of the titles. A sort by the wrong column would show.
    videos[0]->size = 3 << 20;
    videos[1]->size = 1 << 20;
    videos[2]->size = 2 << 20;
    Observed shown(fake, 0);
    NetworkImportDialog& dialog = shown.dialog;
    Open(dialog);
    const auto titles = [&] {
        std::vector<std::u16string> out;
        for (int row = 0; row < dialog.GetList().GetItemCount(); ++row)
            out.push_back(dialog.GetList().GetItemText(row, 0).GetString());
        return out;
    };
    dialog.SortRows(3, true);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Films", u"Recording 1", u"Recording 2", u"Recording 0"}));
    // Turning the order reverses the whole list, folder included: Films moves from row 0 to row 3.
    dialog.SortRows(3, false);
    EXPECT_EQ(titles(), (std::vector<std::u16string>{u"Recording 0", u"Recording 2", u"Recording 1", u"Films"}));
    // The rows still lead to their own recordings.
    EXPECT_EQ(dialog.RowKey(0), static_cast<ILLumoraObject*>(videos[0]));
}

// A remembered splitter place is taken only short of the screen's right
// 160 pixels, and the places are remembered at the close.
TEST_F(NetworkImportFlow, TheSplitterPlaceIsRestoredOnlyWithinTheScreen)
{
    const LString key(NetworkImportDialog::kLayoutKey);
    const int screen = ::GetSystemMetrics(SM_CXSCREEN);
    // The window's rectangle comes in screen coordinates, so its corner is converted to the
    // dialog's own before it is compared with the saved value.
    const auto splitterLeft = [](NetworkImportDialog& dialog) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, 1007), &r);
        POINT p{r.left, r.top};
        ::ScreenToClient(dialog.m_hWnd, &p);
        return static_cast<int>(p.x);
    };
    int initial = 0;
    {
        NetworkImportDialog dialog(fake, 0, nullptr);
        ASSERT_TRUE(dialog.Create(937, nullptr));
        // Measured before this test saves any place, so it is the position the dialog takes by
        // itself and the one expected whenever a saved value is turned down.
        initial = splitterLeft(dialog);
        dialog.DestroyWindow();
    }
    // The first case sits exactly on the limit: screen - 160 is already too far right. The value
    // 300 is taken on a screen wider than 460 pixels, and 0 counts as no remembered place.
    struct Case {
        DWORD saved;
        int expected;
    } const cases[] = {{static_cast<DWORD>(screen - 160), initial}, {300, 300}, {0, initial}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        SaveRegistryDword(key, LString(u"SplitterX"), c.saved);
        NetworkImportDialog dialog(fake, 0, nullptr);
        ASSERT_TRUE(dialog.Create(937, nullptr));
        EXPECT_EQ(splitterLeft(dialog), c.expected);
        dialog.DestroyWindow();
        DWORD stored = 0;
        ASSERT_TRUE(LoadRegistryDword(key, LString(u"SplitterX"), stored));
        // The close stores the place really used, so a value that was turned down is replaced by
        // the initial one and does not come back at the next opening.
        EXPECT_EQ(static_cast<int>(stored), c.expected);
    }
    fake->Drain();
}

// More than 30 rows are refused with the maximum named and the selection
// cleared; 30 are taken with their size.
TEST_F(NetworkImportFlow, ThirtyOneItemsAreRefusedAndThirtyTaken)
{
    Folder(31);
    Observed shown(fake, 0);
    NetworkImportDialog& dialog = shown.dialog;
    Open(dialog);
    ASSERT_EQ(dialog.GetList().GetItemCount(), 31);
    std::vector<int> all(31);
    for (int i = 0; i < 31; ++i) all[static_cast<std::size_t>(i)] = i;
    Select(dialog, all);
    // One box for the whole selection, not one for each row past the limit.
    ASSERT_EQ(BoxIds(), std::vector<UINT>{9119});
    EXPECT_EQ(boxes[0].second, u"At most 30 items can be imported at once.");
    EXPECT_EQ(dialog.GetList().GetSelectedCount(), 0);
    EXPECT_EQ(SizeText(dialog), u"Selected: 0.0 MB");
    EXPECT_FALSE(OkEnabled(dialog));

    // The refusal cleared the selection, so selecting rows 0 to 29 again gives exactly 30 and not
    // a remainder of the earlier 31.
    all.pop_back();
    Select(dialog, all);
    // Still the one box from before: the second selection raised none.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(dialog.GetList().GetSelectedCount(), 30);
    EXPECT_EQ(SizeText(dialog), u"Selected: 30.0 MB");
    EXPECT_TRUE(OkEnabled(dialog));
}

// The other system's frame-rate class is refused by name, and its row shows
// the ineligible picture.
TEST_F(NetworkImportFlow, TheOtherSystemsFrameRateIsRefused)
{
    // Rate class 1 is turned down in a PAL project with 9112 and class 2 in an NTSC project with
    // 9111; each is taken in the other system. The picture agrees with the check, 2 for refused
    // and 1 for taken.
    struct Case {
        bool pal;
        int frameRate;
        UINT refusal; // 0: taken
        int image;
    } const cases[] = {{true, 1, 9112, 2}, {false, 2, 9111, 2}, {true, 2, 0, 1}, {false, 1, 0, 1}};
    Folder(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pal " << c.pal << " rate " << c.frameRate);
        boxes.clear();
        if (c.pal) LUnique::GetInstance()->SetVideoSystemToPAL();
        else LUnique::GetInstance()->SetVideoSystemToNTSC();
        videos[0]->frameRate = c.frameRate;
        // All cases share one folder, so the marks left by the last dialog are cleared and the new
        // one starts from a closed tree.
        server->ClearExpanded();
        recordings->ClearExpanded();
        Observed shown(fake, 0);
        NetworkImportDialog& dialog = shown.dialog;
        Open(dialog);
        ASSERT_EQ(dialog.GetList().GetItemCount(), 1);
        EXPECT_EQ(ImageOf(dialog, 0), c.image);
        Select(dialog, {0});
        if (c.refusal == 0) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(OkEnabled(dialog));
        } else {
            ASSERT_EQ(BoxIds(), std::vector<UINT>{c.refusal});
            // The text must name the recording, not only give the reason.
            EXPECT_NE(boxes[0].second.find(u"Recording 0"), std::u16string::npos);
            EXPECT_EQ(dialog.GetList().GetSelectedCount(), 0);
        }
    }
}

// With no kind required, the first item's kind holds for the rest of the
// selection; a required kind refuses the other.
TEST_F(NetworkImportFlow, AnItemOfAnotherKindIsRefused)
{
    // The refusal depends on the kind of the offending item: 9108 for kind 2 and 9120 for kind 1.
    // With none required and kinds 1 then 2, row 0 sets kind 1 and row 1 is refused with 9108.
    struct Case {
        int required;
        int firstKind, secondKind;
        UINT refusal;
    } const cases[] = {{0, 1, 2, 9108}, {0, 2, 1, 9120}, {2, 2, 1, 9120}, {1, 1, 2, 9108}, {0, 2, 2, 0}};
    Folder(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "required " << c.required << " kinds " << c.firstKind << c.secondKind);
        boxes.clear();
        server->ClearExpanded();
        recordings->ClearExpanded();
        Observed shown(fake, c.required);
        NetworkImportDialog& dialog = shown.dialog;
        Open(dialog);
        const int first = RowOf(dialog, videos[0]);
        const int second = RowOf(dialog, videos[1]);
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        // The first selected row (in list order) sets the kind.
        dynamic_cast<FakeVideoItem*>(dialog.RowKey(0))->codec = c.firstKind;
        // Kinds are given by row and not through videos, because the list has its own order. They
        // change after the rows were filled, so the test relies on the check reading the item's
        // kind when it is selected.
        dynamic_cast<FakeVideoItem*>(dialog.RowKey(1))->codec = c.secondKind;
        Select(dialog, {0, 1});
        if (c.refusal == 0) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.GetList().GetSelectedCount(), 2);
        } else {
            ASSERT_EQ(BoxIds(), std::vector<UINT>{c.refusal});
            // Row 1 is the one named, since row 0 has set or met the kind.
            EXPECT_NE(boxes[0].second.find(dialog.RowKey(1)->GetTitle().GetString()), std::u16string::npos);
        }
    }
}

// OK with a folder among the selected rows opens that folder and leaves
// the dialog open.
TEST_F(NetworkImportFlow, OkWithAFolderOpensItInstead)
{
    Folder(1);
    FakeContainer* inner = recordings->AddContainer(u"Films");
    Observed shown(fake, 0);
    NetworkImportDialog& dialog = shown.dialog;
    Open(dialog);
    const int folderRow = RowOf(dialog, inner);
    ASSERT_EQ(folderRow, 0); // folders come first
    // The recording is selected along with the folder, so this also shows that the folder takes
    // precedence over starting a download.
    Select(dialog, {0, 1});
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    Settle();
    EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
    EXPECT_EQ(dialog.GetTree().GetNextItem(nullptr, TVGN_CARET), dialog.TreeItemOf(inner));
    EXPECT_TRUE(inner->IsExpanded());
}

// One report per item, one position per progress event, the end's result.
TEST_F(NetworkImportFlow, TheDownloadObserverPostsOneReportPerItemAndEveryProgress)
{
    Folder(2);
    LumoraNetworkImportProgressDialog box(nullptr);
    // Nothing is pumped while this box exists. Its posted messages stay in the queue, where the
    // test reads them itself instead of letting the box handle them.
    ASSERT_TRUE(box.Create(938, nullptr));
    LumoraClientDownloadObserver observer(&box);
    struct Event {
        int id;
        ILLumoraObject* current;
        int progress, index, reason;
    } const events[] = {
        {70, videos[0], 0, 0, 0},  {71, videos[0], 40, 0, 0}, {71, videos[0], 100, 0, 0},
        {71, videos[1], 0, 1, 0},  {71, videos[1], 70, 1, 0}, {74, videos[1], 0, 1, 3},
    };
    for (const Event& e : events) {
        LLumoraClientResult result;
        result.eventId = e.id;
        result.current = e.current;
        result.progress = e.progress;
        result.index = e.index;
        result.count = 2;
        result.code = e.reason;
        observer.update(nullptr, &result);
    }
    std::vector<std::pair<UINT, WPARAM>> posted;
    std::vector<std::u16string> titles;
    MSG m;
    // The range takes just the three messages under test and leaves any others in the queue.
    while (::PeekMessageW(&m, box.m_hWnd, WM_USER + 1, WM_USER + 3, PM_REMOVE)) {
        posted.push_back({m.message - WM_USER, m.wParam});
        if (m.message == WM_USER + 1) {
            // The report travels as a heap pointer in lParam and belongs to whoever receives the
            // message, so taking the message without freeing it would leak.
            std::unique_ptr<NetworkDownloadReport> report(reinterpret_cast<NetworkDownloadReport*>(m.lParam));
            titles.push_back(report->title + u"/" + Digits(report->index) + u"/" + Digits(report->count));
        }
    }
    // Event 70 reports the first item and sets the bar to 0; 40 and 100 for the same item only
    // move the bar. The change to videos[1] brings a second report before its 0. Event 74 with
    // reason 3 ends with -101 and posts no further position.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {1, 0}, {2, 0}, {2, 40}, {2, 100}, {1, 0}, {2, 0}, {2, 70}, {3, static_cast<WPARAM>(-101)}};
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Recording 0/0/2", u"Recording 1/1/2"}));
    box.DestroyWindow();
}

TEST_F(NetworkImportFlow, AFinishedDownloadGathersEveryItemsFile)
{
    Folder(3);
    const NetworkImport::Outcome outcome = Import([](NetworkImportDialog& dialog) -> INT_PTR {
        Select(dialog, {0, 2});
        return IDOK;
    });
    EXPECT_TRUE(outcome.ran);
    // 1 is the value that a completed download posts as its end, passed on as the progress box's
    // result.
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(outcome.addSources);
    ASSERT_EQ(outcome.sources.GetCount(), 2u);
    EXPECT_TRUE(boxes.empty());
    // Release only marks the fake; the object lives until TearDown, which is why it can still be
    // asked here.
    EXPECT_TRUE(fake->released());
    for (std::uint32_t i = 0; i < 2; ++i) {
        const LVideoSource& source = outcome.sources.GetVideoSource(i);
        EXPECT_TRUE(source.GetSourceFile().IsExist());
        EXPECT_EQ(source.GetInPointCount(), 0u); // no film roll
        EXPECT_FALSE(source.IsBilingual());
    }
}

// A failure of the download adds nothing and names its reason.
TEST_F(NetworkImportFlow, AFailedDownloadWarnsByItsReason)
{
    // Reason 3 has a result and a warning of its own; reason 5 gets the general failure.
    struct Case {
        int reason;
        INT_PTR result;
        UINT warning;
    } const cases[] = {{3, NetworkImport::kDownloadRefused, 9117}, {5, NetworkImport::kDownloadFailed, 9106}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        boxes.clear();
        videos.clear();
        fake->Drain();
        FakeLumoraClientManager::Destroy(fake);
        fake = new FakeLumoraClientManager;
        // SetUp gave the work folder to the fake just destroyed, so the new one needs it again.
        fake->workFolder = folder.string();
        fake->failAtItem = 1;
        fake->failReason = c.reason;
        Folder(2);
        const NetworkImport::Outcome outcome = Import([](NetworkImportDialog& dialog) -> INT_PTR {
            Select(dialog, {0, 1});
            return IDOK;
        });
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_FALSE(outcome.addSources);
        EXPECT_EQ(BoxIds(), std::vector<UINT>{c.warning});
    }
}

// Cancel in the progress box stops the item under way and still gathers
// the finished ones.
TEST_F(NetworkImportFlow, CancelImportsTheFinishedItems)
{
    Folder(3);
    // Written on the test's thread and read by the download callback on another, hence atomic.
    std::atomic<LumoraNetworkImportProgressDialog*> progress{nullptr};
    // Keeps the real modal box, and publishes its address before the loop starts so that the
    // callback can post to its window.
    NetworkImport::SetProgressRunner([&](LumoraNetworkImportProgressDialog& box) {
        progress = &box;
        return box.DoModal();
    });
    bool pressed = false;
    // This must run off the box's thread, because it waits for a cancel that comes only after that
    // thread has handled the posted message. Waiting here keeps the second item unfinished until
    // then, so the outcome does not hang on which thread is faster.
    fake->onDownloadEvent = [&](int id, int index) {
        if (id != 71 || index != 1 || pressed) return;
        // The user presses Cancel while the second item is under way; the
        // item goes on until the procedure stops it.
        pressed = true;
        ::PostMessageW(progress.load()->m_hWnd, WM_COMMAND, IDCANCEL, 0);
        while (!fake->CancelRequested()) std::this_thread::yield();
    };
    const NetworkImport::Outcome outcome = Import([](NetworkImportDialog& dialog) -> INT_PTR {
        Select(dialog, {0, 1, 2});
        return IDOK;
    });
    EXPECT_EQ(outcome.result, IDCANCEL);
    EXPECT_TRUE(outcome.addSources);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(outcome.sources.GetCount(), 1u);
    EXPECT_EQ(outcome.sources.GetVideoSource(0).GetSourceFile().GetFileName(), LString(u"RX0.mpg"));
    // The item stopped halfway leaves no file behind, so only the first of the three selected is
    // gathered.
    EXPECT_FALSE(std::filesystem::exists(folder / "RX1.mpg"));
}

TEST_F(NetworkImportFlow, ASecondImportWhileOneRunsDoesNothing)
{
    Folder(1);
    // Starts true so that the check below fails if the inner call is never reached.
    bool innerRan = true;
    const NetworkImport::Outcome outcome = Import([&](NetworkImportDialog&) -> INT_PTR {
        // Called from inside the outer run's dialog, while that run still holds the guard.
        innerRan = NetworkImport::RunImport(nullptr, 0).ran;
        return IDCANCEL;
    });
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(outcome.ran);
    EXPECT_FALSE(outcome.addSources);
    EXPECT_FALSE(server->IsExpanded()); // Cancel closes every server
    // The guard is free again.
    const NetworkImport::Outcome again =
        Import([](NetworkImportDialog&) -> INT_PTR { return IDCANCEL; });
    EXPECT_TRUE(again.ran);
}

// A recording whose second language covers a quarter of it is bilingual
// at the usual threshold of 20 and not at 30; the kind changes are its in
// points.
TEST_F(NetworkImportFlow, AQuarterInTheSecondLanguageIsBilingualAtTwentyNotThirty)
{
    Folder(2);
    // No dialog browses the tree in this test, so the marks that browsing would leave are set by
    // hand.
    server->root.SetListed();
    recordings->SetListed();
    FakeVideoItem* film = videos[0];
    film->duration = 100000;
    // Entries are time, then kind. The one at 40000 repeats kind 1 and gives no in point. Kind 2
    // runs from 50000 to 75000, which is 25000 of 100000, or 25 percent.
    film->filmRoll = {{0, 1}, {40000, 1}, {50000, 2}, {75000, 1}};
    LFile file{LString((Discaro::Text::Utf8ToUtf16((folder / "film.mpg").string())).c_str())};
    film->SetDownloaded(file);
    videos[1]->SetDownloaded(LFile{LString((Discaro::Text::Utf8ToUtf16((folder / "plain.mpg").string())).c_str())});
    // The case without a setting has to stay first, because later rows leave their value in the
    // registry. The last row shows that the threshold is inclusive: 25 percent at 25 is bilingual.
    struct Case {
        bool set;
        DWORD threshold;
        bool bilingual;
    } const cases[] = {{false, 0, true}, {true, 30, false}, {true, 25, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        if (c.set)
            SaveRegistryDword(LString(u"Tervane\\Discaro\\1.3\\Orvelle"), LString(u"\\BilingualThreshold"), c.threshold);
        // A new list for each round, since the visitor adds to the one it is given.
        LVideoSourceList sources;
        LumoraDownloadedFileGatheringVisitor gatherer(sources);
        server->Accept(&gatherer);
        ASSERT_EQ(sources.GetCount(), 2u);
        const LVideoSource& source = sources.GetVideoSource(0);
        EXPECT_EQ(source.IsBilingual(), c.bilingual);
        ASSERT_EQ(source.GetInPointCount(), 2u);
        EXPECT_EQ(source.GetInPoint(0), 50000u);
        EXPECT_EQ(source.GetInPoint(1), 75000u);
        const LVideoSource& plain = sources.GetVideoSource(1);
        // The second recording has no film roll, so any in point here would have been carried over
        // from the first.
        EXPECT_EQ(plain.GetInPointCount(), 0u);
        EXPECT_FALSE(plain.IsBilingual());
    }
}

} // namespace
