#pragma once
// Recessed, colour and step buttons: KubomiButton (a push button that can
// be sunk into a recessed face), KubomiFontButton (the same toggle in the
// round look), ColorButton (a framed colour swatch), NaviButton1 and
// NaviButton2 (the start button and the halves of a step pair of the
// step-guide bar).
#include "WidgetKit/KitButtonSupport.h"

namespace KitButtons {
// Face index of the recessed buttons: the four of Face, then recessed.
constexpr int kRecessedFace = 4;
// Kubomi faces: recessed first, then the hover buttons' rule.
int KubomiFace(const CWnd& button, bool recessed, bool hover, UINT itemState, const RECT& item);
// A recessed set from the table: `style` picks the top-left and top ids.
NineBitmaps RecessedSet(bool style);
} // namespace KitButtons

class KubomiButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    explicit KubomiButton(bool style);
    void SetRecessed(bool recessed) { KitButtons::SetAndInvalidate(*this, m_recessed, recessed); }
    bool IsRecessed() const { return m_recessed != 0; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    KitButtons::NineBitmaps m_sets[5]; // normal, disabled, pressed, hover, recessed
    BYTE m_hover = 0;
    BYTE m_recessed = 0;
    KIT_HOVER_BUTTON_HANDLERS()
};

class KubomiFontButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    KubomiFontButton();
    void SetRecessed(bool recessed) { KitButtons::SetAndInvalidate(*this, m_recessed, recessed); }
    bool IsRecessed() const { return m_recessed != 0; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    KitButtons::NineBitmaps m_sets[4]; // normal, pressed, hover, recessed
    BYTE m_hover = 0;
    BYTE m_recessed = 0;
    KIT_HOVER_BUTTON_HANDLERS()
};

class ColorButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    ColorButton();
    BOOL SetColor(COLORREF colour);
    BOOL SetSelected(int selected);
    COLORREF GetColor() const { return m_colour; }
    int GetSelected() const { return m_selected; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    COLORREF m_colour;
    int m_selected = 0;
};

class NaviButton1 : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    NaviButton1();
    void SetHighlighted(bool on) { KitButtons::SetAndInvalidate(*this, m_highlighted, on); }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BYTE m_highlighted = 0;
    BYTE m_hover = 0;
    KitButtons::NineBitmaps m_normal, m_hoverSet;
    KitButtons::ThreeBitmaps m_highlight;
    KIT_HOVER_BUTTON_HANDLERS()
};

class NaviButton2 : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    explicit NaviButton2(bool style); // true: the upper button of a pair
    void SetHighlighted(bool on) { KitButtons::SetAndInvalidate(*this, m_highlighted, on); }
    void SetActive(bool on) { KitButtons::SetAndInvalidate(*this, m_active, on); }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BYTE m_highlighted = 0;
    BYTE m_hover = 0;
    BYTE m_active = 1;
    BYTE m_style;
    KitButtons::NineBitmaps m_normal, m_hoverSet, m_disabled;
    // active, active hover, inactive, inactive hover
    KitButtons::ThreeBitmaps m_highlight[4];
    KIT_HOVER_BUTTON_HANDLERS()
};
