// "Button" and "Static".
#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// Paints and runs the window classes registered as "Button" and "Static". Each window has a state
// record, made at WM_NCCREATE and dropped at WM_NCDESTROY. Input reaching ButtonProc changes the
// button's state, and SetPushed and Repaint then draw it through PaintNow. A finished press ends
// in Click, which changes the check by sending the button BM_SETCHECK and then notifies
// BN_CLICKED. The kind of control is read from the window style when needed, so a style change
// takes effect without touching the state. Statics follow the same pattern with just a font and an
// image handle.
struct ButtonState {
    // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE (0 to 2); written only by BM_SETCHECK, which
    // keeps it in that range.
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    bool tracking = false; // the pointer is captured for a press
    // Set from the space key's press to its release, so a key-up whose key-down went to another
    // window makes no click.
    bool spaceDown = false;
    // Kept as WM_SETFONT gave it and not deleted here, so the sender must keep the font alive
    // while the button uses it.
    HFONT font = nullptr;
    // The reason passed to an owner-drawing parent. It rests at ODA_DRAWENTIRE, so a paint not
    // begun by Repaint asks for the whole button.
    UINT drawAction = ODA_DRAWENTIRE;
};

UINT TypeOf(HWND button)
{
    // The type is a number in the low bits, not a set of flags: BS_AUTORADIOBUTTON is 9, which
    // shares bits with other types. It must be masked and compared whole.
    return static_cast<UINT>(GetWindowLongPtrW(button, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsCheckKind(UINT type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

bool IsRadioKind(UINT type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void CheckMark(HDC dc, int x, int y, COLORREF colour)
{
    // The top of each one-pixel column, three pixels tall. The short arm falls over 2, 3, 4 and
    // the long one climbs back to 0, so the mark fills 7 by 7 pixels.
    static const int kRise[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i) Fill(dc, RECT{x + i, y + kRise[i], x + i + 1, y + kRise[i] + 3}, colour);
}

void PaintPush(HWND button, HDC dc, const ButtonState& s, const RECT& client, DWORD style)
{
    // Fetched before the grey text colour is set below, because the parent's answer may leave its
    // own text colour in the DC.
    HBRUSH brush = ControlBrush(button, dc, WM_CTLCOLORBTN);
    RECT r = client;
    const bool isDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    FillBrush(dc, r, brush);
    if (isDefault) {
        Frame(dc, r, ClassicColour(COLOR_WINDOWFRAME));
        // The default button's extra frame takes the outermost pixel; everything after is laid out
        // in the smaller rectangle.
        r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    if (s.pushed)
        Frame(dc, r, ClassicColour(COLOR_BTNSHADOW));
    else
        Edge(dc, r, true);
    const bool enabled = IsWindowEnabled(button);
    if (!enabled) SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    // BS_CENTER is the BS_LEFT and BS_RIGHT bits together, so the masked value is compared, not
    // tested for a bit. Neither bit or both leave the text centred; BS_VCENTER works the same way
    // with top and bottom.
    UINT format = CT_CENTER | CT_VCENTER;
    if ((style & BS_CENTER) == BS_LEFT)
        format = CT_LEFT | CT_VCENTER;
    else if ((style & BS_CENTER) == BS_RIGHT)
        format = CT_RIGHT | CT_VCENTER;
    if ((style & BS_VCENTER) == BS_TOP)
        format &= ~CT_VCENTER;
    else if ((style & BS_VCENTER) == BS_BOTTOM)
        format = (format & ~CT_VCENTER) | CT_BOTTOM;
    RECT text{r.left + 4, r.top + 2, r.right - 4, r.bottom - 2};
    // Shifted by one pixel both ways at the same size, so the label seems to sink with the press.
    // The focus frame below uses the unshifted rectangle.
    if (s.pushed) text = RECT{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
    DrawControlText(dc, s.font, WindowText(button), text, format);
    if (s.focus) DottedFrame(dc, RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, ClassicColour(COLOR_BTNTEXT));
}

void PaintCheck(HWND button, HDC dc, const ButtonState& s, const RECT& client, DWORD style, bool radio)
{
    HBRUSH brush = ControlBrush(button, dc, WM_CTLCOLORSTATIC);
    FillBrush(dc, client, brush);
    const int box = 13;
    const bool leftText = (style & BS_LEFTTEXT) != 0;
    // BS_LEFTTEXT moves the box to the right edge and leaves the text the space on its left.
    const int boxLeft = leftText ? client.right - box : client.left;
    // Centred by default: in a client 21 pixels high, (0 + 21 - 13) / 2 puts the box's top at 4.
    int boxTop = (client.top + client.bottom - box) / 2;
    if ((style & BS_VCENTER) == BS_TOP)
        boxTop = client.top;
    else if ((style & BS_VCENTER) == BS_BOTTOM)
        boxTop = client.bottom - box;
    const RECT b{boxLeft, boxTop, boxLeft + box, boxTop + box};
    const bool enabled = IsWindowEnabled(button);
    // The face colour inside the box shows a press before the check itself changes on release.
    const COLORREF inside = (s.pushed || !enabled) ? ClassicColour(COLOR_BTNFACE) : ClassicColour(COLOR_WINDOW);
    const COLORREF mark =
        enabled && s.check != BST_INDETERMINATE ? ClassicColour(COLOR_WINDOWTEXT) : ClassicColour(COLOR_BTNSHADOW);
    if (radio) {
        HPEN pen = CreatePen(0, 1, ClassicColour(COLOR_BTNSHADOW));
        HBRUSH fill = CreateSolidBrush(inside);
        HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, fill);
        Ellipse(dc, b.left, b.top, b.right - 1, b.bottom - 1);
        // The old pen and brush go back before the deletes, since a GDI object should not be
        // deleted while a DC still has it selected.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(fill);
        // The circle is 12 pixels across, so a 4-pixel dot starting at 4 leaves 4 on either side.
        if (s.check) Fill(dc, RECT{b.left + 4, b.top + 4, b.left + 8, b.top + 8}, mark);
    } else {
        Fill(dc, RECT{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, inside);
        Edge(dc, b, false);
        if (s.check) CheckMark(dc, b.left + 3, b.top + 3, mark);
    }
    if (!enabled) SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    RECT text = leftText ? RECT{client.left, client.top, b.left - 4, client.bottom}
                         : RECT{b.right + 4, client.top, client.right, client.bottom};
    // With no horizontal bits the text stays at the left, where a push button would centre it.
    UINT format = CT_VCENTER;
    if ((style & BS_CENTER) == BS_CENTER)
        format |= CT_CENTER;
    else if ((style & BS_CENTER) == BS_RIGHT)
        format |= CT_RIGHT;
    const std::u16string label = WindowText(button);
    DrawControlText(dc, s.font, label, text, format);
    if (s.focus && !label.empty()) {
        // The focus frame hugs the label rather than the text area, so the label's place is worked
        // out again from the same alignment. A 40-pixel label centred between 17 and 117 starts at
        // 47, and the frame runs from 46 to 88. An empty label gets no frame.
        const SIZE size = MeasureText(dc, s.font, label, false);
        int left = text.left;
        if (format & CT_CENTER)
            left = (text.left + text.right - size.cx) / 2;
        else if (format & CT_RIGHT)
            left = text.right - size.cx;
        const int top = (text.top + text.bottom - size.cy) / 2;
        DottedFrame(dc, RECT{left - 1, top, left + size.cx + 1, top + size.cy + 1}, ClassicColour(COLOR_BTNTEXT));
    }
}

void PaintGroup(HWND button, HDC dc, const ButtonState& s, const RECT& client)
{
    HBRUSH brush = ControlBrush(button, dc, WM_CTLCOLORSTATIC);
    const std::u16string label = WindowText(button);
    const SIZE size = MeasureText(dc, s.font, label, false);
    // The box's top line runs through the middle of the label's height: a label 16 pixels high
    // puts it at 8.
    const int line = client.top + size.cy / 2;
    // The inside is filled around the controls grouped in it, which lie
    // under the box in z-order.
    HRGN inside = CreateRectRgn(client.left, client.top, client.right, client.bottom);
    // Walks all siblings, not just those inside the box; one lying elsewhere cuts nothing from the
    // region.
    for (HWND c = GetWindow(button, GW_HWNDFIRST); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c == button || !IsWindowVisible(c)) continue;
        RECT r{};
        GetWindowRect(c, &r);
        POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        // GetWindowRect answers in screen units, while the region being cut is in the box's client
        // units.
        MapWindowPoints(nullptr, button, corners, 2);
        HRGN hole = CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
        CombineRgn(inside, inside, hole, RGN_DIFF);
        DeleteObject(hole);
    }
    // GetClipRgn fills an existing region, so an empty one is made first. It returns 1 only when
    // the DC has a clip; otherwise the clip is removed again below by selecting null.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(dc, saved) == 1;
    ExtSelectClipRgn(dc, inside, RGN_AND);
    FillBrush(dc, client, brush);
    // The frame and label are drawn under the earlier clip again. SelectClipRgn takes a copy, so
    // the saved region can be deleted straight after.
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
    DeleteObject(inside);
    // A shadow frame and a highlight frame one pixel down and right of it together look like an
    // etched groove.
    Frame(dc, RECT{client.left, line, client.right - 1, client.bottom - 1}, ClassicColour(COLOR_BTNSHADOW));
    Frame(dc, RECT{client.left + 1, line + 1, client.right, client.bottom}, ClassicColour(COLOR_BTNHIGHLIGHT));
    if (label.empty()) return;
    // The strip is 4 pixels wider than the label and the text starts 2 pixels into it. Filling it
    // wipes the top line behind the label with a small gap at both ends.
    const RECT text{client.left + 8, client.top, client.left + 8 + size.cx + 4, client.top + size.cy};
    FillBrush(dc, text, brush);
    if (!IsWindowEnabled(button)) SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    DrawControlText(dc, s.font, label, RECT{text.left + 2, text.top, text.right, text.bottom}, CT_LEFT);
}

void PaintOwner(HWND button, HDC dc, ButtonState& s, const RECT& client)
{
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
    item.itemAction = s.drawAction;
    item.itemState =
        (s.pushed ? ODS_SELECTED : 0) | (s.focus ? ODS_FOCUS : 0) | (IsWindowEnabled(button) ? 0 : ODS_DISABLED);
    item.hwndItem = button;
    item.hDC = dc;
    item.rcItem = client;
    // Reset before the send, so a paint set off inside the parent's WM_DRAWITEM handler asks for
    // the whole button. The item already holds the old action.
    s.drawAction = ODA_DRAWENTIRE;
    SendMessageW(GetParent(button), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void PaintButton(HWND button, HDC dc)
{
    // PaintNow is handed just this function, so the state is looked up from the window instead of
    // being passed in.
    ButtonState* s = StateOf<ButtonState>(button);
    if (!s) return;
    RECT client{};
    GetClientRect(button, &client);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
    const UINT type = style & BS_TYPEMASK;
    // Types not named in this chain, the plain and default push buttons among them, fall through
    // to PaintPush.
    if (type == BS_OWNERDRAW)
        PaintOwner(button, dc, *s, client);
    else if (type == BS_GROUPBOX)
        PaintGroup(button, dc, *s, client);
    else if (IsCheckKind(type))
        PaintCheck(button, dc, *s, client, style, false);
    else if (IsRadioKind(type))
        PaintCheck(button, dc, *s, client, style, true);
    else
        PaintPush(button, dc, *s, client, style);
}

// Carries the action to PaintOwner through the state, as the paint callback has no argument for
// it. The second assignment clears it for the kinds that don't reach PaintOwner.
void Repaint(HWND button, ButtonState& s, UINT action)
{
    s.drawAction = action;
    PaintNow(button, PaintButton);
    s.drawAction = ODA_DRAWENTIRE;
}

void SetPushed(HWND button, ButtonState& s, bool pushed)
{
    // Mouse moves during a press and repeated key-downs send the same value over and over; only a
    // real change paints.
    if (s.pushed == pushed) return;
    s.pushed = pushed;
    Repaint(button, s, ODA_SELECT);
}

void UncheckGroupMates(HWND button)
{
    // Goes back to the nearest sibling with WS_GROUP, or to the first sibling, then forward until
    // the next WS_GROUP. With A (group), B, C, D (group), a click on C starts at A, unchecks A and
    // B, and stops at D.
    HWND start = button;
    while (!(GetWindowLongPtrW(start, GWL_STYLE) & WS_GROUP)) {
        HWND previous = GetWindow(start, GW_HWNDPREV);
        if (!previous) break;
        start = previous;
    }
    for (HWND c = start; c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c != start && (GetWindowLongPtrW(c, GWL_STYLE) & WS_GROUP)) break;
        if (c == button) continue;
        // The dialog code is asked first because the low style bits mean other things in other
        // window classes, where they could equal BS_AUTORADIOBUTTON by chance.
        if ((SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) && TypeOf(c) == BS_AUTORADIOBUTTON)
            SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The mouse, the space bar and BM_CLICK all end here. Kinds without AUTO in their type just
// notify, leaving the check to the program.
void Click(HWND button, ButtonState& s)
{
    switch (TypeOf(button)) {
    case BS_AUTOCHECKBOX: SendMessageW(button, BM_SETCHECK, s.check ? BST_UNCHECKED : BST_CHECKED, 0); break;
    // Goes round unchecked, checked, indeterminate: 0, 1, 2 and back to 0.
    case BS_AUTO3STATE: SendMessageW(button, BM_SETCHECK, (s.check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
        SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
        UncheckGroupMates(button);
        break;
    default: break;
    }
    // Sent last, so a handler that reads the checks finds the whole group settled.
    Notify(button, BN_CLICKED);
}

bool Inside(HWND window, LPARAM lParam)
{
    RECT r{};
    GetClientRect(window, &r);
    // The signed macros matter: with the mouse captured, a point left of or above the window is
    // negative. Right and bottom are outside, so an 80-pixel button takes x from 0 to 79.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    return x >= r.left && y >= r.top && x < r.right && y < r.bottom;
}

LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    ButtonState* s = StateOf<ButtonState>(button);
    // Some messages arrive before WM_NCCREATE, when no state exists yet. Past this line the other
    // cases use s without a check.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(button, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<ButtonState>(button); return DefWindowProcW(button, message, wParam, lParam);
    case WM_NCDESTROY: DropState<ButtonState>(button); return DefWindowProcW(button, message, wParam, lParam);
    // Claims the erase as done, since the paint functions fill the background themselves.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A DC passed in wParam is painted into directly; BeginPaint and EndPaint are paired only
        // for an ordinary paint.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(button, &ps);
        PaintButton(button, dc);
        if (!wParam) EndPaint(button, &ps);
        return 0;
    }
    case WM_GETDLGCODE: {
        const UINT type = TypeOf(button);
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        // An owner-drawn button is no push button to the dialog manager: it
        // never takes the default look (a style change would end its
        // owner drawing), and Enter on it goes to the dialog's default id.
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadioKind(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    }
    case WM_NCHITTEST:
        // Lets the mouse through to the controls under the box, which would otherwise get no
        // clicks.
        if (TypeOf(button) == BS_GROUPBOX) return HTTRANSPARENT;
        return DefWindowProcW(button, message, wParam, lParam);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(button, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(button, message, wParam, lParam);
        InvalidateRect(button, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE: Repaint(button, *s, ODA_DRAWENTIRE); return 0;
    case WM_SETFOCUS:
        s->focus = true;
        Repaint(button, *s, ODA_FOCUS);
        if (GetWindowLongPtrW(button, GWL_STYLE) & BS_NOTIFY) Notify(button, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focus = false;
        s->spaceDown = false;
        // Releasing sends WM_CAPTURECHANGED, which ends the tracking and lifts the button. The
        // line after also clears a press made with the space bar, which holds no capture.
        if (s->tracking) ReleaseCapture();
        s->pushed = false;
        Repaint(button, *s, ODA_FOCUS);
        if (GetWindowLongPtrW(button, GWL_STYLE) & BS_NOTIFY) Notify(button, BN_KILLFOCUS);
        return 0;
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click and
    // must count as a press too.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
        if (TypeOf(button) == BS_GROUPBOX) return 0;
        if (GetFocus() != button) SetFocus(button);
        s->tracking = true;
        SetCapture(button);
        SetPushed(button, *s, true);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging off the button lifts it and dragging back presses it again, while tracking goes
        // on.
        if (s->tracking) SetPushed(button, *s, Inside(button, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (!s->tracking) return 0;
        const bool over = Inside(button, lParam);
        // WM_CAPTURECHANGED arrives during this call and clears tracking and pushed, so Click runs
        // with the button already up. That repaint can reach the parent through WM_DRAWITEM, hence
        // the IsWindow test.
        ReleaseCapture();
        if (over && IsWindow(button)) Click(button, *s);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Also reached when another window takes the capture; the press is then dropped without a
        // click.
        if (s->tracking) {
            s->tracking = false;
            SetPushed(button, *s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && TypeOf(button) != BS_GROUPBOX) {
            s->spaceDown = true;
            SetPushed(button, *s, true);
            return 0;
        }
        return DefWindowProcW(button, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->spaceDown) {
            // Cleared before Click, as the notification may run code that moves the focus or sends
            // keys.
            s->spaceDown = false;
            SetPushed(button, *s, false);
            Click(button, *s);
            return 0;
        }
        return DefWindowProcW(button, message, wParam, lParam);
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK: {
        const UINT type = TypeOf(button);
        UINT check = static_cast<UINT>(wParam);
        // Two-state kinds take indeterminate as checked. Values above it, and types that hold no
        // check, are ignored on the next line.
        if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
        if (check > BST_INDETERMINATE || !(IsCheckKind(type) || IsRadioKind(type))) return 0;
        if (check != s->check) {
            s->check = check;
            Repaint(button, *s, ODA_SELECT);
        }
        // A checked radio is the group's tab stop.
        if (IsRadioKind(type)) {
            const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
            const LONG_PTR wanted = check ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
            if (wanted != style) SetWindowLongPtrW(button, GWL_STYLE, wanted);
        }
        return 0;
    }
    // The parts share no bits: checked, pushed and focused gives 1 | 4 | 8 = 13.
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(button, *s, wParam != 0); return 0;
    case BM_SETSTYLE: {
        const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
        // The low 16 bits hold the button styles and the high ones the window styles, such as
        // WS_VISIBLE, which must survive: 0x50010000 with wParam 1 becomes 0x50010001.
        SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(0xFFFF)) | (wParam & 0xFFFF));
        if (lParam) Repaint(button, *s, ODA_DRAWENTIRE);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(button)) Click(button, *s);
        return 0;
    default: return DefWindowProcW(button, message, wParam, lParam);
    }
}

// Statics.
struct StaticState {
    HFONT font = nullptr;
    // A bitmap or an icon, according to the style. It is not deleted here; replacing it hands the
    // old handle back to the sender.
    HANDLE image = nullptr;
};

void PaintStatic(HWND control, HDC dc)
{
    StaticState* s = StateOf<StaticState>(control);
    if (!s) return;
    RECT client{};
    GetClientRect(control, &client);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    const UINT type = style & SS_TYPEMASK;
    switch (type) {
    // The plain shapes return before ControlBrush, so they use fixed system colours.
    case SS_BLACKRECT: Fill(dc, client, ClassicColour(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: Fill(dc, client, ClassicColour(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: Fill(dc, client, ClassicColour(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ:
        Fill(dc, RECT{client.left, client.top, client.right, client.top + 1}, ClassicColour(COLOR_BTNSHADOW));
        Fill(dc, RECT{client.left, client.top + 1, client.right, client.top + 2}, ClassicColour(COLOR_BTNHIGHLIGHT));
        return;
    case SS_ETCHEDVERT:
        Fill(dc, RECT{client.left, client.top, client.left + 1, client.bottom}, ClassicColour(COLOR_BTNSHADOW));
        Fill(dc, RECT{client.left + 1, client.top, client.left + 2, client.bottom}, ClassicColour(COLOR_BTNHIGHLIGHT));
        return;
    case SS_ETCHEDFRAME:
        Frame(dc, RECT{client.left, client.top, client.right - 1, client.bottom - 1}, ClassicColour(COLOR_BTNSHADOW));
        Frame(dc, RECT{client.left + 1, client.top + 1, client.right, client.bottom},
              ClassicColour(COLOR_BTNHIGHLIGHT));
        return;
    case SS_OWNERDRAW: {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_STATIC;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = IsWindowEnabled(control) ? 0 : ODS_DISABLED;
        item.hwndItem = control;
        item.hDC = dc;
        item.rcItem = client;
        SendMessageW(GetParent(control), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    default: break;
    }
    HBRUSH brush = ControlBrush(control, dc, WM_CTLCOLORSTATIC);
    FillBrush(dc, client, brush);
    if (type == SS_BITMAP) {
        BITMAP info{};
        if (!s->image || !GetObject(s->image, sizeof info, &info)) return;
        // A negative height marks a top-down bitmap; BitBlt needs the plain row count.
        const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
        int x = 0, y = 0;
        if (style & SS_CENTERIMAGE) {
            // A bitmap larger than the control gets a negative offset and loses both sides
            // equally: (20 - 32) / 2 is -6.
            x = (client.right - info.bmWidth) / 2;
            y = (client.bottom - height) / 2;
        }
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, s->image);
        BitBlt(dc, x, y, info.bmWidth, height, source, 0, 0, SRCCOPY);
        // The image is taken out of the memory DC before that is deleted, because a bitmap can be
        // selected into just one DC at a time.
        SelectObject(source, old);
        DeleteDC(source);
        return;
    }
    if (type == SS_ICON) {
        // The icon at its own size in the corner (centred with SS_CENTERIMAGE).
        if (s->image) {
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                x = (client.right - GetSystemMetrics(SM_CXICON)) / 2;
                y = (client.bottom - GetSystemMetrics(SM_CYICON)) / 2;
            }
            // Zero width and height without DI_DEFAULTSIZE draw the icon at its real size.
            DrawIconEx(dc, x, y, static_cast<HICON>(s->image), 0, 0, 0, nullptr, DI_NORMAL);
        }
        return;
    }
    if (!IsWindowEnabled(control)) SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    UINT format = type == SS_CENTER ? CT_CENTER : type == SS_RIGHT ? CT_RIGHT : CT_LEFT;
    if (style & SS_CENTERIMAGE) format |= CT_VCENTER;
    if (style & SS_NOPREFIX) format |= CT_NOPREFIX;
    const std::u16string text = WindowText(control);
    // SS_LEFTNOWORDWRAP and the remaining types are left out, so their text stays on one line
    // however long it is.
    const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    if (wraps && MeasureText(dc, s->font, text, (style & SS_NOPREFIX) != 0).cx > client.right - client.left) {
        // A text wider than the control breaks between words, as the
        // classic statics do; one that fits is drawn as a single line.
        HGDIOBJ old = SelectObject(dc, s->font ? s->font : DefaultFont());
        SetBkMode(dc, TRANSPARENT);
        RECT box = client;
        const UINT align = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_WORDBREAK | align | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
        SelectObject(dc, old);
        return;
    }
    DrawControlText(dc, s->font, text, client, format);
}

LRESULT StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    StaticState* s = StateOf<StaticState>(control);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(control, message, wParam, lParam);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    switch (message) {
    case WM_NCCREATE: MakeState<StaticState>(control); return DefWindowProcW(control, message, wParam, lParam);
    case WM_NCDESTROY: DropState<StaticState>(control); return DefWindowProcW(control, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(control, &ps);
        PaintStatic(control, dc);
        if (!wParam) EndPaint(control, &ps);
        return 0;
    }
    // Without SS_NOTIFY the static is transparent to the mouse, and clicks go to the window behind
    // it.
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY) Notify(control, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY) Notify(control, STN_DBLCLK);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(control, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT:
    case WM_ENABLE: {
        const LRESULT r = DefWindowProcW(control, message, wParam, lParam);
        InvalidateRect(control, nullptr, TRUE);
        return message == WM_SETTEXT ? r : 0;
    }
    case STM_SETIMAGE:
    case STM_SETICON: {
        const bool bitmap = message == STM_SETIMAGE && wParam == IMAGE_BITMAP;
        // An SS_BITMAP static takes only bitmaps and the others take none, so the paint code can
        // trust the handle's kind. A refused image leaves the old one in place.
        if (bitmap != ((style & SS_TYPEMASK) == SS_BITMAP)) return 0;
        HANDLE previous = s->image;
        // STM_SETICON carries its handle in wParam, STM_SETIMAGE in lParam.
        s->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
        InvalidateRect(control, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(s->image);
    default: return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

void RegisterButtonClasses()
{
    // Buttons centre or right-align their content, so a change of size must redraw the whole
    // window, not just the newly uncovered part.
    RegisterControlClass(u"Button", ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
    RegisterControlClass(u"Static", StaticProc, CS_DBLCLKS, sizeof(void*));
}

} // namespace user::controls
