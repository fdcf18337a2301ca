// Scroll-bar skinning on a plain window with both bars: the thumb for a
// table of scroll states, what HitTest reports where, the counted
// suppression of the system's bars, and the drawn bars and size box.
#include <gtest/gtest.h>

#include <memory>

#include "Base/testing/TempDir.h"
#include "KitTestSupport.h"
#include "WidgetKit/ScrollBarPainter.h"

namespace {

COLORREF Probe(unsigned id) { return KitTesting::ProbeColour(id); }

class KitScrollBar : public KitTesting::KitProbeTest {
protected:
    // At (100, 50), 117 x 117 with 17-pixel bars: client 100 x 100, the
    // vertical bar at screen x 200 to 217, the horizontal at y 150 to 167.
    void Make(DWORD bars)
    {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &::DefWindowProcW;
            wc.lpszClassName = u"KitScrolled";
            return ::RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        ASSERT_EQ(::GetSystemMetrics(SM_CXVSCROLL), 17);
        window.Attach(::CreateWindowExW(0, u"KitScrolled", u"", WS_POPUP | WS_VISIBLE | bars, 100, 50, 117,
                                        (bars & WS_HSCROLL) ? 117 : 100, nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(window.m_hWnd, nullptr);
        // Made after the fixture has chosen the probe pictures.
        owned = std::make_unique<VarnisScrollBarPainter>();
        ASSERT_TRUE(painter().Install(&window));
    }
    void SetScroll(int bar, int max, int page, int pos)
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        info.nMin = 0;
        info.nMax = max;
        info.nPage = static_cast<UINT>(page);
        info.nPos = pos;
        ::SetScrollInfo(window.m_hWnd, bar, &info, FALSE);
    }
    // The pixel at window coordinates, as the screen shows it.
    COLORREF At(int x, int y)
    {
        const std::string path = dir / "window.png";
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        if (!Discaro::User::RenderToPng(window.m_hWnd, path) ||
            !Discaro::User::Testing::ReadPng(path, pixels, width, height) || x >= width || y >= height)
            return CLR_INVALID;
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
    }
    TestSupport::TempDir dir;
    void TearDown() override
    {
        if (window.m_hWnd && ::IsWindow(window.m_hWnd)) ::DestroyWindow(window.m_hWnd);
        window.Detach();
        KitProbeTest::TearDown();
    }
    VarnisScrollBarPainter& painter() { return *owned; }
    CWnd window;
    std::unique_ptr<VarnisScrollBarPainter> owned;
};

TEST_F(KitScrollBar, ThumbFollowsRangePageAndPosition)
{
    Make(WS_VSCROLL | WS_HSCROLL);
    const RECT bar{200, 50, 217, 150};
    const struct {
        int max, page, pos;
        int top, bottom; // 0, 0: no thumb
    } cases[] = {
        {99, 10, 0, 67, 74},    // shorter than 7: 7 long
        {99, 50, 50, 101, 133}, // half the track, at its end
        {199, 20, 180, 126, 133},
        {99, 100, 0, 0, 0},     // nothing to scroll
        {99, 120, 0, 0, 0},
        {0, 0, 0, 0, 0},        // no range at all
    };
    for (const auto& c : cases) {
        SetScroll(SB_VERT, c.max, c.page, c.pos);
        const RECT thumb = painter().GetThumbRect(bar, false);
        EXPECT_EQ(thumb.top, c.top) << c.max << "/" << c.page << "/" << c.pos;
        EXPECT_EQ(thumb.bottom, c.bottom) << c.max << "/" << c.page << "/" << c.pos;
        if (c.top) {
            EXPECT_EQ(thumb.left, 200);
            EXPECT_EQ(thumb.right, 217);
        }
    }
}

TEST_F(KitScrollBar, HitTestNamesTheParts)
{
    Make(WS_VSCROLL | WS_HSCROLL);
    SetScroll(SB_VERT, 99, 50, 50);
    SetScroll(SB_HORZ, 199, 100, 0);
    const struct {
        int x, y, part;
    } cases[] = {
        {208, 55, ScrollBarPainter::kVerticalFirst},    {208, 145, ScrollBarPainter::kVerticalSecond},
        {208, 110, ScrollBarPainter::kVerticalThumb},   {208, 80, ScrollBarPainter::kNone},
        {105, 158, ScrollBarPainter::kHorizontalFirst}, {195, 158, ScrollBarPainter::kHorizontalSecond},
        {150, 158, ScrollBarPainter::kNone},            // the track
        {150, 100, ScrollBarPainter::kNone},            {208, 158, ScrollBarPainter::kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(painter().HitTest(c.x, c.y), c.part) << c.x << "," << c.y;
}

TEST_F(KitScrollBar, SuppressionIsCounted)
{
    Make(WS_VSCROLL | WS_HSCROLL);
    HRGN probe = ::CreateRectRgn(0, 0, 0, 0);
    painter().SuppressSystemBars(window.m_hWnd, true);
    painter().SuppressSystemBars(window.m_hWnd, true);
    painter().SuppressSystemBars(window.m_hWnd, false);
    EXPECT_EQ(painter().SuppressionCount(), 1);
    ASSERT_NE(::GetWindowRgn(window.m_hWnd, probe), RGN_ERROR);
    // The window keeps its client area and loses its bars.
    EXPECT_TRUE(::PtInRegion(probe, 50, 50));
    EXPECT_FALSE(::PtInRegion(probe, 108, 50));
    EXPECT_FALSE(::PtInRegion(probe, 50, 108));
    painter().SuppressSystemBars(window.m_hWnd, false);
    EXPECT_EQ(painter().SuppressionCount(), 0);
    EXPECT_EQ(::GetWindowRgn(window.m_hWnd, probe), RGN_ERROR);
    painter().SuppressSystemBars(window.m_hWnd, false);
    EXPECT_EQ(painter().SuppressionCount(), 0);
    ::DeleteObject(probe);
}

TEST_F(KitScrollBar, BarsAndSizeBoxAreDrawnByThePainter)
{
    Make(WS_VSCROLL | WS_HSCROLL);
    SetScroll(SB_VERT, 99, 50, 0);
    ::UpdateWindow(window.m_hWnd);
    painter().DrawScrollBars(false);
    EXPECT_EQ(At(101, 1), Probe(373)) << "up arrow";
    EXPECT_EQ(At(101, 18), Probe(355)) << "thumb";
    EXPECT_EQ(At(108, 80), Probe(329)) << "track";
    EXPECT_EQ(At(108, 108), Probe(329)) << "size box";
}

TEST_F(KitScrollBar, OneBarHasNoSizeBox)
{
    Make(WS_VSCROLL);
    ::UpdateWindow(window.m_hWnd);
    painter().DrawScrollBars(false);
    // The bar runs the window's whole height: its down arrow's corner is
    // where a size box would be.
    EXPECT_EQ(At(101, 1), Probe(373));
    EXPECT_EQ(At(116, 99), Probe(368));
    // With nothing but a vertical bar, nothing is suppressed around it.
    painter().SuppressSystemBars(window.m_hWnd, true);
    EXPECT_EQ(painter().SuppressionCount(), 1);
    painter().SuppressSystemBars(window.m_hWnd, false);
}

// The control's own procedure sees WM_NCPAINT with a region that leaves
// the bars out; the record of the current message gets its own argument back.
LRESULT RecordNcPaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    static HRGN* seen = nullptr;
    if (message == WM_USER + 7) seen = reinterpret_cast<HRGN*>(lParam);
    if (message == WM_NCPAINT && seen) {
        ::CombineRgn(*seen, reinterpret_cast<HRGN>(wParam), nullptr, RGN_COPY);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(KitScrollBar, NonClientPaintingLeavesTheBarsToThePainter)
{
    Make(WS_VSCROLL | WS_HSCROLL);
    painter().Install(nullptr);
    ::SetWindowLongPtrW(window.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordNcPaint));
    ASSERT_TRUE(painter().Install(&window));
    HRGN seen = ::CreateRectRgn(0, 0, 0, 0);
    ::SendMessageW(window.m_hWnd, WM_USER + 7, 0, reinterpret_cast<LPARAM>(&seen));
    const WPARAM outer = AfxGetCurrentMessage()->wParam;
    ::SendMessageW(window.m_hWnd, WM_NCPAINT, 1, 0);
    EXPECT_EQ(AfxGetCurrentMessage()->wParam, outer);
    // Screen coordinates: the client area stays, the bars and box are gone.
    EXPECT_TRUE(::PtInRegion(seen, 150, 100));
    EXPECT_FALSE(::PtInRegion(seen, 208, 100));
    EXPECT_FALSE(::PtInRegion(seen, 150, 158));
    EXPECT_FALSE(::PtInRegion(seen, 208, 158));
    ::SendMessageW(window.m_hWnd, WM_USER + 7, 0, 0);
    ::DeleteObject(seen);
}

} // namespace
