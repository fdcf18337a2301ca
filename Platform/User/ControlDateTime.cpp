// "SysDateTimePick32" and its month popup "SysMonthCal32". The value is a
// calendar date and a time of day; the shown fields are the date's or, with
// DTS_TIMEFORMAT, the time's, and only they change through the control.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <string>

#include "ControlsInternal.h"

namespace user::controls {

namespace {

// The value as numbers that compare in calendar order.
struct Moment {
    // The defaults form a real date, as WeekdayOf and DaysIn need. Moments are filled by position
    // elsewhere, so the order of the members matters.
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // Arrays compare from the first element on, so the year decides first and the second last: 31
    // January 23:00 comes before 1 February 00:00 of the same year.
    auto key() const { return std::array<int, 6>{year, month, day, hour, minute, second}; }
    bool operator<(const Moment& o) const { return key() < o.key(); }
    bool operator==(const Moment& o) const { return key() == o.key(); }
};

int DaysIn(int year, int month)
{
    using namespace std::chrono;
    // The month must be 1 to 12. Leap years come from the calendar type: February gives 29 for
    // 2024 and 28 for 2023.
    return static_cast<int>(static_cast<unsigned>(
        year_month_day_last(std::chrono::year(year), month_day_last(std::chrono::month(static_cast<unsigned>(month))))
            .day()));
}

// 0 = Sunday, as SYSTEMTIME counts.
int WeekdayOf(int year, int month, int day)
{
    using namespace std::chrono;
    const sys_days days{std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                        std::chrono::day(static_cast<unsigned>(day))};
    return static_cast<int>(weekday(days).c_encoding());
}

bool Valid(const SYSTEMTIME& t)
{
    // The month is tested before DaysIn is called with it. The weekday and milliseconds are not
    // looked at, and FromSystem drops them.
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
        t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

Moment FromSystem(const SYSTEMTIME& t)
{
    return Moment{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

SYSTEMTIME ToSystem(const Moment& m)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(m.year);
    t.wMonth = static_cast<WORD>(m.month);
    t.wDay = static_cast<WORD>(m.day);
    // Worked out from the date, so a caller's wrong wDayOfWeek is not handed back.
    t.wDayOfWeek = static_cast<WORD>(WeekdayOf(m.year, m.month, m.day));
    t.wHour = static_cast<WORD>(m.hour);
    t.wMinute = static_cast<WORD>(m.minute);
    t.wSecond = static_cast<WORD>(m.second);
    return t;
}

Moment Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    return Moment{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

struct PickerState {
    Moment value = Now();
    bool hasMin = false, hasMax = false;
    // Meaningful only while the matching flag above is set.
    Moment min, max;
    // 0 to 2: year, month, day, or hour, minute, second. StepField indexes arrays with it, so it
    // must stay in that range.
    int field = 0; // the selected field, left to right
    bool focus = false;
    bool pressed = false; // the drop button while the month is open
    // Set and cleared together with pressed. While it is set, key-downs go to the popup and no
    // field is highlighted.
    HWND month = nullptr; // the open month popup
    // Made only with DTS_UPDOWN, and then it takes the drop button's place.
    HWND upDown = nullptr;
    HFONT font = nullptr;
};

bool TimeFormat(HWND picker)
{
    // DTS_TIMEFORMAT has more than one bit and includes DTS_UPDOWN, so the whole value is
    // compared; a date picker with an up-down would otherwise count as a time picker.
    return (GetWindowLongPtrW(picker, GWL_STYLE) & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
}

Moment Clamp(const PickerState& s, Moment m)
{
    // DTM_SETRANGE keeps min at or below max, so the two tests cannot undo each other. The time of
    // day counts as well as the date.
    if (s.hasMin && m < s.min) m = s.min;
    if (s.hasMax && s.max < m) m = s.max;
    return m;
}

// The shown fields, each with the separator before it.
struct Field {
    std::u16string separator;
    std::u16string digits;
};

std::u16string Digits(int value, int width)
{
    std::string text = std::to_string(value);
    // Pads on the left and cuts nothing: 7 at width 2 gives "07", and 12345 at width 4 stays
    // "12345".
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return std::u16string(text.begin(), text.end());
}

std::array<Field, 3> FieldsOf(HWND picker, const Moment& m)
{
    if (TimeFormat(picker))
        return {Field{u"", Digits(m.hour, 2)}, Field{u":", Digits(m.minute, 2)}, Field{u":", Digits(m.second, 2)}};
    return {Field{u"", Digits(m.year, 4)}, Field{u"/", Digits(m.month, 2)}, Field{u"/", Digits(m.day, 2)}};
}

RECT DropButton(HWND picker)
{
    RECT r{};
    GetClientRect(picker, &r);
    // Lies inside the two-pixel edge. In a 200 by 24 client with a 17-pixel scroll bar it spans
    // 181 to 198 across and 2 to 22 down.
    return RECT{r.right - 2 - GetSystemMetrics(SM_CXVSCROLL), 2, r.right - 2, r.bottom - 2};
}

// The text area: left of the drop button or the up-down.
RECT TextArea(HWND picker, const PickerState& s)
{
    RECT r{};
    GetClientRect(picker, &r);
    int right = r.right - 2;
    if (s.upDown) {
        RECT u{};
        GetWindowRect(s.upDown, &u);
        // The up-down's rectangle is in screen units, so only its width is used.
        right = r.right - (u.right - u.left);
    } else {
        right = DropButton(picker).left - 1;
    }
    return RECT{3, 3, right, r.bottom - 3};
}

// Each field's cell in client units.
std::array<RECT, 3> FieldCells(HWND picker, HDC dc, const PickerState& s)
{
    // Painting and mouse hits both use these cells, so they agree. With 7-pixel digits and 4-pixel
    // separators, x starts at 5: the year spans 5 to 33, the month 37 to 51 and the day 55 to 69.
    // Separators move x along but belong to no cell.
    const RECT area = TextArea(picker, s);
    std::array<RECT, 3> cells{};
    int x = area.left + 2;
    const std::array<Field, 3> fields = FieldsOf(picker, s.value);
    for (size_t i = 0; i < fields.size(); ++i) {
        x += MeasureText(dc, s.font, fields[i].separator, true).cx;
        const int width = MeasureText(dc, s.font, fields[i].digits, true).cx;
        cells[i] = RECT{x, area.top + 1, x + width, area.bottom - 1};
        x += width;
    }
    return cells;
}

void PaintPicker(HWND picker, HDC dc)
{
    auto* s = StateOf<PickerState>(picker);
    if (!s) return;
    RECT client{};
    GetClientRect(picker, &client);
    const bool enabled = IsWindowEnabled(picker);
    HBRUSH brush = ControlBrush(picker, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillBrush(dc, RECT{2, 2, client.right - 2, client.bottom - 2}, brush);
    Edge(dc, client, false);
    // The colour the parent's answer left (SetTextColor gives back the one it replaces).
    const COLORREF ink = enabled ? SetTextColor(dc, 0) : ClassicColour(COLOR_GRAYTEXT);
    if (!s->upDown) DrawDropButton(dc, DropButton(picker), s->pressed, enabled);
    const std::array<Field, 3> fields = FieldsOf(picker, s->value);
    const std::array<RECT, 3> cells = FieldCells(picker, dc, *s);
    const RECT area = TextArea(picker, *s);
    for (size_t i = 0; i < fields.size(); ++i) {
        const RECT& cell = cells[i];
        if (!fields[i].separator.empty()) {
            SetTextColor(dc, ink);
            // FieldCells left exactly this width before the cell, so the separator fills the gap
            // between two fields.
            const int width = MeasureText(dc, s->font, fields[i].separator, true).cx;
            DrawControlText(dc, s->font, fields[i].separator, RECT{cell.left - width, area.top, cell.left, area.bottom},
                            CT_VCENTER | CT_NOPREFIX);
        }
        // The highlight goes away while the month is open, since the keys then move the day in the
        // popup.
        const bool selected = s->focus && !s->month && static_cast<int>(i) == s->field;
        if (selected) Fill(dc, cell, ClassicColour(COLOR_HIGHLIGHT));
        SetTextColor(dc, selected ? ClassicColour(COLOR_HIGHLIGHTTEXT) : ink);
        DrawControlText(dc, s->font, fields[i].digits, RECT{cell.left, area.top, cell.right, area.bottom},
                        CT_VCENTER | CT_NOPREFIX);
    }
}

void NotifyPicker(HWND picker, UINT code)
{
    HWND parent = GetParent(picker);
    if (!parent) return;
    // A local is enough, because SendMessageW returns only after the parent has handled the
    // message.
    NMHDR n{picker, static_cast<UINT_PTR>(GetDlgCtrlID(picker)), code};
    SendMessageW(parent, WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
}

// A new value from the user: shown and told to the parent when it changed;
// one outside the range is refused.
void Change(HWND picker, PickerState& s, const Moment& m)
{
    // Clamp gives back a value in range unchanged, so a difference means that it lies outside.
    if (m == s.value || !(Clamp(s, m) == m)) return;
    // Stored before the parent is told, so a handler that sends DTM_GETSYSTEMTIME reads the new
    // value.
    s.value = m;
    InvalidateRect(picker, nullptr, FALSE);
    HWND parent = GetParent(picker);
    if (!parent) return;
    NMDATETIMECHANGE n{};
    n.nmhdr = NMHDR{picker, static_cast<UINT_PTR>(GetDlgCtrlID(picker)), DTN_DATETIMECHANGE};
    n.dwFlags = GDT_VALID;
    n.st = ToSystem(s.value);
    // The last step on purpose: the handler may destroy the picker, so s is not used after it.
    SendMessageW(parent, WM_NOTIFY, n.nmhdr.idFrom, reinterpret_cast<LPARAM>(&n));
}

// Steps the selected field, wrapping within it as the control's fields do.
void StepField(HWND picker, PickerState& s, int delta)
{
    // Works on a copy; Change decides whether it becomes the value.
    Moment m = s.value;
    // Adds the span before the second remainder because % keeps the sign: hour 0 less one gives
    // (-1 + 24) % 24 = 23, and month 12 plus one gives 1.
    const auto wrap = [](int v, int low, int high) { return low + ((v - low) % (high - low + 1) + (high - low + 1)) % (high - low + 1); };
    if (TimeFormat(picker)) {
        int* parts[3] = {&m.hour, &m.minute, &m.second};
        const int highs[3] = {23, 59, 59};
        *parts[s.field] = wrap(*parts[s.field] + delta, 0, highs[s.field]);
    } else if (s.field == 0) {
        // The year stops at its ends instead of wrapping, and stays within the four digits shown.
        m.year = std::clamp(m.year + delta, 1601, 9999);
        // Keeps the date real: 29 February 2024 stepped up a year becomes 28 February 2025.
        m.day = std::min(m.day, DaysIn(m.year, m.month));
    } else if (s.field == 1) {
        m.month = wrap(m.month + delta, 1, 12);
        // The same for months: 31 March stepped down lands on the last day of February. Wrapping
        // past December leaves the year alone.
        m.day = std::min(m.day, DaysIn(m.year, m.month));
    } else {
        m.day = wrap(m.day + delta, 1, DaysIn(m.year, m.month));
    }
    Change(picker, s, m);
}

// ---- The month popup -----------------------------------------------------------

constexpr int kCellWidth = 24, kCellHeight = 16, kTitleHeight = 20, kMargin = 4;

struct MonthState {
    // The window is kept rather than its state, which is looked up anew at each use and may be
    // gone.
    HWND picker = nullptr;
    // Can differ from the chosen date: the arrows turn the page without moving the choice.
    int year = 2000, month = 1; // the month shown
    Moment chosen; // the picker's value with the day moved about
};

SIZE MonthSize()
{
    // 7 * 24 + 8 = 176 wide and 20 + 7 * 16 + 8 = 140 high. The seven rows are the weekday names
    // and up to six weeks.
    return SIZE{7 * kCellWidth + 2 * kMargin, kTitleHeight + 7 * kCellHeight + 2 * kMargin};
}

RECT DayCell(const MonthState& m, int day)
{
    const int first = WeekdayOf(m.year, m.month, 1);
    // Counts cells from the first Sunday column. March 2025 begins on a Saturday (6), so day 31
    // has index 36: column 1 of the sixth week, at x 28 and y 120.
    const int index = first + day - 1;
    const int x = kMargin + (index % 7) * kCellWidth;
    const int y = kMargin + kTitleHeight + (1 + index / 7) * kCellHeight;
    return RECT{x, y, x + kCellWidth, y + kCellHeight};
}

RECT Arrow(int side) // -1 previous month, +1 next
{
    const SIZE size = MonthSize();
    const int x = side < 0 ? kMargin : size.cx - kMargin - kCellWidth;
    return RECT{x, kMargin, x + kCellWidth, kMargin + kTitleHeight - 2};
}

bool In(const RECT& r, int x, int y)
{
    // Right and bottom are outside, so a point on the edge shared by two cells belongs to just
    // one.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void PaintMonth(HWND popup, HDC dc)
{
    auto* m = StateOf<MonthState>(popup);
    if (!m) return;
    RECT r{};
    GetClientRect(popup, &r);
    Fill(dc, r, ClassicColour(COLOR_WINDOW));
    Frame(dc, r, ClassicColour(COLOR_WINDOWFRAME));
    // The popup has no font of its own and borrows the picker's.
    const auto* picker = StateOf<PickerState>(m->picker);
    HFONT font = picker ? picker->font : nullptr;
    Fill(dc, RECT{kMargin, kMargin, r.right - kMargin, kMargin + kTitleHeight - 2}, ClassicColour(COLOR_BTNFACE));
    SetTextColor(dc, ClassicColour(COLOR_BTNTEXT));
    static const char16_t* const kMonths[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                                u"July",    u"August",   u"September", u"October", u"November", u"December"};
    // The month must be 1 to 12 here; ShowMonth brings a step beyond either end back into that
    // range.
    DrawControlText(dc, font, std::u16string(kMonths[m->month - 1]) + u" " + Digits(m->year, 4),
                    RECT{kMargin, kMargin, r.right - kMargin, kMargin + kTitleHeight - 2},
                    CT_CENTER | CT_VCENTER | CT_NOPREFIX);
    for (int side : {-1, 1}) {
        const RECT a = Arrow(side);
        const int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2;
        // Four columns, 1, 3, 5 and 7 pixels high, grow from the tip: rightwards for the previous
        // month's arrow, leftwards for the next one's.
        for (int i = 0; i < 4; ++i) {
            const int x = side < 0 ? cx - 2 + i : cx + 1 - i;
            Fill(dc, RECT{x, cy - i, x + 1, cy + i + 1}, ClassicColour(COLOR_BTNTEXT));
        }
    }
    static const char16_t* const kDays[7] = {u"Su", u"Mo", u"Tu", u"We", u"Th", u"Fr", u"Sa"};
    for (int d = 0; d < 7; ++d)
        DrawControlText(dc, font, kDays[d],
                        RECT{kMargin + d * kCellWidth, kMargin + kTitleHeight, kMargin + (d + 1) * kCellWidth,
                             kMargin + kTitleHeight + kCellHeight},
                        CT_CENTER | CT_VCENTER | CT_NOPREFIX);
    Fill(dc,
         RECT{kMargin, kMargin + kTitleHeight + kCellHeight - 1, r.right - kMargin,
              kMargin + kTitleHeight + kCellHeight},
         ClassicColour(COLOR_BTNSHADOW));
    for (int day = 1; day <= DaysIn(m->year, m->month); ++day) {
        const RECT cell = DayCell(*m, day);
        // The year and month are compared too, so the mark vanishes when another month is shown.
        const bool chosen = m->chosen.year == m->year && m->chosen.month == m->month && m->chosen.day == day;
        if (chosen) Fill(dc, cell, ClassicColour(COLOR_HIGHLIGHT));
        SetTextColor(dc, ClassicColour(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        DrawControlText(dc, font, std::u16string(Digits(day, 1)), cell, CT_CENTER | CT_VCENTER | CT_NOPREFIX);
    }
}

// Declared ahead because MonthProc closes the popup through it. The default for notify belongs
// here and must not be repeated at the definition.
void CloseMonth(HWND picker, PickerState& s, bool accept, bool notify = true);

void ShowMonth(HWND popup, MonthState& m, int year, int month)
{
    // Handles a single step past either end: month 0 becomes December of the year before, month 13
    // January of the year after.
    if (month < 1) {
        month = 12;
        --year;
    } else if (month > 12) {
        month = 1;
        ++year;
    }
    m.year = std::clamp(year, 1601, 9999);
    m.month = month;
    InvalidateRect(popup, nullptr, FALSE);
}

LRESULT MonthProc(HWND popup, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* m = StateOf<MonthState>(popup);
    if (!m && message != WM_NCCREATE) return DefWindowProcW(popup, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: {
        auto* state = MakeState<MonthState>(popup);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // OpenMonth passes the picker as the creation parameter; this is where the popup learns
        // whom it serves.
        if (create && create->lpCreateParams) state->picker = static_cast<HWND>(create->lpCreateParams);
        return DefWindowProcW(popup, message, wParam, lParam);
    }
    case WM_NCDESTROY: DropState<MonthState>(popup); return DefWindowProcW(popup, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    // A click must not activate the popup, as the picker keeps the focus and forwards the keys.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(popup, &ps);
        PaintMonth(popup, dc);
        if (!wParam) EndPaint(popup, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        auto* s = StateOf<PickerState>(m->picker);
        if (!s) return 0;
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        RECT r{};
        GetClientRect(popup, &r);
        // The popup holds the capture, so a press elsewhere can arrive here too; it closes the
        // month without taking the date.
        if (!In(r, x, y)) {
            CloseMonth(m->picker, *s, false);
            return 0;
        }
        for (int side : {-1, 1})
            if (In(Arrow(side), x, y)) {
                ShowMonth(popup, *m, m->year, m->month + side);
                return 0;
            }
        for (int day = 1; day <= DaysIn(m->year, m->month); ++day)
            if (In(DayCell(*m, day), x, y)) {
                m->chosen.year = m->year;
                m->chosen.month = m->month;
                m->chosen.day = day;
                // This destroys the popup and its state, so m must not be touched afterwards.
                CloseMonth(m->picker, *s, true);
                return 0;
            }
        return 0;
    }
    case WM_KEYDOWN: {
        auto* s = StateOf<PickerState>(m->picker);
        if (!s) return 0;
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            // Enter takes the chosen day; Escape leaves the picker's value as it was.
            CloseMonth(m->picker, *s, wParam == VK_RETURN);
            return 0;
        }
        int step = 0;
        if (wParam == VK_LEFT) step = -1;
        if (wParam == VK_RIGHT) step = 1;
        if (wParam == VK_UP) step = -7;
        if (wParam == VK_DOWN) step = 7;
        if (!step) return 0;
        using namespace std::chrono;
        sys_days day{std::chrono::year(m->chosen.year) / std::chrono::month(static_cast<unsigned>(m->chosen.month)) /
                     std::chrono::day(static_cast<unsigned>(m->chosen.day))};
        // Adding to a day count carries over months and years: 3 March 2025 less 7 gives 24
        // February, and 31 December plus 1 gives 1 January.
        const year_month_day next{day + days(step)};
        m->chosen.year = static_cast<int>(next.year());
        m->chosen.month = static_cast<int>(static_cast<unsigned>(next.month()));
        m->chosen.day = static_cast<int>(static_cast<unsigned>(next.day()));
        // The page follows the choice, so the marked day stays in view.
        ShowMonth(popup, *m, m->chosen.year, m->chosen.month);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window closes the month without accepting.
        if (reinterpret_cast<HWND>(lParam) != popup)
            if (auto* s = StateOf<PickerState>(m->picker)) CloseMonth(m->picker, *s, false);
        return 0;
    default: return DefWindowProcW(popup, message, wParam, lParam);
    }
}

void OpenMonth(HWND picker, PickerState& s)
{
    if (s.month) return;
    NotifyPicker(picker, DTN_DROPDOWN);
    // The parent's handler for the notice above may have destroyed the picker, and s with it.
    if (!IsWindow(picker)) return;
    RECT r{};
    GetWindowRect(picker, &r);
    const SIZE size = MonthSize();
    HWND popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"SysMonthCal32", u"", WS_POPUP, 0, 0, size.cx,
                                 size.cy, picker, nullptr, nullptr, picker);
    if (!popup) return;
    auto* m = StateOf<MonthState>(popup);
    // Filled in while the popup is still hidden, so its first paint shows the right month.
    m->chosen = s.value;
    m->year = s.value.year;
    m->month = s.value.month;
    s.month = popup;
    s.pressed = true;
    // Lines up with the picker's right edge but stays on the screen: a picker ending at 150 would
    // put the 176-wide popup at -26, so it goes to 0.
    const int x = std::clamp<int>(r.right - size.cx, 0, std::max(0, ScreenWidth() - size.cx));
    // Below the picker if it fits there, otherwise above, and not higher than the top of the
    // screen.
    const int y = r.bottom + size.cy <= ScreenHeight() ? r.bottom : std::max<int>(0, r.top - size.cy);
    SetWindowPos(popup, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Brings presses outside the popup to MonthProc, which is how they close it.
    SetCapture(popup);
    InvalidateRect(picker, nullptr, FALSE);
}

void CloseMonth(HWND picker, PickerState& s, bool accept, bool notify)
{
    HWND popup = s.month;
    if (!popup) return;
    Moment chosen = s.value;
    // Copied out now, because DestroyWindow below drops the popup's state.
    if (auto* m = StateOf<MonthState>(popup)) chosen = m->chosen;
    // Cleared before the capture is released: that sends WM_CAPTURECHANGED, whose handler calls
    // this function again and must find no popup.
    s.month = nullptr;
    s.pressed = false;
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
    InvalidateRect(picker, nullptr, FALSE);
    // The value changes before the close-up notice, so a parent reading it then gets the new date.
    // The change notice may destroy the picker, hence the IsWindow test after it.
    if (accept) Change(picker, s, chosen);
    if (notify && IsWindow(picker)) NotifyPicker(picker, DTN_CLOSEUP);
}

LRESULT PickerProc(HWND picker, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* s = StateOf<PickerState>(picker);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(picker, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<PickerState>(picker); return DefWindowProcW(picker, message, wParam, lParam);
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create->style & DTS_UPDOWN) {
            const int width = GetSystemMetrics(SM_CXVSCROLL);
            s->upDown = CreateWindowExW(0, u"msctls_updown32", u"", WS_CHILD | WS_VISIBLE, create->cx - width, 0,
                                        width, create->cy, picker, nullptr, nullptr, nullptr);
            // Returning -1 from WM_CREATE makes the picker's own creation fail.
            if (!s->upDown) return -1;
            // Up raises the field.
            SendMessageW(s->upDown, UDM_SETRANGE32, 0, 100);
        }
        return 0;
    }
    case WM_SIZE:
        if (s->upDown) {
            const int width = GetSystemMetrics(SM_CXVSCROLL);
            MoveWindow(s->upDown, LOWORD(lParam) - width, 0, width, HIWORD(lParam), TRUE);
        }
        return 0;
    case WM_DESTROY:
        // The parent may be going too: nothing is told.
        CloseMonth(picker, *s, false, false);
        return 0;
    case WM_NCDESTROY: DropState<PickerState>(picker); return DefWindowProcW(picker, message, wParam, lParam);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(picker, &ps);
        PaintPicker(picker, dc);
        if (!wParam) EndPaint(picker, &ps);
        return 0;
    }
    // DLGC_WANTMESSAGE claims Enter and Escape while the month is open; a dialog would otherwise
    // act on them for its default and cancel buttons.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->month ? DLGC_WANTMESSAGE : 0);
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(picker, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        InvalidateRect(picker, nullptr, FALSE);
        return 0;
    case WM_ENABLE: InvalidateRect(picker, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != picker) SetFocus(picker);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (!s->upDown && In(DropButton(picker), x, y)) {
            // The drop button asks the window's focus-cue state first; a
            // skin watching for that message sees the press begin.
            SendMessageW(picker, WM_QUERYUISTATE, 0, 0);
            OpenMonth(picker, *s);
            return 0;
        }
        // The fields are as wide as their text, so finding the one hit needs a DC to measure with.
        HDC dc = GetDC(picker);
        const std::array<RECT, 3> cells = FieldCells(picker, dc, *s);
        ReleaseDC(picker, dc);
        // A field takes clicks up to the start of the next cell, so a separator selects the field
        // on its left, and the last field takes everything to its right. The first match wins, so
        // the two-pixel allowance matters only before the first field.
        for (size_t i = 0; i < cells.size(); ++i)
            if (x >= cells[i].left - 2 && (i + 1 == cells.size() || x < cells[i + 1].left)) {
                s->field = static_cast<int>(i);
                InvalidateRect(picker, nullptr, FALSE);
                break;
            }
        return 0;
    }
    case WM_KEYDOWN: {
        // The open month takes the keys while the picker keeps the focus.
        if (s->month) return SendMessageW(s->month, message, wParam, lParam);
        const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
        if (!s->upDown && (wParam == VK_F4 || (alt && wParam == VK_DOWN))) {
            OpenMonth(picker, *s);
        } else if (wParam == VK_LEFT || wParam == VK_RIGHT) {
            // Stops at the first and last field instead of wrapping.
            s->field = std::clamp(s->field + (wParam == VK_RIGHT ? 1 : -1), 0, 2);
            InvalidateRect(picker, nullptr, FALSE);
        } else if (wParam == VK_UP || wParam == VK_DOWN) {
            StepField(picker, *s, wParam == VK_UP ? 1 : -1);
        }
        return 0;
    }
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMUPDOWN*>(lParam);
        if (n && n->hdr.hwndFrom == s->upDown && n->hdr.code == UDN_DELTAPOS) {
            // Only the sign counts, so a larger delta still moves the field by one.
            StepField(picker, *s, n->iDelta > 0 ? 1 : -1);
            return 1; // the up-down keeps no position of its own
        }
        return 0;
    }
    case WM_VSCROLL:
    // Scroll messages are ignored, since the stepping is done on UDN_DELTAPOS.
    case WM_HSCROLL: return 0;
    case DTM_GETSYSTEMTIME:
        if (!lParam) return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = ToSystem(s->value);
        return GDT_VALID;
    case DTM_SETSYSTEMTIME: {
        const auto* t = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // GDT_NONE is refused as well: the picker has a date at all times.
        if (wParam != GDT_VALID || !t || !Valid(*t)) return FALSE;
        // A program's value outside the range is pulled to the nearest limit, where Change would
        // refuse it, and no change notice is sent.
        s->value = Clamp(*s, FromSystem(*t));
        InvalidateRect(picker, nullptr, FALSE);
        return TRUE;
    }
    case DTM_GETRANGE: {
        auto* range = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!range) return 0;
        // A missing limit is returned as an all-zero time, and the returned flags tell which
        // entries count.
        range[0] = s->hasMin ? ToSystem(s->min) : SYSTEMTIME{};
        range[1] = s->hasMax ? ToSystem(s->max) : SYSTEMTIME{};
        return (s->hasMin ? GDTR_MIN : 0) | (s->hasMax ? GDTR_MAX : 0);
    }
    case DTM_SETRANGE: {
        const auto* range = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // All tests come before the first store, so a refused call leaves the old range whole. A
        // flag not given removes its limit, so wParam 0 clears both and needs no array.
        if ((wParam & (GDTR_MIN | GDTR_MAX)) && !range) return FALSE;
        if ((wParam & GDTR_MIN) && !Valid(range[0])) return FALSE;
        if ((wParam & GDTR_MAX) && !Valid(range[1])) return FALSE;
        s->hasMin = (wParam & GDTR_MIN) != 0;
        s->hasMax = (wParam & GDTR_MAX) != 0;
        if (s->hasMin) s->min = FromSystem(range[0]);
        if (s->hasMax) s->max = FromSystem(range[1]);
        // A maximum before the minimum is raised to it, which leaves a single allowed value and
        // keeps the order Clamp relies on.
        if (s->hasMin && s->hasMax && s->max < s->min) s->max = s->min;
        s->value = Clamp(*s, s->value);
        InvalidateRect(picker, nullptr, FALSE);
        return TRUE;
    }
    case DTM_GETMONTHCAL: return reinterpret_cast<LRESULT>(s->month);
    default: return DefWindowProcW(picker, message, wParam, lParam);
    }
}

} // namespace

void RegisterDateTimeClasses()
{
    RegisterControlClass(u"SysDateTimePick32", PickerProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
    // Without CS_DBLCLKS a quick second click on an arrow arrives as another plain press and turns
    // one more month.
    RegisterControlClass(u"SysMonthCal32", MonthProc, CS_SAVEBITS, sizeof(void*));
}

} // namespace user::controls
