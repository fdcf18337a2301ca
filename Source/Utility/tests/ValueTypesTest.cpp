/*
 * Checks small value types: a boolean and an integer built from texts, a rectangle, and a window
 * wrapper. The first three need no setup and are compared by value, save for LBoolean's texts,
 * which are also compared by address. LWindow asks a replaceable window system whether a handle is
 * usable, so its main test registers a fake one that lives as long as a local variable.
 */
#include <gtest/gtest.h>

#include <map>

#include "Utility/LBoolean.h"
#include "Utility/LInteger.h"
#include "Utility/LRect.h"
#include "Utility/LWindow.h"

using namespace Varnis;

TEST(LBoolean, OnlyTheExactTextTrueIsTrue)
{
    EXPECT_TRUE(LBoolean(LString(u"true")).GetValue());
    // Nothing is trimmed and case is not folded: even true with a trailing space is false.
    for (const char16_t* text : {u"TRUE", u"True", u"false", u"", u"yes", u"1", u"true "}) {
        EXPECT_FALSE(LBoolean(LString(text)).GetValue()) << Utf16ToUtf8(text);
    }
    EXPECT_TRUE(LBoolean(true).ToString() == u"true");
    EXPECT_TRUE(LBoolean(false).ToString() == u"false");
    // The same string object every time.
    EXPECT_EQ(&LBoolean(true).ToString(), &LBoolean(LString(u"true")).ToString());
    EXPECT_EQ(&LBoolean(false).ToString(), &LBoolean(false).ToString());
}

TEST(LInteger, AcceptsOnlyPlainDecimalTexts)
{
    const std::pair<const char16_t*, int> accepted[] = {
        {u"0", 0},
        {u"7", 7},
        {u"-7", -7},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
        {u"0x", 0}, // starts with its only 0
        {u"1000000000", 1000000000},
    };
    for (const auto& [text, value] : accepted) {
        EXPECT_EQ(LInteger(LString(text)).ToNumeric(), value) << Utf16ToUtf8(text);
        // The text 0x is accepted as 0 but does not come back as 0x, so rows with the value 0 are
        // excused from the round trip.
        EXPECT_TRUE(LInteger(value).ToString() == text || value == 0) << Utf16ToUtf8(text);
    }
    // Refused are extra leading zeros, a plus sign, spaces, and numbers just outside int such as
    // 2147483648.
    for (const char16_t* text : {u"", u"00", u"007", u"+7", u"7 ", u" 7", u"-0", u"--7", u"7-", u"12345678901", u"x",
                                 u" 0", u"2147483648", u"9999999999", u"-2147483649", u"-", u"1e3"}) {
        try {
            LInteger value{LString(text)};
            ADD_FAILURE() << "accepted " << Utf16ToUtf8(text);
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), "LInteger::LInteger(LString)");
        }
    }
}

TEST(LInteger, FixedWidthFormsAndDigitCounts)
{
    // The sign counts towards the width, so -42 in 5 gives -0042. A longer number is not cut, and
    // a width of 40 yields no more than 29 characters.
    EXPECT_TRUE(LInteger(-42).ToFixedBeamString(5) == u"-0042");
    EXPECT_TRUE(LInteger(123).ToFixedBeamString(2) == u"123");
    EXPECT_TRUE(LInteger(7).ToFixedBeamString(3) == u"007");
    EXPECT_EQ(LInteger(7).ToFixedBeamString(40).GetLength(), 29);
    // Zero counts as no digits, the sign is left out, and -2147483648 must give 10 although its
    // positive counterpart does not fit in an int.
    EXPECT_EQ(LInteger(0).GetNumericBeam(), 0);
    EXPECT_EQ(LInteger(-5).GetNumericBeam(), 1);
    EXPECT_EQ(LInteger(2147483647).GetNumericBeam(), 10);
    EXPECT_EQ(LInteger(-2147483647 - 1).GetNumericBeam(), 10);
}

TEST(LRect, SizeArgumentsAndNormalising)
{
    // The last two arguments are a width and a height: 10 + 30 gives right 40, and 20 + 40 gives
    // bottom 60.
    LRect r(10, 20, 30, 40);
    EXPECT_EQ(r.GetRect().left, 10);
    EXPECT_EQ(r.GetRect().top, 20);
    EXPECT_EQ(r.GetRect().right, 40);
    EXPECT_EQ(r.GetRect().bottom, 60);
    EXPECT_EQ(LRect().GetRect().right, 0);

    LRect n(RECT{5, 9, 1, 3});
    n.NormalizeRect();
    EXPECT_EQ(n.GetRect().left, 1);
    EXPECT_EQ(n.GetRect().top, 3);
    EXPECT_EQ(n.GetRect().right, 5);
    EXPECT_EQ(n.GetRect().bottom, 9);
    static_assert(sizeof(LRect) == sizeof(RECT));
}

namespace {

// A window system of a few windows: handle 1 enabled, 2 disabled, 3 enabled
// but refusing its rectangle and device context.
class FakeWindows : public ILWindowSystem {
public:
    // Registers the object for its own lifetime. The destructor clears the registration, which the
    // last test relies on, as it expects no window system.
    FakeWindows() { SetWindowSystem(this); }
    ~FakeWindows() override { SetWindowSystem(nullptr); }

    static HWND Handle(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

    bool IsWindowEnabled(HWND window) override
    {
        auto it = enabled.find(window);
        return it != enabled.end() && it->second;
    }
    bool GetClientRect(HWND window, RECT& rect) override
    {
        if (window != Handle(1)) return false;
        rect = RECT{0, 0, 640, 480};
        return true;
    }
    HDC GetDC(HWND window) override { return window == Handle(1) ? reinterpret_cast<HDC>(0x99) : nullptr; }

    std::map<HWND, bool> enabled{{Handle(1), true}, {Handle(2), false}, {Handle(3), true}};
};

template <class Fn>
std::string InvalidWindowText(Fn fn)
{
    try {
        fn();
    } catch (const InvalidWindowException& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(LWindow, RefusesWindowsThatAreNotEnabled)
{
    FakeWindows windows;
    LWindow usable(FakeWindows::Handle(1));
    EXPECT_EQ(usable.GetHwnd(), FakeWindows::Handle(1));
    EXPECT_EQ(usable.GetRect().right, 640);
    EXPECT_EQ(usable.GetDC(), reinterpret_cast<HDC>(0x99));

    // The fake does not know 0 and 4, and knows 2 as disabled; all three are refused at
    // construction.
    for (std::uintptr_t h : {0u, 2u, 4u}) {
        EXPECT_EQ(InvalidWindowText([&] { LWindow w(FakeWindows::Handle(h)); }), "LWindow::checkValidWindow") << h;
    }
    // A window that becomes disabled (an owner under a modal dialog) is refused at each use.
    windows.enabled[FakeWindows::Handle(1)] = false;
    EXPECT_EQ(InvalidWindowText([&] { usable.GetHwnd(); }), "LWindow::checkValidWindow");
    EXPECT_EQ(InvalidWindowText([&] { LWindow copy(usable); }), "LWindow::checkValidWindow");

    // Handle 3 is enabled, so construction succeeds, and the later failure carries the name of the
    // call that was refused.
    LWindow refusing(FakeWindows::Handle(3));
    EXPECT_EQ(InvalidWindowText([&] { refusing.GetRect(); }), "LWindow::GetRect");
    EXPECT_EQ(InvalidWindowText([&] { refusing.GetDC(); }), "LWindow::GetDC");
}

TEST(LWindow, WithoutAWindowSystemNoHandleIsUsable)
{
    EXPECT_EQ(InvalidWindowText([&] { LWindow w(reinterpret_cast<HWND>(1)); }), "LWindow::checkValidWindow");
}
