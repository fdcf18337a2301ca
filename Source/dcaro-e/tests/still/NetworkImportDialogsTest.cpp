// The network import's progress and sort boxes, the progress box fed from
// another thread as the client's observer feeds it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "StillFakes.h"
#include "dcaro-e/NetworkImportDialogs.h"
#include "dcaro-e/NetworkImportRules.h"

namespace {

using namespace Varnis;
using namespace StillTesting;

// The box telling its window to a feeding thread once it has one.
class FedBox final : public LumoraNetworkImportProgressDialog {
public:
    FedBox() : LumoraNetworkImportProgressDialog(nullptr) { }
    BOOL OnInitDialog() override
    {
        const BOOL result = LumoraNetworkImportProgressDialog::OnInitDialog();
        window = m_hWnd;
        return result;
    }
    std::atomic<HWND> window{nullptr};
};

class NetworkImportDialogs : public StillScreenTest {
protected:
    NetworkImportDialogs() : StillScreenTest("network-import") { }

    // Runs the progress box modally while `feed` posts to it from a thread
    // of its own (joined to the test clock, as the client's are).
    INT_PTR RunFed(FedBox& box, std::function<void(FedBox&, HWND)> feed)
    {
        // The worker takes part in the clock before the loop starts, so the
        // loop waiting for it never counts as idle.
        std::atomic<bool> joined{false};
        std::thread worker([&box, &joined, feed] {
            Clock::JoinThread();
            joined = true;
            HWND window = nullptr;
            while (!(window = box.window.load())) std::this_thread::yield();
            feed(box, window);
            Clock::LeaveThread();
        });
        while (!joined) std::this_thread::yield();
        const INT_PTR result = box.DoModal();
        worker.join();
        return result;
    }
};

TEST_F(NetworkImportDialogs, TheProgressBoxShowsTheItemItsCountAndTheBar)
{
    LumoraNetworkImportProgressDialog box(nullptr);
    ASSERT_TRUE(box.Create(938, nullptr));
    box.ShowWindow(SW_SHOW);
    const auto text = [&](int id) { return GetWindowTextString(::GetDlgItem(box.m_hWnd, id)); };
    const auto bar = [&] { return ::SendMessageW(::GetDlgItem(box.m_hWnd, 1227), PBM_GETPOS, 0, 0); };
    EXPECT_EQ(bar(), 0);
    ASSERT_TRUE(box.PostReport({true, u"Holiday 2009", 0, 3}));
    box.PostMessage(WM_USER + NetworkImport::kProgress, 40, 0);
    Pump();
    EXPECT_EQ(text(1229), u"Downloading Holiday 2009");
    EXPECT_EQ(text(1373), u"Item 1 of 3");
    EXPECT_EQ(bar(), 40);
    // An object without a title leaves the item text as it was.
    ASSERT_TRUE(box.PostReport({false, u"", 1, 3}));
    Pump();
    EXPECT_EQ(text(1229), u"Downloading Holiday 2009");
    EXPECT_EQ(text(1373), u"Item 2 of 3");
    box.DestroyWindow();
}

// The end message's value is the box's result (also a negative one);
// Enter does nothing and Cancel cancels.
TEST_F(NetworkImportDialogs, TheProgressBoxEndsWithTheDownloadsResultOrCancel)
{
    struct Case {
        const char* name;
        std::function<void(FedBox&, HWND)> feed;
        INT_PTR result;
    } cases[] = {
        {"finished",
         [](FedBox&, HWND w) {
             ::PostMessageW(w, WM_USER + NetworkImport::kProgress, 100, 0);
             ::PostMessageW(w, WM_USER + NetworkImport::kDownloadEnd, 1, 0);
         },
         1},
        {"refused",
         [](FedBox&, HWND w) {
             ::PostMessageW(w, WM_USER + NetworkImport::kDownloadEnd,
                            static_cast<WPARAM>(NetworkImport::kDownloadRefused), 0);
         },
         NetworkImport::kDownloadRefused},
        {"enter, then cancel",
         [](FedBox&, HWND w) {
             ::PostMessageW(w, WM_COMMAND, IDOK, 0);
             ::PostMessageW(w, WM_USER + NetworkImport::kProgress, 30, 0);
             ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
         },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        FedBox box;
        EXPECT_EQ(RunFed(box, c.feed), c.result) << c.name;
    }
    FedBox box;
    EXPECT_EQ(RunFed(box,
                     [](FedBox& fed, HWND w) {
                         fed.PostReport({true, u"a", 0, 2});
                         fed.PostReport({true, u"b", 1, 2});
                         ::PostMessageW(w, WM_USER + NetworkImport::kDownloadEnd, 3, 0);
                     }),
              3);
    EXPECT_EQ(box.GetIndex(), 1);
    EXPECT_EQ(box.GetCount(), 2);
}

TEST_F(NetworkImportDialogs, TheSortBoxGivesTheChosenKeyAndOrder)
{
    NetworkImportSortDialog box(0, false, nullptr);
    ASSERT_TRUE(box.Create(939, nullptr));
    EXPECT_EQ(::IsDlgButtonChecked(box.m_hWnd, 1017), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(box.m_hWnd, 1021), BST_UNCHECKED);
    ::CheckRadioButton(box.m_hWnd, 1017, 1020, 1020);
    ::CheckDlgButton(box.m_hWnd, 1021, BST_CHECKED);
    box.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(box.GetKey(), 3);
    EXPECT_TRUE(box.IsDescending());
    if (box.m_hWnd) box.DestroyWindow();
}

} // namespace
