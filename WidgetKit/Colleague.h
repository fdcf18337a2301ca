#pragma once
// Mediator wiring: each colleague control knows one mediator (usually its
// screen) and tells it when something changed; the mediator re-derives which
// colleagues are enabled or visible and puts each into its state.
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/KubomiButtons.h"
#include "WidgetKit/VarnisRadioCheck.h"

class AbstractMediator;

class AbstractColleague {
public:
    virtual ~AbstractColleague() = default;
    virtual void SetMediator(AbstractMediator* mediator) { m_mediator = mediator; }
    virtual void Enable(bool enable) = 0;
    // Reaches the mediator set last; before any is set it does nothing.
    virtual void Changed();

protected:
    AbstractMediator* m_mediator = nullptr;
};

class AbstractMediator {
public:
    virtual ~AbstractMediator() = default;
    virtual void ColleagueChanged(AbstractColleague* colleague) = 0;
    virtual void CreateColleagues() = 0;
};

// A push button with the colleague interface: Enable enables or disables
// its window (nothing while it has none).
class ColleagueButton : public CButton, public AbstractColleague {
public:
    void Enable(bool enable) override;
};

// The same on a static control (made with the "Static" class): a plain text
// that takes part in a mediator's enabling.
class ColleagueStatic : public CWnd, public AbstractColleague {
public:
    void Enable(bool enable) override;
};

class ColleagueHotButton : public ColleagueButton {
    DECLARE_MESSAGE_MAP()
public:
    explicit ColleagueHotButton(const UINT* ids); // 36 ids as HotButton takes them
    void DrawItem(DRAWITEMSTRUCT* item) override;
    bool IsHovered() const { return m_hover != 0; }

protected:
    BYTE m_hover = 0;
    KitButtons::NineBitmaps m_sets[4];
    KIT_HOVER_BUTTON_HANDLERS()
};

class ColleagueHotIcon : public ColleagueButton {
    DECLARE_MESSAGE_MAP()
public:
    ColleagueHotIcon(UINT normal, UINT disabled, UINT pressed, UINT hover);
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BYTE m_hover = 0;
    CBitmap* m_faces[4];
    KIT_HOVER_BUTTON_HANDLERS()
};

// IconButton's look with a 29 x 29 icon on the light face colour.
class ColleagueIconButton : public ColleagueButton {
    DECLARE_MESSAGE_MAP()
public:
    ColleagueIconButton(UINT normal, UINT disabled, UINT pressed, UINT hover);
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    BYTE m_hover = 0;
    CBitmap* m_faces[4];
    KIT_HOVER_BUTTON_HANDLERS()
};

// KubomiButton's look with a glyph at its left.
class ColleagueKubomiButton : public ColleagueButton {
    DECLARE_MESSAGE_MAP()
public:
    explicit ColleagueKubomiButton(bool style);
    void SetRecessed(bool recessed) { KitButtons::SetAndInvalidate(*this, m_recessed, recessed); }
    bool IsRecessed() const { return m_recessed != 0; }
    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    KitButtons::NineBitmaps m_sets[5]; // normal, disabled, pressed, hover, recessed
    CBitmap* m_glyphs[5]; // the same order
    BYTE m_hover = 0;
    BYTE m_recessed = 0;
    KIT_HOVER_BUTTON_HANDLERS()
};

// The kit's check box whose Enable shows or hides it.
class ColleagueVarnisCheckBox : public VarnisCheckBox, public AbstractColleague {
public:
    ColleagueVarnisCheckBox(bool alternate, COLORREF background);
    void Enable(bool enable) override;
};

// The kit's radio button; Enable leaves it as it is.
class ColleagueVarnisRadioButton : public VarnisRadioButton, public AbstractColleague {
public:
    ColleagueVarnisRadioButton();
    void Enable(bool) override { }
};
