// The dialog base and its stack: the main window's accelerator messages,
// owners disabled and enabled in nesting order, placement on the work area,
// the caption's buttons, long caption texts; the probe picture of a box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "Base/testing/TempDir.h"
#include "User/UserBackend.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/tests/KitDialogTestSupport.h"
#include "WidgetKit/tests/KitTestSupport.h"

using KitTesting::ProbePixel;
using KitTesting::Rgb;

namespace {

// The main window as the program's frame answers the dialog stack: a deny
// counter switching the accelerator flag.
class FakeMainWindow : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    // The first two counters only rise, so a repeated message shows in them; counter goes up and
    // down with the nesting and drives the flag.
    int denies = 0, accepts = 0, counter = 0;
    bool acceleratorsOn = true;
    LRESULT OnDeny(WPARAM, LPARAM)
    {
        // A deny switches the accelerators off at any depth, while only the accept that brings
        // counter back to zero switches them on.
        ++denies;
        ++counter;
        acceleratorsOn = false;
        return 0;
    }
    LRESULT OnAccept(WPARAM, LPARAM)
    {
        ++accepts;
        // With two denies outstanding the first accept leaves counter at 1 and the flag off. An
        // accept without a deny would take it to -1 and change nothing.
        if (--counter == 0) acceleratorsOn = true;
        return 0;
    }
};

BEGIN_MESSAGE_MAP(FakeMainWindow, CWnd)
ON_REGISTERED_MESSAGE(WM_VARNIS_DENY_ACCELARATOR, OnDeny)
ON_REGISTERED_MESSAGE(WM_VARNIS_ACCEPT_ACCELARATOR, OnAccept)
END_MESSAGE_MAP()

class KitDialog : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        // The dialogs find the main window through this pointer, so the window is created first.
        app.m_pMainWnd = &main;
    }
    void TearDown() override
    {
        // main is declared after app and so is destroyed before it; clearing the pointer here
        // keeps app from holding the address of a dead window.
        app.m_pMainWnd = nullptr;
        KitProbeTest::TearDown();
    }
    static HWND TopBox() { return KitTesting::TopDialog(); }
    CWinApp app;
    FakeMainWindow main;
};

// The three scripted calls run one after another inside the modal loops. The first runs in the
// outer box's loop and opens the inner box, the second runs in the inner box's loop and ends it,
// and the third ends the outer box once the first has returned.
TEST_F(KitDialog, NestedRunsTellTheMainWindowOnceAndKeepOnlyTheTopEnabled)
{
    VarnisOkMessageBox outer(1, CString(u"outer"), nullptr);
    VarnisOkMessageBox inner(1, CString(u"inner"), nullptr);
    INT_PTR innerResult = 0;
    Discaro::User::ScriptCall([&] {
        EXPECT_EQ(main.denies, 1);
        EXPECT_FALSE(main.acceleratorsOn);
        EXPECT_FALSE(main.IsWindowEnabled());
        // This blocks inside the scripted call until the second call ends the inner box, so the
        // checks after it see the state that the inner box left behind.
        innerResult = inner.DoModal();
        // Back in the outer box: the main window stays disabled, the outer
        // box is usable again, and nothing more reached the main window.
        EXPECT_FALSE(main.IsWindowEnabled());
        EXPECT_TRUE(::IsWindowEnabled(outer.m_hWnd));
        EXPECT_EQ(main.denies, 1);
        EXPECT_EQ(main.accepts, 0);
    });
    Discaro::User::ScriptCall([&] {
        EXPECT_FALSE(::IsWindowEnabled(outer.m_hWnd));
        EXPECT_EQ(TopBox(), inner.m_hWnd);
        // The two boxes end with different results, IDOK here and IDCANCEL for the outer one, so
        // neither can be mistaken for the other.
        inner.EndDialog(IDOK);
    });
    Discaro::User::ScriptCall([&] { outer.EndDialog(IDCANCEL); });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDOK);
    // Two nested boxes give one deny and one accept: counter goes from 0 to 1 and back to 0, which
    // turns the accelerators on again.
    EXPECT_EQ(main.denies, 1);
    EXPECT_EQ(main.accepts, 1);
    EXPECT_TRUE(main.acceleratorsOn);
    EXPECT_TRUE(main.IsWindowEnabled());
    EXPECT_TRUE(VarnisDialog::Stack().IsEmpty());
}

TEST_F(KitDialog, WithoutAMainWindowNothingIsSent)
{
    app.m_pMainWnd = nullptr;
    VarnisOkMessageBox box(1, CString(u"starting"), nullptr);
    // The key is queued before DoModal, which does not return until the box is closed.
    Discaro::User::ScriptKey(VK_RETURN);
    EXPECT_EQ(box.DoModal(), IDOK);
    // Neither counter ever falls, so a sum of zero proves that neither message arrived.
    EXPECT_EQ(main.denies + main.accepts, 0);
}

TEST_F(KitDialog, BoxesAreCentredAndATallOneStaysOnTheWorkArea)
{
    struct Case {
        CString text;
        bool tall;
    } cases[] = {{CString(u"short"), false}, {CString(), true}};
    // Two hundred lines are meant to outgrow the screen, so that the box has to be cut to its
    // height.
    for (int i = 0; i < 200; ++i) cases[1].text += u"line\n";
    for (const Case& c : cases) {
        VarnisOkMessageBox box(1, c.text, nullptr);
        Discaro::User::ScriptCall([&] {
            RECT r{};
            ::GetWindowRect(box.m_hWnd, &r);
            const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
            // The template-sized box was centred; fitting keeps its corner
            // unless it would leave the work area, which it never does.
            EXPECT_EQ(r.left, (screenW - (r.right - r.left)) / 2);
            // Only the bounds are checked vertically, because fitting may change the height after
            // the centring.
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.bottom, screenH);
            RECT ok{};
            ::GetWindowRect(::GetDlgItem(box.m_hWnd, IDOK), &ok);
            // A box cut to the screen must still show its OK button, or the user could not reach
            // it.
            EXPECT_LE(ok.bottom, screenH);
            if (c.tall) {
                EXPECT_EQ(r.top, 0);
                EXPECT_EQ(r.bottom - r.top, screenH);
            }
            box.EndDialog(IDOK);
        });
        // The checks run inside the scripted call while the box is up; the result itself does not
        // matter here.
        box.DoModal();
    }
}

// Renders a modeless box and reads its pixels.
std::vector<std::uint32_t> Render(HWND window, int& w, int& h)
{
    // The picture passes through a file, which has to be read back before dir goes out of scope at
    // the return.
    TestSupport::TempDir dir;
    ::RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Messages still in the queue are handled first, so that what they draw is in the picture too.
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    std::vector<std::uint32_t> pixels;
    const std::string path = dir.path() + "/box.png";
    // These are EXPECT checks because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Discaro::User::RenderToPng(window, path));
    EXPECT_TRUE(Discaro::User::Testing::ReadPng(path, pixels, w, h));
    return pixels;
}

// The same two points on row 11 are read before and after the help style is set. They lie 20
// pixels apart, one in the close button and one in the cell to its left.
TEST_F(KitDialog, HelpButtonWearsTheCloseLooksOneCellLeft)
{
    VarnisOkMessageBox box(1, CString(u"A"), nullptr);
    ASSERT_TRUE(box.Create(EditingKitResourceIds().okBoxTemplate, nullptr));
    box.ShowWindow(SW_SHOWNA);
    int w = 0, h = 0;
    std::vector<std::uint32_t> before = Render(box.m_hWnd, w, h);
    // Keeps the indices below inside the row: w - 33 would be negative for a narrower picture or
    // one that was not read.
    ASSERT_GT(w, 40);
    const std::uint32_t caption = ProbePixel(10001);
    EXPECT_EQ(before[11 * w + (w - 13)], ProbePixel(1332));
    EXPECT_EQ(before[11 * w + (w - 33)], caption);
    ::SetWindowLongPtrW(box.m_hWnd, GWL_EXSTYLE, ::GetWindowLongPtrW(box.m_hWnd, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
    // Render redraws the frame as well as the client area, so the changed style shows in this
    // second picture.
    std::vector<std::uint32_t> after = Render(box.m_hWnd, w, h);
    EXPECT_EQ(after[11 * w + (w - 13)], ProbePixel(1332));
    EXPECT_EQ(after[11 * w + (w - 33)], ProbePixel(1332));
    box.DestroyWindow();
}

TEST_F(KitDialog, ProbeOkBox)
{
    TestSupport::TempDir dir;
    ASSERT_TRUE(KitTesting::RunGallery("--probe", dir.path(), {"dialog-okbox"}));
    std::vector<std::uint32_t> p;
    int w = 0, h = 0;
    ASSERT_TRUE(Discaro::User::Testing::ReadPng(dir.path() + "/dialog-okbox.png", p, w, h));
    // Pixels are stored row by row; y is widened before the multiplication so that the index is
    // computed as size_t.
    auto at = [&](int x, int y) { return p[static_cast<std::size_t>(y) * w + x]; };
    // The side borders are sampled at half height and the bottom one at half width, away from the
    // corners.
    EXPECT_EQ(at(1, h / 2), Rgb(192, 194, 204));
    EXPECT_EQ(at(w - 1, h / 2), Rgb(128, 130, 135));
    EXPECT_EQ(at(w / 2, h - 1), Rgb(128, 130, 135));
    EXPECT_EQ(at(w - 13, 11), ProbePixel(1332));
    EXPECT_EQ(at(w - 40, 15), ProbePixel(10001));
}

// Pixels of a text drawn into a fresh 32-bit memory DC.
std::vector<std::uint32_t> Drawn(const std::function<void(HDC, RECT*)>& draw, int w, int h)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so the first pixel in bits is the top left one.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    // Four bytes of 0xFF per pixel make a white ground, the same for each call, so two results
    // differ only by what draw did.
    std::memset(bits, 0xFF, static_cast<std::size_t>(w) * h * 4);
    HGDIOBJ font = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, w, h};
    draw(dc, &r);
    // The pixels are copied out now because deleting the bitmap frees the memory behind bits.
    std::vector<std::uint32_t> out(static_cast<const std::uint32_t*>(bits),
                                   static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(w) * h);
    ::SelectObject(dc, font);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return out;
}

TEST_F(KitDialog, LongTextsDrawInPiecesAsTheyWouldWhole)
{
    // 251 units, a surrogate pair across the first piece's end, then more.
    std::u16string text(251, u'a');
    text += u"\U0001F600";
    text += std::u16string(400, u'b');
    // The length counts UTF-16 units, not characters: 251 + 2 + 400 = 653.
    const int n = static_cast<int>(text.size());
    // At 300 pixels the text cannot fit even at one pixel per letter, so that case tests the
    // ellipsis; the wide cases draw without the flag and with it.
    struct Case {
        int width;
        UINT format;
    } cases[] = {
        {8000, DT_SINGLELINE | DT_NOPREFIX},
        {8000, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS},
        {300, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS},
    };
    for (const Case& c : cases) {
        // Both drawings start from a fresh bitmap and rectangle, so any pixel that differs comes
        // from the splitting.
        const auto chunked = Drawn([&](HDC dc, RECT* r) { DrawTextInChunks(dc, text.c_str(), n, r, c.format); }, c.width, 20);
        const auto whole = Drawn([&](HDC dc, RECT* r) { ::DrawTextW(dc, text.c_str(), n, r, c.format); }, c.width, 20);
        EXPECT_EQ(chunked, whole) << c.width << " " << c.format;
    }
}


// Packages post to a dialog from their own threads while its thread
// destroys it; the handle they use is the dialog's only while it is up.
TEST_F(KitDialog, PostsFromOtherThreadsArriveOnlyWhileTheDialogIsUp)
{
    VarnisOkMessageBox box(1, CString(u"posts"), nullptr);
    EXPECT_FALSE(box.IsUpForOtherThreads());
    // Before DoModal there is no window, and a post has to report failure instead of going
    // elsewhere.
    EXPECT_FALSE(box.PostFromOtherThread(WM_NULL));
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    // The thread starts before the box is created and runs on after it is destroyed, so its posts
    // meet both changes.
    std::thread poster([&] {
        // Paced, so the queue does not outgrow the dialog's thread.
        for (; !stop; std::this_thread::sleep_for(std::chrono::microseconds(100)))
            if (box.PostFromOtherThread(WM_NULL)) ++posted;
    });
    // The box stays open until at least one post has been accepted; otherwise a quick close could
    // leave the count at zero.
    Discaro::User::ScriptCall([&] {
        while (posted == 0) std::this_thread::yield();
        box.EndDialog(IDOK);
    });
    EXPECT_EQ(box.DoModal(), IDOK);
    // The poster is still running here, so the refusal is checked while another thread keeps
    // trying.
    EXPECT_FALSE(box.IsUpForOtherThreads());
    EXPECT_FALSE(box.PostFromOtherThread(WM_NULL));
    // The thread uses box, stop and posted by reference and must be joined before they go out of
    // scope.
    stop = true;
    poster.join();
    EXPECT_GT(posted.load(), 0);
}

} // namespace
