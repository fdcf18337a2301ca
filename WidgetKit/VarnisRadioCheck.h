#pragma once
// Skinned check boxes and radio buttons: the system button keeps its
// behaviour (clicks, check state, notifications) while the kit draws it,
// off-screen, as a mark bitmap per state and the window text. The state
// index (GetPaintState): 0 unchecked, 1 unchecked pushed, 2 checked,
// 3 checked pushed, 4 unchecked disabled, 5 checked disabled, 6 to 8 the
// indeterminate normal, pushed and disabled looks.
#include <array>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

class AbstractRadioCheckPainter {
public:
    AbstractRadioCheckPainter(CWnd* button, int markWidth, int markHeight, int textGap, COLORREF textColour,
                              COLORREF disabledTextColour, COLORREF backgroundColour);
    virtual ~AbstractRadioCheckPainter() = default;
    AbstractRadioCheckPainter(const AbstractRadioCheckPainter&) = delete;
    AbstractRadioCheckPainter& operator=(const AbstractRadioCheckPainter&) = delete;

    virtual void DrawBackground(CDC* dc, const RECT& rect);
    virtual void DrawMark(CDC* dc, const RECT& client) = 0;
    virtual void DrawText(CDC* dc, const RECT& client);
    virtual void DrawFocus(CDC* dc, const RECT& client);
    virtual void SetState(int state) = 0;

    // DT_* flags of the button's alignment styles.
    UINT GetTextFormat() const;
    // The rectangle the focus outline goes around.
    RECT GetTextRect(CDC* dc, const RECT& client, UINT format) const;
    // Where the mark goes in the client rectangle.
    RECT GetMarkRect(const RECT& client) const;

protected:
    // The client rectangle less the mark's side (mark width + 2 gaps).
    RECT TextArea(const RECT& client) const;

    CWnd* m_button;
    int m_markWidth, m_markHeight, m_textGap;
    COLORREF m_textColour, m_disabledTextColour, m_backgroundColour;
};

class RadioCheckBitmapPainter : public AbstractRadioCheckPainter {
public:
    // Ids of states 0 to 8; 0 for an indeterminate state leaves it without
    // a bitmap (it then shows no mark).
    RadioCheckBitmapPainter(CWnd* button, int markWidth, int markHeight, int textGap, COLORREF textColour,
                            COLORREF disabledTextColour, COLORREF backgroundColour, const std::array<UINT, 9>& ids);
    void DrawMark(CDC* dc, const RECT& client) override;
    void SetState(int state) override;
    int GetState() const { return m_state; }

private:
    std::array<CBitmap*, 9> m_bitmaps{};
    CBitmap* m_current = nullptr;
    int m_state = 0;
};

class AbstractRadioCheckButton : public CButton {
public:
    void SetPainter(AbstractRadioCheckPainter* painter) { m_painter = painter; }
    // Creates the button and gives it its parent's font.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    int GetPaintState(bool highlighted) const;
    // The painter's state from the button's, drawn at once.
    void Redraw(bool highlighted);
    // Background, mark, text and focus, off-screen, then onto dc.
    void Render(CDC* dc);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The system button draws in some of its default handling: it is kept
    // invisible meanwhile, without a redraw either way.
    LRESULT DefaultHidden(UINT message, WPARAM wParam, LPARAM lParam);

    AbstractRadioCheckPainter* m_painter = nullptr;
};

class VarnisCheckBox : public AbstractRadioCheckButton {
public:
    explicit VarnisCheckBox(bool alternate = false, COLORREF background = 0xF7F5F5);
    const RadioCheckBitmapPainter& Painter() const { return m_painter; }

private:
    RadioCheckBitmapPainter m_painter;
};

class VarnisRadioButton : public AbstractRadioCheckButton {
public:
    explicit VarnisRadioButton(bool alternate = false, COLORREF background = 0xF7F5F5);
    const RadioCheckBitmapPainter& Painter() const { return m_painter; }

private:
    RadioCheckBitmapPainter m_painter;
};
