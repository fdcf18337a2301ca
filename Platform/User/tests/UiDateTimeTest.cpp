// The date-time picker: scripted keys and clicks against the values and
// notifications its parent sees, and its looks against a reference PNG.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "User/Controls.h"

using namespace uitest;
using namespace Discaro::User;

namespace {

// Drives a date-time picker with queued keys, clicks and direct messages, then checks its value,
// its open month and what its parent was told. The handler set in SetUp appends the picker's
// notifications to told, which the tests clear just before the input they mean to count. Date
// builds the values sent in; Text and ValueOf turn values into strings that compare and print
// easily. Scripted input takes effect in Pump, so a test scripts first, pumps next and reads the
// results last. The final test compares drawn windows with stored pictures instead.
class UiControlDateTime : public UiTest {
protected:
    // One notification as the parent got it. For codes other than DTN_DATETIMECHANGE the value
    // stays zeroed.
    struct Told {
        UINT code;
        SYSTEMTIME value; // DTN_DATETIMECHANGE only
    };
    void SetUp() override
    {
        UiTest::SetUp();
        // Returning false on every path leaves the message to its usual handling, so the recorder
        // listens without changing what the picker gets back.
        SetHandler([this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT&) {
            if (message != WM_NOTIFY) return false;
            const auto* n = reinterpret_cast<const NMHDR*>(lParam);
            Told t{n->code, {}};
            // The wider cast is made for this code alone: the drop-down and close-up notifications
            // carry no date to read.
            if (n->code == DTN_DATETIMECHANGE) t.value = reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->st;
            // Other codes, such as focus changes, are left out so that counts and sequences in the
            // tests hold just these three.
            if (n->code == DTN_DATETIMECHANGE || n->code == DTN_DROPDOWN || n->code == DTN_CLOSEUP) told.push_back(t);
            return false;
        });
    }
    HWND Picker(HWND parent, DWORD style, int x, int y, int width = 140)
    {
        // For a child window the menu argument is its control id, here 40, hence the cast from a
        // number.
        return CreateWindowExW(0, u"SysDateTimePick32", u"", WS_CHILD | WS_VISIBLE | style, x, y, width, 22, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(40)), nullptr, nullptr);
    }
    std::vector<Told> told;
};

// Checks nothing, so the tests can also build impossible dates with it. The weekday and
// milliseconds stay zero.
SYSTEMTIME Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

// Weekday and milliseconds are left out, so comparisons through this text don't see them. The
// buffer holds even nonsense: six WORDs of up to five digits, five separators and the terminator
// make 36 characters.
std::string Text(const SYSTEMTIME& t)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buffer;
}

// The result must be GDT_VALID, but a mismatch doesn't stop the test: EXPECT is used because
// ASSERT can't return from a function that yields a string.
std::string ValueOf(HWND picker)
{
    SYSTEMTIME t{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), GDT_VALID);
    return Text(t);
}

} // namespace

// Each case starts at 2026-02-28 10:20:30 with the first field selected. The date fields run year,
// month, day and the time fields hour, minute, second; Right moves along them. A refused step must
// leave both the value and the notification count alone.
TEST_F(UiControlDateTime, KeysStepTheSelectedFieldWithinTheRange)
{
    HWND top = MakeTop(0, 0, 300, 200);
    struct Case {
        const char* name;
        DWORD style;
        std::vector<int> keys;
        const char* value;
        // How many DTN_DATETIMECHANGE are expected. With Up twice on the year, 2027 is reached and
        // told once; 2028 lies past the range and is not told.
        int changes;
    } cases[] = {
        {"Up on the year", 0, {VK_UP}, "2027-02-28 10:20:30", 1},
        {"a step below the range is refused", 0, {VK_DOWN}, "2026-02-28 10:20:30", 0},
        {"the month: Feb 28 to Mar 28", 0, {VK_RIGHT, VK_UP}, "2026-03-28 10:20:30", 1},
        {"the day wraps within its month", 0, {VK_RIGHT, VK_RIGHT, VK_UP}, "2026-02-01 10:20:30", 1},
        {"Right stops at the last field", 0, {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_DOWN}, "2026-02-27 10:20:30", 1},
        {"at the end of the range Up changes nothing", 0, {VK_UP, VK_UP}, "2027-02-28 10:20:30", 1},
        {"time: seconds wrap", DTS_TIMEFORMAT, {VK_RIGHT, VK_RIGHT, VK_UP, VK_UP}, "2026-02-28 10:20:32", 2},
        {"time: hours down", DTS_TIMEFORMAT, {VK_DOWN}, "2026-02-28 09:20:30", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new picker for each case, since the selected field would otherwise carry over from the
        // keys of the case before.
        HWND picker = Picker(top, c.style, 10, 10);
        // The upper end needs its time of day: Up on the year gives 2027-02-28 10:20:30, which a
        // maximum at midnight would shut out. Down gives 2025-02-28, below the minimum.
        const SYSTEMTIME range[2] = {Date(2026, 1, 15), Date(2027, 2, 28, 23, 59, 59)};
        EXPECT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
        const SYSTEMTIME start = Date(2026, 2, 28, 10, 20, 30);
        EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&start)));
        // Scripted keys name no window, so the picker must have the focus before Pump delivers
        // them.
        SetFocus(picker);
        for (int key : c.keys) ScriptKey(key);
        // Cleared after scripting but before pumping, so that the count covers the keys and
        // nothing from the setup.
        told.clear();
        Pump();
        EXPECT_EQ(ValueOf(picker), c.value);
        EXPECT_EQ(static_cast<int>(told.size()), c.changes);
        // Refused steps leave told empty, and back() on an empty vector is undefined.
        if (!told.empty()) {
            EXPECT_EQ(Text(told.back().value), c.value);
        }
        DestroyWindow(picker);
    }
}

// Refused values must return FALSE and leave the last good one standing, which is why a leap day
// is set first and read again after the bad ones.
TEST_F(UiControlDateTime, RangeAndValueRefuseWhatIsNoDate)
{
    HWND top = MakeTop(0, 0, 300, 200);
    HWND picker = Picker(top, 0, 10, 10);
    const SYSTEMTIME value = Date(2024, 2, 29);
    EXPECT_TRUE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value)));
    // One fault each: February 29th in a common year, month 13, day 0, hour 24.
    const SYSTEMTIME bad[] = {Date(2023, 2, 29), Date(2024, 13, 1), Date(2024, 1, 0), Date(2024, 1, 1, 24)};
    for (const SYSTEMTIME& t : bad) {
        SCOPED_TRACE(Text(t));
        EXPECT_FALSE(SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)));
    }
    EXPECT_EQ(ValueOf(picker), "2024-02-29 00:00:00");
    SYSTEMTIME read{};
    SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&read));
    // Date left the weekday at 0, so a 4 here shows that the picker works it out from the date.
    EXPECT_EQ(read.wDayOfWeek, 4); // a Thursday
    // A range set later pulls the value in; reading it back gives its flags.
    const SYSTEMTIME range[2] = {Date(2025, 1, 1), {}};
    // GDTR_MIN says that just the first entry counts; the zeroed second one is no date. The value,
    // 2024-02-29, lies before the new minimum and moves up to it.
    EXPECT_TRUE(SendMessageW(picker, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range)));
    EXPECT_EQ(ValueOf(picker), "2025-01-01 00:00:00");
    SYSTEMTIME back[2]{};
    EXPECT_EQ(SendMessageW(picker, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(back)), GDTR_MIN);
    EXPECT_EQ(Text(back[0]), "2025-01-01 00:00:00");
}

// The cases share one picker and each starts from the value the last one left: March 12th, again
// the 12th, April 1st, then April 8th to the end. Reordering them changes the expected results.
TEST_F(UiControlDateTime, TheMonthDropsDownAndClosesWithItsNotifications)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND picker = Picker(top, 0, 10, 10);
    const SYSTEMTIME start = Date(2026, 3, 10);
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&start));
    // The picker asks itself WM_QUERYUISTATE as its drop button goes down.
    static int asked = 0;
    // The replacement procedure is a lambda without captures, so its state has to be static, and
    // statics need a reset when the test runs again in one process.
    asked = 0;
    static WNDPROC original = nullptr;
    // Fetched before the replacement goes in, because the new procedure forwards each message
    // through it.
    original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(picker, GWLP_WNDPROC));
    SetWindowLongPtrW(picker, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                          if (m == WM_QUERYUISTATE) ++asked;
                          return CallWindowProcW(original, w, m, wp, lp);
                      }));
    RECT r{};
    GetWindowRect(picker, &r);
    // Screen coordinates, 8 pixels in from the picker's right edge and halfway down, on the drop
    // button.
    const POINT button{r.right - 8, (r.top + r.bottom) / 2};
    struct Case {
        const char* name;
        // Gets the month window's screen rectangle. Days are found by 4 pixels of edge, a 20-pixel
        // title, one 16-pixel row above the first week, then cells of 24 by 16. The 12th is column
        // 4, row 2; adding 12 and 8 hits the middle of its cell.
        std::function<void(const RECT& month)> script;
        std::vector<UINT> codes;
        const char* value;
    } cases[] = {
        // March 2026 starts on a Sunday: the 10th is in the second week's
        // Tuesday column, the 12th in its Thursday column.
        {"a click on a day",
         [](const RECT& m) { ScriptClick(m.left + 4 + 4 * 24 + 12, m.top + 4 + 20 + 2 * 16 + 8); },
         {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP},
         "2026-03-12 00:00:00"},
        {"a click on the day shown changes nothing",
         [](const RECT& m) { ScriptClick(m.left + 4 + 4 * 24 + 12, m.top + 4 + 20 + 2 * 16 + 8); },
         {DTN_DROPDOWN, DTN_CLOSEUP},
         "2026-03-12 00:00:00"},
        {"the next month's arrow, then its 1st",
         [](const RECT& m) {
             // The arrow changes the month shown without closing it, so the second click lands in
             // the same window, now on April.
             ScriptClick(m.right - 4 - 12, m.top + 10);
             ScriptClick(m.left + 4 + 3 * 24 + 12, m.top + 4 + 20 + 16 + 8); // April 1st: a Wednesday
         },
         {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP},
         "2026-04-01 00:00:00"},
        {"keys: a week on, Return",
         [](const RECT&) {
             // Down moves from April 1st to the 8th; Return takes it. The change is told before
             // the close-up.
             ScriptKey(VK_DOWN);
             ScriptKey(VK_RETURN);
         },
         {DTN_DROPDOWN, DTN_DATETIMECHANGE, DTN_CLOSEUP},
         "2026-04-08 00:00:00"},
        {"Escape keeps the value", [](const RECT&) { ScriptKey(VK_RIGHT); ScriptKey(VK_ESCAPE); },
         {DTN_DROPDOWN, DTN_CLOSEUP},
         "2026-04-08 00:00:00"},
        {"a press outside keeps the value", [](const RECT&) { ScriptClick(390, 290); }, {DTN_DROPDOWN, DTN_CLOSEUP},
         "2026-04-08 00:00:00"},
    };
    int presses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        ScriptClick(button.x, button.y);
        Pump();
        ++presses;
        // The counter runs on across cases, so it must equal the presses so far; an extra query
        // while an earlier month closed would show here too.
        EXPECT_EQ(asked, presses);
        HWND month = reinterpret_cast<HWND>(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0));
        ASSERT_NE(month, nullptr);
        // With the capture held, the month also receives presses outside its own area, which the
        // last case uses to close it.
        EXPECT_EQ(GetCapture(), month);
        RECT m{};
        GetWindowRect(month, &m);
        EXPECT_EQ(m.top, r.bottom);
        c.script(m);
        Pump();
        std::vector<UINT> codes;
        for (const Told& t : told) codes.push_back(t.code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(ValueOf(picker), c.value);
        // Closing destroys the month window, so its handle must be asked for again after each
        // drop.
        EXPECT_EQ(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0), 0);
        EXPECT_FALSE(IsWindow(month));
    }
}

// With DTS_UPDOWN the picker has a spin control as its first child, and clicks on its arrows step
// the selected field, here the hours.
TEST_F(UiControlDateTime, UpDownModeStepsThroughItsFirstChild)
{
    HWND top = MakeTop(0, 0, 300, 200);
    HWND picker = Picker(top, DTS_UPDOWN | DTS_TIMEFORMAT, 10, 10);
    HWND spin = GetWindow(picker, GW_CHILD);
    ASSERT_NE(spin, nullptr);
    char16_t name[32]{};
    GetClassNameW(spin, name, 32);
    EXPECT_EQ(std::u16string(name), u"msctls_updown32");
    const SYSTEMTIME start = Date(2026, 3, 10, 23, 0, 0);
    SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&start));
    RECT s{};
    GetWindowRect(spin, &s);
    told.clear();
    // From 23:00 the three clicks give 0, 23 and 22 o'clock, each with its own notification.
    ScriptClick(s.left + 4, s.top + 3); // the upper arrow: hours up, wrapping
    ScriptClick(s.left + 4, s.bottom - 3); // the lower arrow: back
    ScriptClick(s.left + 4, s.bottom - 3);
    Pump();
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(ValueOf(picker), "2026-03-10 22:00:00");
    // No drop button: a click where it would be opens nothing.
    ScriptClick(s.left - 4, s.top + 3);
    Pump();
    EXPECT_EQ(SendMessageW(picker, DTM_GETMONTHCAL, 0, 0), 0);
}

TEST_F(UiControlDateTime, PickersMatchTheirPicture)
{
    HWND top = MakeTop(10, 10, 260, 200);
    const SYSTEMTIME value = Date(2026, 3, 10, 9, 5, 0);
    HWND date = Picker(top, 0, 10, 10);
    HWND focused = Picker(top, 0, 10, 40);
    HWND time = Picker(top, DTS_TIMEFORMAT | DTS_UPDOWN, 10, 70);
    HWND disabled = Picker(top, 0, 10, 100);
    for (HWND p : {date, focused, time, disabled})
        SendMessageW(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&value));
    EnableWindow(disabled, FALSE);
    SetFocus(focused);
    // Sent straight to the picker, not scripted: it moves the selection to the second field, so
    // the picture shows a field other than the first selected.
    SendMessageW(focused, WM_KEYDOWN, VK_RIGHT, 0);
    Pump();
    Testing::ExpectMatchesReference(top, std::string(DISCARO_SOURCE_DIR) + "/Platform/User/testdata",
                                    "controls-datetime");
    // The open month as its own picture.
    SendMessageW(date, WM_KEYDOWN, VK_F4, 0);
    // Read without a Pump in between, so F4 must have opened the month by the time SendMessageW
    // returns. The Pump below lets it paint before it is compared.
    HWND month = reinterpret_cast<HWND>(SendMessageW(date, DTM_GETMONTHCAL, 0, 0));
    ASSERT_NE(month, nullptr);
    Pump();
    Testing::ExpectMatchesReference(month, std::string(DISCARO_SOURCE_DIR) + "/Platform/User/testdata",
                                    "controls-datetime-month");
}
