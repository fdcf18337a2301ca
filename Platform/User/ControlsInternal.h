#pragma once
// What the standard controls share: their state behind window extra bytes,
// drawing in classic colours, text, colour answers from the parent.
#include <string>

#include "Controls.h"
#include "UserInternal.h"

namespace user::controls {

// A control's state lives behind the first pointer of its extra bytes and
// goes with WM_NCDESTROY.
template <class State>
State* StateOf(HWND window)
{
    return reinterpret_cast<State*>(GetWindowLongPtrW(window, 0));
}
template <class State>
State* MakeState(HWND window)
{
    auto* state = new State;
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(state));
    return state;
}
template <class State>
void DropState(HWND window)
{
    delete StateOf<State>(window);
    SetWindowLongPtrW(window, 0, 0);
}

void FillBrush(HDC dc, const RECT& rect, HBRUSH brush);
void Frame(HDC dc, const RECT& rect, COLORREF colour);
void DottedFrame(HDC dc, const RECT& rect, COLORREF colour);
// The drop button of combos and date-time pickers: raised, or flat and its
// arrow moved while pressed.
void DrawDropButton(HDC dc, const RECT& button, bool pressed, bool enabled);

// The font controls draw with until WM_SETFONT gives another.
HFONT DefaultFont();

// Text of a control, its `&` prefixes dropped unless `noPrefix`.
std::u16string WindowText(HWND window);
SIZE MeasureText(HDC dc, HFONT font, const std::u16string& text, bool noPrefix);
// One line in the DC's text colour, placed in `box` by the DT_-like
// alignment flags below; the only call that puts control text on a DC.
#define CT_LEFT 0x0
#define CT_CENTER 0x1
#define CT_RIGHT 0x2
#define CT_TOP 0x0
#define CT_VCENTER 0x4
#define CT_BOTTOM 0x8
#define CT_NOPREFIX 0x800
void DrawControlText(HDC dc, HFONT font, const std::u16string& text, const RECT& box, UINT format);

// Asks the parent for the background brush (WM_CTLCOLORxxx, wParam the DC,
// lParam the control) after setting the default text colour; the class's
// default brush when the parent answers 0. The brush is the caller's to
// pass to FillBrush only (never deleted).
HBRUSH ControlBrush(HWND control, HDC dc, UINT message);
// The same, asking `target` (a popup list asks its combo).
HBRUSH ControlBrushFrom(HWND target, HWND control, HDC dc, UINT message);

// Paints through the control's own DC now (nothing when it is hidden).
void PaintNow(HWND window, void (*paint)(HWND, HDC));

// WM_COMMAND to the parent: (id, code), the control.
void Notify(HWND control, UINT code);

// A class every thread sees; `extra` window bytes.
void RegisterControlClass(const char16_t* name, WNDPROC procedure, UINT style, int extra);
void RegisterButtonClasses();
void RegisterDialogClass();
void RegisterListClasses();
void RegisterEditClass();
void RegisterRangeClasses();
void RegisterListViewClasses();
void RegisterTreeViewClass();
void RegisterMenuClass();
void RegisterUpDownClass();
void RegisterToolTipClass();
void RegisterDateTimeClasses();

} // namespace user::controls
