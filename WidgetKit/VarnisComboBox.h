#pragma once
// The skinned combo box: the system's combo box paints its content, the
// kit its frame and drop-down button (through a widget painter), with hover
// and press of its own, tracked by 100 ms timers (1122 hover, 1123 button,
// 1124 while the list is open). The open list's scroll bars are skinned
// from the list's first WM_CTLCOLORLISTBOX to CBN_CLOSEUP.
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/WidgetPainter.h"

class AbstractComboBox : public CComboBox {
public:
    enum Timer { kHoverTimer = 1122, kButtonTimer = 1123, kDropTimer = 1124 };
    ~AbstractComboBox() override;

    void SetPainter(AbstractWidgetPainter* painter) { m_painter = painter; }
    void SetListPainter(ScrollBarPainter* painter) { m_listPainter = painter; }

    // Frame and button over the client area, the content left as the
    // system painted it.
    void DrawCombo();
    void DrawBackground(CDC* dc, const RECT& rect, bool disabled);
    void DrawFrame(CDC* dc, const RECT& rect, bool plain);
    void DrawDropButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot);

    bool IsHot() const { return m_hot; }
    bool IsButtonHot() const { return m_buttonHot; }
    bool IsPressed() const { return m_pressed; }
    bool HoverTimerRuns() const { return m_hoverTimer; }
    bool ButtonTimerRuns() const { return m_buttonTimer; }
    bool DropTimerRuns() const { return m_dropTimer; }
    // The open list, while it is attached (else null).
    HWND AttachedList() const { return m_listWindow.m_hWnd; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The inner rectangle I and the client rectangle R.
    void Geometry(RECT& inner, RECT& client) const;
    void TrackHover(POINT point);
    void OnTimer(UINT_PTR id);
    void OnCloseUp();

    bool m_pressed = false, m_hot = false, m_buttonHot = false;
    bool m_buttonTimer = false, m_hoverTimer = false, m_dropTimer = false;
    AbstractWidgetPainter* m_painter = nullptr;
    ScrollBarPainter* m_listPainter = nullptr;
    CWnd m_listWindow;
};

class VarnisComboBox : public AbstractComboBox {
public:
    VarnisComboBox();
    ~VarnisComboBox() override;

private:
    VarnisWidgetPainter m_widgetPainter;
    VarnisScrollBarPainter m_scrollPainter;
};
