#pragma once
// Skinned scroll bars of a system control (tree and list views, list
// boxes, a combo box's list, edits): the painter hooks the control, keeps
// the system from painting its own bars (a window region without them),
// and draws track, arrows, thumb and size box itself through a widget
// painter. Scrolling stays the control's. User-interface thread only.
#include "WidgetKit/SubclassWnd.h"
#include "WidgetKit/WidgetPainter.h"

class ScrollBarPainter;

// Hooks a list or tree view's parent: a finished custom-draw cycle of the
// control redraws its bars.
class ScrollBarParent : public CSubclassWnd {
public:
    // With a control: hooks its parent. With null: unhooks. Returns 1.
    BOOL Attach(CWnd* control, ScrollBarPainter* painter);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ScrollBarPainter* m_painter = nullptr;
    HWND m_control = nullptr;
};

class ScrollBarPainter : public CSubclassWnd {
public:
    // Part codes: bit 0 the vertical bar, bit 1 the horizontal, 0x1000 a thumb.
    enum Part {
        kNone = 0,
        kVerticalFirst = 0x111,
        kVerticalSecond = 0x121,
        kVerticalThumb = 0x1001,
        kHorizontalFirst = 0x112,
        kHorizontalSecond = 0x122,
        kHorizontalThumb = 0x1002,
    };

    ScrollBarPainter();
    ~ScrollBarPainter() override;

    // Hooks the control (null: unhooks); 1 when the painter now hooks a window.
    BOOL Install(CWnd* control);
    void SetPainter(AbstractWidgetPainter* painter) { m_painter = painter; }

    void DrawScrollBars(bool partial);
    void DrawVerticalScrollBar();
    void DrawHorizontalScrollBar();
    void DrawSizeBox();
    // The part under the screen point.
    int HitTest(int x, int y);
    // Default processing of the current message, then the bars.
    LRESULT Repaint();

    // Bar rectangles in screen coordinates (empty when absent).
    static void GetScrollBarRects(HWND window, RECT& vertical, RECT& horizontal);
    // Both bars and, with both, the size box; null when there is no bar.
    static HRGN GetScrollBarRegion(HWND window);
    // The thumb of a bar (screen coordinates), empty when there is none.
    RECT GetThumbRect(const RECT& bar, bool horizontal) const;
    // The counted switch that keeps the system from painting its bars.
    void SuppressSystemBars(HWND window, bool on);
    int SuppressionCount() const { return m_suppressCount; }
    int PressedPart() const { return m_pressedPart; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    typedef LRESULT (ScrollBarPainter::*Filter)(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PassOn(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT TreeFilter(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ListViewFilter(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ListBoxFilter(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT EditFilter(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PassOnSuppressed(UINT message, WPARAM wParam, LPARAM lParam);

    LRESULT OnNcPaint(WPARAM wParam);
    LRESULT OnSize();
    LRESULT OnScroll(bool vertical, int code);
    LRESULT OnSysCommand(WPARAM wParam);
    void OnHover(LPARAM lParam);
    bool CanScroll(bool vertical, int code) const;
    void DrawBar(bool vertical);

    friend LRESULT ScrollTrackingHook(int code, WPARAM wParam, LPARAM lParam);

    int m_pressedPart = kNone;
    HRGN m_suppressRegion = nullptr;
    int m_suppressCount = 0;
    Filter m_filter = &ScrollBarPainter::PassOn;
    ScrollBarParent* m_parentHook;
    bool m_firstHot = false, m_secondHot = false, m_thumbHot = false;
    AbstractWidgetPainter* m_painter = nullptr;
};

class VarnisScrollBarPainter : public ScrollBarPainter {
public:
    VarnisScrollBarPainter() { SetPainter(&m_widgetPainter); }

private:
    VarnisWidgetPainter m_widgetPainter;
};
