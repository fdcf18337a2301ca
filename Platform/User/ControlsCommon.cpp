/*
 * Registers the built-in control classes once per process and supplies the drawing, text, colour
 * and parent-message helpers that they share. Edge, Frame and the drop button are built from
 * one-pixel calls to Fill, which skips empty rectangles. Text helpers put the previously selected
 * font back before returning. A control that paints a background first asks ControlBrush, which
 * sets the DC's text colour as well as returning a brush, so text drawn afterwards takes that
 * colour.
 */
#include <mutex>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user {

void RegisterStandardControls()
{
    static std::once_flag once;
    // Threads that arrive during the first registration wait here until it ends, so a caller can
    // create controls as soon as this returns.
    std::call_once(once, [] {
        controls::RegisterButtonClasses();
        controls::RegisterDialogClass();
        controls::RegisterListClasses();
        controls::RegisterEditClass();
        controls::RegisterRangeClasses();
        controls::RegisterListViewClasses();
        controls::RegisterTreeViewClass();
        controls::RegisterMenuClass();
        controls::RegisterUpDownClass();
        controls::RegisterToolTipClass();
        controls::RegisterDateTimeClasses();
    });
}

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    // Edge and Frame can compute inverted strips for very small boxes; this check drops them.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Draws a two-pixel bevel, outer ring first. Sunken swaps the colours so the shadows fall on the
// top and left. Order matters at the corners: the bottom and right strips are painted last, so
// they own the top-right and bottom-left pixels of each ring.
void Edge(HDC dc, const RECT& r, bool raised)
{
    const COLORREF outerLight = ClassicColour(raised ? COLOR_3DLIGHT : COLOR_BTNSHADOW);
    const COLORREF outerDark = ClassicColour(raised ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT);
    const COLORREF innerLight = ClassicColour(raised ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW);
    const COLORREF innerDark = ClassicColour(raised ? COLOR_BTNSHADOW : COLOR_3DLIGHT);
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, outerLight);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, outerLight);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, outerDark);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, outerDark);
    Fill(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.top + 2}, innerLight);
    Fill(dc, RECT{r.left + 1, r.top + 1, r.left + 2, r.bottom - 1}, innerLight);
    Fill(dc, RECT{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, innerDark);
    Fill(dc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, innerDark);
}

namespace controls {

void FillBrush(HDC dc, const RECT& rect, HBRUSH brush)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    FillRect(dc, &rect, brush);
}

void Frame(HDC dc, const RECT& r, COLORREF colour)
{
    Fill(dc, RECT{r.left, r.top, r.right, r.top + 1}, colour);
    Fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, colour);
    Fill(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, colour);
    Fill(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, colour);
}

void DottedFrame(HDC dc, const RECT& r, COLORREF colour)
{
    for (int x = r.left; x < r.right; x += 2) {
        SetPixel(dc, x, r.top, colour);
        SetPixel(dc, x, r.bottom - 1, colour);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        SetPixel(dc, r.left, y, colour);
        SetPixel(dc, r.right - 1, y, colour);
    }
}

void DrawDropButton(HDC dc, const RECT& button, bool pressed, bool enabled)
{
    Fill(dc, button, ClassicColour(COLOR_BTNFACE));
    if (pressed)
        Frame(dc, button, ClassicColour(COLOR_BTNSHADOW));
    else
        Edge(dc, button, true);
    // The arrow shifts one pixel right and down while pressed.
    const int cx = (button.left + button.right) / 2 + (pressed ? 1 : 0);
    const int cy = (button.top + button.bottom) / 2 - 1 + (pressed ? 1 : 0);
    const COLORREF arrow = ClassicColour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    // Four rows, each a pixel shorter at both ends, give widths of 7, 5, 3 and 1, pointing down
    // and centred on cx.
    for (int i = 0; i < 4; ++i) Fill(dc, RECT{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, arrow);
}

HFONT DefaultFont()
{
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

std::u16string WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    // The extra character leaves room for the terminator, which the resize below cuts off again.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

namespace {

// Removes prefix marks as they would appear on screen: "&Save" becomes "Save", "A&&B" becomes
// "A&B", and a lone trailing ampersand is dropped.
std::u16string Visible(const std::u16string& text, bool noPrefix)
{
    if (noPrefix) return text;
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        out += text[i];
    }
    return out;
}

SIZE MeasureVisible(HDC dc, const std::u16string& text)
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE size{0, metrics.tmHeight};
    if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    // The height is the font's line height whatever the text, so empty text measures zero wide but
    // one line high.
    size.cy = metrics.tmHeight;
    return size;
}

} // namespace

SIZE MeasureText(HDC dc, HFONT font, const std::u16string& text, bool noPrefix)
{
    HGDIOBJ old = SelectObject(dc, font ? font : DefaultFont());
    const SIZE size = MeasureVisible(dc, Visible(text, noPrefix));
    SelectObject(dc, old);
    return size;
}

void DrawControlText(HDC dc, HFONT font, const std::u16string& text, const RECT& box, UINT format)
{
    if (text.empty()) return;
    HGDIOBJ old = SelectObject(dc, font ? font : DefaultFont());
    SetBkMode(dc, TRANSPARENT);
    // The CT_ flags are DrawTextW's own numbers.
    RECT r = box;
    // The mask stops other DrawTextW flags in format from taking effect.
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | (format & (CT_CENTER | CT_RIGHT | CT_VCENTER | CT_BOTTOM | CT_NOPREFIX)));
    SelectObject(dc, old);
}

HBRUSH ControlBrush(HWND control, HDC dc, UINT message)
{
    return ControlBrushFrom(GetParent(control), control, dc, message);
}

HBRUSH ControlBrushFrom(HWND parent, HWND control, HDC dc, UINT message)
{
    const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    // Both brushes are created on first use and shared by all later calls, so deleting a returned
    // one would break every control using it.
    static HBRUSH face = CreateSolidBrush(ClassicColour(COLOR_BTNFACE));
    static HBRUSH window = CreateSolidBrush(ClassicColour(COLOR_WINDOW));
    // Set before the message is sent, so that the parent's handler can override it.
    SetTextColor(dc, ClassicColour(field ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    LRESULT answer = 0;
    if (parent) answer = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    if (answer) return reinterpret_cast<HBRUSH>(answer);
    return field ? window : face;
}

void PaintNow(HWND window, void (*paint)(HWND, HDC))
{
    if (!IsWindowVisible(window)) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    paint(window, dc);
    ReleaseDC(window, dc);
}

void RegisterControlClass(const char16_t* name, WNDPROC procedure, UINT style, int extra)
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    // The style is added to CS_GLOBALCLASS, so callers pass only their own bits.
    c.style = style | CS_GLOBALCLASS;
    c.lpfnWndProc = procedure;
    c.cbWndExtra = extra;
    c.lpszClassName = name;
    RegisterClassExW(&c);
}

void Notify(HWND control, UINT code)
{
    HWND parent = GetParent(control);
    if (!parent) return;
    // The id goes in the low word and the code in the high: id 5 with code 1 gives 0x00010005. The
    // send returns only after the parent has handled it.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

} // namespace controls
} // namespace user
