/*
 * Works out which of a set of numbered border looks a window has and paints it ring by ring, from
 * the outside in. Window width minus client width gives the border width; GetClassicBorderType
 * takes the variable part of a sizing frame out of it, and ClassifyBorder matches the rest with
 * the style bits. DrawClassicBorder then shrinks one rectangle as it paints. A client edge that
 * the styles claim but the width lacks is marked as adjusted and left undrawn.
 */
#include "ClassicBorder.h"

#include "User/User.h"

namespace {

struct Colours {
    COLORREF light, light3d, face, shadow, dark;
};

const Colours& Table()
{
    static const Colours colours{::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_3DLIGHT),
                                 ::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNSHADOW),
                                 ::GetSysColor(COLOR_3DDKSHADOW)};
    return colours;
}

// A pattern brush of an 8 x 8, 24-bit bitmap of one colour; null when it
// cannot be made.
HBRUSH ColourBrush(HDC dc, COLORREF colour, HBITMAP& bitmap)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 8;
    info.bmiHeader.biHeight = 8;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return nullptr;
    auto* row = static_cast<BYTE*>(bits);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // A DIB row is padded to a multiple of 4 bytes; 8 pixels of 3 bytes make 24, so the
            // rows follow each other without a gap.
            BYTE* p = row + y * 24 + x * 3;
            // DIB pixels are stored blue, green, red, while a COLORREF has red in its low byte.
            p[0] = GetBValue(colour);
            p[1] = GetGValue(colour);
            p[2] = GetRValue(colour);
        }
    HBRUSH brush = ::CreatePatternBrush(bitmap);
    if (!brush) {
        ::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return brush;
}

void Fill(HDC dc, HBRUSH brush, int l, int t, int r, int b)
{
    if (!brush || r <= l || b <= t) return;
    const RECT rect{l, t, r, b};
    ::FillRect(dc, &rect, brush);
}

void FillEdge(CDC* dc, const RECT& rect, COLORREF topLeft, COLORREF bottomRight, int n)
{
    HDC target = dc->m_hDC;
    HBITMAP bitmap = nullptr;
    if (HBRUSH brush = ColourBrush(target, topLeft, bitmap)) {
        Fill(target, brush, rect.left, rect.top, rect.left + n, rect.bottom);
        Fill(target, brush, rect.left, rect.top, rect.right, rect.top + n);
        ::DeleteObject(brush);
        ::DeleteObject(bitmap);
    }
    if (HBRUSH brush = ColourBrush(target, bottomRight, bitmap)) {
        // Each pass starts i pixels in, which mitres the corners where the two colours meet. For a
        // 10 x 10 rectangle and n = 1 the right column is x = 9 from y = 1 to 8 and the bottom row
        // y = 9 from x = 1 to 9, so pixels (9, 0) and (0, 9) keep the top-left colour.
        for (int i = 1; i <= n; ++i) {
            Fill(target, brush, rect.right - i, rect.top + i, rect.right - i + 1, rect.bottom - i);
            Fill(target, brush, rect.left + i, rect.bottom - i, rect.right - i + 1, rect.bottom - i + 1);
        }
        ::DeleteObject(brush);
        ::DeleteObject(bitmap);
    }
}

void Shrink(RECT& r, int n)
{
    r.left += n;
    r.top += n;
    r.right -= n;
    r.bottom -= n;
}

void Thin(CDC* dc, const RECT& r) { FillEdge(dc, r, Table().shadow, Table().light, 1); }

void Sunken(CDC* dc, RECT r)
{
    Thin(dc, r);
    Shrink(r, 1);
    FillEdge(dc, r, Table().dark, Table().light3d, 1);
}

void Raised(CDC* dc, RECT r)
{
    FillEdge(dc, r, Table().light3d, Table().dark, 1);
    Shrink(r, 1);
    FillEdge(dc, r, Table().light, Table().shadow, 1);
}

void Flat(CDC* dc, const RECT& r, COLORREF colour, int n) { FillEdge(dc, r, colour, colour, n); }

constexpr DWORD kFrameBits = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;
constexpr DWORD kEdgeBits = WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME;

int CaptionHeight(HWND window)
{
    return ::GetSystemMetrics((::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION
                                                                                            : SM_CYCAPTION);
}

} // namespace

// Takes half of the width that the client area does not cover; a vertical scroll bar lies outside
// the client area and comes off first. Window 200, client 177, scroll bar 17: (23 - 17) / 2 = 3. A
// minimized window is measured by height instead: what the caption leaves, halved and rounded up.
int GetBorderWidth(HWND window)
{
    RECT w;
    if (!::GetWindowRect(window, &w)) return -1;
    if (::IsIconic(window)) return (w.bottom - w.top - CaptionHeight(window) + 1) / 2;
    RECT c;
    if (!::GetClientRect(window, &c)) return -1;
    int extra = (w.right - w.left) - (c.right - c.left);
    if (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL) extra -= ::GetSystemMetrics(SM_CXVSCROLL);
    return extra / 2;
}

// The order of the tests decides between styles that occur together. -1 means that the window has
// a client edge which does not fit this width; widths outside 0 to 6 give 0.
int ClassifyBorder(int w, DWORD style, DWORD ex)
{
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; a non-zero
    // test would take a merely bordered window for a captioned one.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    const bool thick = (style & WS_THICKFRAME) != 0;
    const bool clientEdge = (ex & WS_EX_CLIENTEDGE) != 0;
    const bool staticEdge = (ex & WS_EX_STATICEDGE) != 0;
    const bool borderOrDialog = (style & (WS_BORDER | WS_DLGFRAME)) != 0;
    const DWORD frame = style & kFrameBits, edges = ex & kEdgeBits;
    switch (w) {
    case 0: return clientEdge ? -1 : 0;
    case 1:
        if (staticEdge) return 1;
        if (style & WS_BORDER) return 2;
        return clientEdge ? -1 : 0;
    case 2:
        if (clientEdge) return edges == WS_EX_CLIENTEDGE && frame == 0 ? 3 : -1;
        if (thick) return 4;
        if (caption) return 6;
        if (borderOrDialog) return 5;
        return 0;
    case 3:
        if (style & WS_MINIMIZE) return 10;
        if (clientEdge && staticEdge)
            return edges == (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE) && frame == 0 ? 7 : -1;
        if (clientEdge && (style & WS_BORDER)) return edges == WS_EX_CLIENTEDGE && frame == WS_BORDER ? 12 : -1;
        if (clientEdge) return -1;
        if (ex & WS_EX_WINDOWEDGE) return caption ? 10 : 8;
        if (thick && staticEdge) return caption ? 11 : 9;
        return 0;
    case 4:
        if (caption) return thick ? 17 : 16;
        if (staticEdge && clientEdge) return 13;
        if (thick && borderOrDialog) return 15;
        return 14;
    case 5:
        if (caption) return thick ? 21 : 20;
        if (thick && borderOrDialog) return 19;
        return 18;
    case 6:
        if (caption) return 24;
        if (thick && borderOrDialog) return 23;
        return 22;
    default: return 0;
    }
}

ClassicBorderType GetClassicBorderType(HWND window)
{
    ClassicBorderType border;
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    const int inset = ::GetSystemMetrics(SM_CXFRAME) - ::GetSystemMetrics(SM_CXBORDER) - ::GetSystemMetrics(SM_CXEDGE);
    int w = GetBorderWidth(window);
    if ((style & WS_THICKFRAME) && !::IsIconic(window)) {
        // Removes the configurable part of the sizing frame, so that ClassifyBorder can work with
        // small fixed widths. With SM_CXFRAME 8, SM_CXBORDER 1 and SM_CXEDGE 2 the inset is 5: a
        // measured 8 becomes 4, with frame 4. With SM_CXFRAME 4 the inset is 1, and 4 stays 4,
        // with frame 0.
        w = w + 1 - inset;
        border.frame = inset - 1;
    }
    // One less than the full height, because captionStep adds its own offset: 19 is kept as 18,
    // and a step of 1 makes it 19 again.
    if ((style & WS_CAPTION) == WS_CAPTION) border.caption = CaptionHeight(window) - 1;
    border.type = ClassifyBorder(w, style, ex);
    if (border.type == -1) {
        border.adjusted = true;
        // The second try adds the 2 pixels a client edge would take. A measured width of 0 with
        // only WS_EX_CLIENTEDGE gives -1 at 0 and type 3 at 2; being adjusted, it paints nothing.
        border.type = ClassifyBorder(w + 2, style, ex);
    }
    return border;
}

int DrawClassicBorder(CDC* dc, const RECT& rect, const ClassicBorderType& border)
{
    const Colours& c = Table();
    const int t = border.frame;
    RECT r = rect;
    const auto sunkenUnlessAdjusted = [&] {
        if (!border.adjusted) Sunken(dc, r);
    };
    // Moves the top of r down past the caption for good, then outlines what is left, which puts a
    // line under the caption. A rectangle not high enough for that gets no line.
    const auto captionStep = [&](int k, COLORREF colour) {
        r.top += border.caption + k;
        if (r.bottom >= r.top) Flat(dc, r, colour, 1);
    };
    switch (border.type) {
    case 1: Thin(dc, r); break;
    case 2: Flat(dc, r, c.dark, 1); break;
    case 3: sunkenUnlessAdjusted(); break;
    case 4: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 1); break;
    case 5: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.dark, 1); break;
    case 6: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.dark, 1); captionStep(1, c.dark); break;
    case 7: Thin(dc, r); Shrink(r, 1); sunkenUnlessAdjusted(); break;
    case 8: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 1); break;
    case 9: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 1); Shrink(r, t + 1); Flat(dc, r, c.dark, 1); break;
    case 10: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, 1); captionStep(1, c.face); break;
    case 11:
        Thin(dc, r);
        Shrink(r, 1);
        Flat(dc, r, c.face, t + 1);
        Shrink(r, t + 1);
        Flat(dc, r, c.dark, 1);
        captionStep(1, c.dark);
        break;
    case 12: Flat(dc, r, c.face, 1); Shrink(r, 1); sunkenUnlessAdjusted(); break;
    case 13: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 1); Shrink(r, t + 1); sunkenUnlessAdjusted(); break;
    case 14:
    case 15: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 2); break;
    case 16:
    case 20:
        // The two differ only in their outer edge.
        if (border.type == 16)
            Thin(dc, r);
        else
            Raised(dc, r);
        Shrink(r, 1);
        Flat(dc, r, c.face, 1);
        captionStep(1, c.face);
        Shrink(r, 1);
        sunkenUnlessAdjusted();
        break;
    // r has not been shrunk past the face rings here, so the step is t + 2, where types 21 and 24
    // shrink by t + 1 and step by 1. Both put the line at caption + t + 3 below the top of the
    // rectangle.
    case 17: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 2); captionStep(t + 2, c.face); break;
    case 18: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 1); Shrink(r, t + 1); sunkenUnlessAdjusted(); break;
    case 19: Thin(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 2); Shrink(r, t + 2); sunkenUnlessAdjusted(); break;
    case 21:
    case 24:
        if (border.type == 21)
            Thin(dc, r);
        else
            Raised(dc, r);
        Shrink(r, 1);
        Flat(dc, r, c.face, t + 2);
        Shrink(r, t + 1);
        captionStep(1, c.face);
        Shrink(r, 1);
        sunkenUnlessAdjusted();
        break;
    case 22:
    case 23: Raised(dc, r); Shrink(r, 1); Flat(dc, r, c.face, t + 2); Shrink(r, t + 2); sunkenUnlessAdjusted(); break;
    // Type 0 draws nothing, and neither does a -1 left over when both widths failed to classify.
    default: break;
    }
    return 1;
}

int DrawClassicWindowBorder(CDC* dc, HWND window)
{
    RECT rect;
    ::GetWindowRect(window, &rect);
    rect = RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    return DrawClassicBorder(dc, rect, GetClassicBorderType(window));
}
