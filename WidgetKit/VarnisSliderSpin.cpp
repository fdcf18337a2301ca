/*
 * Draws sliders and spin buttons off-screen through exchangeable painters, while the system
 * controls keep the value and the mouse handling. A slider asks for its channel and thumb
 * rectangles by message at each paint, which lets the derived slider correct the thumb on the way
 * back. A spin button tracks hot and pressed flags for its two halves from the mouse messages,
 * passes button presses and moves on to the system control, and turns the flags into a look when
 * it paints.
 */
#include "VarnisSliderSpin.h"

#include "BitmapFactory.h"
#include "ClassicBorder.h"
#include "KitDrawing.h"
#include "KitResourceIds.h"
#include "OffscreenDC.h"

namespace {

// The order of the four ids is kept, because DrawButton uses one index for both the glyph and the
// face.
std::array<CBitmap*, 4> LoadGlyphs(const std::array<UINT, 4>& ids)
{
    return {BitmapFactory::GetBitmap(ids[0]), BitmapFactory::GetBitmap(ids[1]), BitmapFactory::GetBitmap(ids[2]),
            BitmapFactory::GetBitmap(ids[3])};
}

} // namespace

VarnisSliderPainter::VarnisSliderPainter(UINT left, UINT middle, UINT right, UINT thumb)
    : m_left(BitmapFactory::GetBitmap(left)), m_middle(BitmapFactory::GetBitmap(middle)),
      m_right(BitmapFactory::GetBitmap(right)), m_thumb(BitmapFactory::GetBitmap(thumb))
{
}

void VarnisSliderPainter::DrawBackground(CDC* dc, const RECT& client)
{
    DrawHorizontalThreePartBitmap(dc, client, m_left, m_middle, m_right);
}

// Nothing to add: the background already spans the whole client area, behind the thumb.
void VarnisSliderPainter::DrawChannel(CDC*, const RECT&) { }

void VarnisSliderPainter::DrawThumb(CDC* dc, const RECT& thumb) { DrawStretchedBitmap(dc, thumb, m_thumb); }

void AbstractSliderCtrl::Paint()
{
    // Made before the early return so that the update region is validated even when nothing can be
    // drawn.
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC off(&paint, client.Width(), client.Height());
    if (!off.Ready() || !m_painter) return;
    m_painter->DrawBackground(off.dc(), client);
    RECT channel{}, thumb{};
    SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    m_painter->DrawChannel(off.dc(), channel);
    // The message goes through the virtual WindowProc, so for a VarnisSliderCtrl this is the
    // rectangle of the thumb bitmap and not the system's own.
    SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    m_painter->DrawThumb(off.dc(), thumb);
    off.CopyTo(&paint, 0, 0);
}

LRESULT AbstractSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_NCPAINT: {
        CWindowDC dc(this);
        DrawClassicWindowBorder(&dc, m_hWnd);
        return 0;
    }
    // Paint copies over the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 0;
    default: return CSliderCtrl::WindowProc(message, wParam, lParam);
    }
}

VarnisSliderCtrl::VarnisSliderCtrl(UINT left, UINT middle, UINT right, UINT thumb, UINT disabledLeft,
                                   UINT disabledMiddle, UINT disabledRight, UINT disabledThumb)
    : m_enabled(left, middle, right, thumb), m_disabled(disabledLeft, disabledMiddle, disabledRight, disabledThumb)
{
    // The enabled look is the starting one. Its thumb bitmap sets the size for both looks, so the
    // disabled thumb is stretched to the same rectangle.
    SetPainter(&m_enabled);
    SIZE size;
    GetBitmapSize(m_enabled.ThumbBitmap(), size);
    m_thumbWidth = size.cx;
    m_thumbHeight = size.cy;
}

LRESULT VarnisSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case TBM_GETTHUMBRECT: {
        const LRESULT result = CSliderCtrl::WindowProc(message, wParam, lParam);
        if (auto* r = reinterpret_cast<RECT*>(lParam)) {
            // Keeps the centre of the system's thumb and replaces its width: 50 to 61 with a
            // bitmap 15 wide gives (111 - 15) / 2 = 48, so 48 to 63. The vertical place is fixed
            // at the top of the client area.
            r->left = (r->left + r->right - m_thumbWidth) / 2;
            r->right = r->left + m_thumbWidth;
            r->top = 0;
            r->bottom = m_thumbHeight;
        }
        return result;
    }
    case WM_PAINT:
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        Paint();
        return 0;
    case WM_ERASEBKGND: return 0;
    case WM_ENABLE: {
        const LRESULT result = CSliderCtrl::WindowProc(message, wParam, lParam);
        // For WM_ENABLE a nonzero wParam means the window is being enabled. Both painters are
        // members, so the borrowed pointer stays valid while the control is in use.
        SetPainter(wParam ? static_cast<AbstractSliderPainter*>(&m_enabled) : &m_disabled);
        return result;
    }
    // Unlike its base, the system paints this slider's non-client area.
    case WM_NCPAINT: return CSliderCtrl::WindowProc(message, wParam, lParam);
    default: return AbstractSliderCtrl::WindowProc(message, wParam, lParam);
    }
}

VarnisSpinButtonPainter::VarnisSpinButtonPainter()
{
    const KitResourceIds& ids = KitIds();
    m_normal = LoadNinePartSet(ids.spinNormal);
    m_pressed = LoadNinePartSet(ids.spinPressed);
    m_hot = LoadNinePartSet(ids.spinHot);
    m_disabled = LoadNinePartSet(ids.spinDisabled);
    m_up = LoadGlyphs(ids.spinUpGlyph);
    m_down = LoadGlyphs(ids.spinDownGlyph);
}

void VarnisSpinButtonPainter::DrawButton(CDC* dc, const RECT& rect, const std::array<CBitmap*, 4>& glyphs,
                                         bool disabled, bool pressed, bool hot)
{
    // Spin buttons rank hot above pressed.
    const int look = disabled ? 3 : hot ? 2 : pressed ? 1 : 0;
    // The same order as the glyph arrays: 0 normal, 1 pressed, 2 hot, 3 disabled.
    // AbstractSpinButtonCtrl passes hot as false for a half it shows pressed; with both set, look
    // 2 would win and the pressed face would not appear.
    const NinePartSet* sets[] = {&m_normal, &m_pressed, &m_hot, &m_disabled};
    DrawNinePartBitmap(dc, rect, sets[look]->parts.data());
    // The glyph goes on after the face, which would otherwise cover it.
    DrawStretchedBitmap(dc, CentredGlyphRect(rect, 7, 3), glyphs[static_cast<std::size_t>(look)]);
}

void VarnisSpinButtonPainter::DrawUpButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot)
{
    DrawButton(dc, rect, m_up, disabled, pressed, hot);
}

void VarnisSpinButtonPainter::DrawDownButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot)
{
    DrawButton(dc, rect, m_down, disabled, pressed, hot);
}

void VarnisSpinButtonPainter::DrawLeftButton(CDC*, const RECT&, bool, bool, bool) { }
void VarnisSpinButtonPainter::DrawRightButton(CDC*, const RECT&, bool, bool, bool) { }

// The halves share one edge but no pixel, since PtInRect leaves out the right and bottom edges. A
// height of 17 splits at 8: rows 0 to 7 belong to the first half, and rows 8 to 16, one more, to
// the second.
void AbstractSpinButtonCtrl::GetHalves(RECT& first, RECT& second) const
{
    CRect client;
    GetClientRect(&client);
    first = second = client;
    if (GetStyle() & UDS_HORZ) {
        first.right = client.right / 2;
        second.left = client.right / 2;
    } else {
        first.bottom = client.bottom / 2;
        second.top = client.bottom / 2;
    }
}

void AbstractSpinButtonCtrl::Paint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC off(&paint, client.Width(), client.Height());
    if (!off.Ready()) return;
    if (m_painter) {
        RECT first, second;
        GetHalves(first, second);
        // A half shows pressed only while the mouse is over it.
        const bool pressFirst = m_hotFirst && m_pressedFirst, hotFirst = m_hotFirst && !m_pressedFirst;
        // A half that is held while the mouse is elsewhere has neither flag passed on and looks
        // normal; its pressed flag stays set, so it looks pressed again when the mouse returns.
        const bool pressSecond = m_hotSecond && m_pressedSecond, hotSecond = m_hotSecond && !m_pressedSecond;
        if (GetStyle() & UDS_HORZ) {
            m_painter->DrawLeftButton(off.dc(), first, false, pressFirst, hotFirst);
            m_painter->DrawRightButton(off.dc(), second, false, pressSecond, hotSecond);
        } else {
            m_painter->DrawUpButton(off.dc(), first, false, pressFirst, hotFirst);
            m_painter->DrawDownButton(off.dc(), second, false, pressSecond, hotSecond);
        }
    }
    off.CopyTo(&paint, 0, 0);
}

// Clearing one flag is enough because OnMouseMove never leaves both set.
bool AbstractSpinButtonCtrl::ClearHot()
{
    if (m_hotFirst) {
        m_hotFirst = false;
        return true;
    }
    if (m_hotSecond) {
        m_hotSecond = false;
        return true;
    }
    return false;
}

void AbstractSpinButtonCtrl::OnMouseMove(POINT point)
{
    // A request for WM_MOUSELEAVE is used up when the message arrives, so it is renewed on each
    // move. Without it a half would stay hot after the mouse has left.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&track);
    RECT first, second;
    GetHalves(first, second);
    if (CRect(first).PtInRect(point)) {
        // Repaints only when the mouse enters a half, not on each move within it.
        if (!m_hotFirst) {
            m_hotFirst = true;
            m_hotSecond = false;
            Invalidate();
        }
    } else if (CRect(second).PtInRect(point)) {
        if (!m_hotSecond) {
            m_hotSecond = true;
            m_hotFirst = false;
            Invalidate();
        }
    } else if (ClearHot()) {
        Invalidate();
    }
}

LRESULT AbstractSpinButtonCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_LBUTTONDOWN: {
        RECT first, second;
        GetHalves(first, second);
        // The flag is set before the system control sees the click, so a repaint during its
        // handling already has the new state. A point outside the first half counts as the second.
        if (CRect(first).PtInRect(CPoint(lParam)))
            m_pressedFirst = true;
        else
            m_pressedSecond = true;
        Invalidate();
        break;
    }
    case WM_LBUTTONUP: {
        bool cleared = false;
        // Releases the held half wherever the mouse is, since the point is not looked at.
        if (m_pressedFirst) {
            m_pressedFirst = false;
            cleared = true;
        } else if (m_pressedSecond) {
            m_pressedSecond = false;
            cleared = true;
        }
        if (cleared) Invalidate();
        break;
    }
    case WM_MOUSEMOVE: OnMouseMove(CPoint(lParam)); break;
    case WM_MOUSELEAVE:
        // Only the hot flag is cleared here; a held half stays marked as pressed until the button
        // goes up.
        if (ClearHot()) Invalidate();
        return 0;
    default: break;
    }
    return CSpinButtonCtrl::WindowProc(message, wParam, lParam);
}

// The name m_painter means this class's own painter object here; the base class has a private
// pointer of the same name, which SetPainter fills.
VarnisSpinButton::VarnisSpinButton() { SetPainter(&m_painter); }
