/*
 * Paints the frames of edits and group boxes. PaintNonClient lends a drawing function a window DC
 * clipped to the area outside the client; VarnisEdit uses it to draw its nine-part frame in place
 * of the system's border. GroupBox instead paints in its client area: it measures the caption,
 * draws the outline half a text line down, and then writes the caption over the line.
 */
#include "VarnisEdit.h"

#include <string>

#include "BitmapFactory.h"
#include "KitDrawing.h"
#include "KitResourceIds.h"
#include "WidgetPainter.h"

namespace {

HRGN NonClientRegion(HWND window)
{
    RECT w, c;
    ::GetWindowRect(window, &w);
    ::GetClientRect(window, &c);
    // The client's origin relative to the window's corner gives the border's thickness. A 200 by
    // 24 window with a 2-pixel border gets a hole from 2, 2 to 198, 22.
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    const int dx = origin.x - w.left, dy = origin.y - w.top;
    HRGN frame = ::CreateRectRgn(0, 0, w.right - w.left, w.bottom - w.top);
    HRGN client = ::CreateRectRgn(dx, dy, dx + c.right, dy + c.bottom);
    ::CombineRgn(frame, frame, client, RGN_DIFF);
    ::DeleteObject(client);
    // The caller owns the region and has to delete it.
    return frame;
}

} // namespace

// The function draws in window coordinates, with 0, 0 at the window's corner, and the DC is valid
// only during the call. Selecting a clip region copies it, so the original is deleted separately.
void PaintNonClient(HWND window, const std::function<void(CDC* dc, const RECT& rect)>& draw)
{
    HDC windowDc = ::GetWindowDC(window);
    if (!windowDc) return;
    RECT w;
    ::GetWindowRect(window, &w);
    HRGN frame = NonClientRegion(window);
    ::SelectClipRgn(windowDc, frame);
    CDC dc;
    dc.Attach(windowDc);
    draw(&dc, RECT{0, 0, w.right - w.left, w.bottom - w.top});
    // The handle belongs to GetWindowDC and is released below, so the CDC must let go of it before
    // its destructor runs.
    dc.Detach();
    ::DeleteObject(frame);
    ::ReleaseDC(window, windowDc);
}

VarnisEdit::VarnisEdit()
{
    m_frame = LoadNinePartSet(KitIds().editFrame).parts;
}

LRESULT VarnisEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NCPAINT) return CEdit::WindowProc(message, wParam, lParam);
    PaintNonClient(m_hWnd, [this](CDC* dc, const RECT& rect) { DrawNinePartBitmap(dc, rect, m_frame.data()); });
    return 0;
}

GroupBox::GroupBox(COLORREF textColour, COLORREF frameColour, COLORREF backgroundColour)
    : m_textColour(textColour), m_frameColour(frameColour), m_backgroundColour(backgroundColour)
{
}

void GroupBox::DrawFrame(CDC* dc, const RECT& f)
{
    HPEN pen = ::CreatePen(PS_SOLID, 1, m_frameColour);
    // The old pen is kept because a pen cannot be deleted properly while it is still selected.
    HGDIOBJ oldPen = ::SelectObject(dc->m_hDC, pen);
    // Polygon also fills its shape; the null brush leaves only the outline.
    HGDIOBJ oldBrush = ::SelectObject(dc->m_hDC, ::GetStockObject(NULL_BRUSH));
    // Eight points cut each corner by 2 pixels. The right and bottom edges lie outside the
    // rectangle, hence the -1 on those sides.
    const POINT points[8] = {{f.left + 2, f.top},     {f.right - 3, f.top},     {f.right - 1, f.top + 2},
                             {f.right - 1, f.bottom - 3}, {f.right - 3, f.bottom - 1}, {f.left + 2, f.bottom - 1},
                             {f.left, f.bottom - 3},  {f.left, f.top + 2}};
    ::Polygon(dc->m_hDC, points, 8);
    ::SelectObject(dc->m_hDC, oldBrush);
    ::SelectObject(dc->m_hDC, oldPen);
    ::DeleteObject(pen);
}

void GroupBox::DrawCaption(CDC* dc, const RECT& client, const std::u16string& text, SIZE extent)
{
    // BS_CENTER is the left and right bits together, so it serves as the mask for all three
    // alignments.
    const DWORD align = GetStyle() & BS_CENTER;
    const int width = client.right - client.left;
    // The left-aligned case: a text 50 wide in a client starting at 0 gets 7 to 59. In a client
    // 200 wide, centring gives 75 to 125 and right alignment 141 to 193.
    RECT caption{client.left + 7, client.top, client.left + extent.cx + 9, client.top + extent.cy + 2};
    if (align == BS_CENTER) {
        caption.left = client.left + (width - extent.cx) / 2;
        caption.right = client.right - (width - extent.cx) / 2;
    } else if (align == BS_RIGHT) {
        caption.left = client.right - extent.cx - 9;
        caption.right = client.right - 7;
    }
    HGDIOBJ oldFont = nullptr;
    // A null answer means the system font, and then the DC's font is left alone.
    if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT))) oldFont = ::SelectObject(dc->m_hDC, font);
    const COLORREF oldText = ::SetTextColor(dc->m_hDC, m_textColour);
    const COLORREF oldBack = ::SetBkColor(dc->m_hDC, m_backgroundColour);
    // Opaque: the caption hides the frame line behind it.
    const int oldMode = ::SetBkMode(dc->m_hDC, OPAQUE);
    ::DrawTextW(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &caption, DT_SINGLELINE | DT_VCENTER);
    ::SetBkMode(dc->m_hDC, oldMode);
    ::SetBkColor(dc->m_hDC, oldBack);
    ::SetTextColor(dc->m_hDC, oldText);
    if (oldFont) ::SelectObject(dc->m_hDC, oldFont);
}

void GroupBox::DrawGroup(CDC* dc, const RECT& client)
{
    const std::u16string text = GetWindowTextString(m_hWnd);
    // An empty caption is measured as one letter, so the frame starts at the same height as in a
    // box with text.
    const std::u16string measured = text.empty() ? u"R" : text;
    SIZE extent{0, 0};
    ::GetTextExtentPoint32W(dc->m_hDC, measured.c_str(), static_cast<int>(measured.size()), &extent);
    RECT frame = client;
    // A text height of 16 puts the top line at 8, behind the middle of the caption.
    frame.top += extent.cy / 2;
    DrawFrame(dc, frame);
    if (!text.empty()) DrawCaption(dc, client, text, extent);
}

LRESULT GroupBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        CPaintDC paint(this);
        CRect client;
        GetClientRect(&client);
        DrawGroup(&paint, client);
        return 0;
    }
    case WM_ERASEBKGND: {
        CRect client;
        GetClientRect(&client);
        // The same colour lies behind the caption's text, so its opaque box blends in and only
        // interrupts the frame line.
        CDC::FromHandle(reinterpret_cast<HDC>(wParam))->FillSolidRect(&client, m_backgroundColour);
        SendMessage(WM_PAINT);
        return 0;
    }
    default: return CButton::WindowProc(message, wParam, lParam);
    }
}
