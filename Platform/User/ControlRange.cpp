// "msctls_progress32" and "msctls_trackbar32": a position in a range.
#include <algorithm>
#include <utility>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// Implements two controls that show a position within a range: a progress bar and a track bar the
// user can move. Each window gets its own state at WM_NCCREATE and drops it at WM_NCDESTROY; with
// no state, other messages go to the default procedure. Position changes pass through MoveProgress
// or MoveTrack, which clamp and invalidate, and painting works from the state alone. For the track
// bar, CentreOf turns a position into pixels and PositionAt turns pixels back, while Tell reports
// the user's moves to the parent.
DWORD StyleOf(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// CLR_DEFAULT stands for the system colour, which is looked up at each paint instead of being
// stored.
struct ProgressState {
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT;
    COLORREF back = CLR_DEFAULT;
};

void PaintProgress(HWND bar, HDC dc)
{
    ProgressState* s = StateOf<ProgressState>(bar);
    if (!s) return;
    RECT r{};
    GetClientRect(bar, &r);
    Fill(dc, r, s->back == CLR_DEFAULT ? ClassicColour(COLOR_BTNFACE) : s->back);
    const COLORREF colour = s->bar == CLR_DEFAULT ? ClassicColour(COLOR_HIGHLIGHT) : s->bar;
    const bool vertical = (StyleOf(bar) & PBS_VERTICAL) != 0;
    const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    const int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
    // Widened first, since the difference of two ints can overflow an int.
    const long long span = static_cast<long long>(s->high) - s->low;
    // In a range of 0 to 100, position 30 over a length of 200 fills 60 pixels. An empty or
    // reversed range fills nothing, which also avoids dividing by zero.
    const int filled = span > 0 ? static_cast<int>((static_cast<long long>(s->position) - s->low) * length / span) : 0;
    if (filled <= 0) return;
    if (StyleOf(bar) & PBS_SMOOTH) {
        Fill(dc,
             vertical ? RECT{inner.left, inner.bottom - filled, inner.right, inner.bottom}
                      : RECT{inner.left, inner.top, inner.left + filled, inner.bottom},
             colour);
        return;
    }
    const int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
    // A thickness of 18 gives blocks of 12 with gaps of 2, so they start at 0, 14, 28 and so on.
    const int block = std::max(2, thickness * 2 / 3), gap = 2;
    for (int at = 0; at < filled; at += block + gap) {
        // Cut at the end of the bar, not at filled: with filled at 30, the block starting at 28 is
        // still drawn whole.
        const int size = std::min(block, length - at);
        if (vertical)
            Fill(dc, RECT{inner.left, inner.bottom - at - size, inner.right, inner.bottom - at}, colour);
        else
            Fill(dc, RECT{inner.left + at, inner.top, inner.left + at + size, inner.bottom}, colour);
    }
}

// Sets the position clamped into the range; the previous one is returned.
int MoveProgress(HWND bar, ProgressState& s, long long position)
{
    const int previous = s.position;
    // The max keeps the clamp's bounds in order when the range is reversed; each position then
    // becomes low.
    s.position = static_cast<int>(std::clamp<long long>(position, s.low, std::max(s.low, s.high)));
    if (s.position != previous) InvalidateRect(bar, nullptr, FALSE);
    return previous;
}

LRESULT ProgressProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    ProgressState* s = StateOf<ProgressState>(bar);
    // Messages can arrive before WM_NCCREATE or after WM_NCDESTROY, and every case below but
    // WM_NCCREATE relies on s.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(bar, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<ProgressState>(bar); return DefWindowProcW(bar, message, wParam, lParam);
    case WM_NCDESTROY: DropState<ProgressState>(bar); return DefWindowProcW(bar, message, wParam, lParam);
    // PaintProgress fills the whole client area, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A caller may pass its own device context in wParam; BeginPaint and EndPaint are then
        // both left out.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(bar, &ps);
        PaintProgress(bar, dc);
        if (!wParam) EndPaint(bar, &ps);
        return 0;
    }
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old range is returned as two 16-bit halves, so larger limits lose their upper bits
        // here; PBM_GETRANGE gives them in full.
        const LRESULT previous = MAKELPARAM(s->low, s->high);
        if (message == PBM_SETRANGE) {
            // The cast to short restores the sign, so a packed limit of -50 stays -50.
            s->low = static_cast<short>(LOWORD(lParam));
            s->high = static_cast<short>(HIWORD(lParam));
        } else {
            s->low = static_cast<int>(wParam);
            s->high = static_cast<int>(lParam);
        }
        // Pulls the position into the new range. The repaint that follows is still needed when the
        // position stays put, because it now stands for a different share of the bar.
        MoveProgress(bar, *s, s->position);
        InvalidateRect(bar, nullptr, FALSE);
        return previous;
    }
    case PBM_GETRANGE:
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{s->low, s->high};
        // wParam picks which limit is returned, whether or not the structure was filled.
        return wParam ? s->low : s->high;
    case PBM_SETPOS: return MoveProgress(bar, *s, static_cast<int>(wParam));
    // Added as long long, so a large delta is clamped instead of overflowing.
    case PBM_DELTAPOS: return MoveProgress(bar, *s, static_cast<long long>(s->position) + static_cast<int>(wParam));
    case PBM_GETPOS: return s->position;
    case PBM_SETSTEP: {
        const int previous = s->step;
        s->step = static_cast<int>(wParam);
        return previous;
    }
    case PBM_STEPIT: {
        // Stepping past the end starts again from the other end.
        long long next = static_cast<long long>(s->position) + s->step;
        // In a range of 0 to 100, 95 plus a step of 10 gives 105, which becomes 5; 3 with a step
        // of -10 gives -7, which becomes 93. If the result is still outside, MoveProgress clamps
        // it.
        if (next > s->high)
            next = s->low + (next - s->high);
        else if (next < s->low)
            next = s->high - (s->low - next);
        return MoveProgress(bar, *s, next);
    }
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR: {
        COLORREF& target = message == PBM_SETBARCOLOR ? s->bar : s->back;
        const COLORREF previous = target;
        // Storing CLR_DEFAULT brings the system colour back.
        target = static_cast<COLORREF>(lParam);
        InvalidateRect(bar, nullptr, FALSE);
        return previous;
    }
    default: return DefWindowProcW(bar, message, wParam, lParam);
    }
}

// Track bars.
struct TrackState {
    int low = 0;
    int high = 100;
    int position = 0;
    int line = 1;
    int page = 20;
    // Set while the thumb is held; WM_CAPTURECHANGED is the one place that clears it.
    bool dragging = false;
    int grab = 0; // pointer offset from the thumb's centre while dragging
    bool focus = false;
    // Set by a key that moves the thumb, so that its release sends a single TB_ENDTRACK and other
    // keys send none.
    bool keyMoved = false;
};

// The thumb is 21 across the channel and 11 along it. The margin of 8 leaves room for the half
// thumb that sticks out past either end of the channel.
constexpr int kThumbLong = 21, kThumbThin = 11, kMargin = 8;

bool Vertical(HWND track)
{
    return (StyleOf(track) & TBS_VERT) != 0;
}

// A strip 4 pixels thick, centred in the client area. A horizontal bar of 200 by 30 has its
// channel from (8, 13) to (192, 17).
RECT Channel(HWND track)
{
    RECT r{};
    GetClientRect(track, &r);
    if (Vertical(track)) {
        const int x = (r.right - 4) / 2;
        return RECT{x, kMargin, x + 4, r.bottom - kMargin};
    }
    const int y = (r.bottom - 4) / 2;
    return RECT{kMargin, y, r.right - kMargin, y + 4};
}

// The distance between the first and last pixel, 183 for a channel 184 long. It is at least 1,
// because PositionAt divides by it.
int ChannelLength(HWND track)
{
    const RECT c = Channel(track);
    return std::max(1, static_cast<int>(Vertical(track) ? c.bottom - c.top : c.right - c.left) - 1);
}

// The thumb's centre along the channel for a position.
int CentreOf(HWND track, const TrackState& s, int position)
{
    const RECT c = Channel(track);
    // At least 1, so that an empty range does not divide by zero and the thumb rests at the start.
    const long long span = std::max(1LL, static_cast<long long>(s.high) - s.low);
    // Position 50 of 0 to 100 on a length of 183 gives an offset of 91, which puts the centre at
    // 99 when the channel starts at 8.
    const int offset = static_cast<int>((static_cast<long long>(position) - s.low) * ChannelLength(track) / span);
    return (Vertical(track) ? c.top : c.left) + offset;
}

// The far edges are the near edge plus the full size, because the sizes are odd and halving twice
// would lose a pixel. A centre of 99 spans 94 to 105.
RECT Thumb(HWND track, const TrackState& s)
{
    const RECT c = Channel(track);
    const int centre = CentreOf(track, s, s.position);
    if (Vertical(track)) {
        const int mid = (c.left + c.right) / 2;
        return RECT{mid - kThumbLong / 2, centre - kThumbThin / 2, mid - kThumbLong / 2 + kThumbLong,
                    centre - kThumbThin / 2 + kThumbThin};
    }
    const int mid = (c.top + c.bottom) / 2;
    return RECT{centre - kThumbThin / 2, mid - kThumbLong / 2, centre - kThumbThin / 2 + kThumbThin,
                mid - kThumbLong / 2 + kThumbLong};
}

// The inverse of CentreOf, to the nearest position and held inside the range, so the pointer may
// be well past the ends.
int PositionAt(HWND track, const TrackState& s, int along)
{
    const RECT c = Channel(track);
    const long long span = static_cast<long long>(s.high) - s.low;
    const int from = Vertical(track) ? c.top : c.left;
    const long long offset = static_cast<long long>(along - from) * span;
    const int length = ChannelLength(track);
    // Division truncates towards zero, so the half is added or subtracted by sign to round to
    // nearest. Pixel 99 on the channel above gives (9100 + 91) / 183 = 50.
    const long long rounded = (offset >= 0 ? offset + length / 2 : offset - length / 2) / length;
    return static_cast<int>(std::clamp<long long>(s.low + rounded, s.low, s.high));
}

void PaintTrack(HWND track, HDC dc)
{
    TrackState* s = StateOf<TrackState>(track);
    if (!s) return;
    RECT r{};
    GetClientRect(track, &r);
    FillBrush(dc, r, ControlBrush(track, dc, WM_CTLCOLORSTATIC));
    const RECT c = Channel(track);
    Edge(dc, c, false);
    const RECT t = Thumb(track, *s);
    Fill(dc, t, ClassicColour(COLOR_BTNFACE));
    // The edge flips while the thumb is held, which is why a drag's start and end both invalidate
    // the window.
    Edge(dc, t, !s->dragging);
    if (s->focus) DottedFrame(dc, r, ClassicColour(COLOR_BTNTEXT));
}

// Callers move the thumb first, so a parent that asks for the position in its handler gets the new
// one.
void Tell(HWND track, int code, int position)
{
    HWND parent = GetParent(track);
    if (!parent) return;
    const UINT message = Vertical(track) ? WM_VSCROLL : WM_HSCROLL;
    // The two thumb codes carry the position, cut to 16 bits; for the others the parent has to ask
    // with TBM_GETPOS.
    const WORD at = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(position) : 0;
    SendMessageW(parent, message, MAKEWPARAM(code, at), reinterpret_cast<LPARAM>(track));
}

// Sends nothing to the parent, so moves made by the program stay silent; the input handlers call
// Tell themselves.
void MoveTrack(HWND track, TrackState& s, long long position)
{
    const int clamped = static_cast<int>(std::clamp<long long>(position, s.low, std::max(s.low, s.high)));
    if (clamped == s.position) return;
    s.position = clamped;
    InvalidateRect(track, nullptr, FALSE);
}

LRESULT TrackProc(HWND track, UINT message, WPARAM wParam, LPARAM lParam)
{
    TrackState* s = StateOf<TrackState>(track);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(track, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<TrackState>(track); return DefWindowProcW(track, message, wParam, lParam);
    case WM_NCDESTROY: DropState<TrackState>(track); return DefWindowProcW(track, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(track, &ps);
        PaintTrack(track, dc);
        if (!wParam) EndPaint(track, &ps);
        return 0;
    }
    // Keeps a dialog from using the arrow keys to move the focus, so that they reach WM_KEYDOWN
    // here.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        InvalidateRect(track, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != track) SetFocus(track);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT t = Thumb(track, *s);
        const int along = Vertical(track) ? p.y : p.x;
        if (p.x >= t.left && p.x < t.right && p.y >= t.top && p.y < t.bottom) {
            s->dragging = true;
            // Remembers where the thumb was gripped so that it does not jump to the pointer.
            // Pressed at 102 with the centre at 99, grab is 3; moving to 112 then looks up pixel
            // 109, position 55.
            s->grab = along - CentreOf(track, *s, s->position);
            SetCapture(track);
            InvalidateRect(track, nullptr, FALSE);
            return 0;
        }
        // A press off the thumb moves one page towards the pointer: from 50 with a page of 20, to
        // 30 or 70. No drag follows, so TB_ENDTRACK is sent at once.
        const bool before = along < CentreOf(track, *s, s->position);
        MoveTrack(track, *s, static_cast<long long>(s->position) + (before ? -s->page : s->page));
        Tell(track, before ? TB_PAGEUP : TB_PAGEDOWN, s->position);
        Tell(track, TB_ENDTRACK, s->position);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->dragging) {
            const int along = Vertical(track) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            const int position = PositionAt(track, *s, along - s->grab);
            // Several pixels can map to one position, and the parent hears of real changes alone.
            if (position != s->position) {
                MoveTrack(track, *s, position);
                Tell(track, TB_THUMBTRACK, s->position);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (!s->dragging) return 0;
        // Sends WM_CAPTURECHANGED, which finishes the drag. A drag cut short by another window
        // taking the capture ends the same way.
        ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        if (s->dragging) {
            // Cleared before the parent is told, so a further capture change during its handler
            // does not report the end twice.
            s->dragging = false;
            InvalidateRect(track, nullptr, FALSE);
            Tell(track, TB_THUMBPOSITION, s->position);
            Tell(track, TB_ENDTRACK, s->position);
        }
        return 0;
    case WM_KEYDOWN: {
        int code = -1;
        long long to = s->position;
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: code = TB_LINEUP, to -= s->line; break;
        case VK_RIGHT:
        case VK_DOWN: code = TB_LINEDOWN, to += s->line; break;
        case VK_PRIOR: code = TB_PAGEUP, to -= s->page; break;
        case VK_NEXT: code = TB_PAGEDOWN, to += s->page; break;
        case VK_HOME: code = TB_TOP, to = s->low; break;
        case VK_END: code = TB_BOTTOM, to = s->high; break;
        // Other keys leave before the notification and before keyMoved is set.
        default: return 0;
        }
        MoveTrack(track, *s, to);
        s->keyMoved = true;
        // Sent even if the thumb was already at the limit and did not move.
        Tell(track, code, s->position);
        return 0;
    }
    case WM_KEYUP:
        if (s->keyMoved) {
            s->keyMoved = false;
            Tell(track, TB_ENDTRACK, s->position);
        }
        return 0;
    case TBM_GETPOS: return s->position;
    case TBM_GETRANGEMIN: return s->low;
    case TBM_GETRANGEMAX: return s->high;
    case TBM_SETPOS: MoveTrack(track, *s, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
        s->low = static_cast<short>(LOWORD(lParam));
        s->high = static_cast<short>(HIWORD(lParam));
        // MoveTrack repaints only if the position changes, while new limits can shift the thumb
        // without that, hence the separate invalidate.
        MoveTrack(track, *s, s->position);
        InvalidateRect(track, nullptr, FALSE);
        return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? s->low : s->high) = static_cast<int>(lParam);
        // The limits arrive one at a time and may cross for a moment. Going from 0..100 to
        // 200..300, setting the minimum first gives 200..100 and pins the position to 200 until
        // the maximum follows.
        MoveTrack(track, *s, s->position);
        InvalidateRect(track, nullptr, FALSE);
        return 0;
    case TBM_SETPAGESIZE: return std::exchange(s->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: return std::exchange(s->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE: return s->line;
    // lParam must point to a RECT that can be written; it is not tested for null.
    case TBM_GETTHUMBRECT: *reinterpret_cast<RECT*>(lParam) = Thumb(track, *s); return 0;
    case TBM_GETCHANNELRECT: *reinterpret_cast<RECT*>(lParam) = Channel(track); return 0;
    default: return DefWindowProcW(track, message, wParam, lParam);
    }
}

} // namespace

// Must run before a window of either class is created. The redraw styles repaint the whole control
// when its size changes, since the bar, channel and thumb are all laid out from the client area.
void RegisterRangeClasses()
{
    RegisterControlClass(u"msctls_progress32", ProgressProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
    RegisterControlClass(u"msctls_trackbar32", TrackProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

} // namespace user::controls
