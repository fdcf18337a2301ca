// "ListBox", "ComboBox" (CBS_DROPDOWNLIST) and the "ComboLBox" popup that
// holds a combo's items and, open, the pointer.
#include <algorithm>
#include <vector>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

struct Item {
    std::u16string text;
    LPARAM data = 0;
};

// Shared by a plain list box and a combo's popup; combo tells them apart. Code that changes items
// must keep selection at -1 or a valid index, since PaintCombo indexes items with it.
struct ListState {
    std::vector<Item> items;
    int selection = -1;
    int top = 0;
    // ItemHeight fills this in when first asked. Setting it back to 0 forces a new measurement.
    int itemHeight = 0; // 0 until the font is known
    HFONT font = nullptr;
    bool focus = false;
    HWND combo = nullptr; // a "ComboLBox": its combo box
};

// Orders as if ASCII a to z were upper case and compares other units by value. StartsWith folds
// the same way, so sorting and searching agree on what counts as equal.
bool Less(const std::u16string& a, const std::u16string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
        auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        return fold(x) < fold(y);
    });
}

// With exact set the lengths must match too, which turns the prefix test into an equality test. An
// empty prefix that is not exact matches any item.
bool StartsWith(const std::u16string& text, const std::u16string& prefix, bool exact)
{
    if (exact ? text.size() != prefix.size() : text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (fold(text[i]) != fold(prefix[i])) return false;
    }
    return true;
}

int ItemHeight(HWND list, ListState& s)
{
    if (s.itemHeight == 0) {
        HDC dc = GetDC(list);
        s.itemHeight = MeasureText(dc, s.font, u"Xg", true).cy + 2;
        ReleaseDC(list, dc);
        // A measurement that gave no height would leave rows 2 pixels high, so 16 is used instead.
        if (s.itemHeight <= 2) s.itemHeight = 16;
    }
    return s.itemHeight;
}

// Counts whole rows: a client 100 high with rows of 15 gives 6. It never returns less than 1, so
// paging still moves in a very low list.
int VisibleRows(HWND list, ListState& s)
{
    RECT r{};
    GetClientRect(list, &r);
    return std::max(1, static_cast<int>(r.bottom) / ItemHeight(list, s));
}

void UpdateScrollBar(HWND list, ListState& s)
{
    // DropDown adds and removes WS_VSCROLL on a popup, so the style is read afresh on each call.
    if (!(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL)) return;
    // The range ends at the last index and the page is the number of visible rows. With 20 items
    // and 6 rows the bar stops at 19 - 6 + 1 = 14, the same limit SetTop uses.
    SCROLLINFO info{sizeof info,
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    static_cast<int>(s.items.size()) - 1,
                    static_cast<UINT>(VisibleRows(list, s)),
                    s.top,
                    0};
    SetScrollInfo(list, SB_VERT, &info, TRUE);
}

// Keeps top between 0 and the last value that still fills the view, 14 for 20 items and 6 rows.
// Callers can pass any value, such as top - 1 at the start of the list.
void SetTop(HWND list, ListState& s, int top)
{
    const int most = std::max(0, static_cast<int>(s.items.size()) - VisibleRows(list, s));
    top = std::clamp(top, 0, most);
    // The early return also skips the scroll bar, so a caller that changed the number of items has
    // to update the bar itself.
    if (top == s.top) return;
    s.top = top;
    UpdateScrollBar(list, s);
    InvalidateRect(list, nullptr, TRUE);
}

// Scrolls as little as needed. With 6 rows and top 0, index 8 gives top 8 - 6 + 1 = 3, which puts
// it in the last row. An index of -1 leaves the view alone.
void EnsureVisible(HWND list, ListState& s, int index)
{
    if (index < 0) return;
    const int rows = VisibleRows(list, s);
    if (index < s.top)
        SetTop(list, s, index);
    else if (index >= s.top + rows)
        SetTop(list, s, index - rows + 1);
}

void PaintList(HWND list, HDC dc)
{
    ListState* s = StateOf<ListState>(list);
    if (!s) return;
    RECT client{};
    GetClientRect(list, &client);
    // A popup asks for its colours through its combo, which hands the question on to its own
    // parent.
    HBRUSH brush = s->combo ? ControlBrushFrom(s->combo, list, dc, WM_CTLCOLORLISTBOX)
                            : ControlBrush(list, dc, WM_CTLCOLORLISTBOX);
    FillBrush(dc, client, brush);
    const int height = ItemHeight(list, *s);
    const bool enabled = IsWindowEnabled(list);
    // The test is on the top edge of a row, so a row cut off by the bottom of the client is still
    // painted.
    for (int i = s->top, y = 0; i < static_cast<int>(s->items.size()) && y < client.bottom; ++i, y += height) {
        const RECT row{0, y, client.right, y + height};
        const bool selected = i == s->selection;
        if (selected) {
            Fill(dc, row, ClassicColour(COLOR_HIGHLIGHT));
            SetTextColor(dc, ClassicColour(COLOR_HIGHLIGHTTEXT));
        } else if (!enabled) {
            SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
        }
        DrawControlText(dc, s->font, s->items[static_cast<size_t>(i)].text,
                        RECT{row.left + 2, row.top, row.right - 2, row.bottom}, CT_VCENTER | CT_NOPREFIX);
        if (selected) {
            // A popup shows no focus frame, since the focus stays with its combo.
            if (s->focus && !s->combo) DottedFrame(dc, row, ClassicColour(COLOR_HIGHLIGHTTEXT));
            // Back to the colour the parent chose for the other rows.
            ControlBrushFrom(s->combo ? s->combo : GetParent(list), list, dc, WM_CTLCOLORLISTBOX);
        }
    }
}

void ListNotify(HWND list, ListState& s, UINT code)
{
    // CloseUp and the combo's key handling send the CBN_ codes instead.
    if (s.combo) return; // the combo speaks for its list
    if (GetWindowLongPtrW(list, GWL_STYLE) & LBS_NOTIFY) Notify(list, code);
}

// Returns -1 above the client and below the last item. The sign of y is tested on its own because
// division rounds towards zero: y = -5 with rows of 16 would otherwise give the top row.
int RowAt(HWND list, ListState& s, int y)
{
    const int row = s.top + y / ItemHeight(list, s);
    return y < 0 || row >= static_cast<int>(s.items.size()) ? -1 : row;
}

// Changes the selection without notifying. Whether the program hears of it is up to the caller: a
// click or key reports it, while LB_SETCURSEL and hovering in a popup do not. An index of -1
// clears the selection.
void Select(HWND list, ListState& s, int index)
{
    if (index == s.selection) return;
    s.selection = index;
    EnsureVisible(list, s, index);
    InvalidateRect(list, nullptr, TRUE);
}

// The message carries no buffer size, so the caller must provide room for the length LB_GETTEXTLEN
// reports plus a terminator. An index of -1 becomes a huge unsigned value and fails the range
// test.
LRESULT CopyText(const ListState& s, WPARAM index, LPARAM out)
{
    if (index >= s.items.size()) return LB_ERR;
    const std::u16string& text = s.items[index].text;
    auto* dest = reinterpret_cast<char16_t*>(out);
    std::copy(text.begin(), text.end(), dest);
    dest[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

// Starts after the given index and wraps round, testing the start item last. With 3 items and
// start 1 the order is 2, 0, 1; with -1 it is 0, 1, 2. An empty list skips the loop, so the
// remainder by n is never taken with n = 0.
LRESULT Find(const ListState& s, WPARAM start, LPARAM text, bool exact)
{
    const std::u16string wanted(reinterpret_cast<const char16_t*>(text));
    const int n = static_cast<int>(s.items.size());
    const int from = static_cast<int>(static_cast<INT_PTR>(start));
    for (int k = 1; k <= n; ++k) {
        const int i = ((from < 0 ? -1 : from) + k) % n;
        if (StartsWith(s.items[static_cast<size_t>(i)].text, wanted, exact)) return i;
    }
    return LB_ERR;
}

// What both list boxes and combo boxes ask of the item store.
bool ItemMessage(HWND list, ListState& s, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    const size_t count = s.items.size();
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        Item item{reinterpret_cast<const char16_t*>(lParam), 0};
        size_t at = count;
        if (message == LB_INSERTSTRING) {
            const INT_PTR wanted = static_cast<INT_PTR>(wParam);
            // An index equal to the count is allowed and appends, as does a negative one. Anything
            // beyond that is refused.
            if (wanted > static_cast<INT_PTR>(count)) {
                result = LB_ERR;
                return true;
            }
            if (wanted >= 0) at = static_cast<size_t>(wanted);
        } else if (GetWindowLongPtrW(list, GWL_STYLE) & LBS_SORT) {
            // The binary search relies on the items being in Less order already. An item equal to
            // existing ones goes after them.
            at = static_cast<size_t>(
                std::upper_bound(s.items.begin(), s.items.end(), item,
                                 [](const Item& a, const Item& b) { return Less(a.text, b.text); }) -
                s.items.begin());
        }
        s.items.insert(s.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
        // Inserting at or before the selected item pushes it down by one, so the index follows it.
        // With nothing selected, -1 is below any position and stays.
        if (s.selection >= static_cast<int>(at)) ++s.selection;
        UpdateScrollBar(list, s);
        InvalidateRect(list, nullptr, TRUE);
        result = static_cast<LRESULT>(at);
        return true;
    }
    case LB_DELETESTRING:
        if (wParam >= count) {
            result = LB_ERR;
            return true;
        }
        s.items.erase(s.items.begin() + static_cast<std::ptrdiff_t>(wParam));
        // The selection follows its item: removing item 2 turns a selection of 4 into 3, and
        // removing the selected item clears it.
        if (s.selection == static_cast<int>(wParam))
            s.selection = -1;
        else if (s.selection > static_cast<int>(wParam))
            --s.selection;
        // Clamps top again, since a shorter list may no longer reach that far down. The scroll bar
        // is updated separately because SetTop returns early when top stays the same, although the
        // range has changed.
        SetTop(list, s, s.top);
        UpdateScrollBar(list, s);
        InvalidateRect(list, nullptr, TRUE);
        result = static_cast<LRESULT>(s.items.size());
        return true;
    case LB_RESETCONTENT:
        s.items.clear();
        s.selection = -1;
        s.top = 0;
        UpdateScrollBar(list, s);
        InvalidateRect(list, nullptr, TRUE);
        result = 0;
        return true;
    case LB_SETCURSEL: {
        const INT_PTR index = static_cast<INT_PTR>(wParam);
        if (index >= static_cast<INT_PTR>(count)) {
            result = LB_ERR;
            return true;
        }
        Select(list, s, index < 0 ? -1 : static_cast<int>(index));
        // Clearing the selection returns LB_ERR too, although it succeeded.
        result = index < 0 ? LB_ERR : index;
        return true;
    }
    // With nothing selected the stored -1 is also LB_ERR, so it can be returned as it is.
    case LB_GETCURSEL: result = s.selection; return true;
    case LB_GETCOUNT: result = static_cast<LRESULT>(count); return true;
    case LB_GETTEXT: result = CopyText(s, wParam, lParam); return true;
    case LB_GETTEXTLEN:
        result = wParam < count ? static_cast<LRESULT>(s.items[wParam].text.size()) : LB_ERR;
        return true;
    case LB_GETITEMDATA: result = wParam < count ? s.items[wParam].data : LB_ERR; return true;
    case LB_SETITEMDATA:
        if (wParam >= count) {
            result = LB_ERR;
            return true;
        }
        s.items[wParam].data = lParam;
        result = TRUE;
        return true;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: result = Find(s, wParam, lParam, message == LB_FINDSTRINGEXACT); return true;
    case LB_GETITEMHEIGHT: result = ItemHeight(list, s); return true;
    case LB_SETITEMHEIGHT:
        if (lParam <= 0 || lParam > 255) {
            result = LB_ERR;
            return true;
        }
        // A height set here lasts until the next WM_SETFONT, which clears it so that the rows are
        // measured again.
        s.itemHeight = static_cast<int>(lParam);
        InvalidateRect(list, nullptr, TRUE);
        result = 0;
        return true;
    case LB_GETTOPINDEX: result = s.top; return true;
    case LB_SETTOPINDEX:
        SetTop(list, s, static_cast<int>(wParam));
        result = 0;
        return true;
    case LB_GETITEMRECT: {
        if (wParam >= count) {
            result = LB_ERR;
            return true;
        }
        RECT client{};
        GetClientRect(list, &client);
        // The row need not be in view: an item above top gets a negative y.
        const int y = (static_cast<int>(wParam) - s.top) * ItemHeight(list, s);
        *reinterpret_cast<RECT*>(lParam) = RECT{0, y, client.right, y + ItemHeight(list, s)};
        result = 1;
        return true;
    }
    default: return false;
    }
}

// The combo box.
struct ComboState {
    HWND list = nullptr;
    bool dropped = false;
    bool focus = false;
    bool pressed = false; // the drop button looks down
    // Still includes the closed combo's own height, so DropDown subtracts that to get the room for
    // the list.
    int droppedHeight = 0; // the height the combo was made with
    // Hovering and keys change the list's selection while it is open. CloseUp restores this value
    // on cancel and compares with it to decide about CBN_SELCHANGE.
    int selectionAtDrop = -1;
    HFONT font = nullptr;
    DWORD listStyle = 0; // WS_VSCROLL when the open list may scroll
};

void PaintCombo(HWND combo, HDC dc);
// Needed ahead of its body because ListProc closes the combo when the pointer chooses or cancels.
void CloseUp(HWND combo, ComboState& s, bool accept);

// Keyboard and pointer of the list, open or not.
bool ListKey(HWND list, ListState& s, WPARAM key)
{
    const int n = static_cast<int>(s.items.size());
    if (n == 0) return false;
    int next = s.selection;
    // One row less than the view, so a row of the old page stays visible. With 20 items and 6
    // rows, paging down from 17 stops at 19.
    const int page = std::max(1, VisibleRows(list, s) - 1);
    switch (key) {
    // With nothing selected, up and down both land on item 0: max(0, -2) and -1 + 1.
    case VK_UP: next = std::max(0, s.selection - 1); break;
    case VK_DOWN: next = std::min(n - 1, s.selection + 1); break;
    case VK_PRIOR: next = std::max(0, s.selection - page); break;
    case VK_NEXT: next = std::min(n - 1, std::max(0, s.selection) + page); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    default: return false;
    }
    if (next == s.selection) return false;
    Select(list, s, next);
    return true;
}

LRESULT ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListState* s = StateOf<ListState>(list);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(list, message, wParam, lParam);
    LRESULT result = 0;
    // The item messages are answered first and do not reach the switch below.
    if (s && ItemMessage(list, *s, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_NCCREATE: {
        auto* state = MakeState<ListState>(list);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // ComboProc passes its own window as the create parameter. A non-null combo is what marks
        // this window as a popup from then on.
        if (create && create->lpCreateParams) state->combo = static_cast<HWND>(create->lpCreateParams);
        return DefWindowProcW(list, message, wParam, lParam);
    }
    case WM_NCDESTROY: DropState<ListState>(list); return DefWindowProcW(list, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(list, &ps);
        PaintList(list, dc);
        if (!wParam) EndPaint(list, &ps);
        return 0;
    }
    case WM_SIZE: UpdateScrollBar(list, *s); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // A click must not take the focus from the combo, because ComboProc closes the list without
    // accepting when it gets WM_KILLFOCUS.
    case WM_MOUSEACTIVATE: return s->combo ? MA_NOACTIVATE : DefWindowProcW(list, message, wParam, lParam);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // The row height depends on the font, so it is measured again when next needed.
        s->itemHeight = 0;
        if (LOWORD(lParam)) InvalidateRect(list, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        InvalidateRect(list, nullptr, TRUE);
        ListNotify(list, *s, s->focus ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_VSCROLL: {
        int top = s->top;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= VisibleRows(list, *s); break;
        case SB_PAGEDOWN: top += VisibleRows(list, *s); break;
        case SB_THUMBTRACK:
        // The position is 16 bits in the message. SetTop brings any value back into range, so none
        // of these cases checks its own limits.
        case SB_THUMBPOSITION: top = static_cast<short>(HIWORD(wParam)); break;
        default: break;
        }
        SetTop(list, *s, top);
        return 0;
    }
    // One notch upwards, a delta of 120, takes three rows off top.
    case WM_MOUSEWHEEL: SetTop(list, *s, s->top - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3); return 0;
    case WM_KEYDOWN:
        if (ListKey(list, *s, wParam)) ListNotify(list, *s, LBN_SELCHANGE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        RECT r{};
        GetClientRect(list, &r);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Capture sends presses from the whole screen here, with coordinates relative to the list.
        // Negative ones, or ones past the client, are outside.
        const bool inside = x >= 0 && y >= 0 && x < r.right && y < r.bottom;
        if (s->combo) {
            // An open list holds the pointer: a press outside closes it.
            if (!inside) {
                ComboState* c = StateOf<ComboState>(s->combo);
                if (c) CloseUp(s->combo, *c, false);
            }
            // A press inside does nothing yet. The row is already selected by hovering, and
            // releasing the button accepts it.
            return 0;
        }
        if (GetFocus() != list) SetFocus(list);
        const int row = RowAt(list, *s, y);
        // Clicking the selected row again sends no LBN_SELCHANGE, though a double click on it
        // still reports LBN_DBLCLK.
        if (row >= 0 && row != s->selection) {
            Select(list, *s, row);
            ListNotify(list, *s, LBN_SELCHANGE);
        }
        if (message == WM_LBUTTONDBLCLK && row >= 0) ListNotify(list, *s, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->combo) {
            RECT r{};
            GetClientRect(list, &r);
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (x >= 0 && x < r.right && y >= 0 && y < r.bottom) {
                const int row = RowAt(list, *s, y);
                // Hovering selects, but the choice is tentative until CloseUp. Outside the rows
                // the last selection stays.
                if (row >= 0) Select(list, *s, row);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->combo) {
            RECT r{};
            GetClientRect(list, &r);
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            ComboState* c = StateOf<ComboState>(s->combo);
            // Only a release over an item accepts. The press that opens the combo moves the
            // capture here, so its release arrives too; being outside the list it is ignored, and
            // the list stays open.
            if (c && x >= 0 && x < r.right && y >= 0 && y < r.bottom && RowAt(list, *s, y) >= 0)
                CloseUp(s->combo, *c, true);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window took the pointer, so the list closes and the old selection comes back.
        // CloseUp's own ReleaseCapture also leads here, but it has cleared dropped by then, so
        // nothing runs twice.
        if (s->combo && reinterpret_cast<HWND>(lParam) != list) {
            ComboState* c = StateOf<ComboState>(s->combo);
            if (c && c->dropped) CloseUp(s->combo, *c, false);
        }
        return 0;
    default: return DefWindowProcW(list, message, wParam, lParam);
    }
}

// Valid only while the popup exists, that is from WM_CREATE until WM_DESTROY sets list to null.
ListState& ListOf(const ComboState& s)
{
    return *StateOf<ListState>(s.list);
}

// Two pixels inside the client for the edge. With a client of 120 by 20 and a scroll bar width of
// 17, the button spans x 101 to 118 and y 2 to 18. GetComboBoxInfo reports this same rectangle.
RECT ButtonRect(HWND combo)
{
    RECT r{};
    GetClientRect(combo, &r);
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    return RECT{r.right - 2 - width, 2, r.right - 2, r.bottom - 2};
}

void PaintCombo(HWND combo, HDC dc)
{
    ComboState* s = StateOf<ComboState>(combo);
    // There is nothing to show before the popup is created or after it is destroyed, and ListOf
    // needs it.
    if (!s || !s->list) return;
    RECT client{};
    GetClientRect(combo, &client);
    const bool enabled = IsWindowEnabled(combo);
    HBRUSH brush = ControlBrush(combo, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillBrush(dc, RECT{2, 2, client.right - 2, client.bottom - 2}, brush);
    Edge(dc, client, false);
    const RECT button = ButtonRect(combo);
    DrawDropButton(dc, button, s->pressed, enabled);
    RECT item{3, 3, button.left - 1, client.bottom - 3};
    const ListState& l = ListOf(*s);
    // The field is highlighted while the combo is closed and focused. Once open, the highlight is
    // in the list.
    if (s->focus && !s->dropped) {
        Fill(dc, item, ClassicColour(COLOR_HIGHLIGHT));
        SetTextColor(dc, ClassicColour(COLOR_HIGHLIGHTTEXT));
    } else if (!enabled) {
        SetTextColor(dc, ClassicColour(COLOR_GRAYTEXT));
    }
    if (l.selection >= 0)
        DrawControlText(dc, s->font, l.items[static_cast<size_t>(l.selection)].text,
                        RECT{item.left + 2, item.top, item.right - 2, item.bottom}, CT_VCENTER | CT_NOPREFIX);
    if (s->focus && !s->dropped) DottedFrame(dc, item, ClassicColour(COLOR_HIGHLIGHTTEXT));
}

void DropDown(HWND combo, ComboState& s)
{
    if (s.dropped) return;
    // Sent before anything is measured, so a program can fill the list in its handler and the size
    // below counts the new items. The handler may also destroy the combo, hence the check that
    // follows.
    Notify(combo, CBN_DROPDOWN);
    if (!IsWindow(combo)) return;
    ListState& l = ListOf(s);
    RECT r{};
    GetWindowRect(combo, &r);
    // An empty list still opens one row high. The 2 added below is for the popup's border.
    const int rows = std::clamp(static_cast<int>(l.items.size()), 1, 30);
    int height = rows * ItemHeight(s.list, l) + 2;
    const int room = s.droppedHeight - (r.bottom - r.top);
    // The height asked for at creation limits the list unless it leaves no more than one row. With
    // 40 items of 16, 30 rows need 482; a combo made 200 high and now 20 high leaves 180, so the
    // list is 180 high.
    if (room > ItemHeight(s.list, l)) height = std::min(height, room);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(s.list, GWL_STYLE));
    const bool scroll = (s.listStyle & WS_VSCROLL) && rows * ItemHeight(s.list, l) + 2 > height;
    // Changed before SetWindowPos, whose SWP_FRAMECHANGED makes the new style take effect.
    // UpdateScrollBar also tests this bit.
    SetWindowLongPtrW(s.list, GWL_STYLE, scroll ? (style | WS_VSCROLL) : (style & ~static_cast<DWORD>(WS_VSCROLL)));
    s.dropped = true;
    // Taken before the list appears, as hovering can change the selection from then on.
    s.selectionAtDrop = l.selection;
    SetWindowPos(s.list, HWND_TOPMOST, r.left, r.bottom, r.right - r.left, height,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    // Both calls count the visible rows, so they have to follow the resize.
    UpdateScrollBar(s.list, l);
    EnsureVisible(s.list, l, l.selection);
    // From here on the list sees all the mouse input, which is how it notices a press outside
    // itself.
    SetCapture(s.list);
    InvalidateRect(combo, nullptr, FALSE);
}

void CloseUp(HWND combo, ComboState& s, bool accept)
{
    if (!s.dropped) return;
    // Cleared before the capture is released and the window hidden, because both can lead back
    // into ListProc, which calls this again while dropped is set.
    s.dropped = false;
    s.pressed = false;
    ListState& l = ListOf(s);
    // Written directly rather than through Select, as the list is about to be hidden and needs no
    // scrolling.
    if (!accept) l.selection = s.selectionAtDrop;
    // Worked out before the notifications, after which s may be gone. Moving away and back to the
    // same row counts as no change.
    const bool changed = l.selection != s.selectionAtDrop;
    if (GetCapture() == s.list) ReleaseCapture();
    ShowWindow(s.list, SW_HIDE);
    InvalidateRect(combo, nullptr, FALSE);
    if (changed) Notify(combo, CBN_SELCHANGE);
    // The CBN_SELCHANGE handler may have destroyed the combo.
    if (IsWindow(combo)) Notify(combo, CBN_CLOSEUP);
}

LRESULT ComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState* s = StateOf<ComboState>(combo);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(combo, message, wParam, lParam);
    // The matching list messages take the same parameters, and their error value is the same -1,
    // so the result goes back untouched. Messages in this range that the table lacks, such as
    // CB_SHOWDROPDOWN, fall through to the switch below.
    if (s && s->list && message >= CB_ADDSTRING && message <= CB_FINDSTRINGEXACT) {
        static const struct {
            UINT cb, lb;
        } kMap[] = {
            {CB_ADDSTRING, LB_ADDSTRING},
            {CB_DELETESTRING, LB_DELETESTRING},
            {CB_GETCOUNT, LB_GETCOUNT},
            {CB_GETCURSEL, LB_GETCURSEL},
            {CB_GETLBTEXT, LB_GETTEXT},
            {CB_GETLBTEXTLEN, LB_GETTEXTLEN},
            {CB_INSERTSTRING, LB_INSERTSTRING},
            {CB_RESETCONTENT, LB_RESETCONTENT},
            {CB_FINDSTRING, LB_FINDSTRING},
            {CB_SETCURSEL, LB_SETCURSEL},
            {CB_GETITEMDATA, LB_GETITEMDATA},
            {CB_SETITEMDATA, LB_SETITEMDATA},
            {CB_SETITEMHEIGHT, LB_SETITEMHEIGHT},
            {CB_GETITEMHEIGHT, LB_GETITEMHEIGHT},
            {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT},
        };
        for (const auto& m : kMap)
            if (m.cb == message) {
                const LRESULT r = SendMessageW(s->list, m.lb, wParam, lParam);
                // The closed field shows the list's selected item, so a message that can change it
                // must repaint the combo too.
                if (message == CB_SETCURSEL || message == CB_DELETESTRING || message == CB_RESETCONTENT)
                    InvalidateRect(combo, nullptr, FALSE);
                return r;
            }
    }
    switch (message) {
    case WM_NCCREATE: {
        // Scroll bars asked of a combo are its list's.
        auto* state = MakeState<ComboState>(combo);
        const LONG_PTR style = GetWindowLongPtrW(combo, GWL_STYLE);
        // Remembered for DropDown, which gives the popup a vertical bar only if the combo was
        // created with one.
        state->listStyle = static_cast<DWORD>(style & (WS_VSCROLL | WS_HSCROLL));
        SetWindowLongPtrW(combo, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VSCROLL | WS_HSCROLL));
        return DefWindowProcW(combo, message, wParam, lParam);
    }
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Has to be read here, because the SetWindowPos below shrinks the combo to one row.
        s->droppedHeight = create->cy;
        // Starts hidden with a nominal size; DropDown places it each time. The last argument hands
        // the combo to the popup's WM_NCCREATE.
        s->list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ComboLBox", u"", WS_POPUP | WS_BORDER, 0, 0, 10,
                                  10, combo, nullptr, nullptr, combo);
        // Returning -1 makes the creation of the combo fail as well.
        if (!s->list) return -1;
        // The height asked for is the open list's; the combo is one row high.
        HDC dc = GetDC(combo);
        // A text height of 13 gives a row of 15 and a combo 19 high, the last 4 being two pixels
        // of edge at the top and at the bottom.
        const int row = MeasureText(dc, nullptr, u"Xg", true).cy + 2;
        ReleaseDC(combo, dc);
        SetWindowPos(combo, nullptr, 0, 0, create->cx, row + 4,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return 0;
    }
    case WM_DESTROY:
        if (s->list) DestroyWindow(s->list);
        // The state lives on until WM_NCDESTROY. A null list tells painting and the forwarding of
        // messages that the items are gone.
        s->list = nullptr;
        return 0;
    case WM_NCDESTROY: DropState<ComboState>(combo); return DefWindowProcW(combo, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(combo, &ps);
        PaintCombo(combo, dc);
        if (!wParam) EndPaint(combo, &ps);
        return 0;
    }
    // While the list is open, DLGC_WANTMESSAGE makes a dialog leave Enter and Escape to the combo
    // rather than press its default or cancel button.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->dropped ? DLGC_WANTMESSAGE : 0);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // The list paints with its own copy of the handle. It gets no redraw flag, since painting
        // on the next opening picks up the font.
        if (s->list) SendMessageW(s->list, WM_SETFONT, wParam, 0);
        if (LOWORD(lParam)) InvalidateRect(combo, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    // Passes on the questions that reach the combo, its popup's included, so the parent chooses
    // the colours for both.
    case WM_CTLCOLORSTATIC: return GetParent(combo) ? SendMessageW(GetParent(combo), message, wParam, lParam) : 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        // Losing the focus cancels an open list, so the old selection returns.
        if (!s->focus) CloseUp(combo, *s, false);
        InvalidateRect(combo, nullptr, FALSE);
        Notify(combo, s->focus ? CBN_SETFOCUS : CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE: InvalidateRect(combo, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != combo) SetFocus(combo);
        if (s->dropped) {
            CloseUp(combo, *s, false);
        } else {
            // Set before DropDown, whose invalidate then paints the button down. CloseUp clears
            // it.
            s->pressed = true;
            DropDown(combo, *s);
        }
        return 0;
    case WM_KEYDOWN: {
        const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
        if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
            if (s->dropped)
                CloseUp(combo, *s, true);
            else
                DropDown(combo, *s);
            return 0;
        }
        // Enter keeps the row reached and Escape restores the one from before the list opened.
        // When the list is closed neither is handled here.
        if (s->dropped && wParam == VK_RETURN) {
            CloseUp(combo, *s, true);
            return 0;
        }
        if (s->dropped && wParam == VK_ESCAPE) {
            CloseUp(combo, *s, false);
            return 0;
        }
        ListState& l = ListOf(*s);
        if (ListKey(s->list, l, wParam)) {
            InvalidateRect(combo, nullptr, FALSE);
            // When open, moving is tentative and CloseUp sends one CBN_SELCHANGE at the end. When
            // closed, each move is final and reported at once.
            if (!s->dropped) Notify(combo, CBN_SELCHANGE);
        }
        return 0;
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(combo, *s);
        else
            CloseUp(combo, *s, true);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        RECT r{};
        GetWindowRect(combo, &r);
        // The rectangle covers the closed combo and the height asked for the open list, not the
        // height DropDown last settled on.
        r.bottom = r.top + s->droppedHeight;
        *reinterpret_cast<RECT*>(lParam) = r;
        return TRUE;
    }
    case CB_SELECTSTRING: {
        const LRESULT at = SendMessageW(s->list, LB_FINDSTRING, wParam, lParam);
        // Sent to the combo rather than the list, so that the forwarding code repaints the field.
        // If nothing matches, the selection stays as it was.
        if (at != LB_ERR) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        return at;
    }
    default: return DefWindowProcW(combo, message, wParam, lParam);
    }
}

} // namespace

void RegisterListClasses()
{
    RegisterControlClass(u"ListBox", ListProc, CS_DBLCLKS, sizeof(void*));
    // Uses the same procedure as "ListBox"; the combo stored at creation makes the difference.
    // CS_SAVEBITS lets the system restore what the popup covered.
    RegisterControlClass(u"ComboLBox", ListProc, CS_DBLCLKS | CS_SAVEBITS, sizeof(void*));
    // The drop button sits at the right edge, so a new size needs a full repaint; the two redraw
    // styles ask for it.
    RegisterControlClass(u"ComboBox", ComboProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

} // namespace user::controls

using namespace user::controls;

BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info)
{
    ComboState* s = IsWindow(combo) ? StateOf<ComboState>(combo) : nullptr;
    if (!s || !info) return FALSE;
    RECT client{};
    GetClientRect(combo, &client);
    info->rcButton = ButtonRect(combo);
    // The same rectangle PaintCombo uses for its text; change both together.
    info->rcItem = RECT{3, 3, info->rcButton.left - 1, client.bottom - 3};
    info->stateButton = s->pressed ? 0x00000008 : 0; // STATE_SYSTEM_PRESSED
    info->hwndCombo = combo;
    // There is no edit child: PaintCombo draws the chosen text itself.
    info->hwndItem = nullptr;
    info->hwndList = s->list;
    return TRUE;
}
