// The default window procedure: the frame, caption and scroll bars a style
// asks for (size, hit codes, drawing), system commands with the move loop
// and the scroll-bar tracking loop, and scroll information.
#include <algorithm>
#include <cstring>

#include "UserInternal.h"

namespace user {

namespace {

// An id near the top of the range, to stay clear of the small ids a window usually picks for its
// own timers.
constexpr UINT_PTR kScrollRepeatTimer = static_cast<UINT_PTR>(-2);

// The parts of a window's frame, window units.
struct Layout {
    int border = 0; // frame thickness outside any edge
    int edge = 0; // client or static edge
    RECT caption{}; // empty without one
    RECT sysMenu{};
    // Cells inside the caption; one that the style does not ask for stays an empty rectangle.
    RECT close{}, maximize{}, minimize{}, help{};
    RECT vertical{}, horizontal{}, grow{};
    RECT client{};
    // False for a maximized window even with a thick frame; the hit test then reports no sizing
    // edges.
    bool sizable = false;
};

// A part the window lacks is left as an all-zero rectangle, so this doubles as the test for
// whether the part exists.
bool Has(const RECT& r)
{
    return r.left < r.right && r.top < r.bottom;
}

// Right and bottom are excluded, so neighbouring parts never both claim a pixel, and an empty
// rectangle contains no point. The hit test can therefore try absent parts without checking them
// first.
bool In(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Works inward from the window's outer size: border, caption, edge, scroll bars, and what is left
// is the client area. Size calculation, hit testing and drawing all take their rectangles from
// here, so a change in this function moves all three together.
Layout LayoutOf(DWORD style, DWORD exStyle, int width, int height)
{
    Layout l;
    // The order decides which thickness wins. WS_CAPTION contains the WS_DLGFRAME bit, so a
    // captioned window without WS_THICKFRAME gets the dialog frame, not the thin border.
    if (style & WS_THICKFRAME)
        l.border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        l.border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        l.border = GetSystemMetrics(SM_CXBORDER);
    l.sizable = (style & WS_THICKFRAME) != 0 && !(style & WS_MAXIMIZE);
    RECT inner{l.border, l.border, width - l.border, height - l.border};
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain non-zero
    // test would give a caption to a window that has just a border.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
        const int captionHeight = GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION);
        l.caption = RECT{inner.left, inner.top, inner.right, inner.top + captionHeight};
        inner.top += captionHeight;
        if (style & WS_SYSMENU) {
            const int cx = GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE);
            // At most one less than the caption height, which keeps the cells off the caption's
            // last row, where DrawCaption paints a separating line.
            const int cy = std::min<int>(GetSystemMetrics(tool ? SM_CYSMSIZE : SM_CYSIZE), captionHeight - 1);
            int right = l.caption.right;
            // Hands out cells from right to left, moving the right limit each time. With cx 18 and
            // a caption ending at 200, close gets 182 to 200, maximize 164 to 182 and minimize 146
            // to 164.
            auto cell = [&](RECT& r) {
                r = RECT{right - cx, l.caption.top, right, l.caption.top + cy};
                right -= cx;
            };
            cell(l.close);
            // Either box style reserves both cells, and DrawCaption greys the glyph of the one
            // that is missing. The help cell appears just when neither box is asked for.
            if (!tool && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
                cell(l.maximize);
                cell(l.minimize);
            } else if (!tool && (exStyle & WS_EX_CONTEXTHELP)) {
                cell(l.help);
            }
            if (!tool) l.sysMenu = RECT{l.caption.left, l.caption.top, l.caption.left + cx, l.caption.top + cy};
        }
    }
    // With both extended styles the two thicknesses add up.
    if (exStyle & WS_EX_CLIENTEDGE) l.edge += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) l.edge += GetSystemMetrics(SM_CXBORDER);
    inner = RECT{inner.left + l.edge, inner.top + l.edge, inner.right - l.edge, inner.bottom - l.edge};
    const int vs = GetSystemMetrics(SM_CXVSCROLL), hs = GetSystemMetrics(SM_CYHSCROLL);
    // A bar that is thicker than the space left is dropped altogether instead of being squeezed
    // in.
    const bool vertical = (style & WS_VSCROLL) && inner.right - inner.left >= vs;
    const bool horizontal = (style & WS_HSCROLL) && inner.bottom - inner.top >= hs;
    // Both bars are subtracted before either is placed, so each stops short of the shared corner.
    // With an inner area of 100 by 80 and bars 16 thick, the client is 84 by 64, the vertical bar
    // spans y 0 to 64, the horizontal one x 0 to 84, and the grow box takes the 16 by 16 corner.
    if (vertical) inner.right -= vs;
    if (horizontal) inner.bottom -= hs;
    if (vertical) l.vertical = RECT{inner.right, inner.top, inner.right + vs, inner.bottom};
    if (horizontal) l.horizontal = RECT{inner.left, inner.bottom, inner.right, inner.bottom + hs};
    if (vertical && horizontal) l.grow = RECT{inner.right, inner.bottom, inner.right + vs, inner.bottom + hs};
    // In a very small window the borders can cross, leaving right below left; the client then
    // becomes empty at its left or top edge and never has a negative size.
    inner.right = std::max(inner.left, inner.right);
    inner.bottom = std::max(inner.top, inner.bottom);
    l.client = inner;
    return l;
}

// Just the size of the rectangle counts, so the result is the same wherever the window stands.
Layout LayoutOf(const Window& w)
{
    return LayoutOf(w.style, w.exStyle, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
}

// Thumb and track along a bar: positions along its length, bar units.
struct Thumb {
    int trackStart = 0; // after the first arrow
    int trackLength = 0;
    int start = 0; // thumb start within the bar
    int length = 0; // 0: no thumb
};

// Turns the scroll state into pixels. For a bar 200 long with arrows of 16, range 0 to 99, page 10
// and position 45: the track is 168, the thumb 168 * 10 / 100 = 16, there are 100 - 10 = 90 steps,
// and the thumb starts at 16 + 152 * 45 / 90 = 92.
Thumb ThumbOf(const ScrollBar& bar, int barLength, int arrow)
{
    Thumb t;
    // On a short bar the arrows share the whole length, so the track shrinks to 0 or 1 pixel and
    // no thumb results.
    if (barLength < 2 * arrow) arrow = barLength / 2;
    t.trackStart = arrow;
    t.trackLength = barLength - 2 * arrow;
    // Both ends of the range count, so 0 to 99 is 100 units; a range of one unit has nothing to
    // scroll.
    const int range = bar.maximum - bar.minimum + 1;
    if (range <= 1 || t.trackLength <= 0) return t;
    // Without a page size the thumb has a fixed length. The product is formed in 64 bits because
    // track length times page can overflow an int.
    int length = bar.page ? static_cast<int>(static_cast<long long>(t.trackLength) * bar.page / range)
                          : GetSystemMetrics(SM_CXHTHUMB);
    // A long range would otherwise shrink the thumb to a pixel or nothing and leave no room to
    // grab it.
    length = std::max(length, 8);
    // A thumb that would fill the track is left out; length stays 0, which PartAt and
    // DrawScrollBar read as no thumb.
    if (length >= t.trackLength) return t;
    // A page of 0 counts as 1, as in MaxPosition. The two must agree, or the thumb would not reach
    // the end of the track at the last position.
    const int positions = range - std::max<int>(static_cast<int>(bar.page), 1);
    // During a drag the thumb follows the pointer's position, even if the window has not yet
    // stored it as its own.
    const int at = bar.tracking ? bar.trackPosition : bar.position;
    t.length = length;
    t.start = t.trackStart +
        (positions > 0
             ? static_cast<int>(static_cast<long long>(t.trackLength - length) * (at - bar.minimum) / positions)
             : 0);
    return t;
}

// The last position that still shows a full page: 0 to 99 with page 10 gives 90, with page 0 it
// gives 99. The result is never below the minimum, which std::clamp in SetScrollInfo depends on.
int MaxPosition(const ScrollBar& bar)
{
    return std::max(bar.minimum, bar.maximum - std::max<int>(static_cast<int>(bar.page), 1) + 1);
}

// The face is inset by 2 pixels on each side, which leaves a gap between neighbouring caption
// buttons; a cell too small for the inset draws nothing.
void Button(HDC dc, const RECT& cell, bool pressed)
{
    RECT r{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
    if (!Has(r)) return;
    Fill(dc, r, ClassicColour(COLOR_BTNFACE));
    Edge(dc, r, !pressed);
}

enum class Glyph { Close, Maximize, Restore, Minimize, Help, Up, Down, Left, Right };

// Glyphs are small filled rectangles placed around the centre of the cell, with no font involved.
// Their size is fixed in pixels and does not grow with the cell.
void DrawGlyph(HDC dc, const RECT& cell, Glyph glyph, COLORREF colour)
{
    const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
    auto dot = [&](int x, int y) { Fill(dc, RECT{x, y, x + 1, y + 1}, colour); };
    auto bar = [&](int l, int t, int r, int b) { Fill(dc, RECT{l, t, r, b}, colour); };
    switch (glyph) {
    case Glyph::Close:
        // Two diagonals crossing at the centre, each two pixels wide in every row, so the cross
        // runs from cx - 3 to cx + 4.
        for (int i = -3; i <= 3; ++i) {
            dot(cx + i, cy + i);
            dot(cx + i + 1, cy + i);
            dot(cx - i, cy + i);
            dot(cx - i + 1, cy + i);
        }
        break;
    case Glyph::Maximize:
        bar(cx - 4, cy - 4, cx + 5, cy - 2);
        bar(cx - 4, cy - 2, cx - 3, cy + 4);
        bar(cx + 4, cy - 2, cx + 5, cy + 4);
        bar(cx - 4, cy + 4, cx + 5, cy + 5);
        break;
    case Glyph::Restore:
        bar(cx - 2, cy - 5, cx + 5, cy - 3);
        bar(cx + 4, cy - 3, cx + 5, cy + 2);
        bar(cx - 4, cy - 2, cx + 3, cy);
        bar(cx - 4, cy, cx - 3, cy + 4);
        bar(cx + 2, cy, cx + 3, cy + 4);
        bar(cx - 4, cy + 4, cx + 3, cy + 5);
        break;
    case Glyph::Minimize: bar(cx - 4, cy + 3, cx + 3, cy + 5); break;
    case Glyph::Help:
        bar(cx - 2, cy - 4, cx + 2, cy - 3);
        bar(cx + 2, cy - 3, cx + 3, cy - 1);
        bar(cx, cy - 1, cx + 2, cy);
        bar(cx, cy, cx + 1, cy + 2);
        bar(cx, cy + 3, cx + 1, cy + 4);
        break;
    case Glyph::Up:
    case Glyph::Down:
        // A triangle of four rows, 1, 3, 5 and 7 pixels wide, built from the tip: downward from cy
        // - 2 for Up, upward from cy + 1 for Down.
        for (int i = 0; i < 4; ++i) {
            const int y = glyph == Glyph::Up ? cy - 2 + i : cy + 1 - i;
            bar(cx - i, y, cx + i + 1, y + 1);
        }
        break;
    case Glyph::Left:
    case Glyph::Right:
        // The same triangle turned sideways, with columns in place of rows.
        for (int i = 0; i < 4; ++i) {
            const int x = glyph == Glyph::Left ? cx - 2 + i : cx + 1 - i;
            bar(x, cy - i, x + 1, cy + i + 1);
        }
        break;
    }
}

void DrawScrollBar(HDC dc, const Window& w, const RECT& r, int which)
{
    if (!Has(r)) return;
    const bool vertical = which == SB_VERT;
    const ScrollBar& bar = w.bars[which];
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    // The arrow length must be worked out as in PartAt, or clicks would land on other parts than
    // the ones drawn.
    const int arrow = std::min(vertical ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL), length / 2);
    Fill(dc, r, ClassicColour(COLOR_SCROLLBAR));
    const RECT first =
        vertical ? RECT{r.left, r.top, r.right, r.top + arrow} : RECT{r.left, r.top, r.left + arrow, r.bottom};
    const RECT second =
        vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom} : RECT{r.right - arrow, r.top, r.right, r.bottom};
    // A bar can be on display with an empty range; it then gets grey arrows and no thumb.
    const bool enabled = bar.maximum > bar.minimum;
    const COLORREF glyph = ClassicColour(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW);
    for (const RECT* cell : {&first, &second}) {
        Fill(dc, *cell, ClassicColour(COLOR_BTNFACE));
        Edge(dc, *cell, true);
    }
    DrawGlyph(dc, first, vertical ? Glyph::Up : Glyph::Left, glyph);
    DrawGlyph(dc, second, vertical ? Glyph::Down : Glyph::Right, glyph);
    const Thumb t = ThumbOf(bar, length, arrow);
    if (t.length > 0 && enabled) {
        const RECT thumb = vertical ? RECT{r.left, r.top + t.start, r.right, r.top + t.start + t.length}
                                    : RECT{r.left + t.start, r.top, r.left + t.start + t.length, r.bottom};
        Fill(dc, thumb, ClassicColour(COLOR_BTNFACE));
        Edge(dc, thumb, true);
    }
}

// The caption's bold face at an em of `height` pixels (negative).
HFONT CaptionFont(int height)
{
    LOGFONTW face{};
    face.lfHeight = height;
    face.lfWeight = FW_BOLD;
    const std::u16string name = u"Liberation Sans";
    // No terminator is copied; the zero-initialized structure supplies it, so the name must stay
    // shorter than the lfFaceName array.
    std::copy(name.begin(), name.end(), face.lfFaceName);
    return CreateFontIndirectW(&face);
}

void DrawCaption(HDC dc, const Window& w, const Layout& l)
{
    const RECT& c = l.caption;
    const COLORREF fill = ClassicColour(w.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    Fill(dc, RECT{c.left, c.top, c.right, c.bottom - 1}, fill);
    // The last row takes the face colour and separates the caption from what lies below it.
    Fill(dc, RECT{c.left, c.bottom - 1, c.right, c.bottom}, ClassicColour(COLOR_BTNFACE));
    // The leftmost existing button limits the title; without buttons it may run to the caption's
    // right end.
    int textRight = c.right;
    for (const RECT* cell : {&l.close, &l.maximize, &l.minimize, &l.help})
        if (Has(*cell)) textRight = std::min<int>(textRight, cell->left);
    if (!w.text.empty()) {
        // Created once, when the first title is drawn, and shared by later calls, so neither font
        // may be deleted after use. The second, smaller one is for tool windows.
        static HFONT const fonts[2] = {CaptionFont(-12), CaptionFont(-11)};
        HGDIOBJ old = SelectObject(dc, fonts[(w.exStyle & WS_EX_TOOLWINDOW) ? 1 : 0]);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ClassicColour(w.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT box{c.left + 4, c.top, textRight - 2, c.bottom - 1};
        DrawTextW(dc, w.text.data(), static_cast<int>(w.text.size()), &box,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        // Puts the previous font back so that the device context is not released with the shared
        // one still selected.
        SelectObject(dc, old);
    }
    const COLORREF text = ClassicColour(COLOR_BTNTEXT);
    if (Has(l.close)) {
        Button(dc, l.close, false);
        DrawGlyph(dc, l.close, Glyph::Close, text);
    }
    if (Has(l.maximize)) {
        Button(dc, l.maximize, false);
        // The cell may exist just because the minimize box was asked for; the grey colour shows
        // that maximizing is not offered. The minimize cell works the same way.
        DrawGlyph(dc, l.maximize, w.maximized ? Glyph::Restore : Glyph::Maximize,
                  ClassicColour((w.style & WS_MAXIMIZEBOX) ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
    }
    if (Has(l.minimize)) {
        Button(dc, l.minimize, false);
        DrawGlyph(dc, l.minimize, Glyph::Minimize,
                  ClassicColour((w.style & WS_MINIMIZEBOX) ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
    }
    if (Has(l.help)) {
        Button(dc, l.help, false);
        DrawGlyph(dc, l.help, Glyph::Help, text);
    }
}

// Names the part at a screen position as an SB_ code, or -1 for a track without a thumb. With the
// thumb at 92 to 108 on a bar 200 long, 10 is line up, 50 page up, 100 the thumb, 150 page down
// and 190 line down. Just the coordinate along the bar counts, so a pointer that drifts sideways
// off the bar keeps its part.
int PartAt(const Window& w, int which, POINT local, Thumb* thumbOut)
{
    const Layout l = LayoutOf(w);
    const RECT& r = which == SB_VERT ? l.vertical : l.horizontal;
    const bool vertical = which == SB_VERT;
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int arrow = std::min(GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), length / 2);
    const Thumb t = ThumbOf(w.bars[which], length, arrow);
    if (thumbOut) *thumbOut = t;
    const int along = vertical ? local.y - r.top : local.x - r.left;
    // The SB_LINEUP family has the same values as the left and right codes, so one set serves both
    // bars.
    if (along < t.trackStart) return SB_LINEUP;
    if (along >= t.trackStart + t.trackLength) return SB_LINEDOWN;
    if (t.length == 0) return -1;
    if (along < t.start) return SB_PAGEUP;
    if (along >= t.start + t.length) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

// Frame rectangles count from the window's own top left corner, whereas message points and the
// cursor are in screen units.
POINT ToWindow(HWND window, POINT screen)
{
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{screen.x - r.left, screen.y - r.top};
}

// The zeros are ignored because of the no-move and no-size flags; the call is made for
// SWP_FRAMECHANGED, so that a changed scroll-bar style takes effect on the client area.
void RecalcFrame(HWND window)
{
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What a loop holding the mouse does with a message it does not handle
// itself: a lost capture ends it, other mouse messages are swallowed, the
// rest (timers, paints, keys) go on as usual.
bool OtherMessageEndsLoop(HWND window, MSG& m)
{
    // Checked before anything is dispatched: once another window has the capture, the button
    // release may never arrive here and the loop would not end.
    if (GetCapture() != window) return true;
    // The range ends before the wheel message and does not include the non-client mouse messages,
    // so those are still dispatched.
    if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) return false;
    TranslateMessage(&m);
    DispatchMessageW(&m);
    return false;
}

// Presses of the caption buttons: the command goes when the button is
// released over the same button.
void CaptionButtonLoop(HWND window, int hit)
{
    SetCapture(window);
    bool over = true;
    RunModalLoop("caption button loop", [&](MSG& m) {
        // The release may come as a client or a non-client message, depending on where the pointer
        // is; either one ends the press.
        if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
            over = HitTestDefault(window, m.pt) == hit;
            return true;
        }
        // Losing the capture cancels the press. Clearing the flag here matters because the call
        // below then ends the loop, and the command would otherwise still be sent.
        if (GetCapture() != window) over = false;
        return OtherMessageEndsLoop(window, m);
    });
    // The capture is given up before the command runs, since the command may open loops of its own
    // or destroy the window. A capture that has passed to another window is left alone.
    if (GetCapture() == window) ReleaseCapture();
    // Messages dispatched inside the loop may have destroyed the window.
    if (!over || !IsWindow(window)) return;
    switch (hit) {
    case HTCLOSE: SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case HTMINBUTTON: SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0); break;
    // One button serves both directions, in line with the glyph DrawCaption shows.
    case HTMAXBUTTON: SendMessageW(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, 0); break;
    case HTHELP: SendMessageW(window, WM_SYSCOMMAND, SC_CONTEXTHELP, 0); break;
    default: break;
    }
}

void MoveLoop(HWND window, POINT start)
{
    // If the button is already up, its release has gone by and the loop would wait for one that
    // does not come.
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
    RECT origin{};
    {
        auto w = Find(window);
        if (!w) return;
        Guard held(TableLock());
        // Copied under the lock and kept for the whole loop: each move and the cancel are measured
        // from this rectangle.
        origin = w->rect;
    }
    SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(window);
    RunModalLoop("move loop", [&](MSG& m) {
        if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
            // The offset is taken from the starting point and not from the last step, so errors do
            // not build up. With a left edge of 100 and a press at x 150, a pointer at 170 puts
            // the window at 120.
            SetWindowPos(window, nullptr, origin.left + m.pt.x - start.x, origin.top + m.pt.y - start.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return false;
        }
        if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) return true;
        // Escape puts the window back where the drag began; the move messages up to then have
        // really moved it.
        if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && m.wParam == VK_ESCAPE) {
            SetWindowPos(window, nullptr, origin.left, origin.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return true;
        }
        return OtherMessageEndsLoop(window, m);
    });
    if (GetCapture() == window) ReleaseCapture();
    // Pairs with the WM_ENTERSIZEMOVE above, also after a cancel or a lost capture, unless the
    // window is gone.
    if (IsWindow(window)) SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
}

} // namespace

// The stored client rectangle is relative to the window's corner, so code that needs its place
// outside the window adds rect.left and rect.top. No lock is taken here.
void ComputeClient(Window& w)
{
    const Layout l = LayoutOf(w);
    w.client = l.client;
}

// Answers with the first part that contains the point. Client, bars and caption come first, and
// whatever remains belongs to the frame or the edge, which the last part sorts into sizing codes.
LRESULT HitTestDefault(HWND window, POINT screen)
{
    auto w = Find(window);
    if (!w) return HTNOWHERE;
    const POINT p = ToWindow(window, screen);
    Guard held(TableLock());
    const int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return HTNOWHERE;
    // A point outside the window's region counts as outside the window, even within its rectangle.
    if (w->region && !PtInRegion(w->region, p.x, p.y)) return HTNOWHERE;
    const Layout l = LayoutOf(*w);
    if (In(l.client, p)) return HTCLIENT;
    if (In(l.grow, p)) return HTGROWBOX;
    if (In(l.vertical, p)) return HTVSCROLL;
    if (In(l.horizontal, p)) return HTHSCROLL;
    if (In(l.caption, p)) {
        // The cells lie inside the caption rectangle, so they have to be tried before the plain
        // caption answer.
        if (In(l.close, p)) return HTCLOSE;
        if (In(l.maximize, p)) return HTMAXBUTTON;
        if (In(l.minimize, p)) return HTMINBUTTON;
        if (In(l.help, p)) return HTHELP;
        if (In(l.sysMenu, p)) return HTSYSMENU;
        return HTCAPTION;
    }
    if (!l.sizable || l.border == 0) return HTBORDER;
    // Corners reach a caption height along each side, well beyond the frame's thickness, which
    // makes them easier to hit. With a border of 4 and a corner of 18, the point (2, 10) is top
    // left and (2, 100) is left.
    const int corner = GetSystemMetrics(SM_CYCAPTION);
    const bool left = p.x < l.border, right = p.x >= width - l.border;
    const bool top = p.y < l.border, bottom = p.y >= height - l.border;
    const bool nearLeft = p.x < corner, nearRight = p.x >= width - corner;
    const bool nearTop = p.y < corner, nearBottom = p.y >= height - corner;
    if (left || right) {
        if (nearTop) return left ? HTTOPLEFT : HTTOPRIGHT;
        if (nearBottom) return left ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
        return left ? HTLEFT : HTRIGHT;
    }
    if (top || bottom) {
        if (nearLeft) return top ? HTTOPLEFT : HTBOTTOMLEFT;
        if (nearRight) return top ? HTTOPRIGHT : HTBOTTOMRIGHT;
        return top ? HTTOP : HTBOTTOM;
    }
    // On a sizable window this is reached by points on the client or static edge, which lies
    // inside the frame but outside the client.
    return HTBORDER;
}

// In window units, and empty if the window has no such bar or no room for it.
RECT ScrollBarRect(const Window& w, int bar)
{
    const Layout l = LayoutOf(w);
    return bar == SB_VERT ? l.vertical : l.horizontal;
}

// Paints border, caption, edge and scroll bars. A region of null or 1 stands for the whole frame,
// and any other limits the drawing.
void PaintNonClient(HWND window, HRGN region)
{
    auto w = Find(window);
    if (!w) return;
    HRGN clip = nullptr;
    if (region && region != reinterpret_cast<HRGN>(1)) {
        // The region is copied so that the caller's own handle is not the one given to GetDCEx. If
        // it cannot be read, the frame is painted without a limit.
        clip = CreateRectRgn(0, 0, 0, 0);
        if (CombineRgn(clip, region, nullptr, RGN_COPY) == RGN_ERROR) {
            DeleteObject(clip);
            clip = nullptr;
        }
    }
    HDC dc = GetDCEx(window, clip, DCX_WINDOW | (clip ? DCX_INTERSECTRGN : 0));
    if (!dc) return;
    // Drawing works from this snapshot, so the table lock is not held during the drawing calls.
    // Just the fields the drawing code reads are copied; code that starts to use another one must
    // add it here, or it will see a default value.
    Window copy;
    {
        Guard held(TableLock());
        copy.style = w->style;
        copy.exStyle = w->exStyle;
        copy.rect = w->rect;
        copy.text = w->text;
        copy.active = w->active;
        copy.maximized = w->maximized;
        copy.bars[0] = w->bars[0];
        copy.bars[1] = w->bars[1];
    }
    const Layout l = LayoutOf(copy);
    const int width = copy.rect.right - copy.rect.left, height = copy.rect.bottom - copy.rect.top;
    const RECT all{0, 0, width, height};
    // A one-pixel border is a plain line; a thicker one is four strips of face colour with a
    // raised edge on top. In both cases the strips cover the border alone and leave the client
    // area untouched.
    if (l.border == 1) {
        const COLORREF frame = ClassicColour(COLOR_WINDOWFRAME);
        Fill(dc, RECT{0, 0, width, 1}, frame);
        Fill(dc, RECT{0, height - 1, width, height}, frame);
        Fill(dc, RECT{0, 0, 1, height}, frame);
        Fill(dc, RECT{width - 1, 0, width, height}, frame);
    } else if (l.border >= 2) {
        const COLORREF face = ClassicColour(COLOR_BTNFACE);
        Fill(dc, RECT{0, 0, width, l.border}, face);
        Fill(dc, RECT{0, height - l.border, width, height}, face);
        Fill(dc, RECT{0, 0, l.border, height}, face);
        Fill(dc, RECT{width - l.border, 0, width, height}, face);
        Edge(dc, all, true);
    }
    if (Has(l.caption)) DrawCaption(dc, copy, l);
    // The edge encloses the client together with its scroll bars, hence the larger of the two
    // ends. A missing bar has right and bottom 0 and drops out: client 84 with a bar ending at 100
    // gives 100, without the bar 84.
    if (l.edge >= 2) {
        Edge(dc,
             RECT{l.client.left - l.edge, l.client.top - l.edge, std::max(l.client.right, l.vertical.right) + l.edge,
                  std::max(l.client.bottom, l.horizontal.bottom) + l.edge},
             false);
    } else if (l.edge == 1) {
        const RECT e{l.client.left - 1, l.client.top - 1, std::max(l.client.right, l.vertical.right) + 1,
                     std::max(l.client.bottom, l.horizontal.bottom) + 1};
        // Dark on top and left, light on bottom and right makes the one-pixel edge look sunken.
        Fill(dc, RECT{e.left, e.top, e.right, e.top + 1}, ClassicColour(COLOR_BTNSHADOW));
        Fill(dc, RECT{e.left, e.top, e.left + 1, e.bottom}, ClassicColour(COLOR_BTNSHADOW));
        Fill(dc, RECT{e.left, e.bottom - 1, e.right, e.bottom}, ClassicColour(COLOR_BTNHIGHLIGHT));
        Fill(dc, RECT{e.right - 1, e.top, e.right, e.bottom}, ClassicColour(COLOR_BTNHIGHLIGHT));
    }
    DrawScrollBar(dc, copy, l.vertical, SB_VERT);
    DrawScrollBar(dc, copy, l.horizontal, SB_HORZ);
    // The corner between the bars belongs to neither of them and would otherwise keep old pixels.
    if (Has(l.grow)) Fill(dc, l.grow, ClassicColour(COLOR_BTNFACE));
    ReleaseDC(window, dc);
}

// Runs from the press on a scroll bar to its release. Arrows and track send their code at once and
// then repeat by timer, while the thumb sends positions as the pointer moves. SB_ENDSCROLL closes
// either kind, provided the window still exists.
void ScrollTrackingLoop(HWND window, int which, POINT screen)
{
    auto w = Find(window);
    // As in the move loop, a button that is already up means there is no release left to wait for.
    if (!w || !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
    const UINT message = which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    Thumb thumb;
    int part;
    int grab = 0;
    {
        Guard held(TableLock());
        part = PartAt(*w, which, ToWindow(window, screen), &thumb);
        if (part == SB_THUMBTRACK) {
            const RECT r = ScrollBarRect(*w, which);
            const POINT p = ToWindow(window, screen);
            // The distance from the thumb's start to the pointer, subtracted later so that the
            // thumb does not jump to the pointer when the drag begins.
            grab = (which == SB_VERT ? p.y - r.top : p.x - r.left) - thumb.start;
            // From here on the bar is drawn at trackPosition, and GetScrollInfo reports it as
            // nTrackPos.
            w->bars[which].tracking = true;
            w->bars[which].trackPosition = w->bars[which].position;
        }
    }
    // The press fell on a track that has no thumb, so there is nothing to do.
    if (part < 0) return;
    // Called with no lock held in this function, because the window's handler will usually call
    // back into the scroll functions, which take it. MAKEWPARAM keeps 16 bits of the position:
    // 70000 arrives as 4464, so handlers of long ranges read nTrackPos instead.
    auto send = [&](int code, int position) { SendMessageW(window, message, MAKEWPARAM(code, position), 0); };
    SetCapture(window);
    if (part != SB_THUMBTRACK) {
        send(part, 0);
        // The first repeat waits 400 ms so that a short click scrolls once; later ones follow
        // every 50 ms.
        SetTimer(window, kScrollRepeatTimer, 400, nullptr);
    }
    POINT pointer = screen;
    RunModalLoop("scroll tracking loop", [&](MSG& m) {
        // A scroll handler may have destroyed the window.
        if (!IsWindow(window)) return true;
        // Handled here and not dispatched, so the window procedure does not see a timer it never
        // set.
        if (m.message == WM_TIMER && m.hwnd == window && m.wParam == kScrollRepeatTimer) {
            // Repeats while the pointer stays on the part it pressed.
            bool same;
            {
                Guard held(TableLock());
                // The part is worked out afresh each time. While paging, the thumb moves towards
                // the pointer, and once it gets there the part is no longer the same and the
                // paging stops.
                same = PartAt(*w, which, ToWindow(window, pointer), nullptr) == part;
            }
            if (same) send(part, 0);
            // Set again even when nothing was sent, so that scrolling resumes when the pointer
            // comes back to the part.
            SetTimer(window, kScrollRepeatTimer, 50, nullptr);
            return false;
        }
        if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
            pointer = m.pt;
            // For arrows and track the move just records the pointer, which the timer step then
            // checks.
            if (part != SB_THUMBTRACK) return false;
            int position;
            {
                Guard held(TableLock());
                ScrollBar& bar = w->bars[which];
                const RECT r = ScrollBarRect(*w, which);
                const POINT p = ToWindow(window, m.pt);
                // The reverse of ThumbOf: the pointer gives the thumb's offset in the track, and
                // that gives a position. With a track of 168, a thumb of 16 and 90 steps, the span
                // is 152 and an offset of 76 gives (76 * 90 + 76) / 152 = 45. Adding half the span
                // rounds to the nearest step, and the clamp holds the thumb at the ends when the
                // pointer runs past them.
                const int along = (which == SB_VERT ? p.y - r.top : p.x - r.left) - grab - thumb.trackStart;
                const int span = thumb.trackLength - thumb.length;
                const int positions = MaxPosition(bar) - bar.minimum;
                position = bar.minimum +
                    (span > 0 ? static_cast<int>(
                                    (static_cast<long long>(std::clamp(along, 0, span)) * positions + span / 2) / span)
                              : 0);
                // Several pixels can map to one position; without this the window would be told to
                // scroll to where it already is.
                if (position == bar.trackPosition) return false;
                bar.trackPosition = position;
            }
            send(SB_THUMBTRACK, position);
            return false;
        }
        if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
            // The final position goes out while tracking is still set, so a handler that reads
            // nTrackPos gets the value of the drag.
            if (part == SB_THUMBTRACK) {
                int position;
                {
                    Guard held(TableLock());
                    position = w->bars[which].trackPosition;
                }
                send(SB_THUMBPOSITION, position);
            }
            return true;
        }
        return OtherMessageEndsLoop(window, m);
    });
    // Reached after a release and also after a lost capture, so timer and tracking flag are
    // cleared on both paths.
    if (IsWindow(window)) {
        KillTimer(window, kScrollRepeatTimer);
        {
            Guard held(TableLock());
            // The thumb falls back to the stored position; if the handler never set one, the next
            // painting shows it where it was before the drag.
            w->bars[which].tracking = false;
        }
        if (GetCapture() == window) ReleaseCapture();
        send(SB_ENDSCROLL, 0);
    }
}

LRESULT SysCommand(HWND window, WPARAM command, LPARAM lParam)
{
    auto w = Find(window);
    if (!w) return 0;
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The low four bits can carry the hit code that started the command, so they are masked off
    // before comparing.
    switch (command & 0xFFF0) {
    case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); return 0;
    case SC_MOVE:
        // Just a move started from the caption with the mouse runs the loop; a bare SC_MOVE does
        // nothing.
        if ((command & 0x0F) == HTCAPTION) MoveLoop(window, CursorPoint());
        return 0;
    case SC_VSCROLL: ScrollTrackingLoop(window, SB_VERT, CursorPoint()); return 0;
    case SC_HSCROLL: ScrollTrackingLoop(window, SB_HORZ, CursorPoint()); return 0;
    case SC_MINIMIZE: {
        {
            Guard held(TableLock());
            // The window's rectangle is not changed by minimizing, so restoring needs no saved
            // copy of it.
            if (w->minimized) return 0;
            w->minimized = true;
            w->style |= WS_MINIMIZE;
        }
        // Child windows are not reported to the backend; they just change state and receive the
        // size message.
        if (!w->parent) TheBackend().Shown(window, w->rect, false);
        SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
        return 0;
    }
    case SC_MAXIMIZE: {
        // A second maximize must stop here, or it would overwrite the saved rectangle with the
        // maximized one and restoring would have no effect.
        if (w->maximized) return 0;
        RECT work{0, 0, ScreenWidth(), ScreenHeight()};
        // A child fills its parent's client area, a top-level window the whole screen.
        if (w->parent) GetClientRect(w->parent, &work);
        {
            Guard held(TableLock());
            w->restore = w->rect;
            // Set before the SetWindowPos below, because the default handling of
            // WM_WINDOWPOSCHANGED reads it to choose between SIZE_MAXIMIZED and SIZE_RESTORED.
            w->maximized = true;
            w->style |= WS_MAXIMIZE;
        }
        SetWindowPos(window, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED);
        return 0;
    }
    case SC_RESTORE: {
        bool wasMinimized;
        {
            Guard held(TableLock());
            // Restoring undoes one state at a time. A window that was maximized and then minimized
            // comes back maximized, and a second restore returns it to its saved rectangle.
            wasMinimized = w->minimized;
            w->minimized = false;
            w->style &= ~WS_MINIMIZE;
        }
        if (wasMinimized) {
            if (!w->parent && (w->style & WS_VISIBLE)) TheBackend().Shown(window, w->rect, true);
            RECT client{};
            GetClientRect(window, &client);
            // The rectangle stays the same on this path, so no position change would report the
            // size; the message is sent directly.
            SendMessageW(window, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                         MAKELPARAM(client.right, client.bottom));
            RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            return 0;
        }
        if (w->maximized) {
            RECT r;
            {
                Guard held(TableLock());
                w->maximized = false;
                w->style &= ~WS_MAXIMIZE;
                r = w->restore;
            }
            SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_FRAMECHANGED);
        }
        return 0;
    }
    default: (void)point; return 0;
    }
}

} // namespace user

using namespace user;

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (procedure == nullptr) return 0;
    return procedure(window, message, wParam, lParam);
}

// The fallback for messages a window procedure does not handle; a message without a case here
// gives 0. Each guard is closed before another message is sent, so handlers are not entered with
// the table lock held by this function.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = Find(window);
    if (!w) return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpszName) {
            Guard held(TableLock());
            w->text = create->lpszName;
        }
        // TRUE lets the creation go on; 0 would abandon it.
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        // Both forms of this message begin with the proposed window rectangle, so one cast serves
        // whether wParam is TRUE or FALSE.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        DWORD style, exStyle;
        {
            Guard held(TableLock());
            style = w->style;
            exStyle = w->exStyle;
        }
        // The layout is computed for a window at 0,0 and then moved to the given corner. A window
        // from (100, 100) to (300, 250) with a layout client of (4, 22) to (196, 146) gets (104,
        // 122) to (296, 246).
        const Layout l = LayoutOf(style, exStyle, r->right - r->left, r->bottom - r->top);
        *r = RECT{r->left + l.client.left, r->top + l.client.top, r->left + l.client.right, r->top + l.client.bottom};
        return 0;
    }
    case WM_NCHITTEST: return HitTestDefault(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: PaintNonClient(window, reinterpret_cast<HRGN>(wParam)); return 0;
    case WM_NCACTIVATE: {
        {
            Guard held(TableLock());
            // Stored before the painting below, which picks the caption colours by this flag.
            w->active = wParam != 0;
        }
        if ((w->style & WS_CAPTION) == WS_CAPTION) PaintNonClient(window, reinterpret_cast<HRGN>(1));
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The empty pair marks the window as painted; without it WM_PAINT would keep coming back.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = w->windowClass->description.hbrBackground;
        // Zero tells the sender that the background has not been erased.
        if (!brush) return 0;
        bool owned = false;
        // A class may give a system colour index plus one in place of a brush handle, so that
        // index 0 is not mistaken for null. The value 6 therefore means colour 5.
        if (reinterpret_cast<ULONG_PTR>(brush) <= 31) {
            brush = CreateSolidBrush(ClassicColour(static_cast<int>(reinterpret_cast<ULONG_PTR>(brush)) - 1));
            owned = true;
        }
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT box{};
        GetClipBox(dc, &box);
        FillRect(dc, &box, brush);
        // Just the brush made here is deleted; one given by the class is still needed for the next
        // erase.
        if (owned) DeleteObject(brush);
        return 1;
    }
    case WM_SETTEXT: {
        std::u16string text;
        bool top;
        {
            Guard held(TableLock());
            const auto* given = reinterpret_cast<LPCWSTR>(lParam);
            w->text = given ? std::u16string(given) : std::u16string();
            // Copied so that the backend call can run after the lock is released. A null lParam
            // clears the title.
            text = w->text;
            top = !w->parent && !w->messageOnly;
        }
        if (top) TheBackend().Retitled(window, text);
        if ((w->style & WS_CAPTION) == WS_CAPTION && IsWindowVisible(window))
            PaintNonClient(window, reinterpret_cast<HRGN>(1));
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        // With a wParam of 0 there is no room for the terminator, and the subtraction below would
        // wrap to a huge count.
        if (!out || wParam == 0) return 0;
        Guard held(TableLock());
        // wParam includes the terminator: for the text Window and a buffer of 5, four characters
        // and a zero are written and 4 is returned.
        const std::size_t count = std::min<std::size_t>(w->text.size(), wParam - 1);
        std::copy_n(w->text.data(), count, out);
        out[count] = 0;
        return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH: {
        Guard held(TableLock());
        return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND: return SysCommand(window, wParam, lParam);
    case WM_NCLBUTTONDOWN: {
        switch (static_cast<int>(wParam)) {
        case HTCAPTION:
            SetActiveWindow(window);
            // Sent as a system command and not run directly, so that the window procedure can
            // refuse or replace the move.
            SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
            break;
        case HTCLOSE:
        case HTMINBUTTON:
        case HTMAXBUTTON:
        case HTHELP: CaptionButtonLoop(window, static_cast<int>(wParam)); break;
        case HTVSCROLL: SendMessageW(window, WM_SYSCOMMAND, SC_VSCROLL | HTVSCROLL, lParam); break;
        case HTHSCROLL: SendMessageW(window, WM_SYSCOMMAND, SC_HSCROLL | HTHSCROLL, lParam); break;
        default: break;
        }
        return 0;
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION) {
            // Without a maximize box the double click is swallowed and the window keeps its size.
            if (w->style & WS_MAXIMIZEBOX)
                SendMessageW(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            return 0;
        }
        // Elsewhere on the frame the second press is a press like the first.
        return DefWindowProcW(window, WM_NCLBUTTONDOWN, wParam, lParam);
    case WM_SYSKEYDOWN:
        // The key goes to the window with the focus, often a child, so the close command is sent
        // to its root window.
        if (wParam == 0x73 && (GetAsyncKeyState(VK_MENU) & 0x8000)) // Alt+F4
            SendMessageW(GetAncestor(window, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SETCURSOR:
        // The parent is asked first, and if it sets a cursor the child's own is not used.
        if ((w->style & WS_CHILD) && w->parent && SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        if (LOWORD(lParam) == HTCLIENT && w->windowClass->description.hCursor) {
            SetCursor(w->windowClass->description.hCursor);
            return TRUE;
        }
        return FALSE;
    case WM_MOUSEACTIVATE:
        if ((w->style & WS_CHILD) && w->parent) {
            // A non-zero answer from the parent wins; otherwise the window is activated.
            const LRESULT r = SendMessageW(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    case WM_MOUSEWHEEL:
        // The wheel climbs from child to parent until a window procedure handles it or a top-level
        // window is reached.
        if ((w->style & WS_CHILD) && w->parent) return SendMessageW(w->parent, message, wParam, lParam);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return 0;
        POINT origin{0, 0};
        RECT client{};
        {
            Guard held(TableLock());
            origin = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
        }
        GetClientRect(window, &client);
        // WM_MOVE and WM_SIZE are produced from this message, so a procedure that keeps
        // WM_WINDOWPOSCHANGED to itself does not get them from here. The move reports the corner
        // of the client area, not of the window.
        if (!(pos->flags & SWP_NOMOVE)) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        // A changed frame counts as a resize because the client area may differ though the outer
        // size does not, as when a scroll bar appears.
        if (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED))
            SendMessageW(window, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
                         MAKELPARAM(client.right, client.bottom));
        return 0;
    }
    case WM_CANCELMODE:
        // Giving up the capture also ends the modal loops above, which stop once the window no
        // longer holds it.
        if (GetCapture() == window) ReleaseCapture();
        return 0;
    default: return 0;
    }
}

// Applies the fields named in fMask, then shows or hides the bar to suit, and returns the position
// after limiting, which may differ from the one asked for. Range, page and position are handled in
// that order because each is limited by the ones before it.
int SetScrollInfo(HWND window, int which, const SCROLLINFO* info, BOOL redraw)
{
    auto w = Find(window);
    if (!w || !info || (which != SB_VERT && which != SB_HORZ)) return 0;
    bool showChanged = false;
    int position;
    {
        Guard held(TableLock());
        ScrollBar& bar = w->bars[which];
        if (info->fMask & SIF_RANGE) {
            bar.minimum = info->nMin;
            // A maximum below the minimum is raised to it, which keeps the unit count used for the
            // page at 1 or more.
            bar.maximum = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE)
            bar.page = std::min<UINT>(info->nPage, static_cast<UINT>(bar.maximum - bar.minimum + 1));
        if (info->fMask & SIF_POS) bar.position = info->nPos;
        // Done even when no position was given, since a new range or page can leave the old one
        // outside. With range 0 to 99 and page 10, a position of 95 becomes 90.
        bar.position = std::clamp(bar.position, bar.minimum, MaxPosition(bar));
        position = bar.position;
        // The bar shows while there is something to scroll.
        const bool needed =
            bar.maximum > bar.minimum && (bar.page == 0 || static_cast<int>(bar.page) <= bar.maximum - bar.minimum);
        // Keeps a visible bar in place when nothing is left to scroll, so the client area does not
        // change width or height. For 0 to 99 the bar is needed up to page 99 and no longer at
        // 100.
        const bool keep = (info->fMask & SIF_DISABLENOSCROLL) != 0;
        const DWORD flag = which == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        const bool shown = (w->style & flag) != 0;
        if (needed && !shown) {
            w->style |= flag;
            showChanged = true;
        } else if (!needed && shown && !keep) {
            w->style &= ~flag;
            showChanged = true;
        }
    }
    // A bar that comes or goes changes the client area, so the frame is recalculated regardless of
    // the redraw argument; otherwise repainting is enough. Both happen after the lock is released.
    if (showChanged)
        RecalcFrame(window);
    else if (redraw && IsWindowVisible(window))
        PaintNonClient(window, reinterpret_cast<HRGN>(1));
    return position;
}

// Writes just the fields that fMask names and leaves the others as the caller had them.
BOOL GetScrollInfo(HWND window, int which, SCROLLINFO* info)
{
    auto w = Find(window);
    if (!w || !info || (which != SB_VERT && which != SB_HORZ)) return FALSE;
    Guard held(TableLock());
    const ScrollBar& bar = w->bars[which];
    if (info->fMask & SIF_RANGE) {
        info->nMin = bar.minimum;
        info->nMax = bar.maximum;
    }
    if (info->fMask & SIF_PAGE) info->nPage = bar.page;
    if (info->fMask & SIF_POS) info->nPos = bar.position;
    // Outside a drag the track position equals the ordinary position.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = bar.tracking ? bar.trackPosition : bar.position;
    return TRUE;
}

int SetScrollPos(HWND window, int which, int position, BOOL redraw)
{
    // Read first, because the call below replaces it; 0 can also mean that the window or bar was
    // not found.
    const int previous = GetScrollPos(window, which);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(window, which, &info, redraw);
    return previous;
}

int GetScrollPos(HWND window, int which)
{
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(window, which, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND window, int which, int minimum, int maximum, BOOL redraw)
{
    // Position and page are not in the mask, yet SetScrollInfo still pulls the old position into
    // the new range.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minimum, maximum, 0, 0, 0};
    return SetScrollInfo(window, which, &info, redraw) >= 0 || IsWindow(window);
}

BOOL ShowScrollBar(HWND window, int which, BOOL show)
{
    auto w = Find(window);
    if (!w) return FALSE;
    {
        Guard held(TableLock());
        // Just the style bits change; range, page and position survive hiding. A later
        // SetScrollInfo decides anew whether the bar is shown.
        const DWORD flags = which == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : which == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        if (show)
            w->style |= flags;
        else
            w->style &= ~flags;
    }
    // Run after the lock is released, even if the bits were already as asked.
    RecalcFrame(window);
    return TRUE;
}
