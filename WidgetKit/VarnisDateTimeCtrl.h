#pragma once
// The skinned date-time control: the system's control keeps its content
// and behaviour; the kit draws its border and drop-down button through a
// widget painter and tracks hover and press itself (press tracking: timer
// 325, 100 ms). In up-down mode (DTS_UPDOWN) its up-down part can be a
// VarnisSpinButton.
#include "Mfc/AfxCommon.h"
#include "WidgetKit/WidgetPainter.h"

class AbstractDateTimeCtrl : public CDateTimeCtrl {
public:
    enum { kTrackTimer = 325 };

    void SetPainter(AbstractWidgetPainter* painter) { m_painter = painter; }
    // With DTS_UPDOWN, binds the spin button to the control's first child;
    // the result of that, else 0.
    BOOL SubclassUpDown(CWnd* spin);
    void DrawDropButton(bool disabled, bool pressed, bool hot);

    bool IsPressed() const { return m_pressed; }
    bool IsHot() const { return m_hot; }
    bool IsOutside() const { return m_outside; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Normal() { DrawDropButton(false, false, false); }
    void Pressed() { DrawDropButton(false, true, false); }
    void Hot() { DrawDropButton(false, false, true); }
    // The button in client coordinates and, from the window rectangle, in
    // screen coordinates.
    RECT ClientButton() const;
    RECT ScreenButton() const;
    void Track();
    void OnNcPaint();

    AbstractWidgetPainter* m_painter = nullptr;
    bool m_pressed = false, m_hot = false, m_outside = false;
    POINT m_last{1000, 1000};
};

class VarnisDateTimeCtrl : public AbstractDateTimeCtrl {
public:
    VarnisDateTimeCtrl() { SetPainter(&m_widgetPainter); }

private:
    VarnisWidgetPainter m_widgetPainter;
};
