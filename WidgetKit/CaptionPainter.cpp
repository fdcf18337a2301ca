/*
 * Replaces the system's caption bars and caption buttons on hooked windows. CCaptionPainter keeps
 * one rendered picture per activation state, obtains it by sending the window its paint message,
 * and blits it over the caption when the frame is painted. CaptionButtonTracking turns mouse
 * messages into hover and press state and posts the matching system command. TaviCapPainter joins
 * both, while TaviDialogCapPaintCallBack tracks the same way but leaves painting to a repaint
 * function. Several handlers clear WS_VISIBLE while the system's handling runs, so that it cannot
 * draw its own caption.
 */
#include "WidgetKit/CaptionPainter.h"

#include <algorithm>

#include "Mfc/AfxFrame.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

#ifndef WM_SYSCOLORCHANGE
#define WM_SYSCOLORCHANGE 0x0015
#endif
#ifndef WM_SETTINGCHANGE
#define WM_SETTINGCHANGE 0x001A
#endif
#ifndef WM_SETICON
#define WM_SETICON 0x0080
#endif
#ifndef GCLP_HICONSM
#define GCLP_HICONSM (-34)
#endif

namespace {

// The frame style that puts the document name before the application's.
constexpr DWORD kPrefixTitleStyle = 0x4000;

bool IsSizingBorder(int hit)
{
    return hit >= HTLEFT && hit <= HTBORDER;
}

LPARAM ScreenPointParam(POINT p)
{
    // Going through short and WORD keeps negative coordinates intact: x = -5, on a monitor left of
    // the primary one, travels as 0xFFFB and sign-extends back to -5 at the receiver.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y)));
}

int HitTestScreen(CWnd* window, POINT screen)
{
    return static_cast<int>(window->SendMessage(WM_NCHITTEST, 0, ScreenPointParam(screen)));
}

// A double press anywhere on a window with a maximize box restores or
// maximizes it; without one the press goes on unchanged.
template <class PassOn>
LRESULT DoubleClick(CWnd* window, PassOn&& passOn)
{
    if (!(window->GetStyle() & WS_MAXIMIZEBOX)) return passOn();
    // Posted, so the size changes after this press has been handled; returning 0 keeps the system
    // from acting on the same press.
    window->PostMessage(WM_SYSCOMMAND, IsZoomed(*window) ? SC_RESTORE : SC_MAXIMIZE, 0);
    return 0;
}

// Activation without the system's own caption: the flag as corrected, the
// other window told, the system's handling run while the window is not
// visible, then a non-client paint.
template <class PassOn>
BOOL Activate(CWnd* window, PassOn&& passOn, BOOL active, int32_t& flag, HWND other)
{
    if (!window->IsWindowEnabled()) active = FALSE;
    active = active ? TRUE : FALSE;
    if (active == (flag ? TRUE : FALSE)) return TRUE;
    if (other && other != window->m_hWnd) {
        ::SendMessageW(other, WM_NCACTIVATE, static_cast<WPARAM>(active), 0);
        ::SendMessageW(other, WM_NCPAINT, 1, 0);
    }
    const DWORD style = window->GetStyle();
    if (style & WS_VISIBLE) ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
    // passOn takes no arguments, so the corrected flag reaches the system's handling through the
    // current message; the old value goes back afterwards for whoever reads the message next.
    MSG* current = AfxGetCurrentMessage();
    const WPARAM saved = current->wParam;
    current->wParam = static_cast<WPARAM>(active);
    passOn();
    current->wParam = saved;
    // The style is read again instead of writing back the saved one, so other bits changed by
    // passOn survive.
    if (style & WS_VISIBLE)
        ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(window->GetStyle() | WS_VISIBLE));
    // Set before WM_NCPAINT, since CCaptionPainter picks its look by this flag while handling that
    // message.
    flag = active;
    window->SendMessage(WM_NCPAINT, 1, 0);
    return TRUE;
}

// Runs passOn with WS_VISIBLE cleared when the window counts as shown and has that bit; otherwise
// passOn runs plainly. saved holds the style while the bit is withheld, and doubles as the note
// that it must be set again.
template <class PassOn>
LRESULT DefaultWithoutVisible(CWnd* window, PassOn&& passOn, int32_t shown, DWORD& saved)
{
    const DWORD style = window->GetStyle();
    saved = 0;
    if (shown && (style & WS_VISIBLE)) {
        saved = style;
        ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
    }
    const LRESULT result = passOn();
    if (saved & WS_VISIBLE)
        ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(window->GetStyle() | WS_VISIBLE));
    saved = 0;
    return result;
}

} // namespace

// ---- CaptionRect ----

CaptionRect::CaptionRect(CWnd* window)
{
    // The rectangle is relative to the window's top left corner, as CWindowDC needs it. With frame
    // metrics of 4, a caption of 23 and a border of 1, a 400 wide sizable window gives left 4,
    // right 396, top 4 and bottom 26.
    RECT w{};
    window->GetWindowRect(&w);
    const bool thick = (window->GetStyle() & WS_THICKFRAME) != 0;
    const int fx = GetSystemMetrics(thick ? SM_CXFRAME : SM_CXDLGFRAME);
    const int fy = GetSystemMetrics(thick ? SM_CYFRAME : SM_CYDLGFRAME);
    left = fx;
    right = (w.right - w.left) - fx;
    top = fy;
    bottom = top + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER);
}

// ---- CCaptionPainter ----

BOOL CCaptionPainter::Install(CWnd* window, UINT paintMessage)
{
    m_paintMessage = paintMessage;
    window->ModifyStyle(kPrefixTitleStyle, 0);
    return HookWindow(window);
}

LRESULT CCaptionPainter::DefaultInvisible()
{
    return DefaultWithoutVisible(
        GetHookedWindow(), [this] { return Default(); }, m_shown, m_savedStyle);
}

void CCaptionPainter::PaintCaption()
{
    CWnd* window = GetHookedWindow();
    if (!window || IsIconic(*window)) return;
    CWindowDC dc(window);
    CDC memory;
    if (!memory.CreateCompatibleDC(&dc)) return;
    const CaptionRect caption(window);
    const CSize size(caption.Width(), caption.Height());
    if (size != m_cachedSize) {
        m_looks[0].DeleteObject();
        m_looks[1].DeleteObject();
        m_cachedSize = size;
    }
    if (size.cx <= 0 || size.cy <= 0) return;
    CBitmap& look = m_looks[m_active ? 1 : 0];
    bool draw = false;
    // An empty look is created and rendered once; later paints with the same state and size just
    // blit it.
    if (!look.m_hObject) {
        if (!look.Attach(CreateCompatibleBitmap(dc, size.cx, size.cy))) return;
        draw = true;
    }
    const HGDIOBJ previous = memory.SelectObject(&look);
    if (draw) {
        // The request lives on the stack, which works because SendMessage returns only after the
        // window has handled the message and drawn into memory.
        CaptionPaintRequest request{size.cx, size.cy, &memory};
        ++m_renders;
        window->SendMessage(m_paintMessage, static_cast<WPARAM>(m_active), reinterpret_cast<LPARAM>(&request));
    }
    dc.BitBlt(caption.left, caption.top, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
    // The look must leave the DC before DeleteObject can free it or another DC can select it.
    memory.SelectObject(previous);
}

int CCaptionPainter::DrawIcon(const CaptionPaintRequest& request)
{
    CWnd* window = GetHookedWindow();
    const int band = GetSystemMetrics(SM_CYSIZE);
    // With SM_CYSIZE 22 and SM_CXSIZE 20 the cell is 20, so the icon is drawn at (2, 2), 18 by 18,
    // and the caller gets 20 as the width taken.
    const int cell = std::min(GetSystemMetrics(SM_CXSIZE), band);
    const int top = (band - cell) / 2 + 1;
    const int height = cell - 2;
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(*window, GCLP_HICONSM));
    if (icon && height > 0) DrawIconEx(*request.dc, 2, top, icon, cell - 2, height, 0, nullptr, DI_NORMAL);
    return cell;
}

void CCaptionPainter::OnNcPaint(HRGN region)
{
    CWnd* window = GetHookedWindow();
    RECT w{};
    window->GetWindowRect(&w);
    CaptionRect caption(window);
    // WM_NCPAINT regions are in screen coordinates, so the caption is moved there before it is cut
    // out.
    caption.OffsetRect(w.left, w.top);
    HRGN captionRegion = CreateRectRgn(caption.left, caption.top, caption.right, caption.bottom);
    HRGN reduced = CreateRectRgn(0, 0, 0, 0);
    const auto code = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(region) & 0xFFFF);
    // 0 and 1 stand for the whole frame and are no region handles, so a region is built from the
    // window rectangle.
    if (code == 0 || code == 1) {
        HRGN whole = CreateRectRgn(w.left, w.top, w.right, w.bottom);
        CombineRgn(reduced, whole, captionRegion, RGN_DIFF);
        DeleteObject(whole);
    } else {
        CombineRgn(reduced, region, captionRegion, RGN_DIFF);
    }
    MSG* current = AfxGetCurrentMessage();
    const WPARAM saved = current->wParam;
    // Default paints the frame through the current message, now with the caption left out, which
    // avoids a flash of the system's caption before PaintCaption.
    current->wParam = reinterpret_cast<WPARAM>(reduced);
    Default();
    current->wParam = saved;
    DeleteObject(reduced);
    DeleteObject(captionRegion);
    PaintCaption();
}

BOOL CCaptionPainter::OnNcActivate(BOOL active)
{
    // The class layer has no stay-active state; only a disabled window
    // corrects the flag.
    CWnd* window = GetHookedWindow();
    HWND other = nullptr;
    if (window->IsFrameWnd()) {
        // GetActiveFrame returns the frame itself unless an MDI child is active; only such a child
        // has to be told.
        CFrameWnd* frame = static_cast<CFrameWnd*>(window)->GetActiveFrame();
        if (frame && frame != window) other = frame->m_hWnd;
    }
    return Activate(
        window, [this] { return Default(); }, active, m_active, other);
}

void CCaptionPainter::OnSetText(const char16_t*)
{
    CWnd* window = GetHookedWindow();
    const DWORD style = window->GetStyle();
    if (style & WS_VISIBLE) ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(style & ~WS_VISIBLE));
    Default();
    if (style & WS_VISIBLE)
        ::SetWindowLongPtrW(*window, GWL_STYLE, static_cast<LONG_PTR>(window->GetStyle() | WS_VISIBLE));
    window->SendMessage(WM_NCPAINT, 1, 0);
    // The cached looks may still show the old title, and Default has stored the new one by now.
    DropCache();
    PaintCaption();
}

LRESULT CCaptionPainter::OnNcLButtonDblClk()
{
    return DoubleClick(GetHookedWindow(), [this] { return Default(); });
}

LRESULT CCaptionPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: OnSetText(reinterpret_cast<const char16_t*>(lParam)); return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        DropCache();
        // A null lParam marks this as a notice without a picture to draw, so the window's handler
        // has to check it before using it as a request.
        GetHookedWindow()->SendMessage(m_paintMessage, 0, 0);
        return 0;
    case WM_SHOWWINDOW:
        Default();
        m_shown = static_cast<int32_t>(wParam);
        return 0;
    case WM_NCPAINT: OnNcPaint(reinterpret_cast<HRGN>(wParam)); return 0;
    case WM_NCACTIVATE: return OnNcActivate(static_cast<BOOL>(wParam));
    default: return CSubclassWnd::WindowProc(message, wParam, lParam);
    }
}

// ---- Button tracking ----

bool CaptionButtonTracking::OnTrackingMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case WM_NCMOUSEMOVE: result = OnNcMouseMove(static_cast<int>(wParam)); return true;
    case WM_NCLBUTTONDOWN: result = OnNcLButtonDown(static_cast<int>(wParam)); return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        // Only while a press on a button is tracked; otherwise the message goes on.
        if (!m_tracking) {
            result = PassOn();
            return true;
        }
        if (message == WM_MOUSEMOVE)
            OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        else
            OnLButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        result = 0;
        return true;
    default: return false;
    }
}

LRESULT CaptionButtonTracking::OnNcMouseMove(int hit)
{
    const int old = m_hoverHit;
    m_hoverHit = hit;
    if (IsTrackedButton(hit)) {
        if (old == hit) return 0;
        ShowButtons();
        // A pointer that leaves the window sends it no further moves, so a 100 ms timer polls for
        // the end of the hover.
        TrackedWindow()->SetTimer(m_hoverTimerId, 100);
        m_hoverTimer = 1;
        return 0;
    }
    if (IsTrackedButton(old)) {
        if (m_hoverTimer) {
            TrackedWindow()->KillTimer(m_hoverTimerId);
            m_hoverTimer = 0;
        }
        ShowButtons();
        return 0;
    }
    if (IsSizingBorder(hit)) {
        PassOn();
        AfterSizingBorderMove();
        return 0;
    }
    if (hit == HTCAPTION) {
        PassOnInvisible();
        return 0;
    }
    return PassOn();
}

void CaptionButtonTracking::OnHoverTimer()
{
    POINT cursor{};
    GetCursorPos(&cursor);
    const int hit = HitTestScreen(TrackedWindow(), cursor);
    if (IsTrackedButton(hit)) return;
    TrackedWindow()->KillTimer(m_hoverTimerId);
    m_hoverTimer = 0;
    m_hoverHit = hit;
    ShowButtons();
}

LRESULT CaptionButtonTracking::OnNcLButtonDown(int hit)
{
    if (IsTrackedButton(hit)) {
        m_pressedHit = hit;
        m_pressedIn = 1;
        ShowButtons();
        // With capture the following moves and the release arrive as client messages even outside
        // the window; m_tracking lets OnTrackingMessage claim them.
        TrackedWindow()->SetCapture();
        m_tracking = 1;
        return 0;
    }
    if (hit == HTCAPTION && IsZoomed(*TrackedWindow())) return OnCaptionPress();
    return PassOn();
}

void CaptionButtonTracking::OnMouseMove(int x, int y)
{
    POINT p{x, y};
    TrackedWindow()->ClientToScreen(&p);
    const int hit = HitTestScreen(TrackedWindow(), p);
    if (!IsTrackedButton(m_pressedHit)) return;
    // The button pops out when the pointer is dragged off it and goes in again on return; repaints
    // happen at these crossings alone.
    if (hit == m_pressedHit && !m_pressedIn) {
        m_pressedIn = 1;
        ShowButtons();
    } else if (hit != m_pressedHit && m_pressedIn) {
        m_pressedIn = 0;
        ShowButtons();
    }
    // Forgets the hover, so the first move over the frame after the release counts as a new one.
    m_hoverHit = 0;
}

void CaptionButtonTracking::OnLButtonUp(int x, int y)
{
    CWnd* window = TrackedWindow();
    ReleaseCapture();
    m_tracking = 0;
    POINT p{x, y};
    window->ClientToScreen(&p);
    const int hit = HitTestScreen(window, p);
    // Copied and cleared first, so the final ShowButtons no longer finds a pressed button.
    const int pressed = m_pressedHit;
    m_pressedHit = 0;
    if (!IsTrackedButton(pressed)) return;
    // A release elsewhere cancels the press. MayPost then lets the derived class refuse a button
    // it does not have.
    if (hit == pressed && MayPost(pressed)) {
        WPARAM command = 0;
        switch (pressed) {
        case HTCLOSE: command = SC_CLOSE; break;
        case HTHELP: command = SC_CONTEXTHELP; break;
        case HTMINBUTTON: command = SC_MINIMIZE; break;
        case HTMAXBUTTON: command = IsZoomed(*window) ? SC_RESTORE : SC_MAXIMIZE; break;
        default: break;
        }
        // Posted, because SC_CLOSE may destroy the window, which ShowButtons below still needs.
        if (command) window->PostMessage(WM_SYSCOMMAND, command, 0);
    }
    m_pressedIn = 0;
    ShowButtons();
}

// ---- TaviCapPainter ----

int TaviCapPainter::s_cellWidth = 20;
int TaviCapPainter::s_cellHeight = 16;

TaviCapPainter::TaviCapPainter() : CaptionButtonTracking(kHoverTimer)
{
    // The 32 ids are ordered by button, then look (0 active, 1 inactive), then state. Button 2,
    // look 1, state 3 is index 16 + 4 + 3 = 23. The bitmaps belong to BitmapFactory and end with
    // its ReleaseAll.
    const UINT* ids = KitIds().captionButtons.data();
    for (int button = 0; button < 4; ++button)
        for (int look = 0; look < 2; ++look)
            for (int state = 0; state < 4; ++state)
                m_buttons[button][look][state] = BitmapFactory::GetBitmap(ids[button * 8 + look * 4 + state]);
}

BOOL TaviCapPainter::Install(CWnd* window, UINT paintMessage)
{
    const BOOL hooked = CCaptionPainter::Install(window, paintMessage);
    if (hooked) {
        // Twice a second the caption is blitted again, covering whatever else was drawn there in
        // between.
        window->SetTimer(kRefreshTimer, 500);
        m_refreshTimer = 1;
    }
    return hooked;
}

CWnd* TaviCapPainter::TrackedWindow() const
{
    return GetHookedWindow();
}

bool TaviCapPainter::IsButtonHit(int hit) const
{
    if (hit == HTCLOSE || hit == HTHELP || hit == HTMINBUTTON) return true;
    return hit == HTMAXBUTTON && (GetHookedWindow()->GetStyle() & WS_MAXIMIZEBOX);
}

void TaviCapPainter::ShowButtons()
{
    // The buttons are part of the cached picture, so a change of hover or press state needs a
    // fresh rendering.
    DropCache();
    PaintCaption();
}

LRESULT TaviCapPainter::OnCaptionPress()
{
    const LRESULT result = Default();
    PaintCaption();
    return result;
}

void TaviCapPainter::OnTimer(UINT_PTR id)
{
    if (id == kHoverTimer)
        OnHoverTimer();
    else if (id == kRefreshTimer)
        PaintCaption();
}

LRESULT TaviCapPainter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        GetHookedWindow()->KillTimer(kRefreshTimer);
        m_refreshTimer = 0;
        return CCaptionPainter::WindowProc(message, wParam, lParam);
    case WM_SETCURSOR:
        if (m_active) {
            DefaultInvisible();
            return 0;
        }
        return Default();
    case WM_NCLBUTTONUP: return Default();
    case WM_NCLBUTTONDBLCLK: return OnNcLButtonDblClk();
    // Painted beforehand, since the command may destroy the window or run a loop of its own.
    case WM_SYSCOMMAND: PaintCaption(); return Default();
    case WM_TIMER:
        if (wParam != kHoverTimer && wParam != kRefreshTimer) return Default();
        OnTimer(wParam);
        return 0;
    case WM_INITMENU:
    case WM_INITMENUPOPUP: {
        const LRESULT result = DefaultInvisible();
        GetHookedWindow()->SendMessage(WM_NCPAINT, 1, 0);
        return result;
    }
    default: {
        LRESULT result = 0;
        if (OnTrackingMessage(message, wParam, lParam, result)) return result;
        return CCaptionPainter::WindowProc(message, wParam, lParam);
    }
    }
}

int TaviCapPainter::DrawCaptionButtons(const CaptionPaintRequest& request)
{
    CWnd* window = GetHookedWindow();
    const DWORD style = window->GetStyle();
    // WS_CAPTION consists of two bits, so both have to be present; WS_BORDER alone is no caption.
    if ((style & WS_CAPTION) != WS_CAPTION) return 0;
    const bool boxes = (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) != 0;
    // Cells are laid from the right. At width 400 and cell width 20, close starts at 380, maximize
    // at 360 and minimize at 340, so 400 - 340 - 2 = 58 is returned; with close alone it is 18.
    CRect cell(0, 0, s_cellWidth, GetSystemMetrics(SM_CYSIZE));
    cell.OffsetRect(request.width - s_cellWidth, 0);
    cell.top += 2;
    cell.bottom -= 2;
    DrawButton(request.dc, cell, 0);
    // With either box style both box cells are drawn, and help gets no cell.
    if (boxes || (window->GetExStyle() & WS_EX_CONTEXTHELP)) {
        cell.OffsetRect(-s_cellWidth, 0);
        DrawButton(request.dc, cell, boxes ? (IsZoomed(*window) ? 3 : 2) : 4);
    }
    if (boxes) {
        cell.OffsetRect(-s_cellWidth, 0);
        DrawButton(request.dc, cell, 1);
    }
    return request.width - cell.left - 2;
}

void TaviCapPainter::DrawButton(CDC* dc, const RECT& cell, int kind)
{
    enum { Normal, Pressed, Hover, Disabled };
    const DWORD style = GetHookedWindow()->GetStyle();
    // With needsPressedIn the pressed image goes away when the pointer is dragged off; without it,
    // as for restore and help, it stays until the release.
    const auto state = [&](int hit, bool needsPressedIn) {
        if (m_pressedHit == hit && (m_pressedIn || !needsPressedIn)) return Pressed;
        return m_hoverHit == hit ? Hover : Normal;
    };
    int button = 0, look = Normal;
    switch (kind) {
    case 0: button = 0, look = state(HTCLOSE, true); break;
    case 1: button = 2, look = (style & WS_MINIMIZEBOX) ? state(HTMINBUTTON, true) : Disabled; break;
    case 2: button = 1, look = (style & WS_MAXIMIZEBOX) ? state(HTMAXBUTTON, true) : Disabled; break;
    case 3: button = 3, look = state(HTMAXBUTTON, false); break;
    case 4: button = 0, look = state(HTHELP, false); break;
    default: return;
    }
    // The look index runs opposite to m_looks: 0 is active here and 1 inactive.
    CBitmap* bitmap = m_buttons[button][m_active ? 0 : 1][look];
    const int width = cell.right - cell.left, height = cell.bottom - cell.top;
    const int x = cell.left + (width - s_cellWidth) / 2;
    // Half the spare height, rounded down to even, then two up. A cell from 2 to 28 leaves 10 to
    // spare around a 16 high image: 5 becomes 4, so y is 4.
    const int y = cell.top + (((height - s_cellHeight) / 2) & ~1) - 2;
    DrawStretchedBitmap(dc, RECT{x, y, x + s_cellWidth, y + s_cellHeight}, bitmap);
}

// ---- TaviDialogCapPaintCallBack ----

TaviDialogCapPaintCallBack::TaviDialogCapPaintCallBack() : CaptionButtonTracking(kHoverTimer)
{ }

BOOL TaviDialogCapPaintCallBack::Install(CWnd* window, RepaintFunction repaint)
{
    const BOOL hooked = HookWindow(window);
    m_repaint = repaint;
    return hooked;
}

void TaviDialogCapPaintCallBack::Repaint()
{
    if (m_repaint && GetHookedWindow()) m_repaint(GetHookedWindow());
}

CWnd* TaviDialogCapPaintCallBack::TrackedWindow() const
{
    return GetHookedWindow();
}

bool TaviDialogCapPaintCallBack::HasButton(int kind) const
{
    CWnd* window = GetHookedWindow();
    if (!window) return false;
    const DWORD style = window->GetStyle();
    switch (kind) {
    case 0: return (style & WS_SYSMENU) != 0;
    case 1: return (style & WS_MINIMIZEBOX) != 0;
    case 2: return (style & WS_MAXIMIZEBOX) && !IsZoomed(*window);
    case 3: return (style & WS_MAXIMIZEBOX) && IsZoomed(*window);
    case 1024: return (window->GetExStyle() & WS_EX_CONTEXTHELP) != 0;
    default: return false;
    }
}

bool TaviDialogCapPaintCallBack::IsTrackedButton(int hit) const
{
    // Style is not consulted here; a missing button is tracked too, but MayPost stops its command.
    return hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTCLOSE || hit == HTHELP;
}

bool TaviDialogCapPaintCallBack::MayPost(int hit) const
{
    switch (hit) {
    case HTCLOSE: return HasButton(0);
    case HTHELP: return HasButton(1024);
    case HTMINBUTTON: return HasButton(1);
    case HTMAXBUTTON: return HasButton(3) || HasButton(2);
    default: return false;
    }
}

LRESULT TaviDialogCapPaintCallBack::PassOnInvisible()
{
    return DefaultWithoutVisible(
        GetHookedWindow(), [this] { return Default(); }, m_shown, m_savedStyle);
}

LRESULT TaviDialogCapPaintCallBack::OnCaptionPress()
{
    return 0; // a maximized dialog cannot be dragged
}

BOOL TaviDialogCapPaintCallBack::OnNcActivate(BOOL active)
{
    HWND other = GetActiveWindow();
    return Activate(
        GetHookedWindow(), [this] { return Default(); }, active, m_active, other);
}

LRESULT TaviDialogCapPaintCallBack::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        // While m_shown is set, the system stores the new text without drawing its caption; the
        // repaint function then runs with the text in place.
        const LRESULT result = PassOnInvisible();
        Repaint();
        return result;
    }
    case WM_SHOWWINDOW:
        Default();
        m_shown = static_cast<int32_t>(wParam);
        return 0;
    case WM_SETCURSOR:
        if (m_active) {
            PassOnInvisible();
            return 0;
        }
        return Default();
    case WM_SETICON: return 0;
    // A frame paint shows that the window is visible, even if it was shown before the hook and no
    // WM_SHOWWINDOW came through.
    case WM_NCPAINT: m_shown = 1; return Default();
    case WM_NCACTIVATE: return OnNcActivate(static_cast<BOOL>(wParam));
    case WM_NCLBUTTONUP: return Default();
    case WM_NCLBUTTONDBLCLK: return DoubleClick(GetHookedWindow(), [this] { return Default(); });
    case WM_SYSCOMMAND: Repaint(); return Default();
    case WM_TIMER:
        if (wParam != kHoverTimer) return Default();
        OnHoverTimer();
        return 0;
    case WM_INITMENU:
    case WM_INITMENUPOPUP: {
        const LRESULT result = PassOnInvisible();
        Repaint();
        return result;
    }
    default: {
        LRESULT result = 0;
        if (OnTrackingMessage(message, wParam, lParam, result)) return result;
        return CSubclassWnd::WindowProc(message, wParam, lParam);
    }
    }
}
