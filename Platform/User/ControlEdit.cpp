// "Edit": one line of text with a caret, a selection, the clipboard and
// EN_ notifications. Multi-line edits are not part of this layer.
#include <algorithm>
#include <cstring>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// EditProc ignores ticks with any other id, so SetTimer and KillTimer must both keep using this
// one.
constexpr UINT_PTR kBlinkTimer = 0xED17;
constexpr UINT kBlinkMs = 530;
constexpr int kMargin = 1;

// Lives from WM_NCCREATE to WM_NCDESTROY. Positions count UTF-16 units and lie between characters,
// so 0 and text.size() are both valid. Code that shortens text must bring anchor and caret back
// within it, because painting and Replace use them as they stand.
struct EditState {
    std::u16string text;
    size_t anchor = 0; // selection: anchor .. caret
    size_t caret = 0;
    size_t limit = 30000;
    int scroll = 0; // pixels of text left of the view
    bool focus = false;
    // Blink phase. Changed and Moved set it, so the caret is visible right after typing or moving
    // instead of waiting for the next tick.
    bool caretShown = false;
    bool dragging = false;
    // While this is 0, the ES_PASSWORD style alone decides about masking, and the mask is an
    // asterisk.
    char16_t password = 0;
    HFONT font = nullptr;
};

DWORD StyleOf(HWND edit)
{
    return static_cast<DWORD>(GetWindowLongPtrW(edit, GWL_STYLE));
}

// The mask has one character for each unit of the real text, so an index into one is valid in the
// other. Measuring, hit testing and painting rely on that.
std::u16string Shown(HWND edit, const EditState& s)
{
    if (s.password || (StyleOf(edit) & ES_PASSWORD))
        return std::u16string(s.text.size(), s.password ? s.password : u'*');
    return s.text;
}

// Measures the whole prefix up to index, giving pixels from the text's left edge. Callers add
// Origin to get a client coordinate. It measures the masked text, so positions match what is
// painted.
int XOf(HDC dc, HWND edit, const EditState& s, size_t index)
{
    return MeasureText(dc, s.font, Shown(edit, s).substr(0, index), true).cx;
}

// The text's left edge in client units.
int Origin(HDC dc, HWND edit, const EditState& s)
{
    // Scrolling applies to left-aligned text alone. In a client 100 wide, text 40 wide starts at
    // (100 - 40) / 2 = 30 when centred and at 100 - 1 - 40 = 59 when right-aligned.
    RECT r{};
    GetClientRect(edit, &r);
    const DWORD align = StyleOf(edit) & (ES_CENTER | ES_RIGHT);
    if (align == ES_LEFT) return kMargin - s.scroll;
    const int width = XOf(dc, edit, s, s.text.size());
    if (align == ES_CENTER) return (r.right - width) / 2;
    return r.right - kMargin - width;
}

// Tries every boundary between characters and keeps the nearest one, so a click on the right half
// of a character lands after it. With boundaries at 1, 9 and 17, x = 6 gives index 1. A tie, as at
// x = 5, goes to the earlier boundary because the comparison is strict.
size_t IndexAt(HWND edit, EditState& s, int x)
{
    HDC dc = GetDC(edit);
    const int origin = Origin(dc, edit, s);
    size_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i <= s.text.size(); ++i) {
        const int d = std::abs(origin + XOf(dc, edit, s, i) - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    ReleaseDC(edit, dc);
    return best;
}

// Scrolls by a quarter view more than needed, so the next few characters typed do not scroll
// again. With a view of 100 and no scroll, a caret at 130 sets scroll to 130 - 100 + 25 = 55 and
// shows up at 75. A caret that fits in an unscrolled view resets scroll to 0.
void KeepCaretInView(HWND edit, EditState& s)
{
    if ((StyleOf(edit) & (ES_CENTER | ES_RIGHT)) != ES_LEFT) return;
    RECT r{};
    GetClientRect(edit, &r);
    HDC dc = GetDC(edit);
    const int x = XOf(dc, edit, s, s.caret);
    ReleaseDC(edit, dc);
    // At least 1, so a very narrow control still gives a usable view width.
    const int view = std::max(1, static_cast<int>(r.right) - 2 * kMargin);
    if (x - s.scroll > view) s.scroll = x - view + view / 4;
    if (x < s.scroll) s.scroll = std::max(0, x - view / 4);
    if (x <= view) s.scroll = 0;
}

void PaintEdit(HWND edit, HDC dc)
{
    EditState* s = StateOf<EditState>(edit);
    if (!s) return;
    RECT client{};
    GetClientRect(edit, &client);
    const bool enabled = IsWindowEnabled(edit);
    const bool readOnly = (StyleOf(edit) & ES_READONLY) != 0;
    // A read-only or disabled edit asks for the colours of a static control. The grey text colour
    // is set after this call so that it has the last word.
    HBRUSH brush = ControlBrush(edit, dc, enabled && !readOnly ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillBrush(dc, client, brush);
    if (!enabled) SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    const std::u16string shown = Shown(edit, *s);
    const int origin = Origin(dc, edit, *s);
    // The rectangle runs far past the client so that long text is laid out in full; the clip
    // region set below does the cutting.
    const RECT line{origin, client.top, client.right + 1000, client.bottom};
    // The DC may come from the caller through WM_PAINT's wParam, so its clip region is put back at
    // the end. GetClipRgn returns 1 when there was one; otherwise selecting null removes the clip
    // again.
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(dc, saved) == 1;
    IntersectClipRect(dc, client.left + kMargin, client.top, client.right - kMargin, client.bottom);
    DrawControlText(dc, s->font, shown, line, CT_VCENTER | CT_NOPREFIX);
    const size_t from = std::min(s->anchor, s->caret), to = std::max(s->anchor, s->caret);
    const int textHeight = MeasureText(dc, s->font, u"Xg", true).cy;
    const int top = (client.bottom - textHeight) / 2;
    // The selected part is painted over the finished line, first the bar and then the same
    // characters in the highlight colour. Without focus the selection is kept but not shown.
    if (s->focus && from != to) {
        const int left = origin + XOf(dc, edit, *s, from), right = origin + XOf(dc, edit, *s, to);
        Fill(dc, RECT{left, top, right, top + textHeight}, ClassicColour(COLOR_HIGHLIGHT));
        SetTextColor(dc, ClassicColour(COLOR_HIGHLIGHTTEXT));
        DrawControlText(dc, s->font, shown.substr(from, to - from), RECT{left, client.top, right + 4, client.bottom},
                        CT_VCENTER | CT_NOPREFIX);
    }
    // The caret is a one-pixel bar drawn here, not a system caret, so a change of position or
    // blink phase needs an invalidate.
    if (s->focus && s->caretShown) {
        const int x = origin + XOf(dc, edit, *s, s->caret);
        Fill(dc, RECT{x, top, x + 1, top + textHeight}, ClassicColour(COLOR_WINDOWTEXT));
    }
    SelectClipRgn(dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
}

// Every change of text ends here. The notifications come last because a handler may destroy the
// window and s with it, so callers must not touch s afterwards.
void Changed(HWND edit, EditState& s, bool notify)
{
    // Gives the new text to the default procedure, which also answers WM_GETTEXT as EditProc has
    // no case for it. Sending WM_SETTEXT to the window instead would re-enter EditProc and reset
    // the caret.
    DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
    KeepCaretInView(edit, s);
    s.caretShown = true;
    InvalidateRect(edit, nullptr, TRUE);
    if (notify) {
        Notify(edit, EN_UPDATE);
        // The EN_UPDATE handler may have destroyed the window.
        if (IsWindow(edit)) Notify(edit, EN_CHANGE);
    }
}

void Moved(HWND edit, EditState& s)
{
    KeepCaretInView(edit, s);
    s.caretShown = true;
    InvalidateRect(edit, nullptr, TRUE);
}

// Replaces the selection; false (and EN_MAXTEXT) when the limit leaves no room.
bool Replace(HWND edit, EditState& s, std::u16string with, bool notify)
{
    const DWORD style = StyleOf(edit);
    // Changes the case of ASCII letters alone; other letters pass through as they are.
    for (char16_t& c : with) {
        if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    // Line breaks go before the length is checked, so they take up no room. Text of several lines
    // is joined into one.
    with.erase(std::remove_if(with.begin(), with.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }),
               with.end());
    const size_t from = std::min(s.anchor, s.caret), to = std::max(s.anchor, s.caret);
    // The selection is about to go, so its length counts as free. With limit 10, 8 units of text
    // and 3 of them selected, room is 10 - 5 = 5. The inner min keeps the unsigned subtraction
    // from wrapping when the text is already longer than the limit.
    const size_t room = s.limit - std::min(s.limit, s.text.size() - (to - from));
    bool fits = true;
    if (with.size() > room) {
        with.resize(room);
        fits = false;
    }
    s.text.replace(from, to - from, with);
    s.anchor = s.caret = from + with.size();
    // Replacing nothing with nothing sends no EN_UPDATE or EN_CHANGE.
    Changed(edit, s, notify && (to > from || !with.empty()));
    if (!fits && IsWindow(edit)) Notify(edit, EN_MAXTEXT);
    return fits;
}

// An empty selection returns before EmptyClipboard, so what was on the clipboard stays there.
void Copy(HWND edit, const EditState& s)
{
    const size_t from = std::min(s.anchor, s.caret), to = std::max(s.anchor, s.caret);
    if (from == to || (StyleOf(edit) & ES_PASSWORD)) return;
    if (!OpenClipboard(edit)) return;
    EmptyClipboard();
    const std::u16string part = s.text.substr(from, to - from);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(char16_t));
    if (block) {
        std::memcpy(GlobalLock(block), part.c_str(), (part.size() + 1) * sizeof(char16_t));
        GlobalUnlock(block);
        // The system owns the block once it is on the clipboard, so it is not freed here.
        SetClipboardData(CF_UNICODETEXT, block);
    }
    CloseClipboard();
}

std::u16string Pasted()
{
    std::u16string text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        const auto* chars = static_cast<const char16_t*>(GlobalLock(block));
        // The size of the block bounds the loop, so text without a terminator ends with the block.
        const size_t most = GlobalSize(block) / sizeof(char16_t);
        for (size_t i = 0; i < most && chars[i]; ++i) text += chars[i];
        // The handle still belongs to the clipboard, so it is unlocked but not freed. The
        // characters were copied out before the clipboard is closed.
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// Anything but a space or tab counts, so punctuation belongs to the word: "foo,bar" is one word.
bool IsWordChar(char16_t c)
{
    return c != u' ' && c != u'\t';
}

LRESULT EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    EditState* s = StateOf<EditState>(edit);
    // Messages can arrive before WM_NCCREATE and after WM_NCDESTROY. The cases below rely on this
    // check and use s without testing it.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(edit, message, wParam, lParam);
    const bool readOnly = s && (StyleOf(edit) & ES_READONLY);
    switch (message) {
    case WM_NCCREATE: {
        auto* state = MakeState<EditState>(edit);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create && create->lpszName) state->text = create->lpszName;
        return DefWindowProcW(edit, message, wParam, lParam);
    }
    case WM_NCDESTROY: DropState<EditState>(edit); return DefWindowProcW(edit, message, wParam, lParam);
    // PaintEdit fills the whole client itself; erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A caller may pass its own DC in wParam. BeginPaint and EndPaint are then skipped as a
        // pair.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(edit, &ps);
        PaintEdit(edit, dc);
        if (!wParam) EndPaint(edit, &ps);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(edit, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT:
        s->text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        if (s->text.size() > s->limit) s->text.resize(s->limit);
        // Reset before Changed, which scrolls to the caret and so needs it inside the new text.
        s->anchor = s->caret = 0;
        s->scroll = 0;
        Changed(edit, *s, true);
        return TRUE;
    case WM_ENABLE: InvalidateRect(edit, nullptr, TRUE); return 0;
    case WM_SETFOCUS:
        s->focus = true;
        s->caretShown = true;
        SetTimer(edit, kBlinkTimer, kBlinkMs, nullptr);
        InvalidateRect(edit, nullptr, TRUE);
        Notify(edit, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focus = false;
        KillTimer(edit, kBlinkTimer);
        InvalidateRect(edit, nullptr, TRUE);
        Notify(edit, EN_KILLFOCUS);
        return 0;
    case WM_TIMER:
        if (wParam != kBlinkTimer) return 0;
        s->caretShown = !s->caretShown;
        InvalidateRect(edit, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        if (GetFocus() != edit) SetFocus(edit);
        s->caret = IndexAt(edit, *s, GET_X_LPARAM(lParam));
        // With Shift held the anchor stays, so the click extends the selection.
        if (!(GetKeyState(VK_SHIFT) & 0x8000)) s->anchor = s->caret;
        s->dragging = true;
        // Capture keeps the moves coming when the pointer leaves the control during a drag.
        SetCapture(edit);
        Moved(edit, *s);
        return 0;
    case WM_LBUTTONDBLCLK: {
        // Grows outwards from the click until a blank or an end of the text. In "ab cd" a click at
        // index 4 selects 3 to 5.
        size_t at = IndexAt(edit, *s, GET_X_LPARAM(lParam)), from = at, to = at;
        while (from > 0 && IsWordChar(s->text[from - 1])) --from;
        while (to < s->text.size() && IsWordChar(s->text[to])) ++to;
        s->anchor = from;
        s->caret = to;
        Moved(edit, *s);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->dragging) {
            const size_t at = IndexAt(edit, *s, GET_X_LPARAM(lParam));
            if (at != s->caret) {
                s->caret = at;
                Moved(edit, *s);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        // Releasing the capture brings WM_CAPTURECHANGED, and that case clears dragging. Losing
        // the capture to another window ends the drag the same way.
        if (s->dragging) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED: s->dragging = false; return 0;
    case WM_KEYDOWN: {
        const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        size_t to = s->caret;
        switch (wParam) {
        case VK_LEFT:
            // Without Shift, an arrow key collapses a selection to its near end instead of moving
            // one further.
            if (!shift && s->anchor != s->caret)
                to = std::min(s->anchor, s->caret);
            else if (to > 0)
                --to;
            // Steps on until a word begins at the position. In "ab cd" from 5, one step gives 4,
            // and the loop stops at 3, where "c" follows a blank.
            if (control)
                while (to > 0 && !(IsWordChar(s->text[to]) && !IsWordChar(s->text[to - 1]))) --to;
            break;
        case VK_RIGHT:
            if (!shift && s->anchor != s->caret)
                to = std::max(s->anchor, s->caret);
            else if (to < s->text.size())
                ++to;
            if (control)
                while (to < s->text.size() && !(IsWordChar(s->text[to]) && !IsWordChar(s->text[to - 1]))) ++to;
            break;
        case VK_HOME: to = 0; break;
        case VK_END: to = s->text.size(); break;
        case VK_DELETE:
            if (readOnly) return 0;
            if (s->anchor == s->caret) {
                if (s->caret >= s->text.size()) return 0;
                // Selects the next character so that Replace has something to remove; backspace
                // does the same with the one before.
                s->anchor = s->caret + 1;
            }
            if (shift)
                SendMessageW(edit, WM_CUT, 0, 0);
            else
                Replace(edit, *s, u"", true);
            return 0;
        default: return 0;
        }
        s->caret = to;
        // With Shift held the anchor stays behind and the selection grows or shrinks.
        if (!shift) s->anchor = to;
        Moved(edit, *s);
        return 0;
    }
    case WM_CHAR: {
        const char16_t c = static_cast<char16_t>(wParam);
        switch (c) {
        case 1: // Ctrl+A
            s->anchor = 0;
            s->caret = s->text.size();
            Moved(edit, *s);
            return 0;
        // The clipboard keys arrive as control codes. They are sent as messages so that a window
        // procedure placed in front of this one sees them too.
        case 3: SendMessageW(edit, WM_COPY, 0, 0); return 0;
        case 0x16: SendMessageW(edit, WM_PASTE, 0, 0); return 0;
        case 0x18: SendMessageW(edit, WM_CUT, 0, 0); return 0;
        case VK_BACK:
            if (readOnly) return 0;
            if (s->anchor == s->caret) {
                if (s->caret == 0) return 0;
                s->anchor = s->caret - 1;
            }
            Replace(edit, *s, u"", true);
            return 0;
        default: break;
        }
        // Stands before the digit check so that control codes and typing into a read-only edit do
        // not beep.
        if (c < 0x20 || readOnly) return 0;
        if ((StyleOf(edit) & ES_NUMBER) && (c < u'0' || c > u'9')) {
            MessageBeep(0);
            return 0;
        }
        Replace(edit, *s, std::u16string(1, c), true);
        return 0;
    }
    case WM_COPY: Copy(edit, *s); return 0;
    case WM_CUT:
        if (readOnly) return 0;
        Copy(edit, *s);
        Replace(edit, *s, u"", true);
        return 0;
    case WM_CLEAR:
        if (!readOnly) Replace(edit, *s, u"", true);
        return 0;
    case WM_PASTE:
        if (!readOnly) Replace(edit, *s, Pasted(), true);
        return 0;
    case EM_GETSEL: {
        const DWORD from = static_cast<DWORD>(std::min(s->anchor, s->caret));
        const DWORD to = static_cast<DWORD>(std::max(s->anchor, s->caret));
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
        // The return value has 16 bits for each end, so a position of 70000 comes back as 65535.
        // The pointers receive the full values.
        return MAKELPARAM(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF));
    }
    case EM_SETSEL: {
        const INT_PTR from = static_cast<INT_PTR>(wParam), to = static_cast<INT_PTR>(lParam);
        const size_t n = s->text.size();
        // A negative start drops the selection and leaves the caret. Otherwise a negative end
        // means the end of the text, so 0 and -1 select all. Both ends are cut to the text: 2 and
        // 9 in a text of 5 become 2 and 5.
        if (from < 0) {
            s->anchor = s->caret;
        } else {
            s->anchor = std::min(static_cast<size_t>(from), n);
            s->caret = to < 0 ? n : std::min(static_cast<size_t>(to), n);
        }
        Moved(edit, *s);
        return 0;
    }
    // Read-only stops the keys, cut, clear and paste, but not this message.
    case EM_REPLACESEL: Replace(edit, *s, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"", true); return 0;
    // Text already longer than a new limit is not cut; Replace then just finds no room.
    case EM_SETLIMITTEXT: s->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_SETPASSWORDCHAR:
        s->password = static_cast<char16_t>(wParam);
        InvalidateRect(edit, nullptr, TRUE);
        return 0;
    case EM_SETREADONLY: {
        // The style bit is the one record of read-only, and EditProc and PaintEdit read it afresh.
        const LONG_PTR style = GetWindowLongPtrW(edit, GWL_STYLE);
        SetWindowLongPtrW(edit, GWL_STYLE,
                          wParam ? (style | ES_READONLY) : (style & ~static_cast<LONG_PTR>(ES_READONLY)));
        InvalidateRect(edit, nullptr, TRUE);
        return TRUE;
    }
    default: return DefWindowProcW(edit, message, wParam, lParam);
    }
}

} // namespace

void RegisterEditClass()
{
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK and could not select words.
    RegisterControlClass(u"Edit", EditProc, CS_DBLCLKS, sizeof(void*));
}

} // namespace user::controls
