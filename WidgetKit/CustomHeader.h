#pragma once
// The column header of the kit's list: every cell drawn off screen in its
// own colours and font, with a flat white, light and dark frame, and copied
// to the screen in one step.
#include <memory>

#include "Mfc/AfxListCtrl.h"
#include "WidgetKit/OffscreenDC.h"

// The kit's font rule: a face and a size in points, scaled by the window's
// vertical pixels per inch, stroke precision, draft quality, variable pitch
// and Swiss family.
BOOL CreateKitFont(CFont& font, CWnd* window, const char16_t* face, int points);

// One WM_PAINT of a control that the program paints over: the control's
// own painting (its WM_PAINT with the memory context as wParam) into an
// off-screen picture of the client area, clipped to the paint's clip box.
// The owner draws over memory() and copies what it wants to `paint`.
class ControlPaint {
public:
    explicit ControlPaint(CWnd& control);
    bool Ready() const { return m_offscreen && m_offscreen->Ready(); }
    CDC& memory() { return *m_offscreen->dc(); }

    CPaintDC paint;
    RECT clip{};
    RECT client{};

private:
    std::unique_ptr<OffscreenDC> m_offscreen;
};

// A string resource read as a decimal number (font sizes, widths);
// `fallback` when the string is missing or empty.
int LoadDecimalString(UINT id, int fallback);

class CCustomHeaderCtrl : public CHeaderCtrl {
    DECLARE_MESSAGE_MAP()
public:
    CCustomHeaderCtrl();
    ~CCustomHeaderCtrl() override = default;

    // The next paint uses them; no repaint is asked for.
    void SetTextColor(COLORREF colour) { m_text = colour; }
    void SetBkColor(COLORREF colour) { m_background = colour; }
    // The window font sets the header's height; the paint font draws the
    // texts. Called once the header window exists.
    void SetFonts(const char16_t* face, int paintSize, int windowSize);

    static constexpr COLORREF kWhite = 0xFFFFFF;
    static constexpr COLORREF kLight = 0xDEC7B5;
    static constexpr COLORREF kDark = 0x847D73;

protected:
    void OnPaint();

    CFont m_windowFont;
    CFont m_paintFont;
    COLORREF m_text;
    COLORREF m_background;
};
