/*
 * Draws check boxes and radio buttons over the system button, which still holds the check state,
 * focus and styles. Messages that change the look go through the button's own handling first;
 * Redraw then turns the button's state into an index, hands it to the painter with SetState and
 * draws straight to the window. WM_PAINT draws again with the index set last. Both paths meet in
 * Render, which composes the picture off-screen and copies it over. The painter points back to its
 * button and reads the style, text and enabled state from it while drawing.
 */
#include "VarnisRadioCheck.h"

#include <string>

#include "BitmapFactory.h"
#include "KitDrawing.h"
#include "KitResourceIds.h"
#include "OffscreenDC.h"

namespace {

// COLORREF bytes run blue, green, red from the high end: blue 0x40, green 0x2B, red 0x27.
constexpr COLORREF kText = 0x402B27;
constexpr COLORREF kDisabledText = 0xC0C0C0;
constexpr DWORD kExRight = 0x1000; // WS_EX_RIGHT


// The given ids fill states 0 to 5; the zeros leave the indeterminate states 6 to 8 without a
// mark.
std::array<UINT, 9> StateIds(const std::array<UINT, 6>& ids)
{
    return {ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], 0, 0, 0};
}

} // namespace

AbstractRadioCheckPainter::AbstractRadioCheckPainter(CWnd* button, int markWidth, int markHeight, int textGap,
                                                     COLORREF textColour, COLORREF disabledTextColour,
                                                     COLORREF backgroundColour)
    : m_button(button), m_markWidth(markWidth), m_markHeight(markHeight), m_textGap(textGap),
      m_textColour(textColour), m_disabledTextColour(disabledTextColour), m_backgroundColour(backgroundColour)
{
}

void AbstractRadioCheckPainter::DrawBackground(CDC* dc, const RECT& rect) { dc->FillSolidRect(&rect, m_backgroundColour); }

UINT AbstractRadioCheckPainter::GetTextFormat() const
{
    const DWORD style = m_button->GetStyle();
    UINT format = DT_LEFT;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, and BS_VCENTER is BS_TOP and BS_BOTTOM together.
    // Each pair is therefore masked and compared as a whole; testing BS_RIGHT alone would also
    // match centred text. With no bits set the text is left aligned and vertically centred.
    if ((style & BS_CENTER) == BS_CENTER)
        format = DT_CENTER;
    else if ((style & BS_CENTER) == BS_RIGHT)
        format = DT_RIGHT;
    // The extended style turns left alignment into right, but leaves centred text alone.
    if (format != DT_CENTER && (m_button->GetExStyle() & kExRight)) format = DT_RIGHT;
    if ((style & BS_VCENTER) == BS_TOP)
        format |= DT_TOP;
    else if ((style & BS_VCENTER) == BS_BOTTOM)
        format |= DT_BOTTOM;
    else
        format |= DT_VCENTER;
    format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    return format;
}

RECT AbstractRadioCheckPainter::TextArea(const RECT& client) const
{
    RECT area = client;
    // A 14 pixel mark with a gap of 2 takes 14 + 4 = 18 pixels, so in a client area 100 wide the
    // text gets 18 to 100, or 0 to 82 with BS_LEFTTEXT.
    const int side = m_markWidth + 2 * m_textGap;
    if (m_button->GetStyle() & BS_LEFTTEXT)
        area.right -= side;
    else
        area.left += side;
    return area;
}

RECT AbstractRadioCheckPainter::GetMarkRect(const RECT& client) const
{
    const DWORD style = m_button->GetStyle();
    RECT mark;
    mark.left = (style & BS_LEFTTEXT) ? client.right - m_markWidth : client.left;
    mark.right = mark.left + m_markWidth;
    // A mark 15 high in a client area 20 high goes to row (20 - 15) / 2 = 2 when it is centred.
    if ((style & BS_VCENTER) == BS_BOTTOM)
        mark.top = client.bottom - m_markHeight;
    else if ((style & BS_VCENTER) == BS_TOP)
        mark.top = client.top;
    else
        mark.top = client.top + (client.bottom - client.top - m_markHeight) / 2;
    mark.bottom = mark.top + m_markHeight;
    return mark;
}

void AbstractRadioCheckPainter::DrawText(CDC* dc, const RECT& client)
{
    const std::u16string text = GetWindowTextString(m_button->m_hWnd);
    const UINT format = GetTextFormat();
    const RECT area = TextArea(client);
    const int oldMode = ::SetBkMode(dc->m_hDC, TRANSPARENT);
    const COLORREF oldColour =
        ::SetTextColor(dc->m_hDC, m_button->IsWindowEnabled() ? m_textColour : m_disabledTextColour);
    RECT measured = area;
    ::DrawTextW(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    const int height = measured.bottom - measured.top;
    const DWORD vertical = m_button->GetStyle() & BS_VCENTER;
    RECT placed = measured;
    if (vertical == BS_BOTTOM) {
        placed.bottom = area.bottom;
        placed.top = area.bottom - height;
    } else if (vertical != BS_TOP) {
        placed.top = area.top + (area.bottom - area.top - height) / 2;
        placed.bottom = placed.top + height;
    }
    ::DrawTextW(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &placed, format);
    ::SetTextColor(dc->m_hDC, oldColour);
    ::SetBkMode(dc->m_hDC, oldMode);
}

RECT AbstractRadioCheckPainter::GetTextRect(CDC* dc, const RECT& client, UINT format) const
{
    const std::u16string text = GetWindowTextString(m_button->m_hWnd);
    RECT r = TextArea(client);
    ::DrawTextW(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
    const int clientHeight = client.bottom - client.top;
    if (format & DT_SINGLELINE) {
        SIZE extent{0, 0};
        ::GetTextExtentPoint32W(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &extent);
        // The measured rectangle can be taller than the line itself. The bottom is kept and the
        // top moved down, so that the outline fits the text height.
        if (extent.cy < r.bottom - r.top) r.top = r.bottom - extent.cy;
        r.right = std::min(r.right, client.right);
    } else if (format & DT_VCENTER) {
        const int h = r.bottom - r.top;
        r.top = client.top + (clientHeight - h) / 2;
        r.bottom = r.top + h;
    } else if (format & DT_BOTTOM) {
        const int h = r.bottom - r.top;
        r.bottom = client.bottom;
        r.top = r.bottom - h;
    }
    // Text taller than the client area gets an outline of the full client height.
    if (r.bottom - r.top > clientHeight) {
        r.top = client.top;
        r.bottom = client.bottom;
    }
    // The measured rectangle starts at the left of the text area, so alignment is applied as a
    // shift. For 18 to 58 in a client area ending at 100, centring shifts by 21 to 39 to 79, and
    // right alignment by 42 to 60 to 100.
    int shift = 0;
    if (format & DT_CENTER)
        shift = (client.right - r.right) / 2;
    else if (format & DT_RIGHT)
        shift = client.right - r.right;
    r.left += shift;
    r.right += shift;
    // One pixel of room around the text, cut at the client edges.
    CRect grown(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    CRect result;
    result.IntersectRect(grown, client);
    return result;
}

void AbstractRadioCheckPainter::DrawFocus(CDC* dc, const RECT& client)
{
    const RECT r = GetTextRect(dc, client, GetTextFormat());
    ::DrawFocusRect(dc->m_hDC, &r);
}

RadioCheckBitmapPainter::RadioCheckBitmapPainter(CWnd* button, int markWidth, int markHeight, int textGap,
                                                 COLORREF textColour, COLORREF disabledTextColour,
                                                 COLORREF backgroundColour, const std::array<UINT, 9>& ids)
    : AbstractRadioCheckPainter(button, markWidth, markHeight, textGap, textColour, disabledTextColour,
                                backgroundColour)
{
    // States 0 to 5 are fetched whatever their id; a zero id is skipped only for states 6 to 8,
    // whose pointers then stay null. The painter does not free the bitmaps.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (i < 6 || ids[i] != 0) m_bitmaps[i] = BitmapFactory::GetBitmap(ids[i]);
    m_current = m_bitmaps[0];
}

void RadioCheckBitmapPainter::SetState(int state)
{
    // An index outside 0 to 8 falls back to state 0, which keeps the array access in bounds.
    m_state = state >= 0 && state < 9 ? state : 0;
    m_current = m_bitmaps[static_cast<std::size_t>(m_state)];
}

void RadioCheckBitmapPainter::DrawMark(CDC* dc, const RECT& client)
{
    // An indeterminate state without its own bitmap shows no mark.
    if (m_current) DrawStretchedBitmap(dc, GetMarkRect(client), m_current);
}

BOOL AbstractRadioCheckButton::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                                      CWnd* parent, UINT id, void* context)
{
    if (!CButton::Create(className, windowName, style, rect, parent, id, context)) return FALSE;
    // Without a parent the font handle is 0, which makes the button use the system font.
    const LRESULT font = parent ? parent->SendMessage(WM_GETFONT) : 0;
    SendMessage(WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

// Highlighted is tested before disabled, so a checked and disabled button drawn highlighted gives
// 3, not 5.
int AbstractRadioCheckButton::GetPaintState(bool highlighted) const
{
    const LRESULT check = SendMessage(BM_GETCHECK);
    const bool disabled = !IsWindowEnabled();
    switch (check) {
    case BST_UNCHECKED: return highlighted ? 1 : disabled ? 4 : 0;
    case BST_CHECKED: return highlighted ? 3 : disabled ? 5 : 2;
    case BST_INDETERMINATE: return highlighted ? 7 : disabled ? 8 : 6;
    default: return 0;
    }
}

void AbstractRadioCheckButton::Redraw(bool highlighted)
{
    if (!m_painter) return;
    HDC window = ::GetDC(m_hWnd);
    if (!window) return;
    m_painter->SetState(GetPaintState(highlighted));
    CDC dc;
    dc.Attach(window);
    Render(&dc);
    // Detached before the release: the destructor of CDC would otherwise delete a handle that has
    // to go back through ReleaseDC.
    dc.Detach();
    ::ReleaseDC(m_hWnd, window);
}

void AbstractRadioCheckButton::Render(CDC* dc)
{
    if (!m_painter) return;
    CRect client;
    GetClientRect(&client);
    OffscreenDC off(dc, client.Width(), client.Height());
    if (!off.Ready()) return;
    HGDIOBJ oldFont = nullptr;
    // The button's font has to be in the off-screen DC before DrawText and DrawFocus, since both
    // measure with it. The old font goes back at the end, before the off-screen DC is destroyed.
    if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT))) oldFont = off.dc()->SelectObject(font);
    m_painter->DrawBackground(off.dc(), client);
    m_painter->DrawMark(off.dc(), client);
    m_painter->DrawText(off.dc(), client);
    // DrawFocusRect inverts pixels, so a second call would remove the outline. Drawing it once
    // over a fresh background avoids that.
    if (::GetFocus() == m_hWnd) m_painter->DrawFocus(off.dc(), client);
    off.CopyTo(dc, 0, 0);
    if (oldFont) off.dc()->SelectObject(oldFont);
}

LRESULT AbstractRadioCheckButton::DefaultHidden(UINT message, WPARAM wParam, LPARAM lParam)
{
    const LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VISIBLE));
    const LRESULT result = CButton::WindowProc(message, wParam, lParam);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_VISIBLE);
    return result;
}

LRESULT AbstractRadioCheckButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC paint(this);
        // Uses the state the painter was last given; only Redraw asks the button for a new one.
        Render(&paint);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case BM_SETCHECK: {
        // The default handling runs first because Redraw reads the check state and the focus back;
        // drawn earlier, the button would show the old ones.
        const LRESULT result = CButton::WindowProc(message, wParam, lParam);
        Redraw(false);
        return result;
    }
    case WM_ENABLE: {
        const LRESULT result = DefaultHidden(message, wParam, lParam);
        Redraw(false);
        return result;
    }
    case BM_SETSTATE: {
        // A wParam of 1 pushes the button and gives state 1, 3 or 7; on release the look follows
        // the check state again.
        const LRESULT result =
            wParam == 1 ? DefaultHidden(message, wParam, lParam) : CButton::WindowProc(message, wParam, lParam);
        Redraw(wParam == 1);
        return result;
    }
    default: return CButton::WindowProc(message, wParam, lParam);
    }
}

// The text starts after 14 + 2 * 2 = 18 pixels, or 17 + 4 = 21 in the alternate look. The painter
// only stores the button pointer here, so no window needs to exist yet.
VarnisCheckBox::VarnisCheckBox(bool alternate, COLORREF background)
    : m_painter(this, alternate ? 17 : 14, alternate ? 17 : 15, 2, kText, kDisabledText, background,
                StateIds(alternate ? KitIds().checkBoxAlternate : KitIds().checkBox))
{
    SetPainter(&m_painter);
}

VarnisRadioButton::VarnisRadioButton(bool alternate, COLORREF background)
    : m_painter(this, 14, 14, 2, kText, kDisabledText, background,
                StateIds(alternate ? KitIds().radioButtonAlternate : KitIds().radioButton))
{
    SetPainter(&m_painter);
}
