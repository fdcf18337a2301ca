// "msctls_updown32": two arrow buttons stepping a position, told to the
// parent as UDN_DELTAPOS (which may refuse) and a scroll message.
#include <algorithm>
#include <string>

#include "ControlsInternal.h"

namespace user::controls {

namespace {

// One of these belongs to each control from WM_NCCREATE to WM_NCDESTROY. `low` and `high` may be
// in either order, so code that limits a value sorts them first.
struct UpDownState {
    // With 100 and 0, the up arrow sends a delta of -1 and the down arrow +1.
    int low = 100; // the control's default range runs downwards
    int high = 0;
    int position = 0;
    HWND buddy = nullptr;
    int pressed = 0; // +1 or -1 while an arrow is held
};

bool Horizontal(HWND control)
{
    return (GetWindowLongPtrW(control, GWL_STYLE) & UDS_HORZ) != 0;
}

// Which arrow a point is on: +1 raises the position (top or right).
int ArrowAt(HWND control, POINT p)
{
    // Client coordinates start at 0, so half of `right` or `bottom` is the dividing line;
    // PaintUpDown splits the area the same way.
    RECT r{};
    GetClientRect(control, &r);
    if (Horizontal(control)) return p.x >= r.right / 2 ? 1 : -1;
    return p.y < r.bottom / 2 ? 1 : -1;
}

void PaintUpDown(HWND control, HDC dc)
{
    auto* s = StateOf<UpDownState>(control);
    if (!s) return;
    RECT r{};
    GetClientRect(control, &r);
    const bool horizontal = Horizontal(control);
    // Index 0 is the +1 arrow and index 1 the -1 arrow, matching what ArrowAt returns and what
    // `pressed` holds.
    const RECT halves[2] = {horizontal ? RECT{r.right / 2, 0, r.right, r.bottom} : RECT{0, 0, r.right, r.bottom / 2},
                            horizontal ? RECT{0, 0, r.right / 2, r.bottom} : RECT{0, r.bottom / 2, r.right, r.bottom}};
    const COLORREF ink = ClassicColour(IsWindowEnabled(control) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    for (int k = 0; k < 2; ++k) {
        const RECT& h = halves[k];
        const bool down = s->pressed == (k == 0 ? 1 : -1);
        Fill(dc, h, ClassicColour(COLOR_BTNFACE));
        if (down)
            Frame(dc, h, ClassicColour(COLOR_BTNSHADOW));
        else
            Edge(dc, h, true);
        // A held arrow is drawn one pixel lower and to the right, so that it looks pushed in.
        const int cx = (h.left + h.right) / 2 + (down ? 1 : 0), cy = (h.top + h.bottom) / 2 + (down ? 1 : 0);
        for (int i = 0; i < 3; ++i) {
            if (horizontal) {
                // Three columns of heights 5, 3 and 1 form the triangle; the order of x makes it
                // point right for k = 0 and left for k = 1.
                const int x = k == 0 ? cx - 1 + i : cx + 1 - i;
                Fill(dc, RECT{x, cy - 2 + i, x + 1, cy + 3 - i}, ink);
            } else {
                // Three rows of widths 1, 3 and 5, narrowest at the top for k = 0 and at the
                // bottom for k = 1.
                const int y = k == 0 ? cy - 1 + i : cy + 1 - i;
                Fill(dc, RECT{cx - i, y, cx + i + 1, y + 1}, ink);
            }
        }
    }
}

void SetBuddyText(HWND control, const UpDownState& s)
{
    if (!s.buddy || !(GetWindowLongPtrW(control, GWL_STYLE) & UDS_SETBUDDYINT)) return;
    const std::string digits = std::to_string(s.position);
    // The digits and a minus sign are ASCII, so widening them one by one gives valid UTF-16.
    SetWindowTextW(s.buddy, std::u16string(digits.begin(), digits.end()).c_str());
}

void Step(HWND control, UpDownState& s, int direction)
{
    // "Up" moves toward `high`, whichever way the range runs.
    const int delta = s.high >= s.low ? direction : -direction;
    NMUPDOWN n{};
    n.iPos = s.position;
    n.iDelta = delta;
    n.hdr.hwndFrom = control;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    n.hdr.code = UDN_DELTAPOS;
    HWND parent = GetParent(control);
    // A non-zero answer leaves position, buddy text and scroll messages untouched. Otherwise the
    // parent may have rewritten iDelta, which is why it is read back from `n` below.
    if (parent && SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n))) return;
    const int lo = std::min(s.low, s.high), hi = std::max(s.low, s.high);
    // The sum is taken in 64 bits, since a position near the limit of int plus a delta could
    // overflow.
    long long next = static_cast<long long>(s.position) + n.iDelta;
    // In a range 0 to 10, position 9 with a delta of 3 gives 12: it stops at 10, or with UDS_WRAP
    // lands on 0, without carrying the excess over.
    if (next > hi || next < lo) {
        if (!(GetWindowLongPtrW(control, GWL_STYLE) & UDS_WRAP))
            next = std::clamp<long long>(next, lo, hi);
        else
            next = next > hi ? lo : hi;
    }
    s.position = static_cast<int>(next);
    // The buddy is updated before the scroll messages, so a parent that reads its text there finds
    // the new number.
    SetBuddyText(control, s);
    if (parent) {
        const UINT message = Horizontal(control) ? WM_HSCROLL : WM_VSCROLL;
        // Only 16 bits of the position fit here: 70000 arrives as 4464. UDM_GETPOS32 gives the
        // whole value.
        SendMessageW(parent, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s.position)),
                     reinterpret_cast<LPARAM>(control));
        SendMessageW(parent, message, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s.position)),
                     reinterpret_cast<LPARAM>(control));
    }
}

LRESULT UpDownProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = StateOf<UpDownState>(control);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(control, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<UpDownState>(control); return DefWindowProcW(control, message, wParam, lParam);
    case WM_NCDESTROY: DropState<UpDownState>(control); return DefWindowProcW(control, message, wParam, lParam);
    // PaintUpDown covers both halves completely, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A device context in wParam belongs to the sender, so BeginPaint and EndPaint are both
        // skipped for it.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(control, &ps);
        PaintUpDown(control, dc);
        if (!wParam) EndPaint(control, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    // CS_DBLCLKS turns the second of two quick presses into this message; without this case that
    // press would not step.
    case WM_LBUTTONDBLCLK:
        s->pressed = ArrowAt(control, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // Capture brings the button release here even when the pointer has left the control.
        SetCapture(control);
        InvalidateRect(control, nullptr, FALSE);
        Step(control, *s, s->pressed);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == control) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        // Clearing the arrow here rather than in WM_LBUTTONUP also covers capture lost to another
        // window.
        s->pressed = 0;
        InvalidateRect(control, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_RIGHT)
            Step(control, *s, 1);
        else if (wParam == VK_DOWN || wParam == VK_LEFT)
            Step(control, *s, -1);
        return 0;
    case UDM_SETRANGE:
        // The casts to short keep negative limits: 0xFFFF becomes -1, not 65535.
        s->low = static_cast<short>(HIWORD(lParam));
        s->high = static_cast<short>(LOWORD(lParam));
        return 0;
    case UDM_SETRANGE32:
        s->low = static_cast<int>(wParam);
        s->high = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE: return MAKELPARAM(s->high, s->low);
    case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = s->low;
        if (lParam) *reinterpret_cast<int*>(lParam) = s->high;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int previous = s->position;
        const int wanted = message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
        // std::clamp needs its bounds in order, hence min and max. The parent gets no notification
        // for a position set this way.
        s->position = std::clamp(wanted, std::min(s->low, s->high), std::max(s->low, s->high));
        SetBuddyText(control, *s);
        return previous;
    }
    case UDM_GETPOS: return MAKELPARAM(s->position, 0);
    case UDM_GETPOS32:
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = FALSE;
        return s->position;
    case UDM_SETBUDDY: {
        HWND previous = s->buddy;
        s->buddy = reinterpret_cast<HWND>(wParam);
        SetBuddyText(control, *s);
        return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

void RegisterUpDownClass()
{
    RegisterControlClass(u"msctls_updown32", UpDownProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

} // namespace user::controls
