// The skinned button: its kind from the style, check and radio behaviour
// (groups, release, space bar), pressed tracking, the drawing modes and the
// window region from a mask.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "KitTestSupport.h"
#include "WidgetKit/SkinButton.h"

namespace {

// Opens the protected drawing and mask to the tests.
struct OpenSkinButton : CxSkinButton {
    using CxSkinButton::DrawBitmap;
    // Hands out the member itself, so a test can attach a mask without loading one through
    // SetSkin.
    CBitmap& Mask() { return m_mask; }
};

// A parent that records each click with the check state the button had
// when the parent heard of it.
class ClickParent : public CWnd {
public:
    std::vector<LRESULT> clicks;
    // The check state is asked for inside the notification, so it shows whether the button changed
    // before or after telling its parent. WM_COMMAND carries the notification code in the high
    // word of wParam and the button's handle in lParam.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        if (HIWORD(wParam) == BN_CLICKED)
            clicks.push_back(::SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0));
        // The base class still gets each command, clicks included.
        return CWnd::OnCommand(wParam, lParam);
    }
};

class KitSkinButton : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        // A popup without a border has its client origin at its window origin, so client point 0,0
        // is screen point 100,100; the pointer test relies on this.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 100, 100, 400, 100, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The parent goes before the base fixture is taken down, the reverse of SetUp, and takes
        // its remaining child windows with it.
        parent.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // Makes a plain system button, 60 x 24 at y = 10, for a test to subclass. For a child window
    // the menu argument carries the control id.
    HWND Raw(DWORD style, int x, int id)
    {
        return ::CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | style, x, 10, 60, 24, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
    ClickParent parent;
};

// A 32-bit bitmap whose column x has colour RGB(x, 255 - x, 7).
void Columns(CBitmap& bitmap, int width, int height)
{
    ASSERT_TRUE(bitmap.CreateBitmap32(width, height));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    const HGDIOBJ old = dc.SelectObject(&bitmap);
    // Red holds the column number, and red plus green is 255 with blue at 7, so DrawnColumns can
    // tell a bitmap column from any background. This works for widths up to 256, where red still
    // fits in a byte.
    for (int x = 0; x < width; ++x) dc.FillSolidRect(x, 0, 1, height, RGB(x, 255 - x, 7));
    // The bitmap must leave this context before it can be selected into another one or deleted.
    dc.SelectObject(old);
}

// The source column each target column of a drawing shows (-1: another colour).
std::vector<int> DrawnColumns(OpenSkinButton& button, CBitmap& bitmap, int width)
{
    CDC dc;
    CBitmap target;
    // These are EXPECT checks because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(target.CreateBitmap32(width, 10));
    const HGDIOBJ old = dc.SelectObject(&target);
    // Blue is 200 here instead of 7, so background left uncovered reads as -1.
    dc.FillSolidRect(0, 0, width, 10, RGB(0, 0, 200));
    button.DrawBitmap(dc, RECT{0, 0, width, 10}, bitmap);
    std::vector<int> columns;
    for (int x = 0; x < width; ++x) {
        // One row is enough, since the test bitmaps do not vary from top to bottom; row 5 lies in
        // the middle of the 10.
        const COLORREF c = dc.GetPixel(x, 5);
        columns.push_back(GetBValue(c) == 7 && GetRValue(c) + GetGValue(c) == 255 ? GetRValue(c) : -1);
    }
    dc.SelectObject(old);
    return columns;
}

} // namespace

TEST_F(KitSkinButton, KindComesFromTheStyleBeforeOwnerDraw)
{
    // Of the check and radio styles, the automatic ones give Check and Radio, while BS_CHECKBOX
    // and BS_RADIOBUTTON count as Push. A button that is already owner-drawn becomes Check.
    const struct {
        DWORD style;
        CxSkinButton::Kind kind;
    } cases[] = {
        {BS_PUSHBUTTON, CxSkinButton::Push},       {BS_CHECKBOX, CxSkinButton::Push},
        {BS_AUTOCHECKBOX, CxSkinButton::Check},    {BS_RADIOBUTTON, CxSkinButton::Push},
        {BS_AUTORADIOBUTTON, CxSkinButton::Radio}, {BS_OWNERDRAW, CxSkinButton::Check},
    };
    for (const auto& c : cases) {
        // Both ways of getting a window are covered, subclassing an existing button and creating
        // one. BS_OWNERDRAW takes the place of the type bits, so the kind has to be worked out
        // before the style is changed.
        CxSkinButton attached, created;
        ASSERT_TRUE(attached.SubclassWindow(Raw(c.style, 0, 1)));
        ASSERT_TRUE(created.Create(u"Button", u"", WS_CHILD | c.style, CRect(70, 10, 130, 34), &parent, 2));
        EXPECT_EQ(attached.GetKind(), c.kind) << c.style;
        EXPECT_EQ(created.GetKind(), c.kind) << c.style;
        EXPECT_EQ(attached.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW)) << c.style;
        attached.DestroyWindow();
        created.DestroyWindow();
    }
}

TEST_F(KitSkinButton, SkinValuesAreBroughtIntoRange)
{
    // The mode is limited to 0 to 3, so 7 becomes 3 and -1 becomes 0. A negative margin becomes 0,
    // while 5 is kept.
    const struct {
        short mode, margin;
        short storedMode, storedMargin;
    } cases[] = {{7, 2, 3, 2}, {-1, -4, 0, 0}, {2, 0, 2, 0}, {3, 5, 3, 5}, {0, 1, 0, 1}};
    for (const auto& c : cases) {
        CxSkinButton button;
        button.SetSkin(0, 0, 0, 0, 0, 0, c.mode, 0, c.margin);
        EXPECT_EQ(button.GetMode(), c.storedMode);
        EXPECT_EQ(button.GetMargin(), c.storedMargin);
    }
}

TEST_F(KitSkinButton, RadioButtonsUncheckTheRestOfTheirGroupOnly)
{
    // The buttons are held by pointer so that they keep their addresses while the vector grows.
    std::vector<std::unique_ptr<CxSkinButton>> buttons;
    for (int i = 0; i < 5; ++i) {
        buttons.push_back(std::make_unique<CxSkinButton>());
        // WS_GROUP starts a group that runs to the next button with that style, so the groups are
        // 0 to 2 and 3 to 4.
        const DWORD group = (i == 0 || i == 3) ? WS_GROUP : 0;
        ASSERT_TRUE(buttons.back()->SubclassWindow(Raw(BS_AUTORADIOBUTTON | group, i * 70, 10 + i)));
    }
    const auto checked = [&] {
        std::vector<int> states;
        for (auto& b : buttons) states.push_back(b->GetCheck());
        return states;
    };
    // One button is checked in each group, the later group first, so checking button 0 would show
    // if it wrongly reached across the boundary.
    buttons[3]->SetCheck(BST_CHECKED);
    buttons[0]->SetCheck(BST_CHECKED);
    EXPECT_EQ(checked(), (std::vector<int>{1, 0, 0, 1, 0}));
    ::ValidateRect(*buttons[0], nullptr);
    buttons[1]->SetCheck(BST_CHECKED);
    EXPECT_EQ(checked(), (std::vector<int>{0, 1, 0, 1, 0}));
    // Button 0 was validated just before button 1 was checked, so an update area on it now comes
    // from its being unchecked.
    RECT update{};
    EXPECT_TRUE(::GetUpdateRect(*buttons[0], &update, FALSE)); // repaints unpressed
    // This clears button 3, in the same group, and leaves button 1 in the first group checked.
    buttons[4]->SetCheck(BST_CHECKED);
    EXPECT_EQ(checked(), (std::vector<int>{0, 1, 0, 0, 1}));
}

TEST_F(KitSkinButton, PushButtonsStayUnchecked)
{
    CxSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(Raw(BS_PUSHBUTTON, 0, 1)));
    // A check set from code is dropped for this kind, not just one made by a click.
    button.SetCheck(BST_CHECKED);
    EXPECT_EQ(button.GetCheck(), 0);
}

TEST_F(KitSkinButton, ReleaseOverACheckButtonTogglesBeforeTheParentHears)
{
    CxSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(Raw(BS_AUTOCHECKBOX, 0, 1)));
    // Mouse positions are in the button's own client coordinates; 10,10 lies within its 60 x 24.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(button.GetCheck(), 1);
    // The list has to hold an entry before back() may be called on it.
    ASSERT_FALSE(parent.clicks.empty());
    EXPECT_EQ(parent.clicks.back(), 1);
    // Released outside: no change.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // 300,60 lies outside the button, so the press is abandoned and the check stays at 1.
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 60));
    EXPECT_EQ(button.GetCheck(), 1);
}

TEST_F(KitSkinButton, SpaceBarChecksOnlyCheckAndRadioKinds)
{
    const struct {
        DWORD style;
        int checked;
    } cases[] = {{BS_AUTORADIOBUTTON, 1}, {BS_AUTOCHECKBOX, 1}, {BS_PUSHBUTTON, 0}};
    for (const auto& c : cases) {
        CxSkinButton button;
        // WS_GROUP makes each button the start of its own group.
        ASSERT_TRUE(button.SubclassWindow(Raw(c.style | WS_GROUP, 0, 1)));
        // Just the key press is sent, with no release, so the check has to change on WM_KEYDOWN.
        button.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
        EXPECT_EQ(button.GetCheck(), c.checked) << c.style;
        button.DestroyWindow();
    }
}

TEST_F(KitSkinButton, PressedLookFollowsThePointerWhileTheButtonIsHeld)
{
    CxSkinButton button;
    ASSERT_TRUE(button.SubclassWindow(Raw(BS_PUSHBUTTON, 0, 1)));
    // The painting follows the cursor too, so it goes where the pointer goes.
    ::SetCursorPos(110, 120);
    // The button's corner is at screen point 100,110, so its client point 10,10 is the cursor
    // position 110,120 set above.
    button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    // With the mouse captured, a button goes on getting moves after the pointer has left it, which
    // is what lets it drop the pressed look.
    ASSERT_EQ(::GetCapture(), button.m_hWnd);
    EXPECT_TRUE(button.GetState() & BST_PUSHED);
    ::SetCursorPos(300, 160);
    button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 60));
    EXPECT_FALSE(button.GetState() & BST_PUSHED);
    ::SetCursorPos(110, 120);
    button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_TRUE(button.GetState() & BST_PUSHED);
    // Ends the press begun above, so the button is not destroyed in the middle of one.
    button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
}

TEST_F(KitSkinButton, ThreeSlicesKeepTheEdgesOfTheBitmap)
{
    OpenSkinButton button;
    button.SetSkin(0, 0, 0, 0, 0, 0, CxSkinButton::ThreeSlice, 0, 0);
    CBitmap bitmap;
    Columns(bitmap, 90, 10);
    // Wide: 30 columns at each side unstretched, the middle 30 over 140.
    const std::vector<int> wide = DrawnColumns(button, bitmap, 200);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(wide[x], x);
    // The right slice is bitmap columns 60 to 89, placed at 170 to 199: target column 170 shows
    // 170 - 110 = 60.
    for (int x = 170; x < 200; ++x) EXPECT_EQ(wide[x], x - 110);
    // Here 30 columns are stretched over 140, so just the source range is checked, not which
    // column lands where.
    for (int x = 30; x < 170; ++x) {
        EXPECT_GE(wide[x], 30);
        EXPECT_LT(wide[x], 60);
    }
    // Narrow: half from each side of the bitmap.
    const std::vector<int> narrow = DrawnColumns(button, bitmap, 60);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(narrow[x], x);
    // At 60 wide the two sides fill the target and the middle slice drops out: column 30 shows
    // bitmap column 60.
    for (int x = 30; x < 60; ++x) EXPECT_EQ(narrow[x], x + 30);
    // A mask does not make three slices transparent.
    CBitmap mask;
    ASSERT_TRUE(mask.CreateBitmap32(90, 10)); // black: all image
    // Detach passes the handle on, so the local object does not delete the bitmap the button now
    // holds.
    button.Mask().Attach(mask.Detach());
    EXPECT_EQ(DrawnColumns(button, bitmap, 200), wide);
}

TEST_F(KitSkinButton, MaskedModesLetTheBackgroundShowThroughWhite)
{
    OpenSkinButton button;
    button.SetSkin(0, 0, 0, 0, 0, 0, CxSkinButton::Natural, 0, 0);
    CBitmap bitmap, mask;
    Columns(bitmap, 20, 10);
    ASSERT_TRUE(mask.CreateBitmap32(20, 10));
    {
        // The inner block ends this context before the mask is handed to the button.
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        const HGDIOBJ old = dc.SelectObject(&mask);
        dc.FillSolidRect(10, 0, 10, 10, RGB(255, 255, 255)); // the right half transparent
        dc.SelectObject(old);
    }
    button.Mask().Attach(mask.Detach());
    // Target and bitmap are both 20 wide, so each image column is expected at its own place,
    // without stretching.
    const std::vector<int> drawn = DrawnColumns(button, bitmap, 20);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(drawn[x], x);
    for (int x = 10; x < 20; ++x) EXPECT_EQ(drawn[x], -1); // the background
}

TEST_F(KitSkinButton, RegionJoinsEveryNonWhiteRunLastColumnIncluded)
{
    CBitmap mask;
    ASSERT_TRUE(mask.CreateBitmap32(10, 3));
    {
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        const HGDIOBJ old = dc.SelectObject(&mask);
        dc.FillSolidRect(0, 0, 10, 3, RGB(255, 255, 255));
        // A region's right edge is exclusive, so a run that reaches the last column must end at
        // 10; with an edge of 9 the point 9,1 would be outside.
        dc.FillSolidRect(9, 1, 1, 1, RGB(0, 0, 0)); // only the last column in row 1
        dc.FillSolidRect(0, 2, 3, 1, RGB(10, 10, 10)); // two runs in row 2
        dc.FillSolidRect(6, 2, 4, 1, RGB(10, 10, 10));
        dc.SelectObject(old);
    }
    // The mask still belongs to the test, while the returned region is the caller's to delete.
    HRGN region = CxSkinButton::CreateRegionFromMask(static_cast<HBITMAP>(mask.m_hObject));
    ASSERT_NE(region, nullptr);
    // Row 0 is white and has no point inside. In row 2 the runs cover 0 to 2 and 6 to 9, and the
    // points 3 and 5 check both ends of the gap.
    const struct {
        int x, y;
        bool in;
    } points[] = {{9, 1, true}, {8, 1, false}, {0, 0, false}, {9, 0, false}, {0, 2, true},
                  {2, 2, true}, {3, 2, false}, {5, 2, false}, {6, 2, true},  {9, 2, true}};
    for (const auto& p : points) EXPECT_EQ(::PtInRegion(region, p.x, p.y) != 0, p.in) << p.x << "," << p.y;
    ::DeleteObject(region);
    // All white: no region.
    CBitmap white;
    ASSERT_TRUE(white.CreateBitmap32(4, 4));
    {
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        const HGDIOBJ old = dc.SelectObject(&white);
        dc.FillSolidRect(0, 0, 4, 4, RGB(255, 255, 255));
        dc.SelectObject(old);
    }
    // A mask without image pixels gives a null handle, not an empty region, so callers have to
    // tell the two apart.
    EXPECT_EQ(CxSkinButton::CreateRegionFromMask(static_cast<HBITMAP>(white.m_hObject)), nullptr);
}
