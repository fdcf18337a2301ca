/*
 * Builds fonts from point sizes, captures a control's own painting off screen, reads numbers from
 * string resources and paints the list's column header. Both painting paths take the clip box from
 * a paint context, draw in memory under that clip and stop early when the off-screen picture is
 * not ready. The header takes its height from one font and draws its texts with another, and
 * SetFonts makes both.
 */
#include "WidgetKit/CustomHeader.h"

#include <cstdlib>

#ifndef OUT_STROKE_PRECIS
#define OUT_STROKE_PRECIS 3
#endif
#ifndef CLIP_STROKE_PRECIS
#define CLIP_STROKE_PRECIS 2
#endif
#ifndef DRAFT_QUALITY
#define DRAFT_QUALITY 1
#endif
#ifndef VARIABLE_PITCH
#define VARIABLE_PITCH 2
#endif
#ifndef FF_SWISS
#define FF_SWISS 0x20
#endif

namespace {

// a·b / c rounded half away from zero, as the system's MulDiv.
int MulDivRounded(int a, int b, int c)
{
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    // Integer division cuts towards zero, so half the divisor is first added in the direction of
    // the result's sign: -7 / 2 becomes (-7 - 1) / 2 = -4, where plain division would give -3.
    const long long rounded =
        ((product < 0) != (c < 0)) ? (product - (c < 0 ? -half : half)) / c : (product + (c < 0 ? -half : half)) / c;
    return static_cast<int>(rounded);
}

} // namespace

BOOL CreateKitFont(CFont& font, CWnd* window, const char16_t* face, int points)
{
    HDC dc = GetDC(window ? window->m_hWnd : nullptr);
    const int perInch = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(window ? window->m_hWnd : nullptr, dc);
    LOGFONTW description{};
    // A negative height asks for the character height instead of the cell height. At 96 pixels per
    // inch, 9 points give (864 + 36) / 72 = 12, so lfHeight is -12.
    description.lfHeight = -MulDivRounded(points, perInch, 72);
    description.lfWeight = FW_NORMAL;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfOutPrecision = OUT_STROKE_PRECIS;
    description.lfClipPrecision = CLIP_STROKE_PRECIS;
    description.lfQuality = DRAFT_QUALITY;
    description.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    if (face) {
        int i = 0;
        for (; face[i] && i < LF_FACESIZE - 1; ++i) description.lfFaceName[i] = face[i];
        description.lfFaceName[i] = 0;
    }
    font.DeleteObject();
    return font.CreateFontIndirect(&description);
}

ControlPaint::ControlPaint(CWnd& control) : paint(&control)
{
    paint.GetClipBox(&clip);
    control.GetClientRect(&client);
    // A client area without width or height gets no picture. Ready() is then false and memory()
    // must not be used.
    if (client.right <= 0 || client.bottom <= 0) return;
    m_offscreen = std::make_unique<OffscreenDC>(&paint, client.right, client.bottom);
    if (!m_offscreen->Ready()) return;
    memory().IntersectClipRect(clip);
    control.DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory().m_hDC), 0);
}

int LoadDecimalString(UINT id, int fallback)
{
    CString text;
    if (!text.LoadString(id) || text.GetLength() == 0) return fallback;
    int value = 0;
    // Reading stops at the first character that is not a digit, so "12pt" gives 12 and "pt" gives
    // 0, not the fallback. The limit on value stops the growth at six digits, well before an
    // overflow.
    for (int i = 0; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9' && value < 100000; ++i)
        value = value * 10 + (text[i] - u'0');
    return value;
}

BEGIN_MESSAGE_MAP(CCustomHeaderCtrl, CHeaderCtrl)
ON_WM_PAINT()
END_MESSAGE_MAP()

CCustomHeaderCtrl::CCustomHeaderCtrl() : m_text(GetSysColor(COLOR_WINDOWTEXT)), m_background(GetSysColor(COLOR_BTNFACE))
{ }

void CCustomHeaderCtrl::SetFonts(const char16_t* face, int paintSize, int windowSize)
{
    CreateKitFont(m_windowFont, this, face, windowSize);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_windowFont.m_hObject), TRUE);
    CreateKitFont(m_paintFont, this, face, paintSize);
}

void CCustomHeaderCtrl::OnPaint()
{
    CPaintDC dc(this);
    RECT clip{};
    dc.GetClipBox(&clip);
    RECT client{};
    GetClientRect(&client);
    OffscreenDC offscreen(&dc, client.right, client.bottom);
    if (!offscreen.Ready()) return;
    CDC& memory = *offscreen.dc();
    memory.IntersectClipRect(clip);
    memory.FillSolidRect(&clip, m_background);
    CPen white(PS_SOLID, 1, kWhite), light(PS_SOLID, 1, kLight), dark(PS_SOLID, 1, kDark);
    const HGDIOBJ oldPen = memory.SelectObject(&white);
    const HGDIOBJ oldFont = m_paintFont.m_hObject ? memory.SelectObject(&m_paintFont) : nullptr;
    memory.SetTextColor(m_text);
    ::SetBkColor(memory, m_background);
    memory.SetBkMode(OPAQUE);
    const int n = GetItemCount();
    // Runs one step past the last item: with 3 columns, i = 3 frames the empty stretch right of
    // the last column and then leaves the loop. Without items nothing is framed.
    for (int i = 0; n > 0 && i <= n; ++i) {
        RECT cell{};
        if (i < n) {
            GetItemRect(i, &cell);
        } else {
            GetItemRect(n - 1, &cell);
            cell.left = cell.right + 1;
            cell.right = client.right;
        }
        // LineTo leaves out its end point, hence the ends just beyond the cell. The order shows in
        // the bottom right corner, where the light and dark lines cover the white one.
        memory.SelectObject(&white);
        memory.MoveTo(cell.right - 1, cell.bottom - 1);
        memory.LineTo(cell.right - 1, cell.top - 1);
        memory.SelectObject(&light);
        memory.MoveTo(cell.left, cell.top);
        memory.LineTo(cell.left, cell.bottom - 2);
        memory.LineTo(cell.right, cell.bottom - 2);
        memory.SelectObject(&dark);
        memory.MoveTo(cell.left, cell.bottom - 1);
        memory.LineTo(cell.right, cell.bottom - 1);
        if (i == n) break;
        char16_t text[256] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_FORMAT;
        item.pszText = text;
        item.cchTextMax = 256;
        if (!GetItem(i, &item)) continue;
        UINT format = DT_END_ELLIPSIS | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE | DT_VCENTER;
        if (item.fmt & HDF_CENTER)
            format |= DT_CENTER;
        else if (item.fmt & HDF_RIGHT)
            format |= DT_RIGHT;
        // A cell 20 pixels high keeps 5 pixels free on each side; a column no wider than both
        // margins shows its frame without text.
        const int margin = (cell.bottom - cell.top) / 4;
        RECT textRect{cell.left + margin, cell.top, cell.right - margin, cell.bottom};
        if (textRect.left < textRect.right) DrawTextW(memory, text, -1, &textRect, format);
    }
    // The pens are destroyed before the off-screen context, so they have to be deselected first.
    if (oldFont) memory.SelectObject(oldFont);
    memory.SelectObject(oldPen);
    dc.BitBlt(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, &memory, clip.left, clip.top,
              SRCCOPY);
}
