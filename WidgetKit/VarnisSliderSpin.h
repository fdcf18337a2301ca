#pragma once
// Skinned sliders and spin buttons. A slider draws a three-part background
// and a thumb bitmap of its own size where the system places its (unseen)
// thumb; a spin button draws its two halves as arrow buttons that are hot
// while the mouse is over them and pressed while held there.
#include <array>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/WidgetPainter.h"

class AbstractSliderPainter {
public:
    virtual ~AbstractSliderPainter() = default;
    virtual void DrawBackground(CDC* dc, const RECT& client) = 0;
    virtual void DrawChannel(CDC* dc, const RECT& channel) = 0;
    virtual void DrawThumb(CDC* dc, const RECT& thumb) = 0;
};

class VarnisSliderPainter : public AbstractSliderPainter {
public:
    VarnisSliderPainter(UINT left, UINT middle, UINT right, UINT thumb);
    void DrawBackground(CDC* dc, const RECT& client) override;
    void DrawChannel(CDC* dc, const RECT& channel) override;
    void DrawThumb(CDC* dc, const RECT& thumb) override;
    CBitmap* ThumbBitmap() const { return m_thumb; }

private:
    CBitmap *m_left, *m_middle, *m_right, *m_thumb;
};

class AbstractSliderCtrl : public CSliderCtrl {
public:
    void SetPainter(AbstractSliderPainter* painter) { m_painter = painter; }
    AbstractSliderPainter* GetPainter() const { return m_painter; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Paint();

private:
    AbstractSliderPainter* m_painter = nullptr;
};

class VarnisSliderCtrl : public AbstractSliderCtrl {
public:
    // Ids 1 to 4: left, middle, right and thumb of the enabled look; 5 to 8
    // the disabled look. The thumb takes the size of bitmap 4.
    VarnisSliderCtrl(UINT left, UINT middle, UINT right, UINT thumb, UINT disabledLeft, UINT disabledMiddle,
                     UINT disabledRight, UINT disabledThumb);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    VarnisSliderPainter m_enabled, m_disabled;
    int m_thumbWidth = 0, m_thumbHeight = 0;
};

class AbstractSpinButtonPainter {
public:
    virtual ~AbstractSpinButtonPainter() = default;
    virtual void DrawUpButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
    virtual void DrawDownButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
    virtual void DrawLeftButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
    virtual void DrawRightButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
};

class VarnisSpinButtonPainter : public AbstractSpinButtonPainter {
public:
    VarnisSpinButtonPainter();
    void DrawUpButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;
    void DrawDownButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;
    // This look has vertical spin buttons only: nothing is drawn.
    void DrawLeftButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;
    void DrawRightButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;

private:
    void DrawButton(CDC* dc, const RECT& rect, const std::array<CBitmap*, 4>& glyphs, bool disabled, bool pressed,
                    bool hot);
    NinePartSet m_normal, m_pressed, m_hot, m_disabled;
    std::array<CBitmap*, 4> m_up{}, m_down{}; // normal, pressed, hot, disabled
};

class AbstractSpinButtonCtrl : public CSpinButtonCtrl {
public:
    void SetPainter(AbstractSpinButtonPainter* painter) { m_painter = painter; }
    // The halves: upper and lower (left and right with UDS_HORZ).
    void GetHalves(RECT& first, RECT& second) const;
    bool HotFirst() const { return m_hotFirst; }
    bool HotSecond() const { return m_hotSecond; }
    bool PressedFirst() const { return m_pressedFirst; }
    bool PressedSecond() const { return m_pressedSecond; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void OnMouseMove(POINT point);
    // Clears the first hot flag if set, else the second; true when one was.
    bool ClearHot();

    AbstractSpinButtonPainter* m_painter = nullptr;
    bool m_hotFirst = false, m_hotSecond = false, m_pressedFirst = false, m_pressedSecond = false;
};

class VarnisSpinButton : public AbstractSpinButtonCtrl {
public:
    VarnisSpinButton();

private:
    VarnisSpinButtonPainter m_painter;
};
