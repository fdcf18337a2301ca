#include <cstring>
#include <mutex>

#include "Base/Utf8.h"
#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user {

void RegisterStandardControls()
{
    static std::once_flag once;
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
        controls::RegisterDateTimeClass();
    });
}

void Fill(HDC dc, const RECT& rect, COLORREF colour)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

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

HFONT DefaultFont()
{
    static HFONT font = [] {
        LOGFONTA face{};
        face.lfHeight = -12;
        face.lfWeight = FW_NORMAL;
        face.lfCharSet = DEFAULT_CHARSET;
        std::strcpy(face.lfFaceName, "Arial");
        return CreateFontIndirectA(&face);
    }();
    return font;
}

std::u16string WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

namespace {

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
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SIZE size{0, metrics.tmHeight};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (char16_t ch : text) {
        GLYPHMETRICS glyph{};
        if (GetGlyphOutlineA(dc, ch, GGO_METRICS, &glyph, 0, nullptr, &identity) != GDI_ERROR)
            size.cx += glyph.gmCellIncX;
    }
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
    const std::u16string shown = Visible(text, (format & CT_NOPREFIX) != 0);
    if (shown.empty()) return;
    HGDIOBJ old = SelectObject(dc, font ? font : DefaultFont());
    const SIZE size = MeasureVisible(dc, shown);
    int x = box.left, y = box.top;
    if (format & CT_CENTER)
        x = (box.left + box.right - size.cx) / 2;
    else if (format & CT_RIGHT)
        x = box.right - size.cx;
    if (format & CT_VCENTER)
        y = (box.top + box.bottom - size.cy) / 2;
    else if (format & CT_BOTTOM)
        y = box.bottom - size.cy;
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(dc, saved) == 1;
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    SetBkMode(dc, TRANSPARENT);
    const std::string utf8 = Discaro::Text::Utf16ToUtf8(shown, 0xFFFD);
    TextOutA(dc, x, y, utf8.data(), static_cast<int>(utf8.size()));
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
    SelectObject(dc, old);
}

HBRUSH ControlBrush(HWND control, HDC dc, UINT message)
{
    return ControlBrushFrom(GetParent(control), control, dc, message);
}

HBRUSH ControlBrushFrom(HWND parent, HWND control, HDC dc, UINT message)
{
    const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    static HBRUSH face = CreateSolidBrush(ClassicColour(COLOR_BTNFACE));
    static HBRUSH window = CreateSolidBrush(ClassicColour(COLOR_WINDOW));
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
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

} // namespace controls
} // namespace user
