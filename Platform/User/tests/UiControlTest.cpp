// Standard controls: scripted input against notification tables, and their
// pictures against reference PNGs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "User/Controls.h"

using namespace uitest;
using namespace Discaro::User;

namespace {

// Adds nothing to UiTest; it gives the tests here a suite name. Script calls queue input that runs
// only while a loop pumps, either Pump() or a menu's own loop, so each test queues its input
// first, pumps, and then checks the log, the control's state or the screen.
class UiControl : public UiTest { };

// The path is built from the source tree, so the pictures are found whatever the working directory
// is. The std::string comes first because two char pointers cannot be added.
std::string ReferenceFolder()
{
    return std::string(DISCARO_SOURCE_DIR) + "/Platform/User/testdata";
}

// Makes a visible child window, its position relative to the parent's client area. The parent
// destroys it with itself, so callers destroy just the top window.
HWND Control(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int id, int x, int y, int w, int h)
{
    // For a WS_CHILD window the menu parameter carries the child's id. The id is widened to
    // INT_PTR first, so the cast to a pointer type loses nothing.
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// WM_COMMAND notifications the recorder saw, as (id, code).
std::vector<std::pair<int, int>> Commands()
{
    // The order of the log is kept. Everything since the last Log().clear() counts, so callers
    // clear it after setup and before the input they test.
    std::vector<std::pair<int, int>> out;
    for (const Seen& s : Log())
        if (s.message == WM_COMMAND) out.emplace_back(LOWORD(s.wParam), HIWORD(s.wParam));
    // An empty result means that no WM_COMMAND was logged, which some cases expect.
    return out;
}

// A 32-bit top-down bitmap, its pixels 0x00RRGGBB.
HBITMAP TopDownDib(int width, int height, void** bits)
{
    // Zeroing the whole structure leaves the compression field at BI_RGB, plain pixels without a
    // colour table.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row in memory the top one, so pixel (x, y) is at index y *
    // width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    // The pixels belong to the bitmap: what bits points to is valid until DeleteObject. On failure
    // the result is null, and bits must not be used.
    return CreateDIBSection(nullptr, &info, 0, bits, nullptr, 0);
}

// Reads what is really on the screen, in screen coordinates. Tests that place their top window at
// (0, 0) can use the same numbers for a control's position and for its pixels.
COLORREF ScreenPixel(int x, int y)
{
    // The null window means the whole screen. Each GetDC needs its ReleaseDC, so the colour is
    // read into a local first.
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

} // namespace

// The button covers x 10 to 90 and y 10 to 34, so (150, 20), (150, 80) and (5, 90) lie outside it
// and the other points inside. Only the place of the release decides whether there is a click;
// leaving on the way does not spoil it.
TEST_F(UiControl, ButtonClicksOnceOnReleaseOverIt)
{
    struct Case {
        const char* name;
        // Needs at least two points, since the first and the last are used apart from the rest.
        std::vector<POINT> path; // press at the first, moves, release at the last
        size_t clicks;
    } cases[] = {
        {"press and release inside", {{30, 20}, {30, 20}}, 1},
        {"release outside", {{30, 20}, {150, 20}}, 0},
        {"out and back in", {{30, 20}, {150, 80}, {40, 25}}, 1},
        {"in then out", {{30, 20}, {40, 25}, {5, 90}}, 0},
    };
    // Each case gets a window of its own, so no pressed state or capture carries over to the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = MakeTop(0, 0, 200, 120);
        Control(top, u"Button", u"Go", BS_PUSHBUTTON, 7, 10, 10, 80, 24);
        // Cleared after the controls are made, so that only messages caused by the script are
        // compared.
        Log().clear();
        ScriptButtonDown(c.path.front().x, c.path.front().y);
        // Runs over the points between the first and the last. A path of two points gives no move
        // at all: i starts at 1 and 1 + 1 < 2 is false.
        for (size_t i = 1; i + 1 < c.path.size(); ++i) ScriptMouseMove(c.path[i].x, c.path[i].y);
        ScriptButtonUp(c.path.back().x, c.path.back().y);
        Pump();
        // The round brackets choose the constructor that takes a count and a value: 0 clicks give
        // an empty list, 1 click gives a single {7, BN_CLICKED}.
        EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>(c.clicks, {7, BN_CLICKED})));
        // The button captures the mouse while pressed and has to let go on release, even when the
        // release is outside and makes no click.
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(top);
    }
}

// The state is sampled between the scripted steps, because after Pump() only the last state would
// be left to see.
TEST_F(UiControl, PushedLookFollowsTheCapturedPointerAndSpaceClicks)
{
    HWND top = MakeTop(0, 0, 200, 120);
    HWND b = Control(top, u"Button", u"Go", BS_PUSHBUTTON, 7, 10, 10, 80, 24);
    std::vector<bool> pushed;
    // Runs inside Pump(), once for each ScriptCall. BM_GETSTATE returns several flags together, so
    // the pushed bit is masked out.
    auto sample = [&] { pushed.push_back((SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0); };
    ScriptButtonDown(20, 20);
    ScriptCall(sample);
    ScriptMouseMove(150, 100);
    ScriptCall(sample);
    ScriptMouseMove(30, 20);
    ScriptCall(sample);
    ScriptButtonUp(30, 20);
    ScriptCall(sample);
    // Nothing scripted has run yet, so this drops only messages from the setup.
    Log().clear();
    Pump();
    // Pressed at (20, 20), dragged off to (150, 100), brought back to (30, 20), then released: the
    // look follows the pointer, and the release ends it.
    EXPECT_EQ(pushed, (std::vector<bool>{true, false, true, false}));
    // The press gave the button the focus, which the Space key below depends on.
    EXPECT_EQ(GetFocus(), b);
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_FOCUS);
    // The mouse click above also sent BN_CLICKED. Clearing again leaves just the one that Space
    // causes.
    Log().clear();
    ScriptKey(VK_SPACE);
    Pump();
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{7, BN_CLICKED}}));
}

// WS_GROUP starts a new group that runs to the next control with that style. One, Two and Three
// therefore form one radio group, and Other stands in a group of its own.
TEST_F(UiControl, CheckBoxesAndAutoRadios)
{
    HWND top = MakeTop(0, 0, 300, 200);
    HWND check = Control(top, u"Button", u"Check", BS_AUTOCHECKBOX | WS_GROUP, 10, 10, 0, 100, 20);
    HWND tri = Control(top, u"Button", u"Three", BS_AUTO3STATE, 11, 10, 20, 100, 20);
    HWND r1 = Control(top, u"Button", u"One", BS_AUTORADIOBUTTON | WS_GROUP, 21, 10, 40, 100, 20);
    HWND r2 = Control(top, u"Button", u"Two", BS_AUTORADIOBUTTON, 22, 10, 60, 100, 20);
    HWND r3 = Control(top, u"Button", u"Three", BS_AUTORADIOBUTTON, 23, 10, 80, 100, 20);
    HWND other = Control(top, u"Button", u"Other", BS_AUTORADIOBUTTON | WS_GROUP, 31, 10, 100, 100, 20);
    // Other stays checked in each step below, which shows that a click in one group does not clear
    // a radio of the next.
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(r1, BM_SETCHECK, BST_CHECKED, 0);
    // Indeterminate is a state of the three-state kinds only.
    SendMessageW(check, BM_SETCHECK, BST_INDETERMINATE, 0);
    // The check box has two states, so the request for the third one ends as checked. The steps
    // below start from this: the first click on it clears it.
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);

    // The steps build on each other; each row is the state after that click. The three-state box
    // goes 0, 1, 2 and back to 0, and a second click on r3 leaves it checked.
    struct Step {
        HWND click;
        std::vector<LRESULT> expected; // check, tri, r1, r2, r3, other
    } steps[] = {
        {check, {0, 0, 1, 0, 0, 1}}, {tri, {0, 1, 1, 0, 0, 1}}, {tri, {0, 2, 1, 0, 0, 1}}, {tri, {0, 0, 1, 0, 0, 1}},
        {r2, {0, 0, 0, 1, 0, 1}},    {r3, {0, 0, 0, 0, 1, 1}},  {r3, {0, 0, 0, 0, 1, 1}},  {check, {1, 0, 0, 0, 1, 1}},
    };
    for (const Step& s : steps) {
        RECT r{};
        // The click point comes from the window's own rectangle, so the steps need no coordinates:
        // 5 in from the left, halfway down a control 20 high.
        GetWindowRect(s.click, &r);
        ScriptClick(r.left + 5, r.top + 10);
        Pump();
        std::vector<LRESULT> got;
        // The order here must be the order of the expected values in each step.
        for (HWND b : {check, tri, r1, r2, r3, other}) got.push_back(SendMessageW(b, BM_GETCHECK, 0, 0));
        EXPECT_EQ(got, s.expected);
    }
    // A checked radio is its group's tab stop.
    EXPECT_TRUE(GetWindowLongPtrW(r3, GWL_STYLE) & WS_TABSTOP);
    // Two was clicked earlier and then lost its check to Three, so it must have lost the tab stop
    // as well. None of the radios was created with WS_TABSTOP.
    EXPECT_FALSE(GetWindowLongPtrW(r2, GWL_STYLE) & WS_TABSTOP);
}

// Checks hit testing twice: directly through WindowFromPoint, and then by clicks that must change
// the right control.
TEST_F(UiControl, ClicksPassThroughTransparentWindowsToTheWindowsBeneath)
{
    // A dialog's group box comes before its buttons, so it lies above them;
    // a label without SS_NOTIFY floats above the check box as a tooltip
    // would. Both answer HTTRANSPARENT.
    HWND top = MakeTop(0, 0, 300, 200);
    // It covers x 10 to 290 and y 10 to 120, so both buttons lie wholly inside it.
    Control(top, u"Button", u"Group", BS_GROUPBOX, 9, 10, 10, 280, 110);
    HWND radio = Control(top, u"Button", u"Radio", BS_AUTORADIOBUTTON | WS_GROUP, 10, 20, 30, 100, 20);
    HWND check = Control(top, u"Button", u"Check", BS_AUTOCHECKBOX | WS_GROUP, 11, 20, 60, 100, 20);
    // A popup without a parent, from (60, 55) to (140, 85). It overlaps the right part of the
    // check box, which spans x 20 to 120 and y 60 to 80, and leaves the box's left part free.
    CreateWindowExW(WS_EX_TOPMOST, u"Static", u"Tip", WS_POPUP | WS_VISIBLE, 60, 55, 80, 30, nullptr, nullptr,
                    nullptr, nullptr);
    EXPECT_EQ(WindowFromPoint(POINT{25, 40}), radio);
    // (100, 65) is inside the label and the check box at once; the label must give way.
    EXPECT_EQ(WindowFromPoint(POINT{100, 65}), check);
    // The states add up from case to case: the click at (25, 65) checks the box and the one at
    // (100, 65), through the label, unchecks it again.
    struct Case {
        int x, y;
        LRESULT radio, check;
        bool topClicked; // the group box's own area goes to the window behind it
    } cases[] = {
        {25, 40, BST_CHECKED, BST_UNCHECKED, false},
        {25, 65, BST_CHECKED, BST_CHECKED, false},
        {100, 65, BST_CHECKED, BST_UNCHECKED, false}, // through the floating label
        {200, 100, BST_CHECKED, BST_UNCHECKED, true},
    };
    for (const Case& c : cases) {
        Log().clear();
        ScriptClick(c.x, c.y);
        Pump();
        EXPECT_EQ(SendMessageW(radio, BM_GETCHECK, 0, 0), c.radio) << c.x << "," << c.y;
        EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), c.check) << c.x << "," << c.y;
        // A press that a control takes is not logged. One entry shows that the press fell through
        // the group box to the top window.
        EXPECT_EQ(LogOf({WM_LBUTTONDOWN}).size(), c.topClicked ? 1u : 0u) << c.x << "," << c.y;
    }
}

// An owner-drawn button paints nothing itself and asks its parent by WM_DRAWITEM. The test follows
// the action and state it reports through a press, a release and disabling.
TEST_F(UiControl, OwnerDrawnButtonReportsItsStates)
{
    HWND top = MakeTop(0, 0, 200, 120);
    std::vector<std::pair<UINT, UINT>> draws; // action, state
    // A handler that returns true has answered the message with result; false lets it go on as
    // usual. The lambda holds references to locals, so it relies on messages arriving while this
    // function runs.
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT& result) {
        if (m != WM_DRAWITEM) return false;
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        EXPECT_EQ(item->CtlType, static_cast<UINT>(ODT_BUTTON));
        EXPECT_EQ(item->CtlID, 5u);
        draws.emplace_back(item->itemAction, item->itemState);
        result = TRUE;
        return true;
    });
    HWND b = Control(top, u"Button", u"", BS_OWNERDRAW, 5, 10, 10, 80, 24);
    Pump();
    // An ASSERT, because back() on an empty vector is undefined and the test must stop here.
    ASSERT_FALSE(draws.empty());
    // State 0 means neither focused, pressed nor disabled, as nothing has touched the button yet.
    EXPECT_EQ(draws.back(), (std::pair<UINT, UINT>{ODA_DRAWENTIRE, 0}));
    draws.clear();
    ScriptButtonDown(20, 20);
    Pump();
    // Searched for rather than compared by position, since the press also moves the focus and
    // other draws may come with it.
    EXPECT_NE(std::find(draws.begin(), draws.end(), std::pair<UINT, UINT>{ODA_SELECT, ODS_SELECTED | ODS_FOCUS}),
              draws.end());
    draws.clear();
    ScriptButtonUp(20, 20);
    Pump();
    ASSERT_FALSE(draws.empty());
    // The first draw after the release has lost ODS_SELECTED but keeps ODS_FOCUS, since the button
    // still has the focus.
    EXPECT_EQ(draws.front(), (std::pair<UINT, UINT>{ODA_SELECT, ODS_FOCUS}));
    draws.clear();
    EnableWindow(b, FALSE);
    // There is no Pump() after EnableWindow, so the button must ask for the disabled look during
    // the call itself.
    ASSERT_FALSE(draws.empty());
    EXPECT_TRUE(draws.back().second & ODS_DISABLED);
}

// Compares one screen pixel before and after a change of state, with no message loop between, so a
// paint that is merely queued would fail here.
TEST_F(UiControl, ButtonPaintsAtOnceAndNotWhenHidden)
{
    HWND top = MakeTop(0, 0, 200, 120);
    HWND b = Control(top, u"Button", u"Check", BS_CHECKBOX, 5, 10, 10, 100, 20);
    Pump();
    // This is the unchecked colour that the later reads are compared with.
    const COLORREF before = ScreenPixel(16, 20); // inside the box, on the mark
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    // No loop runs: the change is on the screen at once.
    EXPECT_NE(ScreenPixel(16, 20), before);
    SendMessageW(b, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(ScreenPixel(16, 20), before);
    // Clearing the style bit, unlike ShowWindow, leaves the pixels on the screen. Whatever changes
    // after this was painted by the hidden button.
    SetWindowLongPtrW(b, GWL_STYLE, GetWindowLongPtrW(b, GWL_STYLE) & ~WS_VISIBLE);
    // The state changes, but a hidden button must leave the screen alone, so the pixel keeps its
    // unchecked colour.
    SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(ScreenPixel(16, 20), before);
}

// The parent's answer to a WM_CTLCOLOR message is the brush for the control's background. A red
// brush makes it easy to see on the screen that each control used it.
TEST_F(UiControl, ControlsTakeColoursFromTheirParent)
{
    HWND top = MakeTop(0, 0, 200, 120);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    std::vector<UINT> asked;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT& result) {
        // The WM_CTLCOLOR messages have consecutive numbers from MSGBOX to STATIC, so a range test
        // catches them all.
        if (m < WM_CTLCOLORMSGBOX || m > WM_CTLCOLORSTATIC) return false;
        asked.push_back(m);
        result = reinterpret_cast<LRESULT>(red);
        return true;
    });
    Control(top, u"Button", u"", BS_AUTOCHECKBOX, 1, 0, 0, 100, 20);
    Control(top, u"Button", u"", BS_PUSHBUTTON, 2, 0, 30, 100, 20);
    Control(top, u"Static", u"", SS_LEFT, 3, 0, 60, 100, 20);
    Pump();
    // The texts are empty, so these points show nothing but background: right of the check box's
    // mark, and in the middles of the push button and the static.
    EXPECT_EQ(ScreenPixel(90, 10), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(50, 40), RGB(255, 0, 0));
    EXPECT_EQ(ScreenPixel(50, 70), RGB(255, 0, 0));
    // The handler notes just the messages, not who sent them. Both kinds must turn up among the
    // three controls.
    EXPECT_NE(std::find(asked.begin(), asked.end(), WM_CTLCOLORBTN), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), WM_CTLCOLORSTATIC), asked.end());
    // The handler refers to locals and hands out the brush, so it is taken away first. The brush
    // goes last, once no control is left to paint with it.
    SetHandler(nullptr);
    DestroyWindow(top);
    DeleteObject(red);
}

TEST_F(UiControl, StaticNotifiesOnlyWithSsNotifyAndHoldsItsImage)
{
    HWND top = MakeTop(0, 0, 200, 120);
    Control(top, u"Static", u"Plain", SS_LEFT, 1, 0, 0, 100, 20);
    Control(top, u"Static", u"Notify", SS_LEFT | SS_NOTIFY, 2, 0, 30, 100, 20);
    // Covers x 100 to 200 and y 0 to 60, clear of the two labels that are clicked.
    HWND picture = Control(top, u"Static", u"", SS_BITMAP | SS_CENTERIMAGE, 3, 100, 0, 100, 60);
    Log().clear();
    ScriptClick(10, 10);
    // (10, 10) hits the plain label and (10, 40) the one with SS_NOTIFY, so a single notification,
    // with id 2, is right.
    ScriptClick(10, 40);
    Pump();
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{2, STN_CLICKED}}));

    void* bits = nullptr;
    HBITMAP bitmap = TopDownDib(10, 10, &bits);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap's pixels have red in the high byte while a COLORREF has it in the low one. The
    // same blue is 0x0000FF here and RGB(0, 0, 255), that is 0xFF0000, when read from the screen.
    for (int i = 0; i < 100; ++i) static_cast<std::uint32_t*>(bits)[i] = 0x0000FF; // blue, as 0x00RRGGBB
    // The image type does not fit an SS_BITMAP static, so the call is refused, and the next check
    // sees that no image was stored.
    EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(bitmap)), 0);
    EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
    Pump();
    // A 10 x 10 image centred in 100 x 60 covers x 145 to 155 and y 25 to 35, so (150, 30) is
    // inside. The corner at (102, 2) would be blue only if the image were stretched or not
    // centred.
    EXPECT_EQ(ScreenPixel(150, 30), RGB(0, 0, 255)); // centred
    EXPECT_NE(ScreenPixel(102, 2), RGB(0, 0, 255));
    // The window goes before the bitmap, so that the control never holds a deleted image.
    DestroyWindow(top);
    DeleteObject(bitmap);
}

// Puts each kind and state in one window and compares a single picture. Moving or changing any
// control here calls for a new reference PNG.
TEST_F(UiControl, ButtonsAndStaticsMatchTheirPictures)
{
    HWND top = MakeTop(10, 10, 320, 200);
    Control(top, u"Button", u"&Push", BS_PUSHBUTTON, 1, 10, 10, 75, 23);
    HWND def = Control(top, u"Button", u"Default", BS_DEFPUSHBUTTON, 2, 95, 10, 75, 23);
    HWND pushed = Control(top, u"Button", u"Pushed", BS_PUSHBUTTON, 3, 180, 10, 75, 23);
    Control(top, u"Button", u"Off", BS_PUSHBUTTON | WS_DISABLED, 4, 10, 40, 75, 23);
    HWND on = Control(top, u"Button", u"Checked", BS_AUTOCHECKBOX, 5, 95, 40, 100, 20);
    HWND mid = Control(top, u"Button", u"Mixed", BS_AUTO3STATE, 6, 200, 40, 100, 20);
    // WS_GROUP starts the group that the next radio joins. Only this one is checked, so the
    // picture shows both states.
    HWND radio = Control(top, u"Button", u"Radio", BS_AUTORADIOBUTTON | WS_GROUP, 7, 10, 70, 100, 20);
    Control(top, u"Button", u"Right text", BS_AUTORADIOBUTTON | BS_LEFTTEXT, 8, 120, 70, 100, 20);
    Control(top, u"Button", u"Group", BS_GROUPBOX, 9, 10, 95, 300, 50);
    Control(top, u"Static", u"Left", SS_LEFT, 10, 20, 115, 80, 16);
    Control(top, u"Static", u"Centre", SS_CENTER, 11, 110, 115, 80, 16);
    Control(top, u"Static", u"Right", SS_RIGHT, 12, 200, 115, 80, 16);
    Control(top, u"Static", u"", SS_ETCHEDHORZ, 13, 10, 155, 300, 2);
    Control(top, u"Static", u"", SS_BLACKRECT, 14, 10, 165, 20, 20);
    SendMessageW(on, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(mid, BM_SETCHECK, BST_INDETERMINATE, 0);
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETSTATE gives the pressed look without a mouse, so no capture or click is involved.
    SendMessageW(pushed, BM_SETSTATE, TRUE, 0);
    // Set before the paint, because the focus is part of the default button's look in the picture.
    SetFocus(def);
    Pump();
    Testing::ExpectMatchesReference(top, ReferenceFolder(), "controls-buttons");
}

// The rule under test: moving in the open list sends nothing yet. CBN_SELCHANGE comes when a
// different item is accepted, and before CBN_CLOSEUP; closing by Escape, by a click outside or on
// the same item sends just the close. With the list closed, each move notifies at once.
TEST_F(UiControl, DropDownListNotifiesInOrder)
{
    struct Case {
        const char* name;
        std::function<void()> script; // the combo is at (20, 100) - (220, 120), items 16 high below it
        std::vector<int> codes;
        LRESULT selection;
    } cases[] = {
        {"click, pick the third",
         [] {
             ScriptClick(120, 110);
             // The middle of the third row: the list starts at y 120 and two rows of 16 lie above,
             // so 120 + 32 + 8 = 160.
             ScriptClick(60, 120 + 16 * 2 + 8);
         },
         {CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP},
         2},
        {"click, Down, Return",
         [] {
             ScriptClick(120, 110);
             ScriptKey(VK_DOWN);
             ScriptKey(VK_RETURN);
         },
         {CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP},
         1},
        {"click, Down, Escape",
         [] {
             ScriptClick(120, 110);
             ScriptKey(VK_DOWN);
             // Down had moved the list to item 1. Escape drops that, so the selection is 0 again
             // and no change is reported.
             ScriptKey(VK_ESCAPE);
         },
         {CBN_DROPDOWN, CBN_CLOSEUP},
         0},
        {"click, click outside",
         [] {
             ScriptClick(120, 110);
             ScriptClick(300, 20);
         },
         {CBN_DROPDOWN, CBN_CLOSEUP},
         0},
        {"click the same item",
         [] {
             ScriptClick(120, 110);
             // 128 is the middle of the first row, which spans 120 to 136, and item 0 is already
             // selected.
             ScriptClick(60, 128);
         },
         {CBN_DROPDOWN, CBN_CLOSEUP},
         0},
        {"Down while closed", [] { ScriptKey(VK_DOWN); }, {CBN_SELCHANGE}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = MakeTop(0, 0, 400, 300);
        // The height of 200 given here includes the dropped list.
        HWND combo = Control(top, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL, 1055, 20, 100, 200, 200);
        RECT r{};
        GetWindowRect(combo, &r);
        // The closed combo is only 20 high. The scripts rely on this, as they take the list to
        // begin at y 120.
        EXPECT_EQ(r.bottom - r.top, 20);
        for (const char16_t* text : {u"Zero", u"One", u"Two", u"Three"})
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The known start for the cases: item 0 is selected, so the expected 0, 1 and 2 are all
        // relative to it.
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        // The last case presses a key without clicking first, so the combo must already have the
        // focus.
        SetFocus(combo);
        Pump();
        Log().clear();
        c.script();
        Pump();
        std::vector<int> codes;
        // Focus notifications are left out, since whether they come depends on how the case moves
        // the focus and not on the list.
        for (const auto& [id, code] : Commands())
            if (id == 1055 && code != CBN_SETFOCUS && code != CBN_KILLFOCUS) codes.push_back(code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selection);
        // However the list was closed, it must end up hidden and the mouse free again.
        EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(GetCapture(), nullptr);
        DestroyWindow(top);
    }
}

// The list is a window of its own. It holds the capture while open, so that a press anywhere
// reaches it, and its colour request goes on to the combo's parent.
TEST_F(UiControl, OpenListAsksItsComboForColoursAndHoldsThePointer)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND combo = Control(top, u"ComboBox", u"", CBS_DROPDOWNLIST, 9, 20, 100, 200, 200);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Item"));
    // cbSize must be set before the call, as GetComboBoxInfo checks it.
    COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // The list window exists before the combo is first opened; opening only shows it.
    HWND list = info.hwndList;
    std::vector<LPARAM> asked;
    // Returning false means the request is noted but not answered, so the list is drawn in its
    // usual colours.
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        if (m == WM_CTLCOLORLISTBOX) asked.push_back(l);
        return false;
    });
    ScriptClick(120, 110);
    // Runs while the list is open, between the click and the Escape. After Pump() it would be
    // closed again.
    ScriptCall([&] {
        EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(GetCapture(), list);
        EXPECT_TRUE(IsWindowVisible(list));
        RECT r{};
        GetWindowRect(list, &r);
        // The list starts right under the closed combo: its top 100 plus its height 20.
        EXPECT_EQ(r.top, 120);
    });
    ScriptKey(VK_ESCAPE);
    Pump();
    ASSERT_FALSE(asked.empty());
    // lParam names the list itself and not the combo, although the request arrives at the combo's
    // parent.
    EXPECT_EQ(asked.front(), reinterpret_cast<LPARAM>(list));
    EXPECT_FALSE(IsWindowVisible(list));
}

TEST_F(UiControl, ListBoxItemsAndSelection)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND list = Control(top, u"ListBox", u"", LBS_NOTIFY | LBS_SORT | WS_VSCROLL, 3, 10, 10, 150, 50);
    // Added out of order and in mixed case, so the sorted result also shows that the comparison
    // ignores case: Apple before banana.
    for (const char16_t* text : {u"pear", u"Apple", u"fig", u"banana"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // LB_GETTEXT is given no size, so the buffer has to be big enough; the longest text here has 6
    // characters and a terminator.
    char16_t buffer[16];
    std::vector<std::u16string> order;
    for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer));
        order.emplace_back(buffer);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"Apple", u"banana", u"fig", u"pear"}));
    // -1 starts the search at the first item. LB_FINDSTRING matches beginnings and ignores case,
    // so "BAN" finds banana at 1.
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"BAN")), 1);
    // "fi" is only the beginning of "fig", and the exact search wants the whole text.
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"fi")), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 9, 0), LB_ERR);
    SendMessageW(list, LB_SETITEMDATA, 2, 77);
    SendMessageW(list, LB_DELETESTRING, 0, 0);
    // The data was set on "fig" at index 2. Deleting item 0 moves "fig" to index 1, and its data
    // must move along.
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 77);
    SetFocus(list);
    Log().clear();
    ScriptKey(VK_END); // selects the last; three rows fit, the view scrolls
    ScriptClick(20, 12); // the top row now
    Pump();
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{3, LBN_SELCHANGE}, {3, LBN_SELCHANGE}}));
    // Compared with the top index instead of a fixed number, so it holds wherever the view stands
    // after the End key.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), SendMessageW(list, LB_GETTOPINDEX, 0, 0));
}

// Traces one text: "hello world" is typed, "world" is selected and copied, then pasted at the
// start to give "worldhello world". The caret now stands before the h, which Delete removes,
// leaving "worldello world".
TEST_F(UiControl, EditTypesSelectsAndUsesTheClipboard)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND edit = Control(top, u"Edit", u"", ES_AUTOHSCROLL | WS_BORDER, 4, 10, 10, 200, 22);
    HWND other = Control(top, u"Edit", u"", ES_NUMBER, 5, 10, 40, 200, 22);
    // The limit of 3 makes the last two digits typed below overflow.
    SendMessageW(other, EM_SETLIMITTEXT, 3, 0);
    SetFocus(edit);
    Log().clear();
    ScriptText(u"hello world");
    ScriptKeyDown(VK_SHIFT);
    // Five steps left with Shift held select "world", the last five characters.
    for (int i = 0; i < 5; ++i) ScriptKey(VK_LEFT);
    ScriptKeyUp(VK_SHIFT);
    ScriptText(u"\x03"); // Ctrl+C
    ScriptKey(VK_HOME);
    ScriptText(u"\x16"); // Ctrl+V
    ScriptKey(VK_DELETE);
    // The focus change has to be queued like the keys. A direct SetFocus would run before any
    // typing, and all the text would go to the second edit.
    ScriptCall([&] { SetFocus(other); });
    // Of the six characters 1, 2 and 3 are taken, the letter is refused because of ES_NUMBER, and
    // 4 and 5 exceed the limit.
    ScriptText(u"1a2345");
    Pump();
    auto text = [](HWND w) {
        char16_t buffer[64] = {};
        GetWindowTextW(w, buffer, 64);
        return std::u16string(buffer);
    };
    EXPECT_EQ(text(edit), u"worldello world");
    EXPECT_EQ(text(other), u"123");
    size_t changes = 0;
    std::vector<int> otherCodes;
    for (const auto& [id, code] : Commands()) {
        if (id == 4 && code == EN_CHANGE) ++changes;
        // EN_UPDATE comes along with the changes and the focus code with the switch, so both are
        // left out to keep the list to changes and overflows.
        if (id == 5 && code != EN_SETFOCUS && code != EN_UPDATE) otherCodes.push_back(code);
    }
    // Copying and moving the caret change no text and send nothing.
    EXPECT_EQ(changes, 11u + 1 + 1); // each character, the paste, the delete
    // Three accepted digits and then two over the limit. The refused letter sends neither code,
    // just the beep checked next.
    EXPECT_EQ(otherCodes, (std::vector<int>{EN_CHANGE, EN_CHANGE, EN_CHANGE, EN_MAXTEXT, EN_MAXTEXT}));
    EXPECT_FALSE(RecordedBeeps().empty()); // the letter an ES_NUMBER edit refused
    DWORD from = 0, to = 0;
    // The pair 0 and -1 selects everything, so the end is the length of the text, 15.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 15u);
    // Read-only stops typing, not setting by program; the typed x must leave the text as it was.
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    SetFocus(edit);
    ScriptText(u"x");
    Pump();
    EXPECT_EQ(text(edit), u"worldello world");
}

// Each row is sent in turn to the same bar, so it starts from the position that the row before it
// left. The position is kept within the range after each message, and most messages return the
// value they replace.
TEST_F(UiControl, ProgressPositionStaysInItsRange)
{
    HWND top = MakeTop(0, 0, 300, 100);
    HWND bar = Control(top, u"msctls_progress32", u"", 0, 8, 10, 10, 200, 18);
    struct Step {
        UINT message; // by number, as screens send them
        WPARAM wParam;
        LPARAM lParam;
        // What the message returns: the old range, the old position or the old step. PBM_SETSTEP,
        // for example, returns the default step 10.
        LRESULT result;
        LRESULT position;
    } steps[] = {
        {WM_USER + 6, 10, 20, MAKELPARAM(0, 100), 10}, // PBM_SETRANGE32 pulls the position in
        {WM_USER + 2, 15, 0, 10, 15}, // PBM_SETPOS returns the previous one
        {WM_USER + 2, 99, 0, 15, 20},
        {WM_USER + 2, static_cast<WPARAM>(-5), 0, 20, 10},
        {PBM_DELTAPOS, 3, 0, 10, 13},
        {PBM_SETSTEP, 4, 0, 10, 13},
        {PBM_STEPIT, 0, 0, 13, 17},
        {PBM_STEPIT, 0, 0, 17, 11}, // past the end: from the start again
        {PBM_SETRANGE, 0, MAKELPARAM(0, 5), MAKELPARAM(10, 20), 5},
    };
    // Trace of the end: 13 + 4 = 17, then 17 + 4 = 21 passes the top of 20 by 1 and goes on at 10
    // + 1 = 11. The new range 0 to 5 then pulls 11 down to 5.
    for (const Step& s : steps) {
        EXPECT_EQ(SendMessageW(bar, s.message, s.wParam, s.lParam), s.result) << "message " << s.message;
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), s.position) << "message " << s.message;
    }
    PBRANGE range{};
    // TRUE asks for the low limit as the return value, which is 0; the structure receives both
    // limits.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
    EXPECT_EQ(range.iHigh, 5);
}

namespace {

// The trackbar's own procedure, which LyingTrack passes the other messages to. A window procedure
// gets no context argument, so it is kept in a global, and only one window at a time can be
// subclassed this way.
WNDPROC g_trackProc = nullptr;

// As the kit does: answers TBM_GETTHUMBRECT with a rectangle of its own.
LRESULT LyingTrack(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // If the control asked itself for the thumb by this message, a press at x 8 would miss the
    // rectangle from 0 to 1 and page instead of dragging.
    if (m == TBM_GETTHUMBRECT) {
        *reinterpret_cast<RECT*>(lp) = RECT{0, 0, 1, 1};
        return 0;
    }
    // The saved value may be a handle instead of a plain address, so it has to be called through
    // CallWindowProcW.
    return CallWindowProcW(g_trackProc, w, m, wp, lp);
}

} // namespace

TEST_F(UiControl, TrackbarDragsByItsOwnThumb)
{
    HWND top = MakeTop(0, 0, 300, 100);
    HWND track = Control(top, u"msctls_trackbar32", u"", 0, 9, 0, 0, 216, 30);
    SendMessageW(track, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    RECT channel{};
    SendMessageW(track, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // The channel is 216 wide less 8 at each end. Its 200 pixels stand for the range of 100, so
    // one unit is 2 pixels.
    EXPECT_EQ(channel.left, 8);
    EXPECT_EQ(channel.right, 208);
    // Replaced after the setup and before the drag. The value returned is the former procedure,
    // which LyingTrack needs from its first message on.
    g_trackProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(track, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LyingTrack)));
    Log().clear();
    // Four moves of 25 pixels, each 12.5 units: 12.5 rounds to 13, then 25, then 37.5 rounds to
    // 38, then 50.
    ScriptDrag(POINT{8, 15}, POINT{108, 15}, 4);
    Pump();
    std::vector<std::pair<int, int>> scrolls; // (code, position)
    // Only the thumb codes carry a position in the high word; the others have 0 there. The cast to
    // short keeps the sign, as positions can be negative.
    for (const Seen& s : Log())
        if (s.message == WM_HSCROLL && reinterpret_cast<HWND>(s.lParam) == track)
            scrolls.emplace_back(LOWORD(s.wParam), static_cast<short>(HIWORD(s.wParam)));
    const std::vector<std::pair<int, int>> expected = {{TB_THUMBTRACK, 13}, {TB_THUMBTRACK, 25},    {TB_THUMBTRACK, 38},
                                                       {TB_THUMBTRACK, 50}, {TB_THUMBPOSITION, 50}, {TB_ENDTRACK, 0}};
    EXPECT_EQ(scrolls, expected);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 50);
    // A click in the channel pages; keys step by lines and end on release.
    Log().clear();
    // x 200 is right of the thumb, which stands at 108 after the drag, so the click pages towards
    // the end.
    ScriptClick(200, 15);
    ScriptKey(VK_LEFT);
    Pump();
    scrolls.clear();
    for (const Seen& s : Log())
        if (s.message == WM_HSCROLL) scrolls.emplace_back(LOWORD(s.wParam), static_cast<short>(HIWORD(s.wParam)));
    EXPECT_EQ(scrolls,
              (std::vector<std::pair<int, int>>{{TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}, {TB_LINEUP, 0}, {TB_ENDTRACK, 0}}));
    // 50 plus a page of 20 is 70, and the Left key takes one line off.
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 69);
}

TEST_F(UiControl, RangeControlsMatchTheirPictures)
{
    HWND top = MakeTop(10, 10, 240, 120);
    struct Bar {
        DWORD style;
        int position;
        RECT r;
    } bars[] = {
        {0, 45, {10, 10, 210, 28}},
        {PBS_SMOOTH, 70, {10, 36, 210, 54}},
        {PBS_VERTICAL, 60, {215, 10, 233, 110}},
    };
    // No range is set, so the positions are parts of the default 0 to 100.
    for (const Bar& b : bars) {
        HWND bar = Control(top, u"msctls_progress32", u"", b.style, 1, b.r.left, b.r.top, b.r.right - b.r.left,
                           b.r.bottom - b.r.top);
        SendMessageW(bar, PBM_SETPOS, b.position, 0);
    }
    HWND track = Control(top, u"msctls_trackbar32", u"", 0, 2, 10, 62, 200, 30);
    SendMessageW(track, TBM_SETPOS, TRUE, 30);
    Pump();
    Testing::ExpectMatchesReference(top, ReferenceFolder(), "controls-range");
}

namespace {

// The callback for LVM_SORTITEMS: it gets the lParams of two items and the value passed with the
// message, where anything but 0 turns the order round. It compares instead of subtracting, since a
// difference of two LPARAMs may not fit an int.
int ByData(LPARAM a, LPARAM b, LPARAM descending)
{
    const int order = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -order : order;
}

// Builds the report list shared by the list view tests: columns 120, 80 and 70 wide and three
// rows. The view sits at (10, 10) in its parent, which is why the tests add 10 to the view's
// coordinates. The third column gets no texts.
HWND MakeReport(HWND top)
{
    HWND view = Control(top, u"SysListView32", u"", LVS_REPORT | LVS_SHOWSELALWAYS, 12, 10, 10, 300, 150);
    struct {
        const char16_t* title;
        int width;
        int format;
    } columns[] = {{u"Title", 120, LVCFMT_LEFT}, {u"Length", 80, LVCFMT_RIGHT}, {u"Chapters", 70, LVCFMT_CENTER}};
    for (int c = 0; c < 3; ++c) {
        // iSubItem ties the column to the texts stored under the same number.
        LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT,
                      columns[c].format,
                      columns[c].width,
                      const_cast<LPWSTR>(columns[c].title),
                      0,
                      c,
                      0,
                      0};
        SendMessageW(view, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    struct {
        const char16_t* title;
        const char16_t* length;
        LPARAM data;
    } rows[] = {{u"Holiday", u"0:42:10", 30}, {u"Wedding", u"1:55:02", 10}, {u"Garden", u"0:08:45", 20}};
    for (int i = 0; i < 3; ++i) {
        // The data runs 30, 10, 20 from top to bottom, neither rising nor falling, so that a sort
        // in either direction can be seen.
        LVITEMW item{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, const_cast<LPWSTR>(rows[i].title), 0, 0, rows[i].data, 0};
        // The number the kit filters on.
        SendMessageW(view, 0x104D, 0, reinterpret_cast<LPARAM>(&item));
        // Sub-item 1 is the Length column. The row goes in wParam, so iItem is left at 0.
        LVITEMW sub{0, 0, 1, 0, 0, const_cast<LPWSTR>(rows[i].length), 0, 0, 0, 0};
        SendMessageW(view, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
    }
    return view;
}

// Reads the lParams from the top row down, which shows the order of the rows after a sort.
std::vector<LPARAM> DataOrder(HWND view)
{
    std::vector<LPARAM> out;
    for (int i = 0; i < SendMessageW(view, LVM_GETITEMCOUNT, 0, 0); ++i) {
        // Only the parameter is asked for, so no text buffer is needed.
        LVITEMW item{LVIF_PARAM, i, 0, 0, 0, nullptr, 0, 0, 0, 0};
        SendMessageW(view, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        out.push_back(item.lParam);
    }
    return out;
}

} // namespace

// The handler sorts from within the notification, while the header is still dealing with the
// click, so the view must stand being rearranged at that moment.
TEST_F(UiControl, ListViewColumnClicksSortByItemData)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND view = MakeReport(top);
    std::vector<int> clicked;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        if (m != WM_NOTIFY) return false;
        // Every WM_NOTIFY begins with an NMHDR, so hdr.code can be read through this type; the
        // other fields are read only once the code is known to fit.
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(l);
        if (n->hdr.code == LVN_COLUMNCLICK) {
            clicked.push_back(n->iSubItem);
            // The comparison gives 1 for column 1 and so sorts down; for the other columns it is 0
            // and sorts up.
            SendMessageW(n->hdr.hwndFrom, LVM_SORTITEMS, n->iSubItem == 1, reinterpret_cast<LPARAM>(ByData));
        }
        return false;
    });
    HWND header = reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0));
    RECT second{};
    SendMessageW(header, HDM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // Column 1 begins where the 120 wide first column ends and is 80 wide itself.
    EXPECT_EQ(second.left, 120);
    EXPECT_EQ(second.right, 200);
    ScriptClick(10 + 50, 10 + 5); // Title: ascending
    Pump();
    EXPECT_EQ(DataOrder(view), (std::vector<LPARAM>{10, 20, 30}));
    ScriptClick(10 + 150, 10 + 5); // Length: descending
    ScriptButtonDown(10 + 50, 10 + 5); // pressed, released off the header: no click
    ScriptButtonUp(10 + 50, 10 + 100);
    Pump();
    // Two entries: the press that was released 100 below the view's top counts as no click and
    // sorts nothing.
    EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
    EXPECT_EQ(DataOrder(view), (std::vector<LPARAM>{30, 20, 10}));
    char16_t text[32];
    // Sub-item 1 of the row given in wParam, with room for 32 characters. Row 0 is now the one
    // with data 30, "Holiday".
    LVITEMW get{0, 0, 1, 0, 0, text, 32, 0, 0, 0};
    SendMessageW(view, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&get));
    EXPECT_EQ(std::u16string(text), u"0:42:10"); // sub-items move with their item
}

// Shift selects from the anchor to the clicked row and leaves the anchor alone; a plain click or
// one with Control sets it anew.
TEST_F(UiControl, ListViewSelectsARangeWithShift)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND view = MakeReport(top); // three rows
    LVITEMW extra{LVIF_TEXT, 3, 0, 0, 0, const_cast<LPWSTR>(u"Beach"), 0, 0, 0, 0};
    SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&extra));
    // A message that asks for a rectangle takes its kind in the left field. The point is turned
    // into screen coordinates, as the script needs them.
    auto rowPoint = [&](int row) {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(view, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        ClientToScreen(view, &p);
        return p;
    };
    // Starts at -1, before the first row, and goes on from each hit, since the search leaves out
    // the row it starts from. It ends when nothing more is found and -1 comes back.
    auto selected = [&] {
        std::vector<int> rows;
        for (auto i = SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); i >= 0;
             i = SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))
            rows.push_back(static_cast<int>(i));
        return rows;
    };
    // The steps build on each other. After the Shift click on row 2 the anchor is 3 and the focus
    // 2, so Shift+Down moves the focus to 3 and only row 3 stays selected.
    struct Step {
        int row;
        int key; // held during the click: 0, VK_SHIFT, VK_CONTROL or VK_DOWN (Shift+Down, no click)
        std::vector<int> expected;
    } steps[] = {
        {1, 0, {1}},           {3, VK_SHIFT, {1, 2, 3}}, {0, VK_SHIFT, {0, 1}}, // the anchor stays at 1
        {3, VK_CONTROL, {0, 1, 3}}, {2, VK_SHIFT, {2, 3}}, // Control moved the anchor to 3
        {-1, VK_DOWN, {3}},    {0, 0, {0}},             {-1, VK_DOWN, {0, 1}},
    };
    for (const Step& step : steps) {
        // VK_DOWN marks a step with the keyboard only; its row is -1 and must not be used for a
        // point.
        if (step.key == VK_DOWN) {
            ScriptKeyDown(VK_SHIFT);
            ScriptKey(VK_DOWN);
            ScriptKeyUp(VK_SHIFT);
        } else {
            const POINT p = rowPoint(step.row);
            if (step.key) ScriptKeyDown(step.key);
            ScriptClick(p.x, p.y);
            if (step.key) ScriptKeyUp(step.key);
        }
        Pump();
        EXPECT_EQ(selected(), step.expected) << "row " << step.row << " key " << step.key;
    }
}

// A click asks first by LVN_ITEMCHANGING, then reports the change, then the click itself. An
// answer other than 0 to the first must leave all states as they are.
TEST_F(UiControl, ListViewClicksChangeStatesWithNotifications)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND view = MakeReport(top);
    std::vector<std::string> seen;
    bool refuse = false;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT& result) {
        if (m != WM_NOTIFY) return false;
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(l);
        if (n->hdr.code == LVN_ITEMCHANGING) {
            // The new state is written as a number: 3 is LVIS_FOCUSED, 1, together with
            // LVIS_SELECTED, 2.
            seen.push_back("changing " + std::to_string(n->iItem) + " " + std::to_string(n->uNewState));
            result = refuse;
            return true;
        }
        if (n->hdr.code == LVN_ITEMCHANGED) seen.push_back("changed " + std::to_string(n->iItem));
        if (n->hdr.code == NM_CLICK) seen.push_back("click " + std::to_string(n->iItem));
        if (n->hdr.code == NM_DBLCLK) seen.push_back("dblclk " + std::to_string(n->iItem));
        return false;
    });
    RECT row{};
    // The left field says which rectangle is wanted, and the answer overwrites it.
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(view, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
    // For a sub-item the column goes in top and the row in wParam. Column 2 begins at 120 + 80 =
    // 200.
    RECT sub{LVIR_BOUNDS, 2, 0, 0};
    ASSERT_TRUE(SendMessageW(view, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&sub)));
    EXPECT_EQ(sub.left, 200);
    EXPECT_EQ(sub.top, row.top);
    EXPECT_EQ(row.bottom - row.top, sub.bottom - sub.top);
    ScriptClick(10 + row.left + 20, 10 + row.top + 3);
    Pump();
    const std::vector<std::string> expected = {"changing 1 3", "changed 1", "click 1"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    seen.clear();
    refuse = true;
    // 3 pixels below row 1, so the click is on row 2. The change is refused, and row 1 must still
    // be the selected one.
    ScriptClick(10 + 20, 10 + row.bottom + 3);
    Pump();
    EXPECT_EQ(SendMessageW(view, LVM_GETITEMSTATE, 1, LVIS_SELECTED), LVIS_SELECTED);
    EXPECT_EQ(SendMessageW(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

// The parent can colour rows as they are drawn. The test checks which drawing stages it is asked
// about, and that the same happens for a DC that the caller supplies.
TEST_F(UiControl, ListViewPaintsIntoTheGivenDcWithCustomDraw)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND view = MakeReport(top);
    SendMessageW(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    LVITEMW select{0, 0, 0, LVIS_SELECTED, LVIS_SELECTED, nullptr, 0, 0, 0, 0};
    SendMessageW(view, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
    std::vector<DWORD> stages;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT& result) {
        if (m != WM_NOTIFY) return false;
        // As with other notifications, only the header may be read until the code shows that this
        // is a custom draw.
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
        if (draw->nmcd.hdr.code != NM_CUSTOMDRAW) return false;
        stages.push_back(draw->nmcd.dwDrawStage);
        // Changing the structure changes how this row is painted; only the third row gets the
        // green background.
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw->nmcd.dwItemSpec == 2) draw->clrTextBk = RGB(0, 200, 0);
        // The per-row stages come only if the answer to the first stage asks for them.
        result = draw->nmcd.dwDrawStage == CDDS_PREPAINT ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
        return true;
    });
    Pump();
    // One stage for the whole view and one for each of the three rows. A second paint would
    // lengthen the list, so this also shows that the view painted just once.
    EXPECT_EQ(stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT}));
    Testing::ExpectMatchesReference(top, ReferenceFolder(), "controls-listview");
    // A DC in WM_PAINT's wParam is painted into, custom draw and all.
    void* bits = nullptr;
    // As large as the view, so that all it paints fits.
    HBITMAP bitmap = TopDownDib(300, 150, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    stages.clear();
    SendMessageW(view, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(stages.size(), 4u);
    RECT third{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(view, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    // Column 3 covers x 200 to 270 and has no text, so (250, top + 1) shows the row's own
    // background.
    EXPECT_EQ(GetPixel(dc, 250, third.top + 1), RGB(0, 200, 0));
    // A bitmap that is still selected into a DC cannot be deleted, so the old object goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST_F(UiControl, HeaderDividerDragsResizeColumns)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND view = MakeReport(top);
    std::vector<UINT> codes;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        if (m == WM_NOTIFY) codes.push_back(reinterpret_cast<const NMHDR*>(l)->code);
        return false;
    });
    // The divider lies at the right edge of column 0: 10 for the view plus 120. Moving it 40 to
    // the right makes the column 160 wide, and y 15 is inside the header.
    ScriptDrag(POINT{10 + 120, 15}, POINT{10 + 160, 15}, 2);
    Pump();
    EXPECT_EQ(SendMessageW(view, LVM_GETCOLUMNWIDTH, 0, 0), 160);
    RECT sub{LVIR_BOUNDS, 1, 0, 0};
    SendMessageW(view, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&sub));
    // The next column must move along, so its cells now begin at 160.
    EXPECT_EQ(sub.left, 160);
    // The parent hears no column click from a divider drag.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), LVN_COLUMNCLICK), 0);
}

namespace {

// Adds the item after its brothers and sisters, so the order of the calls is the order in the
// tree.
HTREEITEM AddNode(HWND tree, HTREEITEM parent, const char16_t* text)
{
    TVINSERTSTRUCTW insert{parent, TVI_LAST, {TVIF_TEXT, nullptr, 0, 0, const_cast<LPWSTR>(text), 0, 0, 0, 0, 0}};
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The item can be left out for codes that do not start from one, such as TVGN_CARET.
HTREEITEM NextOf(HWND tree, UINT code, HTREEITEM from = nullptr)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
}

} // namespace

// The tree is Disc with Menu and Title, Title with Chapter, and after Disc a second root, Extras.
// The test first walks it collapsed, then opens it by mouse and keyboard, and last collapses and
// deletes the branch that holds the caret.
TEST_F(UiControl, TreeViewWalksExpandsAndSelects)
{
    HWND top = MakeTop(0, 0, 400, 300);
    HWND tree = Control(top, u"SysTreeView32", u"", TVS_HASBUTTONS | TVS_LINESATROOT, 14, 10, 10, 200, 80);
    HTREEITEM disc = AddNode(tree, TVI_ROOT, u"Disc");
    HTREEITEM menu = AddNode(tree, disc, u"Menu");
    HTREEITEM title = AddNode(tree, disc, u"Title");
    HTREEITEM chapter = AddNode(tree, title, u"Chapter");
    HTREEITEM extras = AddNode(tree, TVI_ROOT, u"Extras");
    // Items inside collapsed parents count too.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
    const int height = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
    // Only rows that fit wholly count, hence the integer division.
    EXPECT_EQ(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0), 80 / height);
    // Nothing is expanded yet, so the next visible item after Disc is Extras, while TVGN_NEXT and
    // TVGN_CHILD see the hidden items all the same. There is no caret until something is selected.
    struct Walk {
        UINT code;
        HTREEITEM from;
        HTREEITEM expected;
    } walks[] = {
        {TVGN_ROOT, nullptr, disc},       {TVGN_CHILD, disc, menu},       {TVGN_NEXT, menu, title},
        {TVGN_NEXT, title, nullptr},      {TVGN_PARENT, chapter, title},  {TVGN_FIRSTVISIBLE, nullptr, disc},
        {TVGN_NEXTVISIBLE, disc, extras}, {TVGN_CARET, nullptr, nullptr}, {TVGN_DROPHILITE, nullptr, nullptr},
    };
    for (const Walk& w : walks) EXPECT_EQ(NextOf(tree, w.code, w.from), w.expected) << "code " << w.code;

    std::vector<std::string> seen;
    bool refuseExpand = true;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT& result) {
        if (m != WM_NOTIFY) return false;
        const auto* n = reinterpret_cast<const NMTREEVIEWW*>(l);
        if (n->hdr.code == TVN_ITEMEXPANDINGW) {
            seen.push_back("expanding");
            // An answer other than 0 keeps the item as it is.
            result = refuseExpand;
            return true;
        }
        if (n->hdr.code == TVN_SELCHANGEDW)
            seen.push_back("selchanged " + std::to_string(n->action) + (n->itemNew.hItem == title ? " title" : ""));
        return false;
    });
    // The button of "Disc" (first row, left of its text): refused, then allowed.
    RECT text{};
    // The message wants the handle in the first bytes of the rectangle. memcpy puts it there
    // without writing through a pointer of another type.
    std::memcpy(&text, &disc, sizeof disc); // the item goes in, its rectangle comes out
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text)));
    // TRUE asked for the text alone; it begins right of the button, which the clicks at x 10 aim
    // at.
    EXPECT_EQ(text.left, 19 + 2);
    ScriptClick(10 + 10, 10 + height / 2);
    Pump();
    // The refused click must leave Disc collapsed, so Extras still follows it.
    EXPECT_EQ(NextOf(tree, TVGN_NEXTVISIBLE, disc), extras);
    refuseExpand = false;
    ScriptClick(10 + 10, 10 + height / 2);
    // Once Disc is open the rows are Disc, Menu, Title and Extras, so the third begins two row
    // heights down.
    ScriptClick(10 + 50, 10 + height * 2 + 2); // "Title", the third row now
    ScriptKey(VK_RIGHT); // expands it
    ScriptKey(VK_RIGHT); // down to its child
    Pump();
    EXPECT_EQ(NextOf(tree, TVGN_NEXTVISIBLE, disc), menu);
    EXPECT_EQ(NextOf(tree, TVGN_CARET), chapter);
    // The first entry is the refused click, the second the allowed one. Action 1 stands for a
    // selection by mouse and 2 for one by keyboard. The first Right key expands Title and the
    // second selects Chapter, which is why the last entry has no title.
    const std::vector<std::string> expected = {"expanding", "expanding", "selchanged 1 title", "expanding",
                                               "selchanged 2"};
    EXPECT_EQ(seen, expected);
    SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(extras));
    // The drop target is kept apart from the caret, which stays on Chapter.
    EXPECT_EQ(NextOf(tree, TVGN_DROPHILITE), extras);
    // Collapsing the caret's ancestor moves the caret up to it.
    SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(disc));
    EXPECT_EQ(NextOf(tree, TVGN_CARET), disc);
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(disc));
    // Deleting Disc takes all its descendants along, and the caret, which was on it, is left
    // empty.
    EXPECT_EQ(NextOf(tree, TVGN_CARET), nullptr);
    // Title went with its parent, so its handle no longer names an item. The tree must notice this
    // and refuse instead of following the handle.
    EXPECT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(title)), FALSE); // stale
    Pump();
}

TEST_F(UiControl, TreeViewMatchesItsPicture)
{
    HWND top = MakeTop(10, 10, 220, 110);
    // The tree never gets the focus here; TVS_SHOWSELALWAYS keeps the selection visible in the
    // picture.
    HWND tree =
        Control(top, u"SysTreeView32", u"", TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 14, 5, 5, 200, 95);
    HTREEITEM disc = AddNode(tree, TVI_ROOT, u"Disc");
    AddNode(tree, disc, u"Menu");
    HTREEITEM title = AddNode(tree, disc, u"Title");
    AddNode(tree, title, u"Chapter");
    HTREEITEM extras = AddNode(tree, TVI_ROOT, u"Extras");
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(disc));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(title));
    // Caret and drop target are on different items, so the picture shows both kinds of highlight.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(extras));
    Pump();
    Testing::ExpectMatchesReference(top, ReferenceFolder(), "controls-tree");
}

namespace {

// Two 20 x 20 pictures keyed on magenta: a red square and a blue ring.
HIMAGELIST TwoPictures()
{
    // Room for the two pictures from the start. The caller owns the list and has to destroy it.
    HIMAGELIST list = ImageList_Create(20, 20, ILC_COLOR24 | ILC_MASK, 2, 2);
    for (int k = 0; k < 2; ++k) {
        void* bits = nullptr;
        HBITMAP b = TopDownDib(20, 20, &bits);
        auto* p = static_cast<std::uint32_t*>(bits);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // A border 3 pixels wide, used for the ring; the square covers 4 to 15 in both
                // directions, so it is 12 wide.
                const bool edge = x < 3 || y < 3 || x >= 17 || y >= 17;
                const bool shape = k == 0 ? (x >= 4 && y >= 4 && x < 16 && y < 16) : edge;
                // These are in the bitmap's order with red in the high byte. Magenta reads the
                // same in either order, so it matches the RGB key below.
                p[y * 20 + x] = shape ? (k == 0 ? 0xD02020u : 0x2040D0u) : 0xFF00FFu;
            }
        ImageList_AddMasked(list, b, RGB(255, 0, 255));
        // ImageList_AddMasked copies the picture, so the bitmap is no longer needed.
        DeleteObject(b);
    }
    return list;
}

} // namespace

TEST_F(UiControl, ListAndTreeViewsDrawTheirImageLists)
{
    HWND top = MakeTop(10, 10, 420, 160);
    HIMAGELIST pictures = TwoPictures();
    HWND view = Control(top, u"SysListView32", u"", LVS_REPORT, 12, 10, 10, 200, 140);
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 180, const_cast<LPWSTR>(u"Clip"), 0, 0, 0, 0};
    SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    // The message returns the list set before, and there was none.
    EXPECT_EQ(SendMessageW(view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(pictures)), 0);
    const char16_t* clips[] = {u"Holiday", u"Garden", u"Wedding"};
    for (int i = 0; i < 3; ++i) {
        // The remainder gives the pictures 0, 1, 0: square, ring, square.
        LVITEMW item{LVIF_TEXT | LVIF_IMAGE, i, 0, 0, 0, const_cast<LPWSTR>(clips[i]), 0, i % 2, 0, 0};
        SendMessageW(view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Rows as high as the pictures.
    RECT first{LVIR_BOUNDS, 0, 0, 0}, second{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(view, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
    SendMessageW(view, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    // The pictures are 20 high, and the distance between two rows must follow them.
    EXPECT_EQ(second.top - first.top, 20);

    HWND tree = Control(top, u"SysTreeView32", u"", TVS_HASBUTTONS | TVS_LINESATROOT, 13, 220, 10, 190, 140);
    EXPECT_EQ(SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(pictures)), 0);
    HTREEITEM disc = AddNode(tree, TVI_ROOT, u"Disc");
    for (const char16_t* text : {u"Menu", u"Title"}) {
        // Picture 1, the ring, is the normal one and picture 0, the square, the one for the
        // selected item.
        TVINSERTSTRUCTW insert{disc, TVI_LAST,
                               {TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, const_cast<LPWSTR>(text),
                                0, 1, 0, 0, 0}};
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
    }
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(disc));
    // Selects Menu, so the reference shows one item with its selected picture and Title with the
    // normal one.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(NextOf(tree, TVGN_CHILD, disc)));
    Pump();
    Testing::ExpectMatchesReference(top, ReferenceFolder(), "controls-images");
    DestroyWindow(top);
    ImageList_Destroy(pictures);
}

// TrackPopupMenu returns only when the menu closes, so all the input has to be queued before the
// call. Each script must therefore end in something that closes the menu.
TEST_F(UiControl, PopupMenusTrackInTheirOwnLoop)
{
    HWND owner = MakeTop(0, 0, 400, 300);
    HMENU bar = CreatePopupMenu();
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, u"&Open");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 102, u"Burn");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 103, u"Close");
    // Adding it as a popup makes menu part of bar: searches by command in bar reach its items, and
    // destroying bar destroys it too.
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"File");
    ASSERT_EQ(GetSubMenu(bar, 0), menu);
    // Positions count the separator, so Close is at 3.
    EXPECT_EQ(GetMenuItemID(menu, 3), 103u);
    struct Case {
        const char* name;
        std::function<void()> script;
        BOOL result;
    } cases[] = {
        {"Return on a grayed item does nothing",
         [] {
             // The second Down rests on Burn. A grayed item can be reached but not chosen, so
             // Return leaves the menu open and Escape is needed to end it.
             ScriptKey(VK_DOWN);
             ScriptKey(VK_DOWN);
             ScriptKey(VK_RETURN);
             ScriptKey(VK_ESCAPE);
         },
         0},
        {"Down skips the separator",
         [] {
             ScriptKey(VK_DOWN);
             ScriptKey(VK_DOWN);
             ScriptKey(VK_DOWN);
             ScriptKey(VK_RETURN);
         },
         103},
        {"a click on the first",
         [] {
             // The menu opens at (100, 100), so y 108 is on its first row.
             ScriptMouseMove(120, 110);
             ScriptClick(120, 108);
         },
         101},
        {"a press outside", [] { ScriptClick(350, 250); }, 0},
        {"Escape", [] { ScriptKey(VK_ESCAPE); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log().clear();
        c.script();
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr), c.result);
        // One WM_INITMENU and one WM_INITMENUPOPUP for each tracking.
        EXPECT_EQ(LogOf({WM_INITMENU, WM_INITMENUPOPUP}).size(), 2u);
        EXPECT_EQ(GetCapture(), nullptr);
        Pump();
    }
    // Returns the state before the call, and shows that 103 is found through bar although it sits
    // in the submenu.
    EXPECT_EQ(CheckMenuItem(bar, 103, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_TRUE(DeleteMenu(bar, 101, MF_BYCOMMAND)); // found in the submenu
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    // The first call removed the item, so there is nothing left to find.
    EXPECT_FALSE(DeleteMenu(bar, 101, MF_BYCOMMAND));
    // Without TPM_RETURNCMD the choice is posted to the owner.
    Log().clear();
    // With Open deleted, Burn is the first row.
    ScriptKey(VK_DOWN); // Burn, grayed
    ScriptKey(VK_DOWN); // Close
    ScriptKey(VK_RETURN);
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 100, 100, 0, owner, nullptr));
    // The command is posted, so it reaches the log only when the queue is pumped.
    Pump();
    std::vector<WPARAM> commands;
    for (const Seen& s : Log())
        if (s.message == WM_COMMAND) commands.push_back(s.wParam);
    // The high word is 0 for a command from a menu.
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(103, 0)}));
    DestroyMenu(bar);
    // -1 means the handle is no longer a menu: the submenu went with bar.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

// In an item's text the tab separates the label from the accelerator, and the accelerators line up
// at the right edge. The separator and the item without a tab are there to show that the width is
// shared.
TEST_F(UiControl, PopupMenuSetsAcceleratorsRightAlignedAfterTheTab)
{
    HWND owner = MakeTop(0, 0, 400, 300);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"&New Project\tCtrl+N");
    AppendMenuW(menu, MF_STRING, 2, u"&Open Project...\tCtrl+O");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 3, u"E&xit");
    // The menu's window exists only during tracking, so the picture has to be taken from inside
    // its loop. (110, 110) lies in the menu, which opens at (100, 100).
    ScriptCall([] { Testing::ExpectMatchesReference(WindowFromPoint(POINT{110, 110}), ReferenceFolder(), "menu-accelerators"); });
    ScriptKey(VK_ESCAPE);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, owner, nullptr), 0);
    DestroyMenu(menu);
}

TEST_F(UiControl, LoadedMenusAndAcceleratorsCommandTheirWindow)
{
    HWND owner = MakeTop(0, 0, 400, 300);
    // No menu has this id, so loading must fail with null.
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(501)), nullptr);
    HMENU loaded = LoadMenuW(nullptr, MAKEINTRESOURCEW(500));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(GetMenuItemCount(loaded), 2);
    HMENU disc = GetSubMenu(loaded, 0);
    ASSERT_NE(disc, nullptr);
    // The four are 601, the separator, the chapters popup and Eject, 602.
    EXPECT_EQ(GetMenuItemCount(disc), 4);
    EXPECT_EQ(GetMenuItemID(disc, 0), 601u);
    EXPECT_EQ(GetMenuItemID(disc, 1), 0u); // the separator
    HMENU chapters = GetSubMenu(disc, 2);
    ASSERT_NE(chapters, nullptr);
    EXPECT_EQ(GetMenuItemID(chapters, 1), 612u);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(loaded, 1), 0), 701u);
    // The loaded popup tracks like a made one: Down passes the separator and
    // the popup to "Eject".
    for (int k = 0; k < 3; ++k) ScriptKey(VK_DOWN);
    ScriptKey(VK_RETURN);
    // Three Downs stop at 601, at the popup and at Eject, as the separator is passed over.
    EXPECT_EQ(TrackPopupMenu(disc, TPM_RETURNCMD, 100, 100, 0, owner, nullptr), 602);
    // Items are found by command through the nested popups.
    EXPECT_TRUE(DeleteMenu(loaded, 611, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(chapters), 1);
    DestroyMenu(loaded);
    EXPECT_EQ(GetMenuItemCount(chapters), -1);

    constexpr WPARAM kF5 = 0x74;
    HACCEL table = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(500));
    ASSERT_NE(table, nullptr);
    // The modifiers must match exactly: one too many fails just like one missing, and only a key
    // press counts, not its release.
    struct Case {
        const char* name;
        std::vector<int> held;
        UINT message;
        WPARAM key;
        int command; // 0: not translated
    } cases[] = {
        {"F5 alone", {}, WM_KEYDOWN, kF5, 801},
        {"F5 with Shift is another key", {VK_SHIFT}, WM_KEYDOWN, kF5, 0},
        {"Ctrl+O", {VK_CONTROL}, WM_KEYDOWN, 'O', 802},
        {"O alone", {}, WM_KEYDOWN, 'O', 0},
        {"the key's release", {VK_CONTROL}, WM_KEYUP, 'O', 0},
        {"Shift+Ctrl+Delete", {VK_SHIFT, VK_CONTROL}, WM_KEYDOWN, VK_DELETE, 803},
        {"Ctrl+Delete misses Shift", {VK_CONTROL}, WM_KEYDOWN, VK_DELETE, 0},
        {"a key of no entry", {}, WM_KEYDOWN, kF5 + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message holds no modifiers; they come from the keyboard state. The held keys must
        // therefore be pumped through before the translation.
        for (int key : c.held) ScriptKeyDown(key);
        Pump();
        Log().clear();
        // Built by hand and passed straight in, so no loop is involved.
        MSG m{owner, c.message, c.key, 0, 0, {0, 0}};
        EXPECT_EQ(TranslateAcceleratorW(owner, table, &m), c.command ? 1 : 0);
        std::vector<WPARAM> commands;
        for (const Seen& s : Log())
            if (s.message == WM_COMMAND) commands.push_back(s.wParam);
        // The high word 1 marks a command from an accelerator, where a menu gives 0. No pump is
        // needed, so the command is sent and not posted.
        EXPECT_EQ(commands, c.command ? std::vector<WPARAM>{MAKEWPARAM(c.command, 1)} : std::vector<WPARAM>{});
        // Released again, or the next case would start with these keys held.
        for (int key : c.held) ScriptKeyUp(key);
        Pump();
    }
    DestroyAcceleratorTable(table);
}

// The parent may refuse a step through UDN_DELTAPOS. A step that is allowed stops at the ends of
// the range and is written into the buddy edit as a number.
TEST_F(UiControl, UpDownStepsItsBuddyWithinTheRange)
{
    HWND top = MakeTop(0, 0, 300, 100);
    HWND edit = Control(top, u"Edit", u"", 0, 20, 10, 10, 60, 22);
    HWND spin = Control(top, u"msctls_updown32", u"", UDS_SETBUDDYINT | UDS_HORZ, 21, 70, 10, 30, 22);
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SendMessageW(spin, UDM_SETRANGE32, 0, 2);
    int refuse = 0;
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT& result) {
        if (m != WM_NOTIFY || reinterpret_cast<const NMHDR*>(l)->code != UDN_DELTAPOS) return false;
        result = refuse;
        return true;
    });
    // The control spans x 70 to 100, so 95 is in the right half and 75 in the left. From 0 it goes
    // to 1 and 2, stays at 2 because that is the top, stays again because the step is refused, and
    // goes down to 1.
    struct Step {
        int x; // right half raises (UDS_HORZ)
        int refuse;
        int position;
    } steps[] = {{95, 0, 1}, {95, 0, 2}, {95, 0, 2}, {75, 1, 2}, {75, 0, 1}};
    for (const Step& s : steps) {
        // Set before the pump, since the handler reads it while the click is being handled.
        refuse = s.refuse;
        ScriptClick(s.x, 20);
        Pump();
        EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), s.position);
    }
    char16_t text[8] = {};
    GetWindowTextW(edit, text, 8);
    EXPECT_EQ(std::u16string(text), u"1");
    size_t ends = 0;
    for (const Seen& s : Log())
        if (s.message == WM_HSCROLL && LOWORD(s.wParam) == SB_ENDSCROLL) ++ends;
    // The log is not cleared between the steps, so this counts all five clicks. The third counts
    // too, although it was already at the top.
    EXPECT_EQ(ends, 4u); // every step not refused
}

namespace {

// Passed on to the next hook by OtherHook, so that the other hooks of the thread still get each
// message.
HHOOK g_otherHook = nullptr;
LRESULT OtherHook(int code, WPARAM wParam, LPARAM lParam)
{
    return CallNextHookEx(g_otherHook, code, wParam, lParam);
}

} // namespace

// The tool tip watches the button's mouse messages by way of a hook. The test checks that the tip
// survives another hook being removed, keeps its delay, and goes away when the pointer leaves.
TEST_F(UiControl, ToolTipShowsAfterItsDelayAndGoesWhenLeft)
{
    HWND top = MakeTop(0, 0, 300, 200);
    HWND button = Control(top, u"Button", u"Burn", BS_PUSHBUTTON, 30, 20, 20, 80, 24);
    HWND tip = CreateWindowExW(0, u"tooltips_class32", nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, top, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    // The tip was created without this style and has to set it itself, to stay above other
    // windows.
    EXPECT_TRUE(GetWindowLongPtrW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Another hook of the thread, set before the tip's and removed after it:
    // the two unhook in any order.
    g_otherHook = SetWindowsHookExW(WH_GETMESSAGE, OtherHook, nullptr, GetCurrentThreadId());
    // With TTF_IDISHWND the id is the handle of the button, so its whole window is the tool; top
    // is the window that gets the notifications.
    TTTOOLINFOW info{sizeof info,
                     TTF_IDISHWND | TTF_SUBCLASS,
                     top,
                     reinterpret_cast<UINT_PTR>(button),
                     {},
                     nullptr,
                     const_cast<LPWSTR>(u"Writes the disc"),
                     0,
                     nullptr};
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    // Removed while the tip's hook is still in place. If this broke the chain, the tip would miss
    // the mouse moves below and never show.
    UnhookWindowsHookEx(g_otherHook);
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 300);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 200);
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 200);
    std::vector<std::pair<bool, bool>> shown; // (visible, at)
    ScriptMouseMove(40, 30);
    // The first look comes after 250 of the 300 milliseconds, so the tip must still be hidden;
    // after 100 more, 350 in all, it must be there.
    ScriptWait(250);
    // The second value is meaningful only for the look where the tip is visible; the other two put
    // false there.
    ScriptCall([&] { shown.emplace_back(IsWindowVisible(tip) != 0, false); });
    ScriptWait(100);
    ScriptCall([&] {
        RECT r{};
        GetWindowRect(tip, &r);
        // The pointer is at (40, 30), and the tip opens at the same x and 20 below it.
        shown.emplace_back(IsWindowVisible(tip) != 0, r.left == 40 && r.top == 50);
    });
    // The button ends at x 100 and y 44, so this leaves it.
    ScriptMouseMove(200, 150);
    ScriptCall([&] { shown.emplace_back(IsWindowVisible(tip) != 0, false); });
    std::vector<UINT> codes;
    // Set after the script was queued but before it runs, so it still hears everything the script
    // causes.
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        if (m == WM_NOTIFY) codes.push_back(reinterpret_cast<const NMHDR*>(l)->code);
        return false;
    });
    Pump();
    EXPECT_EQ(shown, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {false, false}}));
    // One show and one pop: the tip neither flickers nor reports twice.
    EXPECT_EQ(codes, (std::vector<UINT>{TTN_SHOW, TTN_POP}));
    DestroyWindow(tip);
}
