// The dialog manager: "#32770" windows made from bundle templates, the
// modal loop, and keyboard navigation between controls.
#include <cstring>

// Before the layer's headers: the resource header spells IS_INTRESOURCE
// unconditionally, the layer's defer to it.
#include "Resource/DialogTemplate.h"

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// With 8-byte pointers the three standard slots take bytes 0 to 23, so the state pointer sits at
// 24 and the total below is 24 + 8 = 32. The two values must change together.
constexpr int kStateOffset = 24; // after DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
constexpr int kExtraBytes = 32;

// Allocated by CreateDialogIndirectParamW once the window exists, reached through DialogOf, and
// freed in DefDlgProcW on WM_NCDESTROY. The window owns it, so a pointer kept across a call that
// may destroy the dialog can dangle.
struct DialogState {
    HFONT font = nullptr;
    bool ownFont = false;
    // 0 means no default button; Enter then falls back to IDOK.
    int defId = 0;
    bool modal = false;
    bool disabledOwner = false; // the modal run disabled its owner
    // Set by EndDialog, which hides the dialog but does not destroy it. The modal loop reads this
    // flag to know when to stop.
    bool ended = false;
    INT_PTR result = 0;
    HWND savedFocus = nullptr;
};

DialogState* DialogOf(HWND dialog)
{
    // The result is null while CreateWindowExW is still running, because the state is attached
    // only after it returns, and again after WM_NCDESTROY. Callers that can run at those times
    // must check it.
    if (!dialog) return nullptr;
    return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, kStateOffset));
}

DLGPROC ProcedureOf(HWND dialog)
{
    return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
}

bool Usable(HWND control)
{
    return IsWindowVisible(control) && IsWindowEnabled(control);
}

LONG_PTR StyleOf(HWND window)
{
    return GetWindowLongPtrW(window, GWL_STYLE);
}

// With a message, the control can answer for that particular key through DLGC_WANTMESSAGE; without
// one it describes only its general kind.
UINT CodeOf(HWND control, const MSG* message = nullptr)
{
    return static_cast<UINT>(
        SendMessageW(control, WM_GETDLGCODE, message ? message->wParam : 0, reinterpret_cast<LPARAM>(message)));
}

// The dialog's direct child holding `window` (the window itself when it is one).
HWND ChildOf(HWND dialog, HWND window)
{
    while (window && GetParent(window) != dialog) window = GetParent(window);
    // The climb ends with null when `window` is null or lies outside the dialog.
    return window;
}

// The default look follows the focus among push buttons; elsewhere it goes
// back to the dialog's default id.
void UpdateDefault(HWND dialog, HWND focused)
{
    DialogState* d = DialogOf(dialog);
    if (!d) return;
    // For example, with OK as the default id, focus on Cancel gives Cancel the default look and
    // takes it from OK; moving on to an edit box gives it back to OK. Enter follows the same
    // choice in IsDialogMessageW.
    const bool pushFocused = focused && (CodeOf(focused) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
    HWND wanted = pushFocused ? focused : (d->defId ? GetDlgItem(dialog, d->defId) : nullptr);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const UINT code = CodeOf(c);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
        // The style is sent only to buttons whose look is wrong, so the others are not redrawn at
        // each focus change.
        if (c == wanted && (code & DLGC_UNDEFPUSHBUTTON))
            SendMessageW(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        else if (c != wanted && (code & DLGC_DEFPUSHBUTTON))
            SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

void FocusControl(HWND dialog, HWND control)
{
    if (!control) return;
    SetFocus(control);
    UpdateDefault(dialog, control);
}

// A missing control does not stop the command: it is sent with a null handle, so Escape and
// WM_CLOSE still deliver IDCANCEL in a dialog without a Cancel button. A disabled control blocks
// it with a beep.
void PressCommand(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    if (control && !IsWindowEnabled(control)) {
        MessageBeep(0);
        return;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The letter a control's text marks with "&" ("&No": n), lower case; 0 when
// none ("&&" is a plain "&").
char16_t MnemonicOf(const std::u16string& text)
{
    // Stopping one short of the end keeps text[i + 1] in range and ignores a trailing "&". In
    // "A&&B&C" the pair at 1 and 2 is skipped and the "&" at 4 yields "c".
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    }
    return 0;
}

// A letter pressed in a dialog (alone where the focus takes no characters,
// or with Alt) works the control it marks: a button is clicked, a label
// gives the focus to the control after it. False when no control has it.
bool TakeMnemonic(HWND dialog, char16_t letter)
{
    // Folded the same way as in MnemonicOf, so both sides compare in lower case.
    if (letter >= u'A' && letter <= u'Z') letter = static_cast<char16_t>(letter - u'A' + u'a');
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c) || MnemonicOf(WindowText(c)) != letter) continue;
        const UINT code = CodeOf(c);
        // Labels are handled before the enabled test, so a disabled label still passes the focus
        // on. The letter counts as used even when nothing can take the focus.
        if (code & DLGC_STATIC) {
            HWND next = GetNextDlgTabItem(dialog, c, FALSE);
            if (next) FocusControl(dialog, next);
            return true;
        }
        // The search goes on past a disabled control, so a later one with the same letter can
        // still answer.
        if (!IsWindowEnabled(c)) continue;
        if (code & DLGC_BUTTON) {
            // Check boxes and radio buttons take the focus before the click; push buttons are
            // clicked with the focus left where it was.
            if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) FocusControl(dialog, c);
            SendMessageW(c, BM_CLICK, 0, 0);
        } else {
            FocusControl(dialog, c);
        }
        return true;
    }
    return false;
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefDlgProcW(dialog, message, wParam, lParam);
}

} // namespace

void RegisterDialogClass()
{
    RegisterControlClass(u"#32770", DialogWindowProc, CS_DBLCLKS | CS_SAVEBITS, kExtraBytes);
}

} // namespace user::controls

using namespace user::controls;

// The dialog's own procedure sees each message first, and the defaults below run only when it
// returns 0. Colour questions and WM_INITDIALOG are the exception: with a procedure set, its
// answer is final even when it is 0.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogState* d = DialogOf(dialog);
    if (DLGPROC procedure = ProcedureOf(dialog)) {
        // Cleared first so that a procedure which handles the message without setting a result
        // returns 0, not the value left by an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = procedure(dialog, message, wParam, lParam);
        // Colour questions and WM_INITDIALOG are answered by the procedure's
        // own result; the rest through DWLP_MSGRESULT.
        if (message == WM_INITDIALOG || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)) return handled;
        // The procedure may have destroyed the dialog, so the slot is read only if the window
        // still exists.
        if (handled) return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        // Fetched again because the procedure may have caused the state to be freed since the
        // first read.
        d = DialogOf(dialog);
    }
    switch (message) {
    case WM_NCDESTROY:
        if (d) {
            if (d->ownFont) DeleteObject(d->font);
            delete d;
            // Zeroing the slot makes any later DialogOf call return null instead of the freed
            // state.
            SetWindowLongPtrW(dialog, kStateOffset, 0);
        }
        return DefWindowProcW(dialog, message, wParam, lParam);
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT r{};
        GetClientRect(dialog, &r);
        LRESULT brush = 0;
        // The procedure is called directly here, so its return value is the brush itself and
        // DWLP_MSGRESULT plays no part. A zero brush falls back to the button face colour.
        if (DLGPROC procedure = ProcedureOf(dialog))
            brush = procedure(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog));
        if (brush)
            FillBrush(dc, r, reinterpret_cast<HBRUSH>(brush));
        else
            user::Fill(dc, r, user::ClassicColour(COLOR_BTNFACE));
        return 1;
    }
    // Closing is only a request: it becomes an IDCANCEL command, the dialog's procedure decides
    // what follows, and a disabled Cancel button keeps the dialog open.
    case WM_CLOSE: PressCommand(dialog, IDCANCEL); return 0;
    case WM_SETFONT:
        if (d) d->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    // The id goes in the low word and the DC_HASDEFID mark in the high word, which is how
    // IsDialogMessageW takes it apart. The id must therefore fit in 16 bits.
    case DM_GETDEFID: return d && d->defId ? MAKELPARAM(d->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        if (d) d->defId = static_cast<int>(wParam);
        UpdateDefault(dialog, GetFocus() && IsChild(dialog, GetFocus()) ? GetFocus() : nullptr);
        return TRUE;
    case WM_ACTIVATE:
        // Remembers the focused control on deactivation so that WM_SETFOCUS can return to it.
        // Focus outside the dialog leaves the earlier value alone.
        if (d && LOWORD(wParam) == WA_INACTIVE && GetFocus() && IsChild(dialog, GetFocus())) d->savedFocus = GetFocus();
        return DefWindowProcW(dialog, message, wParam, lParam);
    case WM_SETFOCUS: {
        // The remembered control may have been destroyed meanwhile, hence the IsWindow test; the
        // first tab stop is used instead.
        HWND target =
            d && d->savedFocus && IsWindow(d->savedFocus) ? d->savedFocus : GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target) FocusControl(dialog, target);
        return 0;
    }
    case WM_NEXTDLGCTL: {
        // A nonzero low word in lParam means wParam is the control's handle; otherwise wParam is a
        // direction, nonzero for the previous tab stop.
        HWND target =
            LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        FocusControl(dialog, target);
        return 0;
    }
    default:
        // A colour question unanswered leaves the control its own colours.
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return 0;
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const Discaro::Resource::DialogTemplate& dialog, HWND owner,
                                DLGPROC procedure, LPARAM initParam)
{
    user::RegisterStandardControls();
    // A template with WS_CHILD makes a child of `owner` placed in its client
    // area (form views, dialog bars); any other a top-level window.
    const bool child = (dialog.style & WS_CHILD) != 0 && owner;
    // WS_VISIBLE is held back so the window appears only after its controls exist and
    // WM_INITDIALOG has run; the original style is tested again at the end. WS_CHILD without an
    // owner is dropped.
    const DWORD style = dialog.style & ~static_cast<DWORD>(child ? WS_VISIBLE : (WS_VISIBLE | WS_CHILD));
    // The template gives the client size. The adjusted rectangle can have negative left and top,
    // so width and height must be taken as differences.
    RECT frame{0, 0, dialog.width, dialog.height};
    AdjustWindowRectEx(&frame, style, FALSE, dialog.exStyle);
    POINT origin{dialog.x, dialog.y};
    // A top-level dialog's position is relative to its owner's client area and needs screen
    // coordinates; a child's position is already relative to its parent.
    if (owner && !child) ClientToScreen(owner, &origin);
    HWND window =
        CreateWindowExW(dialog.exStyle, u"#32770", dialog.caption.c_str(), style, origin.x, origin.y,
                        frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance, nullptr);
    if (!window) return nullptr;
    auto* d = new DialogState;
    SetWindowLongPtrW(window, kStateOffset, reinterpret_cast<LONG_PTR>(d));
    // From here on messages reach the procedure, so it sees the WM_SETFONT below before
    // WM_INITDIALOG.
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    if (!dialog.face.empty()) {
        LOGFONTA face{};
        // Points to pixels at 96 per inch; adding 36, half of 72, rounds to nearest. For 8 points:
        // (768 + 36) / 72 = 11. The negative sign asks for character height rather than cell
        // height.
        face.lfHeight = -(dialog.points * 96 + 36) / 72;
        face.lfWeight = FW_NORMAL;
        face.lfCharSet = DEFAULT_CHARSET;
        // Characters outside ASCII are dropped and a long name is cut, leaving the last byte zero
        // as terminator.
        size_t n = 0;
        for (char16_t ch : dialog.face)
            if (n + 1 < sizeof face.lfFaceName && ch < 0x80) face.lfFaceName[n++] = static_cast<char>(ch);
        d->font = CreateFontIndirectA(&face);
        d->ownFont = d->font != nullptr;
    }
    // Used when there is no face name or the font could not be made. ownFont stays false, so this
    // shared font is not deleted with the dialog.
    if (!d->font) d->font = DefaultFont();
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
    for (const auto& c : dialog.controls) {
        const DWORD controlStyle = (c.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
        HWND control =
            CreateWindowExW(c.exStyle, c.className.c_str(), c.text.c_str(), controlStyle, c.x, c.y, c.width, c.height,
                            window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
        // One control that cannot be made fails the whole dialog. Destroying the window also frees
        // the state and font through WM_NCDESTROY.
        if (!control) {
            DestroyWindow(window);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
        // The first default push button in template order wins.
        if (!d->defId && (CodeOf(control) & DLGC_DEFPUSHBUTTON)) d->defId = c.id;
    }
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    // A nonzero answer asks for the focus to be set here; 0 means the procedure has placed it. The
    // tab stop is looked up again because the procedure may have enabled, disabled or hidden
    // controls.
    if (SendMessageW(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) && IsWindow(window)) {
        first = GetNextDlgTabItem(window, nullptr, FALSE);
        if (first) FocusControl(window, first);
    }
    if (!IsWindow(window)) return nullptr;
    if (dialog.style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const Discaro::Resource::DialogTemplate& dialog, HWND owner,
                                DLGPROC procedure, LPARAM initParam)
{
    // A copy without WS_VISIBLE keeps creation from showing the dialog before its owner is
    // disabled.
    Discaro::Resource::DialogTemplate hidden = dialog;
    hidden.style &= ~static_cast<std::uint32_t>(WS_VISIBLE);
    HWND window = CreateDialogIndirectParamW(instance, hidden, owner, procedure, initParam);
    if (!window) return -1;
    DialogState* d = DialogOf(window);
    d->modal = true;
    // Remembered so that nested boxes work: an owner already disabled by an outer box is neither
    // disabled nor enabled again here.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    d->disabledOwner = ownerWasEnabled;
    // The procedure may call EndDialog during WM_INITDIALOG; the dialog is then never shown and
    // the loop never starts.
    if (!d->ended) {
        ShowWindow(window, SW_SHOW);
        SetActiveWindow(window);
        user::RunModalLoop("dialog loop", [&](MSG& m) {
            // Returning true ends the loop. Both window tests come before any use of the state,
            // since a handled message may have destroyed the dialog.
            if (!IsWindow(window)) return true;
            if (!IsDialogMessageW(window, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            return !IsWindow(window) || DialogOf(window)->ended;
        });
    }
    // Read before DestroyWindow frees the state. A dialog destroyed without EndDialog gives 0.
    INT_PTR result = IsWindow(window) ? DialogOf(window)->result : 0;
    // The owner is enabled before the dialog is destroyed, because a disabled window could not
    // take the activation back.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    // An owner another modal box keeps disabled is not made active: that
    // box keeps the keys.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) SetActiveWindow(owner);
    if (IsWindow(window)) DestroyWindow(window);
    return result;
}

// A modal dialog is destroyed later by DialogBoxIndirectParamW; a modeless one is only marked and
// hidden, and its creator still has to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogState* d = IsWindow(dialog) ? DialogOf(dialog) : nullptr;
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    if (d->modal) {
        // Only an owner this run disabled: one disabled by a box further
        // out stays so.
        HWND owner = GetWindow(dialog, GW_OWNER);
        if (owner && d->disabledOwner) EnableWindow(owner, TRUE);
        // Gives the modal loop a message to process, after which it tests `ended`, even if no
        // other input arrives.
        PostMessageW(dialog, WM_NULL, 0, 0);
    }
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> children;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    if (children.empty()) return nullptr;
    const int n = static_cast<int>(children.size());
    // A window nested inside a control counts as that control.
    control = ChildOf(dialog, control);
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (children[static_cast<size_t>(i)] == control) at = i;
    // Adding n - 1 modulo n is one step back without going negative: with 4 children, from 1, (1 +
    // 3) % 4 = 0.
    const int step = previous ? n - 1 : 1;
    // With no starting control, the first step lands on child 0 going forward and on the last
    // child going back.
    int i = at < 0 ? (previous ? 0 : n - 1) : at;
    // n steps try each child once, the starting one last, so a lone tab stop finds itself.
    for (int k = 0; k < n; ++k) {
        i = (i + step) % n;
        HWND c = children[static_cast<size_t>(i)];
        if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) return c;
    }
    // With no usable tab stop the caller gets its own starting child back, which is null if it
    // gave none.
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    control = ChildOf(dialog, control);
    if (!control) return GetNextDlgTabItem(dialog, nullptr, previous);
    HWND start = control;
    // A group runs from a control with WS_GROUP up to the next one that has it; without a mark it
    // begins at the first child.
    while (!(StyleOf(start) & WS_GROUP)) {
        HWND before = GetWindow(start, GW_HWNDPREV);
        if (!before) break;
        start = before;
    }
    std::vector<HWND> group;
    for (HWND c = start; c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c != start && (StyleOf(c) & WS_GROUP)) break;
        group.push_back(c);
    }
    const int n = static_cast<int>(group.size());
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (group[static_cast<size_t>(i)] == control) at = i;
    // In a group of 3 at index 0, going back tries (0 + 2) % 3 = 2, then 1. The control itself is
    // the fallback when no other is usable.
    for (int k = 1; k < n; ++k) {
        HWND c = group[static_cast<size_t>((at + (previous ? n - k : k)) % n)];
        if (Usable(c)) return c;
    }
    return control;
}

// TRUE means the message has been fully dealt with, including by the dispatch at the end, so the
// caller must not dispatch it again. FALSE leaves it to the caller, as for windows outside the
// dialog.
BOOL IsDialogMessageW(HWND dialog, MSG* message)
{
    if (!message || !IsWindow(dialog)) return FALSE;
    if (message->hwnd != dialog && !IsChild(dialog, message->hwnd)) return FALSE;
    if (message->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        const UINT code = focus && (focus == dialog || IsChild(dialog, focus)) ? CodeOf(focus, message) : 0;
        const bool wantsAll = (code & DLGC_WANTMESSAGE) != 0;
        switch (message->wParam) {
        case VK_TAB:
            // Leaving the switch here lets the key go on to the control through the normal
            // dispatch below.
            if (wantsAll || (code & DLGC_WANTTAB)) break;
            FocusControl(dialog, GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (wantsAll || (code & DLGC_WANTARROWS)) break;
            const bool back = message->wParam == VK_LEFT || message->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dialog, focus, back);
            if (next && next != focus) {
                FocusControl(dialog, next);
                // Moving by arrow key also selects an automatic radio button; other controls only
                // receive the focus.
                if ((CodeOf(next) & DLGC_RADIOBUTTON) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            if (wantsAll) break;
            int id = IDOK;
            // Enter presses the focused push button if there is one, then the dialog's default id,
            // and failing both IDOK.
            if (focus && (code & DLGC_DEFPUSHBUTTON))
                id = GetDlgCtrlID(focus);
            else if (const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID)
                id = LOWORD(def);
            PressCommand(dialog, id);
            return TRUE;
        }
        case VK_ESCAPE:
            if (wantsAll) break;
            PressCommand(dialog, IDCANCEL);
            return TRUE;
        default: break;
        }
    }
    // Alt with a letter, and a letter alone where the focus takes no
    // characters (a button), is the control marked with it.
    if (message->message == WM_SYSKEYDOWN && (GetKeyState(VK_MENU) & 0x8000) &&
        ((message->wParam >= 'A' && message->wParam <= 'Z') || (message->wParam >= '0' && message->wParam <= '9')) &&
        TakeMnemonic(dialog, static_cast<char16_t>(message->wParam)))
        return TRUE;
    // Characters typed into a control that wants them must not be taken as mnemonics, so the focus
    // is asked first.
    if (message->message == WM_CHAR && !(GetKeyState(VK_MENU) & 0x8000)) {
        HWND focus = GetFocus();
        const UINT code = focus && (focus == dialog || IsChild(dialog, focus)) ? CodeOf(focus, message) : 0;
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) &&
            TakeMnemonic(dialog, static_cast<char16_t>(message->wParam)))
            return TRUE;
    }
    TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing control reads as 0, the same as an unchecked one.
UINT IsDlgButtonChecked(HWND dialog, int id)
{
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    // Ids without a control are skipped. With 101 to 103 and `check` 102, only 102 ends up
    // checked; a `check` outside the range clears them all.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dialog, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}
