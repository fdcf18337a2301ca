/*
 * Implements a bar that the user drags along one axis between two panes. Create picks the axis and
 * the cursors, pressing the button records the bar's centre as the start, each move redraws an
 * inverted track line at the new place, and releasing moves the bar and reports the distance. The
 * track point and the start are kept in screen coordinates, while the limits are in the parent's
 * client coordinates, so a move converts there and back around the clamp. The line is erased by
 * drawing it again, so each draw during a drag must be matched by a second one at the same point.
 */
#include "WidgetKit/SplitterControl.h"

#include <algorithm>

namespace {

// Shared by all bars and loaded by the first successful Create. They are system cursors, so
// nothing destroys them.
HCURSOR g_sizeWestEast = nullptr;
HCURSOR g_sizeNorthSouth = nullptr;

} // namespace

IMPLEMENT_DYNAMIC(CSplitterControl, CStatic)

BEGIN_MESSAGE_MAP(CSplitterControl, CStatic)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CSplitterControl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // A 4 by 200 rectangle gives a vertical bar; a square one counts as horizontal.
    m_orientation = (rect.right - rect.left) < (rect.bottom - rect.top) ? kVertical : kHorizontal;
    // Without SS_NOTIFY a static is transparent to the mouse and the button messages would go to
    // the window behind it.
    if (!CWnd::Create(u"Static", u"", style | SS_NOTIFY, rect, parent, id)) return FALSE;
    if (!g_sizeWestEast) {
        g_sizeWestEast = ::LoadCursorW(nullptr, IDC_SIZEWE);
        g_sizeNorthSouth = ::LoadCursorW(nullptr, IDC_SIZENS);
    }
    // Both limits become the bar's present centre, which pins it: a bar from 100 to 104 gets the
    // range 102 to 102.
    SetRelativeRange(0, 0, -1);
    return TRUE;
}

void CSplitterControl::SetRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

int CSplitterControl::centreAlongAxis(const RECT& rect) const
{
    return m_orientation == kVertical ? rect.left + (rect.right - rect.left) / 2
                                      : rect.top + (rect.bottom - rect.top) / 2;
}

// With before 50, after 80 and a centre of 102 the range is 52 to 182. A negative reference always
// means the present centre, so it cannot name a real position.
void CSplitterControl::SetRelativeRange(int before, int after, int reference)
{
    if (reference < 0) {
        CRect rect;
        GetWindowRect(&rect);
        if (CWnd* parent = GetParent()) parent->ScreenToClient(&rect);
        reference = centreAlongAxis(rect);
    }
    m_minimum = reference - before;
    m_maximum = reference + after;
}

void CSplitterControl::ChangeWidth(CWnd* window, int delta, DWORD side)
{
    if (!window || !window->m_hWnd) return;
    HWND parent = ::GetParent(window->m_hWnd);
    if (!parent || !::IsWindow(parent)) return;
    CRect rect;
    window->GetWindowRect(&rect);
    CWnd::FromHandle(parent)->ScreenToClient(&rect);
    // A positive delta widens the window on either side. For the pane right of a bar that moved by
    // +10, pass -10 with kLeftEdge: a left edge at 204 goes to 214.
    if (side == kRightEdge)
        rect.right += delta;
    else if (side == kLeftEdge)
        rect.left -= delta;
    window->MoveWindow(rect, TRUE);
}

void CSplitterControl::DrawTrackLine(CDC* dc, int x, int y)
{
    // The ends of the lines come from the window rectangle in screen coordinates, so x and y must
    // be screen coordinates as well.
    CRect bar;
    GetWindowRect(&bar);
    const int previousMode = ::SetROP2(*dc, R2_NOTXORPEN);
    CPen pen(PS_SOLID, 1, RGB(200, 200, 200));
    HGDIOBJ previousPen = dc->SelectObject(&pen);
    if (m_orientation == kVertical) {
        for (int lineX : {x - 1, x + 1}) {
            dc->MoveTo(lineX, bar.top);
            dc->LineTo(lineX, bar.bottom);
        }
    } else {
        for (int lineY : {y - 1, y + 1}) {
            dc->MoveTo(bar.left, lineY);
            dc->LineTo(bar.right, lineY);
        }
    }
    // The pen must leave the device context before its destructor deletes it.
    dc->SelectObject(previousPen);
    ::SetROP2(*dc, previousMode);
}

void CSplitterControl::drawTrackLineOnScreen()
{
    // The context of the whole screen lets the line run over the panes, which a context of the bar
    // would clip.
    HDC screen = ::GetDC(nullptr);
    if (!screen) return;
    DrawTrackLine(CDC::FromHandle(screen), m_trackX, m_trackY);
    ::ReleaseDC(nullptr, screen);
}

void CSplitterControl::OnLButtonDown(UINT, CPoint)
{
    Default();
    m_dragging = true;
    SetCapture();
    CRect bar;
    GetWindowRect(&bar);
    // Just the coordinate along the axis is set; DrawTrackLine ignores the other one.
    if (m_orientation == kVertical)
        m_trackX = bar.left + bar.Width() / 2;
    else
        m_trackY = bar.top + bar.Height() / 2;
    m_start = m_orientation == kVertical ? m_trackX : m_trackY;
    drawTrackLineOnScreen();
}

void CSplitterControl::OnMouseMove(UINT, CPoint point)
{
    if (m_dragging) {
        // Erases the line at the old point, so it must come before m_trackX and m_trackY change.
        drawTrackLineOnScreen();
        CWnd* parent = GetParent();
        ClientToScreen(&point);
        if (parent) parent->ScreenToClient(&point);
        // Both coordinates take the axis range; only the one along the axis
        // matters for where the bar goes.
        point.x = std::clamp(static_cast<int>(point.x), std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
        // Ordering the limits first matters because std::clamp is undefined when the lower bound
        // exceeds the upper.
        point.y = std::clamp(static_cast<int>(point.y), std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
        if (parent) parent->ClientToScreen(&point);
        m_trackX = point.x;
        m_trackY = point.y;
        drawTrackLineOnScreen();
    }
    Default();
}

void CSplitterControl::OnLButtonUp(UINT, CPoint)
{
    if (m_dragging) {
        drawTrackLineOnScreen();
        // Cleared before the notification, so the receiver already finds IsDragging false.
        m_dragging = false;
        HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
        HWND receiver = owner ? owner : ::GetParent(m_hWnd);
        if (receiver && ::IsWindow(receiver)) {
            CPoint track(m_trackX, m_trackY);
            ::ScreenToClient(receiver, &track);
            CRect bar;
            GetWindowRect(&bar);
            if (CWnd* parent = GetParent()) parent->ScreenToClient(&bar);
            // Shifts the bar so that its centre lands on the track point: a bar from 100 to 104
            // with the track at 150 moves by 48, to 148 to 152.
            if (m_orientation == kVertical)
                bar.OffsetRect(track.x - (bar.left + bar.Width() / 2), 0);
            else
                bar.OffsetRect(0, track.y - (bar.top + bar.Height() / 2));
            MoveWindow(bar, TRUE);

            // Sent after the move, so the receiver sees the bar in its new place. Both ends of
            // delta are screen coordinates: start 502 and end 550 give 48. A click without a move
            // still notifies, with 0.
            SPC_NMHDR notice{};
            notice.hdr.hwndFrom = m_hWnd;
            notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
            notice.hdr.code = SPN_SIZED;
            notice.delta = (m_orientation == kVertical ? m_trackX : m_trackY) - m_start;
            ::SendMessageW(receiver, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&notice));
        }
    }
    Default();
    ::ReleaseCapture();
}

BOOL CSplitterControl::OnSetCursor(CWnd* window, UINT hitTest, UINT)
{
    if (window == this && hitTest == HTCLIENT) {
        ::SetCursor(m_orientation == kVertical ? g_sizeWestEast : g_sizeNorthSouth);
        return FALSE;
    }
    return static_cast<BOOL>(Default());
}
