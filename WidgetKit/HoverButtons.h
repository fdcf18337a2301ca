#pragma once
// Owner-drawn bitmap buttons that light up under the pointer: the nine-part
// HotButton with its three looks (RectButton, RoundButton, DefaultButton),
// the picture-only HotIcon, the IconButton (icon at the left, caption to its
// right), the three-piece ArrowButton and the two-picture SelectButton.
// Their creator gives the control the owner-draw style; a press reaches the
// parent as the system button's own notification.
#include "WidgetKit/KitButtonSupport.h"

class HotButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    // 36 ids: the normal, disabled, pressed and hover sets, each in
    // nine-part order.
    explicit HotButton(const UINT* ids);
    void DrawItem(DRAWITEMSTRUCT* item) override;
    virtual void GetCaptionRect(const RECT& item, RECT& caption) const;

    bool IsHovered() const { return m_hover != 0; }

protected:
    BYTE m_hover = 0;
    KitButtons::NineBitmaps m_sets[4]; // normal, disabled, pressed, hover
    KIT_HOVER_BUTTON_HANDLERS()
};

class RectButton : public HotButton {
public:
    RectButton();
    void GetCaptionRect(const RECT& item, RECT& caption) const override;
};

class RoundButton : public HotButton {
public:
    RoundButton();
    void GetCaptionRect(const RECT& item, RECT& caption) const override;
};

class DefaultButton : public HotButton {
public:
    DefaultButton();
};

// Four whole-button pictures: normal, disabled, pressed, hover.
class HotIcon : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    HotIcon(UINT normal, UINT disabled, UINT pressed, UINT hover);
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BYTE m_hover = 0;
    CBitmap* m_faces[4];
    KIT_HOVER_BUTTON_HANDLERS()
};

// A 30 x 30 icon at the left on a solid background, the caption from 32
// pixels on.
class IconButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    IconButton(UINT normal, UINT disabled, UINT pressed, UINT hover, COLORREF background);
    void DrawItem(DRAWITEMSTRUCT* item) override;
    // As wide as the icon part (32) and its caption in its font, plus 2; 32
    // when no DC can be had.
    void FitWidthToText();

protected:
    BYTE m_hover = 0;
    CBitmap* m_faces[4];
    COLORREF m_background;
    KIT_HOVER_BUTTON_HANDLERS()
};

// Four three-part sets (left, centre, right): normal, disabled, pressed,
// hover; the direction flag only tells the two arrows of a pair apart.
class ArrowButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    ArrowButton(const UINT* ids, BYTE direction);
    void DrawItem(DRAWITEMSTRUCT* item) override;
    BYTE Direction() const { return m_direction; }

protected:
    KitButtons::ThreeBitmaps m_sets[4];
    BYTE m_hover = 0;
    BYTE m_direction;
    KIT_HOVER_BUTTON_HANDLERS()
};

// A selected or an unselected picture as the owner says; no hover.
class SelectButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    SelectButton(UINT unselected, UINT selected);
    // Redraws at once even when the flag does not change; always 1.
    BOOL SetSelected(bool selected);
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    BYTE m_selected = 0;
    CBitmap* m_pictures[2];
};
