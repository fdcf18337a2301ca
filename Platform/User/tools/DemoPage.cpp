/*
 * Builds and paints a demonstration page from three window classes of its own: the page, a push
 * button and a shape. CreatePage registers the classes on first use, stores the caller's callback,
 * creates the windows and paints them before it returns. A click runs from the button's mouse
 * messages to a WM_COMMAND for the page, which passes the control id to the callback. That
 * callback lives in one slot shared by all pages, so the newest page decides who is told. Looks
 * are computed anew in each WM_PAINT, so a change of state only has to invalidate the window.
 */
#include "DemoPage.h"

#include <cstring>
#include <string>

#include "Base/Utf8.h"

namespace demo {

namespace {

std::function<void(int)>& CommandSink()
{
    static std::function<void(int)> sink;
    return sink;
}

void Fill(HDC dc, const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    // The right and bottom edges are excluded, so a rectangle from 0 to 1 is a line one pixel
    // wide.
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void Text(HDC dc, int x, int y, const char* text, COLORREF colour, int height, int weight)
{
    LOGFONTA face{};
    // The callers pass negative heights, which give the size of the characters without the font's
    // internal leading.
    face.lfHeight = height;
    face.lfWeight = weight;
    std::strcpy(face.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    // UI text: cached glyph bitmaps, not outlines.
    const std::u16string wide = Discaro::Text::Utf8ToUtf16(text);
    ExtTextOutW(dc, x, y, 0, nullptr, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    // A font must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(font);
}

// Alpha 255 gives a, 0 gives b, and adding 127 rounds to the nearest value. With 255 over 64 at
// alpha 238: (60690 + 1088 + 127) / 255 = 242.
COLORREF Blend(COLORREF a, COLORREF b, int alpha)
{
    auto mix = [alpha](int x, int y) { return (x * alpha + y * (255 - alpha) + 127) / 255; };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r{};
        GetClientRect(window, &r);
        // The mouse capture doubles as the pressed state; no separate flag has to be kept in step.
        const bool pressed = GetCapture() == window;
        Fill(dc, r, 0xC8D0D4);
        // Swapping the light and dark edges makes the button look sunken, and the label moves by
        // one pixel with it.
        const COLORREF light = pressed ? 0x404040 : 0xFFFFFF, dark = pressed ? 0xFFFFFF : 0x404040;
        Fill(dc, RECT{0, 0, r.right, 1}, light);
        Fill(dc, RECT{0, 0, 1, r.bottom}, light);
        Fill(dc, RECT{0, r.bottom - 1, r.right, r.bottom}, dark);
        Fill(dc, RECT{r.right - 1, 0, r.right, r.bottom}, dark);
        Text(dc, 30 + (pressed ? 1 : 0), 8 + (pressed ? 1 : 0), "Press", 0x000000, -12, FW_NORMAL);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // With the capture the button also gets the release when the mouse has left it.
        SetCapture(window);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        if (GetCapture() != window) return 0;
        // Released before the repaint and the command, so both find the button up.
        ReleaseCapture();
        InvalidateRect(window, nullptr, FALSE);
        RECT r{};
        GetClientRect(window, &r);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // A release outside cancels the click. Coordinates may be negative under capture, hence
        // the signed macros and the tests against 0.
        if (p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom)
            SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), 0),
                         reinterpret_cast<LPARAM>(window));
        return 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT ShapeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r{};
        GetClientRect(window, &r);
        // Fills the whole rectangle; the ellipse comes from the window region set in CreatePage.
        Fill(dc, r, RGB(230, 180, 40));
        Fill(dc, RECT{0, r.bottom / 2 - 4, r.right, r.bottom / 2 + 4}, RGB(120, 60, 20));
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        Text(dc, 160, 24, "Discaro windowing layer", RGB(255, 255, 255), -20, FW_BOLD);
        Text(dc, 160, 56, "Plain text through the drawing layer.", RGB(16, 32, 64), -12, FW_NORMAL);
        // A band of blends from white into the page colour and into black.
        for (int i = 0; i < 16; ++i) {
            // Sixteen cells of 36 pixels run from 20 to 596. Alpha falls by 17 a step, from 255 to
            // exactly 0 at i = 15.
            const int x = 20 + i * 36;
            Fill(dc, RECT{x, 120, x + 36, 160}, Blend(RGB(255, 255, 255), kPageColour, 255 - i * 17));
            Fill(dc, RECT{x, 160, x + 36, 200}, Blend(RGB(0, 0, 0), kPageColour, 255 - i * 17));
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_COMMAND:
        if (CommandSink()) CommandSink()(LOWORD(wParam));
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) DestroyWindow(window);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void Register()
{
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = PageProc;
    // The class goes on using this brush, so it is not deleted here.
    c.hbrBackground = CreateSolidBrush(kPageColour);
    c.lpszClassName = u"DiscaroDemoPage";
    RegisterClassExW(&c);
    c.lpfnWndProc = ButtonProc;
    // No background brush for the button and the shape: each fills its whole client area itself,
    // and erasing first could flicker.
    c.hbrBackground = nullptr;
    c.lpszClassName = u"DiscaroDemoButton";
    RegisterClassExW(&c);
    c.lpfnWndProc = ShapeProc;
    c.lpszClassName = u"DiscaroDemoShape";
    RegisterClassExW(&c);
}

} // namespace

HWND CreatePage(int x, int y, const std::function<void(int id)>& onCommand)
{
    Register();
    CommandSink() = onCommand;
    HWND page = CreateWindowExW(0, u"DiscaroDemoPage", u"Discaro", WS_POPUP | WS_CLIPCHILDREN, x, y, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    if (!page) return nullptr;
    CreateWindowExW(0, u"DiscaroDemoButton", u"Press", WS_CHILD | WS_VISIBLE, 20, 20, 100, 30, page,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), nullptr, nullptr);
    HWND shape = CreateWindowExW(0, u"DiscaroDemoShape", u"", WS_CHILD | WS_VISIBLE, 420, 240, 180, 120, page, nullptr,
                                 nullptr, nullptr);
    // The window owns the region from here on, so it must not be deleted or reused. No redraw is
    // asked for as the page is still hidden.
    SetWindowRgn(shape, CreateEllipticRgn(0, 0, 180, 120), FALSE);
    ShowWindow(page, SW_SHOW);
    RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return page;
}

} // namespace demo
