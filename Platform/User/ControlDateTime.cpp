// "SysDateTimePick32": a local calendar time shown as its date or its time
// of day, edited field by field and told to the parent on each change.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "ControlsInternal.h"

namespace user::controls {

namespace {

constexpr int kUpDownWidth = 16;

struct DateTimeState {
    SYSTEMTIME value{2000, 1, 6, 1, 0, 0, 0, 0};
    SYSTEMTIME low{1601, 1, 0, 1, 0, 0, 0, 0};
    SYSTEMTIME high{9999, 12, 0, 31, 23, 59, 59, 0};
    int field = 0; // 0..2: year, month, day or hour, minute, second
    HWND upDown = nullptr;
    HFONT font = nullptr;
};

bool IsTime(HWND control)
{
    return (GetWindowLongPtrW(control, GWL_STYLE) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
}

std::array<int, 6> Key(const SYSTEMTIME& t)
{
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

int DaysIn(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

// The weekday of a Gregorian date, Sunday 0.
WORD WeekDay(int year, int month, int day)
{
    static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) --year;
    return static_cast<WORD>((year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7);
}

bool Valid(const SYSTEMTIME& t)
{
    return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 &&
           t.wMinute < 60 && t.wSecond < 60;
}

SYSTEMTIME Clamp(SYSTEMTIME t, const DateTimeState& s)
{
    if (Key(t) < Key(s.low)) t = s.low;
    if (Key(t) > Key(s.high)) t = s.high;
    t.wDayOfWeek = WeekDay(t.wYear, t.wMonth, t.wDay);
    t.wMilliseconds = 0;
    return t;
}

std::u16string Text(HWND control, const SYSTEMTIME& t)
{
    char text[32];
    if (IsTime(control))
        std::snprintf(text, sizeof(text), "%02u:%02u:%02u", unsigned{t.wHour}, unsigned{t.wMinute},
                      unsigned{t.wSecond});
    else
        std::snprintf(text, sizeof(text), "%04u-%02u-%02u", unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay});
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Where each field's characters begin and end in the text.
std::array<std::pair<int, int>, 3> FieldSpans(HWND control)
{
    if (IsTime(control)) return {{{0, 2}, {3, 5}, {6, 8}}};
    return {{{0, 4}, {5, 7}, {8, 10}}};
}

HFONT FontOf(const DateTimeState& s)
{
    return s.font ? s.font : DefaultFont();
}

RECT TextBox(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    r.left += 3;
    if (GetWindowLongPtrW(control, GWL_STYLE) & DTS_UPDOWN) r.right -= kUpDownWidth;
    return r;
}

void PaintDateTime(HWND control, HDC dc)
{
    auto* s = StateOf<DateTimeState>(control);
    if (!s) return;
    RECT r{};
    GetClientRect(control, &r);
    FillBrush(dc, r, ControlBrush(control, dc, WM_CTLCOLOREDIT));
    Frame(dc, r, ClassicColour(COLOR_BTNSHADOW));
    const bool enabled = IsWindowEnabled(control) != FALSE;
    const std::u16string text = Text(control, s->value);
    const RECT box = TextBox(control);
    const auto spans = FieldSpans(control);
    HFONT font = FontOf(*s);
    int x = box.left;
    int start = 0;
    // Pieces in order: each field, and the separators between them.
    for (int f = 0; f <= 3; ++f) {
        const int end = f < 3 ? spans[static_cast<std::size_t>(f)].first : static_cast<int>(text.size());
        for (int piece = 0; piece < 2; ++piece) {
            const int from = piece == 0 ? start : end;
            const int to = piece == 0 ? end : (f < 3 ? spans[static_cast<std::size_t>(f)].second : end);
            if (to <= from) continue;
            const std::u16string part = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
            const SIZE size = MeasureText(dc, font, part, true);
            const RECT cell{x, box.top, x + size.cx, box.bottom};
            const bool chosen = piece == 1 && f == s->field && enabled && GetFocus() == control;
            if (chosen) Fill(dc, cell, ClassicColour(COLOR_HIGHLIGHT));
            SetTextColor(dc, ClassicColour(!enabled ? COLOR_GRAYTEXT : chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            SetBkMode(dc, TRANSPARENT);
            DrawControlText(dc, font, part, cell, CT_LEFT | CT_VCENTER | CT_NOPREFIX);
            x += size.cx;
        }
        if (f < 3) start = spans[static_cast<std::size_t>(f)].second;
    }
}

void Changed(HWND control, const DateTimeState& s)
{
    InvalidateRect(control, nullptr, FALSE);
    HWND parent = GetParent(control);
    if (!parent) return;
    NMDATETIMECHANGE n{};
    n.hdr.hwndFrom = control;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    n.hdr.code = DTN_DATETIMECHANGE;
    n.dwFlags = GDT_VALID;
    n.st = s.value;
    SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Steps the chosen field by one, wrapping within the field (the year
// within the range), then keeps the whole value in the range.
void Step(HWND control, DateTimeState& s, int direction)
{
    SYSTEMTIME t = s.value;
    const auto wrap = [direction](int value, int low, int high) {
        const int span = high - low + 1;
        return low + ((value - low + direction) % span + span) % span;
    };
    if (IsTime(control)) {
        if (s.field == 0) t.wHour = static_cast<WORD>(wrap(t.wHour, 0, 23));
        if (s.field == 1) t.wMinute = static_cast<WORD>(wrap(t.wMinute, 0, 59));
        if (s.field == 2) t.wSecond = static_cast<WORD>(wrap(t.wSecond, 0, 59));
    } else {
        if (s.field == 0) t.wYear = static_cast<WORD>(std::clamp(t.wYear + direction, 1601, 9999));
        if (s.field == 1) t.wMonth = static_cast<WORD>(wrap(t.wMonth, 1, 12));
        if (s.field == 2) t.wDay = static_cast<WORD>(wrap(t.wDay, 1, DaysIn(t.wYear, t.wMonth)));
        t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
    }
    t = Clamp(t, s);
    if (Key(t) == Key(s.value)) return;
    s.value = t;
    Changed(control, s);
}

int FieldAt(HWND control, const DateTimeState& s, int x)
{
    HDC dc = GetDC(control);
    const std::u16string text = Text(control, s.value);
    const RECT box = TextBox(control);
    const auto spans = FieldSpans(control);
    int chosen = 0;
    for (int f = 0; f < 3; ++f) {
        const int begin = box.left + MeasureText(dc, FontOf(s),
                                                 text.substr(0, static_cast<std::size_t>(spans[static_cast<std::size_t>(f)].first)),
                                                 true)
                                         .cx;
        if (x >= begin) chosen = f;
    }
    ReleaseDC(control, dc);
    return chosen;
}

LRESULT DateTimeProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = StateOf<DateTimeState>(control);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(control, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<DateTimeState>(control); return DefWindowProcW(control, message, wParam, lParam);
    case WM_NCDESTROY: DropState<DateTimeState>(control); return DefWindowProcW(control, message, wParam, lParam);
    case WM_CREATE:
        if (GetWindowLongPtrW(control, GWL_STYLE) & DTS_UPDOWN) {
            RECT r{};
            GetClientRect(control, &r);
            s->upDown = CreateWindowExW(0, u"msctls_updown32", u"", WS_CHILD | WS_VISIBLE, r.right - kUpDownWidth, 0,
                                        kUpDownWidth, r.bottom, control, nullptr, nullptr, nullptr);
            if (s->upDown) SendMessageW(s->upDown, UDM_SETRANGE32, 0, 100);
        }
        return 0;
    case WM_SIZE:
        if (s->upDown)
            MoveWindow(s->upDown, LOWORD(lParam) - kUpDownWidth, 0, kUpDownWidth, HIWORD(lParam), TRUE);
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(control, &ps);
        PaintDateTime(control, dc);
        if (!wParam) EndPaint(control, &ps);
        return 0;
    }
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (lParam) InvalidateRect(control, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(control, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
        SetFocus(control);
        s->field = FieldAt(control, *s, GET_X_LPARAM(lParam));
        InvalidateRect(control, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_LEFT || wParam == VK_RIGHT) {
            s->field = std::clamp(s->field + (wParam == VK_RIGHT ? 1 : -1), 0, 2);
            InvalidateRect(control, nullptr, FALSE);
        } else if (wParam == VK_UP || wParam == VK_DOWN) {
            Step(control, *s, wParam == VK_UP ? 1 : -1);
        }
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->hwndFrom == s->upDown && header->code == UDN_DELTAPOS) {
            const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
            if (IsWindowEnabled(control)) Step(control, *s, change->iDelta > 0 ? 1 : -1);
            return 1; // the arrows keep no position of their own
        }
        return 0;
    }
    case DTM_GETSYSTEMTIME:
        if (lParam) *reinterpret_cast<SYSTEMTIME*>(lParam) = s->value;
        return GDT_VALID;
    case DTM_SETSYSTEMTIME: {
        const auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (wParam != GDT_VALID || !t || !Valid(*t)) return FALSE;
        s->value = Clamp(*t, *s);
        InvalidateRect(control, nullptr, FALSE);
        return TRUE;
    }
    case DTM_GETRANGE: {
        auto* range = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (range) {
            range[0] = s->low;
            range[1] = s->high;
        }
        return GDTR_MIN | GDTR_MAX;
    }
    case DTM_SETRANGE: {
        const auto* range = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (!range) return FALSE;
        if ((wParam & GDTR_MIN) && Valid(range[0])) s->low = range[0];
        if ((wParam & GDTR_MAX) && Valid(range[1])) s->high = range[1];
        s->value = Clamp(s->value, *s);
        InvalidateRect(control, nullptr, FALSE);
        return TRUE;
    }
    default: return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

void RegisterDateTimeClass()
{
    RegisterControlClass(u"SysDateTimePick32", DateTimeProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

} // namespace user::controls
