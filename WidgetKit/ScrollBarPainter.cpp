/*
 * Subclasses a control and paints its scroll bars through a painter object, while the system goes
 * on doing the scrolling. WindowProc handles the messages that affect the bars and passes the rest
 * to a filter chosen by window class. The recurring pattern is to keep the system from drawing its
 * bars, by clipping the update region or the window region, run the default handling, and draw the
 * bars on top. The pressed part and the hot flags are set by mouse messages and read when drawing.
 * During a scroll bar drag the system runs its own message loop, so a message hook does the
 * redrawing.
 */
#include "ScrollBarPainter.h"

#include <string>

#include "OffscreenDC.h"

namespace {

constexpr UINT kTreeRedraw = 0x2100;
constexpr UINT kListBoxRedraw = 0x01AE;
constexpr UINT kPrint = 0x0317;            // WM_PRINT
constexpr DWORD kLeftScrollBar = 0x4000;   // WS_EX_LEFTSCROLLBAR
constexpr WPARAM kVerticalTrack = 0xF077;  // SC_VSCROLL with HTVSCROLL
constexpr WPARAM kHorizontalTrack = 0xF086; // SC_HSCROLL with HTHSCROLL

// An inverted rectangle counts as empty too, which DrawSizeBox relies on when one of the bars is
// absent.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Each arrow is a square whose side is the bar's thickness. A horizontal bar from 0 to 200 that is
// 17 high gets arrows at 0 to 17 and 183 to 200; a bar shorter than two thicknesses has them
// overlap.
void ArrowRects(const RECT& bar, bool horizontal, RECT& first, RECT& second)
{
    first = second = bar;
    if (horizontal) {
        const int length = bar.bottom - bar.top;
        first.right = bar.left + length;
        second.left = bar.right - length;
    } else {
        const int length = bar.right - bar.left;
        first.bottom = bar.top + length;
        second.top = bar.bottom - length;
    }
}

// The tracking of one scroll bar by the system's modal loop.
struct Tracking {
    HHOOK hook = nullptr;
    ScrollBarPainter* painter = nullptr;
    // Set when the drag started on the thumb; the hook then also hides the system's bars around
    // each mouse move.
    bool thumb = false;
    // True while the hook itself takes a mouse move off the queue. That call runs the hook again,
    // and the flag makes it ignore the move.
    bool reentered = false;
};

// A hook procedure receives no pointer of the caller's, so it finds its painter here. There is one
// record, so one drag is tracked at a time.
Tracking& TheTracking()
{
    static Tracking tracking;
    return tracking;
}

} // namespace

// Installed by OnSysCommand for the length of a drag. A mouse move posts WM_USER, which is taken
// off the queue after the system's loop has dealt with the move; that is the moment to draw the
// bars over what the system did.
LRESULT ScrollTrackingHook(int code, WPARAM wParam, LPARAM lParam)
{
    Tracking& t = TheTracking();
    // Only messages being taken off the queue: a look that leaves them
    // there would be answered twice.
    if (code == HC_ACTION && wParam == PM_REMOVE && t.painter) {
        const MSG* m = reinterpret_cast<const MSG*>(lParam);
        if (t.thumb) {
            if (m->message == WM_MOUSEMOVE && !t.reentered) {
                // Hides the system's bars before its loop handles this move. The WM_USER posted
                // next lifts it again, so each counted move needs exactly one such message.
                t.painter->SuppressSystemBars(m->hwnd, true);
                ::PostMessageW(m->hwnd, WM_USER, 0, 0);
            } else if (m->message == WM_USER) {
                t.painter->SuppressSystemBars(m->hwnd, false);
                // Partial, so only the bar being dragged is redrawn.
                t.painter->DrawScrollBars(true);
                t.reentered = true;
                MSG pending;
                ::PeekMessageW(&pending, m->hwnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
                t.reentered = false;
            }
        } else if (m->message == WM_MOUSEMOVE) {
            ::PostMessageW(m->hwnd, WM_USER, 0, 0);
        } else if (m->message == WM_USER) {
            t.painter->DrawScrollBars(true);
        }
    }
    return ::CallNextHookEx(t.hook, code, wParam, lParam);
}

BOOL ScrollBarParent::Attach(CWnd* control, ScrollBarPainter* painter)
{
    if (control) {
        // One parent at a time: an earlier hook is removed before the new parent is subclassed.
        if (IsHooked()) HookWindow(nullptr);
        HookWindow(CWnd::FromHandle(::GetParent(control->m_hWnd)));
        m_control = control->m_hWnd;
        m_painter = painter;
    } else if (IsHooked()) {
        HookWindow(nullptr);
        m_control = nullptr;
        m_painter = nullptr;
    }
    return TRUE;
}

LRESULT ScrollBarParent::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && m_painter) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The parent gets notifications from its other children as well; only custom draw from the
        // attached control counts.
        if (header && header->hwndFrom == m_control && header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
            // The parent answers first and its result is returned unchanged, so its own custom
            // drawing keeps working; the bars are drawn after it.
            const LRESULT result = Default();
            m_painter->DrawScrollBars(false);
            return result;
        }
    }
    return CSubclassWnd::WindowProc(message, wParam, lParam);
}

ScrollBarPainter::ScrollBarPainter() : m_parentHook(new ScrollBarParent) { }

ScrollBarPainter::~ScrollBarPainter()
{
    // A painter that goes before its control (an owner destroyed out of
    // order) takes its hooks along rather than leave them dangling.
    m_parentHook->Attach(nullptr, nullptr);
    if (IsHooked()) HookWindow(nullptr);
    delete m_parentHook;
}

// Chooses the filter by exact window class name, then subclasses the control. A name not listed
// leaves m_filter as it was. Calling it again first releases the previous control, and a null
// control only does that and returns FALSE.
BOOL ScrollBarPainter::Install(CWnd* control)
{
    if (IsHooked()) HookWindow(nullptr);
    if (!control) return FALSE;
    char16_t name[65] = {};
    ::GetClassNameW(control->m_hWnd, name, 64);
    const std::u16string kind = name;
    if (kind == u"SysTreeView32") {
        m_filter = &ScrollBarPainter::TreeFilter;
    } else if (kind == u"SysListView32") {
        m_filter = &ScrollBarPainter::ListViewFilter;
    } else if (kind == u"ListBox" || kind == u"ComboLBox") {
        m_filter = &ScrollBarPainter::ListBoxFilter;
    } else if (kind == u"Edit") {
        m_filter = &ScrollBarPainter::EditFilter;
    }
    // Tree and list views report their painting to the parent through NM_CUSTOMDRAW, so for these
    // two the parent is watched as well.
    if (kind == u"SysTreeView32" || kind == u"SysListView32") m_parentHook->Attach(control, this);
    HookWindow(control);
    return IsHooked();
}

// Goes straight to the base class. The filters are called from this class's WindowProc, so passing
// a message back to that would loop.
LRESULT ScrollBarPainter::PassOn(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CSubclassWnd::WindowProc(message, wParam, lParam);
}

// For messages in which the system may redraw its bars on its own; they are cut out of the window
// region for the length of the call.
LRESULT ScrollBarPainter::PassOnSuppressed(UINT message, WPARAM wParam, LPARAM lParam)
{
    SuppressSystemBars(GetHookedHandle(), true);
    const LRESULT result = PassOn(message, wParam, lParam);
    SuppressSystemBars(GetHookedHandle(), false);
    return result;
}

LRESULT ScrollBarPainter::TreeFilter(UINT message, WPARAM wParam, LPARAM lParam)
{
    return message == kTreeRedraw ? Repaint() : PassOn(message, wParam, lParam);
}

LRESULT ScrollBarPainter::ListViewFilter(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Inserting an item can make a scroll bar appear or change, which the system would draw
    // straight away.
    return message == LVM_INSERTITEMW ? PassOnSuppressed(message, wParam, lParam) : PassOn(message, wParam, lParam);
}

LRESULT ScrollBarPainter::ListBoxFilter(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A move with the left button down can scroll the list as the selection is dragged, so it is
    // treated like a paint.
    if (message == WM_PAINT || message == WM_CTLCOLORLISTBOX || message == kListBoxRedraw || message == kPrint ||
        (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON)))
        return Repaint();
    return PassOn(message, wParam, lParam);
}

LRESULT ScrollBarPainter::EditFilter(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Typing can scroll the text, and the system's bars are kept hidden while it does.
    if (message == WM_CHAR) return PassOnSuppressed(message, wParam, lParam);
    if (message == WM_MOUSEMOVE && (wParam & MK_LBUTTON)) return Repaint();
    return PassOn(message, wParam, lParam);
}

LRESULT ScrollBarPainter::Repaint()
{
    // The default handling goes first, so the bars end up over anything the system has drawn.
    const LRESULT result = Default();
    DrawScrollBars(false);
    return result;
}

// Works in screen coordinates from the client area, because the bars lie just outside it. With a
// client area 200 wide whose left edge is at x 100 and a bar 17 wide, the vertical bar spans x 300
// to 317, or 83 to 100 when it is on the left. A bar whose style bit is missing comes back as an
// empty rectangle.
void ScrollBarPainter::GetScrollBarRects(HWND window, RECT& vertical, RECT& horizontal)
{
    vertical = horizontal = RECT{0, 0, 0, 0};
    RECT client;
    if (!::GetClientRect(window, &client)) return;
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    client = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (style & WS_VSCROLL) {
        const int width = ::GetSystemMetrics(SM_CXVSCROLL);
        vertical = (ex & kLeftScrollBar) ? RECT{client.left - width, client.top, client.left, client.bottom}
                                         : RECT{client.right, client.top, client.right + width, client.bottom};
    }
    if (style & WS_HSCROLL)
        horizontal = RECT{client.left, client.bottom, client.right, client.bottom + ::GetSystemMetrics(SM_CYHSCROLL)};
}

// Returns a region in screen coordinates that the caller has to delete, or null when the window
// has no bars.
HRGN ScrollBarPainter::GetScrollBarRegion(HWND window)
{
    RECT v, h;
    GetScrollBarRects(window, v, h);
    if (Empty(v) && Empty(h)) return nullptr;
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    const auto add = [&](const RECT& r) {
        HRGN part = ::CreateRectRgn(r.left, r.top, r.right, r.bottom);
        ::CombineRgn(region, region, part, RGN_OR);
        ::DeleteObject(part);
    };
    if (!Empty(v)) add(v);
    if (!Empty(h)) add(h);
    // With both bars present, the corner square between them belongs to the region as well.
    if (!Empty(v) && !Empty(h)) add(RECT{v.left, h.top, v.right, h.bottom});
    return region;
}

// Works out the thumb in the coordinates of `bar`. For a vertical bar 17 wide and 234 high with
// nMax 99, nPage 10 and nPos 45, the track is 234 - 34 = 200, the length 9 * 200 / 99 = 18 and the
// offset 45 * 182 / 90 = 91, so the thumb runs from 108 to 126 below the bar's top. An empty
// result means there is no thumb.
RECT ScrollBarPainter::GetThumbRect(const RECT& bar, bool horizontal) const
{
    RECT thumb{0, 0, 0, 0};
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(GetHookedHandle(), horizontal ? SB_HORZ : SB_VERT, &info)) return thumb;
    const int range = info.nMax - static_cast<int>(info.nPage) + 1;
    // Everything fits on one page, so there is nothing to scroll; this also keeps both divisions
    // below away from zero.
    if (range <= 0 || info.nMax == 0) return thumb;
    const int arrow = horizontal ? bar.bottom - bar.top : bar.right - bar.left;
    const int track = (horizontal ? bar.right - bar.left : bar.bottom - bar.top) - 2 * arrow;
    // The product is taken in 64 bits, since a large page times the track length could overflow an
    // int.
    int length = static_cast<int>((static_cast<long long>(info.nPage) - 1) * track / info.nMax);
    // Keeps the thumb visible and easy to grab in very long content.
    if (length < 7) length = 7;
    // Scaled over the track less the thumb, so the last position puts the thumb flush against the
    // second arrow: in the example nPos 90 gives 182, and 182 + 18 is the whole track.
    const int offset = static_cast<int>(static_cast<long long>(info.nPos) * (track - length) / range);
    thumb = bar;
    if (horizontal) {
        thumb.left = bar.left + arrow + offset;
        thumb.right = thumb.left + length;
    } else {
        thumb.top = bar.top + arrow + offset;
        thumb.bottom = thumb.top + length;
    }
    return thumb;
}

// Takes screen coordinates. The window itself says which bar is hit, and the drawing geometry then
// says which part, so hits agree with what is painted. The bare track gives kNone.
int ScrollBarPainter::HitTest(int x, int y)
{
    HWND window = GetHookedHandle();
    if (!window) return kNone;
    const LRESULT hit = ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    RECT v, h;
    GetScrollBarRects(window, v, h);
    const bool horizontal = hit == HTHSCROLL;
    if (!horizontal && hit != HTVSCROLL) return kNone;
    const RECT& bar = horizontal ? h : v;
    if (Empty(bar)) return kNone;
    RECT first, second;
    ArrowRects(bar, horizontal, first, second);
    const RECT thumb = GetThumbRect(bar, horizontal);
    // Tested before the arrows, so the thumb wins where the two overlap on a very short bar.
    if (!Empty(thumb) && Inside(thumb, x, y)) return horizontal ? kHorizontalThumb : kVerticalThumb;
    if (Inside(first, x, y)) return horizontal ? kHorizontalFirst : kVerticalFirst;
    if (Inside(second, x, y)) return horizontal ? kHorizontalSecond : kVerticalSecond;
    return kNone;
}

// Composes the whole bar off screen at origin (0, 0) and copies it in one go. Three coordinate
// systems meet here: the screen for measuring, the window for the target, and the bar's own for
// the painter.
void ScrollBarPainter::DrawBar(bool vertical)
{
    HWND window = GetHookedHandle();
    if (!window || !m_painter) return;
    RECT v, h;
    GetScrollBarRects(window, v, h);
    // The screen rectangle is kept beside the converted one, because the thumb is measured against
    // it further down.
    const RECT screenBar = vertical ? v : h;
    RECT bar = screenBar;
    if (!ScreenToWindowRect(&bar) || Empty(bar)) return;
    HDC windowDc = ::GetWindowDC(window);
    if (!windowDc) return;
    CDC target;
    target.Attach(windowDc);
    const int width = bar.right - bar.left, height = bar.bottom - bar.top;
    OffscreenDC off(&target, width, height);
    if (off.Ready()) {
        const RECT local{0, 0, width, height};
        m_painter->DrawTrack(off.dc(), local, false, false, false);
        RECT first, second;
        ArrowRects(local, !vertical, first, second);
        const int firstPart = vertical ? kVerticalFirst : kHorizontalFirst;
        const int secondPart = vertical ? kVerticalSecond : kHorizontalSecond;
        // The painter's arrow numbers are 0 and 1 for the horizontal bar and 2 and 3 for the
        // vertical one, first arrow before second.
        m_painter->DrawArrowButton(off.dc(), first, vertical ? 2 : 0, false, m_pressedPart == firstPart, m_firstHot);
        m_painter->DrawArrowButton(off.dc(), second, vertical ? 3 : 1, false, m_pressedPart == secondPart,
                                   m_secondHot);
        RECT thumb = GetThumbRect(screenBar, !vertical);
        if (!Empty(thumb)) {
            // Moves the thumb from screen coordinates to the bitmap's: with a bar top of 50, a
            // thumb top of 158 becomes 108.
            thumb = RECT{thumb.left - screenBar.left, thumb.top - screenBar.top, thumb.right - screenBar.left,
                         thumb.bottom - screenBar.top};
            m_painter->DrawThumb(off.dc(), thumb, false,
                                 m_pressedPart == (vertical ? kVerticalThumb : kHorizontalThumb), m_thumbHot);
        }
        off.CopyTo(&target, bar.left, bar.top);
    }
    // Detached before the wrapper goes out of scope, because a DC from GetWindowDC must be
    // released, not deleted.
    target.Detach();
    ::ReleaseDC(window, windowDc);
}

void ScrollBarPainter::DrawVerticalScrollBar() { DrawBar(true); }

void ScrollBarPainter::DrawHorizontalScrollBar() { DrawBar(false); }

void ScrollBarPainter::DrawSizeBox()
{
    HWND window = GetHookedHandle();
    if (!window || !m_painter) return;
    RECT v, h;
    GetScrollBarRects(window, v, h);
    // Takes its width from the vertical bar and its height from the horizontal one. If either is
    // absent the box has no width or no height, and nothing is drawn.
    RECT box{v.left, h.top, v.right, h.bottom};
    if (!ScreenToWindowRect(&box) || Empty(box)) return;
    HDC windowDc = ::GetWindowDC(window);
    if (!windowDc) return;
    CDC target;
    target.Attach(windowDc);
    m_painter->DrawTrack(&target, box, false, false, false);
    target.Detach();
    ::ReleaseDC(window, windowDc);
}

void ScrollBarPainter::DrawScrollBars(bool partial)
{
    HWND window = GetHookedHandle();
    if (!window) return;
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    bool vertical = (style & WS_VSCROLL) != 0, horizontal = (style & WS_HSCROLL) != 0;
    // While one bar is operated, only that one is redrawn.
    if (partial && m_pressedPart != kNone) {
        // In the part codes the bit 1 marks the vertical bar and the bit 2 the horizontal one, so
        // a pressed vertical part leaves only the vertical bar to draw.
        if (m_pressedPart & 1) horizontal = false;
        if (m_pressedPart & 2) vertical = false;
    }
    if (vertical) DrawVerticalScrollBar();
    if (horizontal) DrawHorizontalScrollBar();
    if (vertical && horizontal) DrawSizeBox();
}

// Cuts the scroll bars out of the window region so that the system cannot draw on them. Calls
// nest: only the first `on` sets the region and only the last `off` removes it, so each `on` needs
// its `off`.
void ScrollBarPainter::SuppressSystemBars(HWND window, bool on)
{
    if (on) {
        if (m_suppressCount == 0) {
            HRGN bars = GetScrollBarRegion(window);
            // Without bars nothing is counted, and the matching `off` then finds a count of 0 and
            // does nothing.
            if (!bars) return;
            RECT w;
            ::GetWindowRect(window, &w);
            // Built in screen coordinates like the bars, then shifted by the window's corner,
            // since SetWindowRgn expects coordinates relative to the window.
            HRGN visible = ::CreateRectRgn(w.left, w.top, w.right, w.bottom);
            ::CombineRgn(visible, visible, bars, RGN_DIFF);
            ::DeleteObject(bars);
            ::OffsetRgn(visible, -w.left, -w.top);
            // The region belongs to the system from here on.
            m_suppressRegion = visible;
            ::SetWindowRgn(window, visible, FALSE);
        }
        ++m_suppressCount;
    } else if (m_suppressCount > 0) {
        if (--m_suppressCount == 0) {
            ::SetWindowRgn(window, nullptr, FALSE);
            m_suppressRegion = nullptr;
        }
    }
}

LRESULT ScrollBarPainter::OnNcPaint(WPARAM wParam)
{
    HWND window = GetHookedHandle();
    HRGN update = nullptr;
    // The value 1 stands for the whole window rather than a region handle, and 0 is treated the
    // same way.
    if (wParam == 0 || wParam == 1) {
        RECT w;
        ::GetWindowRect(window, &w);
        update = ::CreateRectRgn(w.left, w.top, w.right, w.bottom);
    } else {
        // The region in wParam is the system's, so a copy is trimmed instead.
        update = ::CreateRectRgn(0, 0, 0, 0);
        ::CombineRgn(update, reinterpret_cast<HRGN>(wParam), nullptr, RGN_COPY);
    }
    if (HRGN bars = GetScrollBarRegion(window)) {
        ::CombineRgn(update, update, bars, RGN_DIFF);
        ::DeleteObject(bars);
    }
    MSG* current = AfxGetCurrentMessage();
    const WPARAM saved = current->wParam;
    // Default works from the stored current message, not from this method's argument, so the
    // trimmed region has to be put there. The old value goes back afterwards, before the trimmed
    // region is deleted.
    current->wParam = reinterpret_cast<WPARAM>(update);
    const LRESULT result = Default();
    current->wParam = saved;
    ::DeleteObject(update);
    DrawScrollBars(false);
    return result;
}

LRESULT ScrollBarPainter::OnSize()
{
    HWND window = GetHookedHandle();
    RECT vBefore, hBefore;
    // Measured before the default handling, which may add or remove a bar; the comparison further
    // down needs both states.
    GetScrollBarRects(window, vBefore, hBefore);
    RECT clientBefore;
    ::GetClientRect(window, &clientBefore);
    SuppressSystemBars(window, true);
    const LRESULT result = Default();
    SuppressSystemBars(window, false);
    DrawScrollBars(false);
    RECT vAfter, hAfter;
    GetScrollBarRects(window, vAfter, hAfter);
    // The strip where a bar has vanished still shows the old bar's picture, so it is invalidated,
    // with erasing, to be painted afresh.
    const auto invalidate = [&](RECT gone) {
        POINT corners[2] = {{gone.left, gone.top}, {gone.right, gone.bottom}};
        ::ScreenToClient(window, &corners[0]);
        ::ScreenToClient(window, &corners[1]);
        const RECT r{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ::InvalidateRect(window, &r, TRUE);
    };
    if (!Empty(vBefore) && Empty(vAfter)) {
        RECT gone = vBefore;
        if (::GetWindowLongPtrW(window, GWL_EXSTYLE) & kLeftScrollBar) {
            gone.left += clientBefore.right;
            gone.right += clientBefore.right;
        }
        invalidate(gone);
    }
    if (!Empty(hBefore) && Empty(hAfter)) invalidate(hBefore);
    return result;
}

// Tells whether a scroll code can still move the bar. With nMax 99 and nPage 10 the last position
// is 90, where the down, page down and bottom codes give false. Other codes give true, and so does
// a failed query, which leads to the normal path.
bool ScrollBarPainter::CanScroll(bool vertical, int code) const
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!::GetScrollInfo(GetHookedHandle(), vertical ? SB_VERT : SB_HORZ, &info)) return true;
    const bool atEnd = info.nPos == info.nMax - static_cast<int>(info.nPage) + 1;
    const bool atStart = info.nPos == info.nMin;
    if (atEnd && (code == SB_LINEDOWN || code == SB_PAGEDOWN || code == SB_BOTTOM)) return false;
    if (atStart && (code == SB_LINEUP || code == SB_PAGEUP || code == SB_TOP)) return false;
    return true;
}

LRESULT ScrollBarPainter::OnScroll(bool vertical, int code)
{
    // At the end of the range the default handling runs without hiding the system's bars, and the
    // bar is drawn after it.
    if (!CanScroll(vertical, code)) {
        const LRESULT result = Default();
        DrawBar(vertical);
        return result;
    }
    // Drawn before the default handling, so the pressed part shows at once; the system's bars stay
    // hidden while the content scrolls.
    DrawBar(vertical);
    SuppressSystemBars(GetHookedHandle(), true);
    const LRESULT result = Default();
    SuppressSystemBars(GetHookedHandle(), false);
    return result;
}

LRESULT ScrollBarPainter::OnSysCommand(WPARAM wParam)
{
    LRESULT result = 0;
    if (wParam == kVerticalTrack || wParam == kHorizontalTrack) {
        Tracking& t = TheTracking();
        t.painter = this;
        // The bit 0x1000 in the part codes marks a thumb. WM_NCLBUTTONDOWN has already stored the
        // part by the time this command arrives.
        t.thumb = (m_pressedPart & 0x1000) != 0;
        t.reentered = false;
        // Limited to the current thread, whose queue the system's loop reads.
        t.hook = ::SetWindowsHookExW(WH_GETMESSAGE, &ScrollTrackingHook, nullptr, ::GetCurrentThreadId());
        // Does not return until the mouse button is released, so the hook has to be in place
        // before the call and is removed right after it.
        result = Default();
        if (t.hook) ::UnhookWindowsHookEx(t.hook);
        // Clears the painter too, so that no pointer to this object outlives the drag.
        t = Tracking{};
    } else {
        result = Default();
    }
    // The system's loop takes the button release itself, so the pressed state is ended here and
    // not left to WM_NCLBUTTONUP.
    m_pressedPart = kNone;
    DrawScrollBars(false);
    return result;
}

void ScrollBarPainter::OnHover(LPARAM lParam)
{
    // A leave request is used up once it has been reported, so it is renewed with each move.
    TRACKMOUSEEVENT track{sizeof track, TME_NONCLIENT | TME_LEAVE, GetHookedHandle(), 0};
    ::TrackMouseEvent(&track);
    const CPoint point(lParam);
    const int part = HitTest(point.x, point.y);
    bool* flag = nullptr;
    if (part == kVerticalFirst || part == kHorizontalFirst)
        flag = &m_firstHot;
    else if (part == kVerticalSecond || part == kHorizontalSecond)
        flag = &m_secondHot;
    else if (part == kVerticalThumb || part == kHorizontalThumb)
        flag = &m_thumbHot;
    if (!flag) {
        m_firstHot = m_secondHot = m_thumbHot = false;
        DrawScrollBars(false);
        return;
    }
    // The part is already lit; returning here avoids a redraw on every mouse move.
    if (*flag) return;
    m_firstHot = m_secondHot = m_thumbHot = false;
    *flag = true;
    // Only the bar under the mouse is redrawn; the bit 1 in the part code means the vertical one.
    DrawBar((part & 1) != 0);
}

// Cases that return have run the default handling themselves, while those that break go on to the
// class filter at the end. Returning from a case that only breaks now would keep the message from
// the control.
LRESULT ScrollBarPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCPAINT: return OnNcPaint(wParam);
    case WM_SIZE: return OnSize();
    case WM_ENABLE:
    case WM_KEYDOWN:
    case WM_MOUSEWHEEL: return Repaint();
    case WM_NCMOUSEMOVE: OnHover(lParam); break;
    case WM_NCMOUSELEAVE:
        m_firstHot = m_secondHot = m_thumbHot = false;
        DrawScrollBars(false);
        break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        const CPoint point(lParam);
        // Stored before Default, which turns the click into the WM_SYSCOMMAND that reads it.
        m_pressedPart = HitTest(point.x, point.y);
        return Default();
    }
    case WM_NCLBUTTONUP: {
        m_pressedPart = kNone;
        const LRESULT result = Default();
        if (wParam == HTHSCROLL) DrawHorizontalScrollBar();
        if (wParam == HTVSCROLL) DrawVerticalScrollBar();
        return result;
    }
    case WM_SYSCOMMAND: return OnSysCommand(wParam);
    case WM_VSCROLL:
    case WM_HSCROLL: return OnScroll(message == WM_VSCROLL, LOWORD(wParam));
    case WM_DESTROY:
        SuppressSystemBars(GetHookedHandle(), false);
        // The parent can outlive the control, so it must not keep pointers to the control or to
        // this painter.
        m_parentHook->Attach(nullptr, nullptr);
        break;
    default: break;
    }
    return (this->*m_filter)(message, wParam, lParam);
}
