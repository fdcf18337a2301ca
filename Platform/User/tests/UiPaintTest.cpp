// Painting: what is due and when, visible regions (hidden windows, clipped
// children and siblings, window regions), and pictures of frames.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "UiTestSupport.h"

using namespace Discaro::User;
using namespace uitest;

namespace {

// Draws into windows on a headless screen and reads single pixels back, so a test sees what ended
// up visible and not just which calls were made. Windows are often filled with the colour in their
// user data by one shared paint handler, which makes a pixel tell which window drew last. Paints
// are delivered by draining the queue or forced with an immediate redraw, and the order of those
// steps often decides the expected colour. Frames are also compared with stored pictures, and some
// tests draw from a second thread.
std::string ReferenceFolder()
{
    return std::string(DISCARO_SOURCE_DIR) + "/Platform/User/testdata";
}

// Paints each window's client in the colour kept in its user data.
bool PaintInUserColour(HWND window, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    if (message != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint marks the window as painted; without it the same WM_PAINT would keep coming and
    // DrainPaints would never end.
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    // Fills the whole client and leaves the clipping to the DC, which is what the tests examine.
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &ps);
    result = 0;
    return true;
}

// Reads the finished screen, so the answer includes everything drawn over the point by other
// windows.
COLORREF ScreenPixel(int x, int y)
{
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

// Dispatches until nothing is left. Painting comes after posted messages, so on return both the
// queue and the paints due are done.
void DrainPaints()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Red, green / blue, white, two by two, top-down.
BOOL DrawTestFrame(HWND window)
{
    // Each value is 0x00RRGGBB, the layout of a 32-bit bitmap.
    static const std::uint32_t frame[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 2;
    // A negative height makes the first row the top one.
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return DrawVideoFrame(window, &info, frame);
}

} // namespace

class UiPaint : public UiTest { };

TEST_F(UiPaint, PaintComesAfterPostsWithEraseFirstAndOnlyOnce)
{
    HWND top = MakeTop(0, 0, 100, 100);
    PostMessageW(top, WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    // Cleared before the dispatch, because BeginPaint sends the erase message from inside the
    // paint handling.
    Log().clear();
    DispatchMessageW(&m);
    EXPECT_EQ(LogOf({WM_PAINT, WM_ERASEBKGND}).size(), 2u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "validated by BeginPaint";
    RECT part{10, 10, 20, 20};
    // FALSE asks for no erase, so the next paint logs one message instead of two.
    InvalidateRect(top, &part, FALSE);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.right, 20);
    Log().clear();
    // Paints at once without going through the queue, so no loop is needed here.
    UpdateWindow(top);
    EXPECT_EQ(LogOf({WM_PAINT, WM_ERASEBKGND}).size(), 1u) << "no erase asked";
    EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
}

TEST_F(UiPaint, ScreenAndWindowDcsReportTheScreensDepth)
{
    // Stores are 32-bit whatever the screen; the depth is the screen's.
    for (int depth : {8, 16, 24, 32}) {
        SetHeadlessScreen(1024, 768, depth);
        HWND top = MakeTop(0, 0, 100, 100);
        HDC screen = GetDC(nullptr);
        HDC window = GetDC(top);
        EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), depth);
        EXPECT_EQ(GetDeviceCaps(window, BITSPIXEL), depth);
        // A memory DC is its bitmap's.
        HDC memory = CreateCompatibleDC(window);
        HBITMAP bitmap = CreateCompatibleBitmap(window, 4, 4);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The memory DC follows the bitmap selected into it, which stays at 32 bits even when the
        // screen has 8.
        EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
        // A bitmap must be taken out of its DC before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(top, window);
        ReleaseDC(nullptr, screen);
        DestroyWindow(top);
    }
    // Leaves the screen at its default depth for the tests that follow.
    SetHeadlessScreen(1024, 768);
}

TEST_F(UiPaint, HiddenWindowsPaintNothing)
{
    SetHandler(PaintInUserColour);
    // Created without WS_VISIBLE, so both user colours are in place before the first paint.
    HWND top = MakeTop(0, 0, 100, 100, WS_POPUP);
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 0, 255));
    // Covers (10, 10) to (40, 40); the probe at (20, 20) is inside it.
    HWND child = MakeChild(top, 1, 10, 10, 30, 30, WS_CHILD);
    SetWindowLongPtrW(child, GWLP_USERDATA, RGB(255, 0, 0));
    ShowWindow(top, SW_SHOW);
    DrainPaints();
    EXPECT_EQ(ScreenPixel(20, 20), RGB(0, 0, 255)) << "the hidden child drew nothing";

    // Drawing through its own DC draws nothing either.
    HDC dc = GetDC(child);
    RECT all{0, 0, 30, 30};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    ReleaseDC(child, dc);
    EXPECT_EQ(ScreenPixel(20, 20), RGB(0, 0, 255));

    // Setting the bit directly neither repaints nor exposes.
    Log().clear();
    // Writes the style bit alone, without the work ShowWindow does.
    SetWindowLongPtrW(child, GWL_STYLE, WS_CHILD | WS_VISIBLE);
    DrainPaints();
    EXPECT_TRUE(LogOf({WM_PAINT}).empty());
    EXPECT_EQ(ScreenPixel(20, 20), RGB(0, 0, 255));
    // A child whose parent's bit is clear draws nothing, whatever its own.
    SetWindowLongPtrW(top, GWL_STYLE, WS_POPUP);
    dc = GetDC(child);
    FillRect(dc, &all, red);
    ReleaseDC(child, dc);
    // The parent's bit is put back before the pixel is read, so that the check looks at a visible
    // window.
    SetWindowLongPtrW(top, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(ScreenPixel(20, 20), RGB(0, 0, 255));
    // Shown the ordinary way, it paints.
    ShowWindow(child, SW_HIDE);
    ShowWindow(child, SW_SHOW);
    DrainPaints();
    EXPECT_EQ(ScreenPixel(20, 20), RGB(255, 0, 0));
    DeleteObject(red);
}

TEST_F(UiPaint, ClipChildrenAndSiblingsAndWindowRegions)
{
    struct Case {
        const char* name;
        DWORD parentStyle;
        DWORD siblingStyle;
        COLORREF atOverlap;
        COLORREF atChild;
    } cases[] = {
        // The parent paints last here, over its children, unless it clips them.
        {"no clipping", 0, 0, RGB(0, 0, 255), RGB(0, 0, 255)},
        {"clip children", WS_CLIPCHILDREN, 0, RGB(0, 255, 0), RGB(255, 0, 0)},
        {"clip siblings too", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, RGB(255, 0, 0), RGB(255, 0, 0)},
    };
    SetHandler(PaintInUserColour);
    for (const Case& c : cases) {
        HWND top = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | c.parentStyle);
        SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 0, 255));
        // The first child spans 10..50 and the second 30..70, so they share the square 30..50,
        // where (40, 40) is probed. (15, 15) belongs to the first child alone.
        HWND first = MakeChild(top, 1, 10, 10, 40, 40, WS_CHILD | WS_VISIBLE | c.siblingStyle);
        SetWindowLongPtrW(first, GWLP_USERDATA, RGB(255, 0, 0));
        HWND second = MakeChild(top, 2, 30, 30, 40, 40, WS_CHILD | WS_VISIBLE | c.siblingStyle);
        SetWindowLongPtrW(second, GWLP_USERDATA, RGB(0, 255, 0));
        DrainPaints();
        // Paint the children, then the parent last.
        RedrawWindow(first, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RedrawWindow(second, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        // Drawn again after the second child, so that without sibling clipping its red lands on
        // the shared square. With clipping the red stays there as well, since the first child is
        // the upper one.
        RedrawWindow(first, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        // RDW_NOCHILDREN keeps the children from repainting over the parent, so its blue covers
        // them unless it clips them out.
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
        EXPECT_EQ(ScreenPixel(40, 40), c.parentStyle ? (c.siblingStyle ? c.atOverlap : RGB(255, 0, 0)) : c.atOverlap)
            << c.name;
        EXPECT_EQ(ScreenPixel(15, 15), c.atChild) << c.name;
        DestroyWindow(top);
    }
    // A window region clips painting and hit tests alike.
    HWND top = MakeTop(0, 0, 100, 100);
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 0, 255));
    HWND round = MakeChild(top, 3, 0, 0, 60, 60);
    SetWindowLongPtrW(round, GWLP_USERDATA, RGB(255, 0, 0));
    // Once set, the region belongs to the window, so the test does not delete it.
    SetWindowRgn(round, CreateEllipticRgn(0, 0, 60, 60), TRUE);
    DrainPaints();
    EXPECT_EQ(ScreenPixel(30, 30), RGB(255, 0, 0));
    // The corner lies in the child's rectangle but outside the ellipse, so the parent shows there,
    // and the hit test below falls through to it too.
    EXPECT_EQ(ScreenPixel(2, 2), RGB(0, 0, 255));
    EXPECT_EQ(WindowFromPoint(POINT{30, 30}), round);
    EXPECT_EQ(WindowFromPoint(POINT{2, 2}), top);
}

TEST_F(UiPaint, NonClientFramesMatchTheirReferences)
{
    struct Case {
        const char* name;
        DWORD style;
        DWORD exStyle;
    } cases[] = {
        {"frame-caption", WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE},
        {"frame-tool", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW | WS_EX_STATICEDGE},
        {"frame-border-help", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, WS_EX_CONTEXTHELP},
        {"frame-scrollbars", WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0},
    };
    for (const Case& c : cases) {
        // The title is part of the picture, so changing it would change the references.
        HWND w = CreateWindowExW(c.exStyle, u"Recorder", u"Discaro", c.style, 10, 10, 180, 120, nullptr, nullptr, nullptr,
                                 nullptr);
        if (c.style & WS_VSCROLL) {
            // Range 0..9, page 3 and position 2 put the thumb away from both ends, so the picture
            // shows track on either side of it.
            SCROLLINFO info{sizeof info, SIF_ALL, 0, 9, 3, 2, 0};
            SetScrollInfo(w, SB_VERT, &info, TRUE);
            SetScrollInfo(w, SB_HORZ, &info, TRUE);
        }
        // The frame has to be painted before it is compared.
        DrainPaints();
        Testing::ExpectMatchesReference(w, ReferenceFolder(), c.name);
        DestroyWindow(w);
    }
}

TEST_F(UiPaint, ActivationRedrawsTheCaption)
{
    HWND a = MakeTop(0, 0, 100, 60, WS_POPUP | WS_VISIBLE | WS_CAPTION);
    HWND b = MakeTop(200, 0, 100, 60, WS_POPUP | WS_VISIBLE | WS_CAPTION);
    DrainPaints();
    // The window made last is the active one.
    EXPECT_EQ(GetActiveWindow(), b);
    // Right of the caption's text.
    EXPECT_EQ(ScreenPixel(290, 10), RGB(10, 36, 106));
    EXPECT_EQ(ScreenPixel(90, 10), RGB(128, 128, 128));
    // No paints are drained afterwards, so the new captions must be on the screen by the time this
    // call returns.
    SetActiveWindow(a);
    EXPECT_EQ(ScreenPixel(90, 10), RGB(10, 36, 106));
    EXPECT_EQ(ScreenPixel(290, 10), RGB(128, 128, 128));
}

TEST_F(UiPaint, AVideoChildIsFedFromAMediaThread)
{
    HWND top = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // Static because the thread procedure is a lambda without captures.
    static HWND video;
    video = CreateWindowExW(0, u"Plain", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 40, 40, top, nullptr,
                            nullptr, nullptr);
    // Lies over the upper right quarter of the video window, x 30..50 and y 10..30, where the
    // frame's green pixel would be drawn.
    HWND cover = MakeChild(top, 2, 30, 10, 20, 20, WS_CHILD | WS_VISIBLE);
    BringWindowToTop(cover);
    DrainPaints();
    HANDLE media = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD { return DrawTestFrame(video) ? 0 : 1; },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(media, INFINITE), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(media, &code);
    CloseHandle(media);
    EXPECT_EQ(code, 0u);
    // The frame of two by two is stretched to 40 x 40, so each of its pixels fills a 20 x 20
    // quarter of the window.
    EXPECT_EQ(ScreenPixel(15, 15), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(15, 45), RGB(0, 0, 255));
    EXPECT_EQ(ScreenPixel(45, 45), RGB(255, 255, 255));
    // The sibling above it keeps its pixels (white background of its class).
    EXPECT_EQ(ScreenPixel(45, 15), RGB(255, 255, 255)) << "green would mean the frame covered the sibling";
}

namespace {
// Set by the test and read by the media thread to end its loop.
std::atomic<bool> gStopFeeding;
// Counted by the media thread; the test waits for the first frame before it begins resizing, so
// the two really overlap.
std::atomic<int> gFramesDrawn;
// Written before the media thread starts and not changed while it runs, so it needs no atomic.
HWND gFed;
} // namespace

TEST_F(UiPaint, FramesFromAMediaThreadMeetPaintsAndResizesOfTheirTopLevelSafely)
{
    // The media thread draws into the top-level's store while this thread
    // paints it (frame and client), replaces it by resizing and reads it:
    // every one of these must wait for the others, and no DC may be left
    // pointing into a store that was replaced.
    HWND top = MakeTop(0, 0, 160, 120, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
    gFed = CreateWindowExW(0, u"Plain", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 40, 40, top, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(gFed, nullptr);
    DrainPaints();
    gStopFeeding = false;
    gFramesDrawn = 0;
    HANDLE media = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            while (!gStopFeeding.load())
                if (DrawTestFrame(gFed)) ++gFramesDrawn;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(media, nullptr);
    while (gFramesDrawn.load() == 0) std::this_thread::yield();
    // Growing and shrinking in turn, so that no two rounds in a row have the same size.
    const SIZE sizes[] = {{160, 120}, {220, 180}, {90, 70}, {300, 90}};
    for (int i = 0; i < 100; ++i) {
        const SIZE size = sizes[i % 4];
        SetWindowPos(top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // A new title gives the caption something different to draw in each round.
        SetWindowTextW(top, i % 2 ? u"odd" : u"even");
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        DrainPaints();
        ScreenPixel(20, 20);
    }
    // Read before the thread is told to stop, so frames drawn after the resizing do not count.
    const int drawnDuringResizes = gFramesDrawn.load();
    gStopFeeding = true;
    ASSERT_EQ(WaitForSingleObject(media, INFINITE), WAIT_OBJECT_0);
    CloseHandle(media);
    // One frame was there before the loop began, so more than one proves that drawing went on
    // during the resizes.
    EXPECT_GT(drawnDuringResizes, 1);
    // The store the resizes left behind still takes frames where the child is.
    ASSERT_TRUE(DrawTestFrame(gFed));
    POINT corner{0, 0};
    // The child's place on the screen depends on the frame around the client, so it is asked for
    // instead of computed.
    ClientToScreen(gFed, &corner);
    EXPECT_EQ(ScreenPixel(corner.x + 5, corner.y + 5), RGB(255, 0, 0));
    // The last round leaves the window at 300 x 90, which still shows the whole child, so its
    // lower right quarter can be probed.
    EXPECT_EQ(ScreenPixel(corner.x + 35, corner.y + 35), RGB(255, 255, 255));
}

TEST_F(UiPaint, RegionHandlesNeverLookLikeNoneOrWholeWindow)
{
    // WM_NCPAINT's wParam is a region or 1; code keeping a handle's low word
    // must never read a real region as 0 or 1.
    for (int i = 0; i < 20000; ++i) {
        HRGN region = CreateRectRgn(0, 0, 1, 1);
        ASSERT_NE(region, nullptr);
        const auto low = reinterpret_cast<std::uintptr_t>(region) & 0xFFFF;
        ASSERT_GT(low, 1u) << "handle " << region;
        // Deleted at once, so the rounds go through many handle values without piling up regions.
        DeleteObject(region);
    }
}

namespace {
// EXPECT_NONFATAL_FAILURE cannot use the test's local variables, so the window and the folder are
// global.
HWND gCompared;
std::string gFolder;
} // namespace

TEST_F(UiPaint, AMismatchLeavesActualAndDifferencePictures)
{
    gCompared = MakeTop(0, 0, 8, 4, WS_POPUP | WS_VISIBLE);
    DrainPaints();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string left = tmp && *tmp ? tmp : "/tmp"; // where mismatches are left
    gFolder = left + "/ui-reference-check";
    std::filesystem::create_directories(gFolder);
    // The reference: the window as drawn, with one pixel changed.
    ASSERT_TRUE(RenderToPng(gCompared, gFolder + "/probe.png"));
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(Testing::ReadPng(gFolder + "/probe.png", pixels, width, height));
    // First a comparison with the untouched picture, which must pass, so the later failure can
    // only come from the changed pixel.
    Testing::ExpectMatchesReference(gCompared, gFolder, "probe");
    // Index 5 is the sixth pixel of the top row, as the window is 8 wide. Flipping all colour bits
    // makes it differ whatever its colour was.
    pixels[5] ^= 0x00FFFFFF;
    ASSERT_TRUE(WriteRgbPng(gFolder + "/probe.png", pixels.data(), width, width, height));
    EXPECT_NONFATAL_FAILURE(Testing::ExpectMatchesReference(gCompared, gFolder, "probe"), "1 pixels differ");
    EXPECT_TRUE(std::filesystem::exists(left + "/probe.actual.png"));
    EXPECT_TRUE(std::filesystem::exists(left + "/probe.diff.png"));
    std::filesystem::remove_all(gFolder);
}

// A window's visible region is kept between DCs; every change of the tree
// it depends on must show in the next DC.
TEST_F(UiPaint, DcsFollowEveryChangeOfTheVisibleRegion)
{
    HWND top = MakeTop(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // Starts clear of below, which ends at 50; made first, it is the upper of the two siblings.
    HWND above = MakeChild(top, 1, 60, 60, 30, 30, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    HWND below = MakeChild(top, 2, 10, 10, 40, 40, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    DrainPaints();
    // Takes a new DC for each fill, because the point is whether a new DC knows of the latest
    // change.
    auto fillBelow = [below](COLORREF colour) {
        HDC dc = GetDC(below);
        RECT all{0, 0, 40, 40};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        ReleaseDC(below, dc);
    };
    fillBelow(RGB(1, 1, 1));
    EXPECT_EQ(ScreenPixel(35, 35), RGB(1, 1, 1));

    // The steps build on one another, each starting from the tree the last one left, so they
    // cannot be reordered. Each has its own colour, so a pixel left from an earlier step is not
    // mistaken for a new one.
    struct Step {
        const char* name;
        // Most changes here suppress redrawing, so the pixel can only change through the fill that
        // follows.
        std::function<void()> change;
        COLORREF colour;
        POINT at;
        // Whether the fill must reach the probed point: false where a sibling, a region or the
        // parent's edge cuts it off.
        bool drawn;
    } steps[] = {
        {"a sibling above moved over it",
         [&] { SetWindowPos(above, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW); },
         RGB(2, 2, 2), {35, 35}, false},
        {"that sibling hidden", [&] { ShowWindow(above, SW_HIDE); }, RGB(3, 3, 3), {35, 35}, true},
        {"shown again", [&] { ShowWindow(above, SW_SHOWNA); }, RGB(4, 4, 4), {35, 35}, false},
        {"raised over it", [&] { SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW); },
         RGB(5, 5, 5), {35, 35}, true},
        {"given a window region", [&] { SetWindowRgn(below, CreateRectRgn(0, 0, 10, 10), FALSE); }, RGB(6, 6, 6),
         {25, 25}, false},
        {"its parent narrowed", [&] {
             // Taking the region away first leaves the parent's new width of 20 as the only thing
             // that hides x 25.
             SetWindowRgn(below, nullptr, FALSE);
             SetWindowPos(top, nullptr, 0, 0, 20, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
         },
         RGB(7, 7, 7), {25, 25}, false},
    };
    for (const Step& s : steps) {
        s.change();
        fillBelow(s.colour);
        EXPECT_EQ(ScreenPixel(s.at.x, s.at.y) == s.colour, s.drawn) << s.name;
    }
}
