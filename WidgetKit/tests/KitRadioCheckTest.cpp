// Check boxes and radio buttons: the state a button paints for each check,
// enabled and pushed combination, where the mark and the text go, and the
// probe pictures of states 0 to 5.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;

using KitRadioCheck = KitTesting::KitProbeTest;

// For an enabled button the unchecked and checked states are twice the check value plus 1 if
// pushed, so checked and pushed gives 3. Disabled ones are 4 plus the check value. Indeterminate
// takes 6 and 7 when enabled and 8 when disabled.
TEST_F(KitRadioCheck, PaintStatesFollowCheckEnabledAndPush)
{
    VarnisCheckBox box;
    // BS_3STATE is needed for the indeterminate rows: a two-state check box does not keep
    // BST_INDETERMINATE.
    ASSERT_TRUE(box.CreateEx(0, u"Button", u"", WS_POPUP | WS_VISIBLE | BS_3STATE, 0, 0, 100, 20, nullptr, nullptr));
    const struct {
        int check;
        bool enabled, highlighted;
        int state;
    } cases[] = {
        {BST_UNCHECKED, true, false, 0}, {BST_UNCHECKED, true, true, 1},   {BST_CHECKED, true, false, 2},
        {BST_CHECKED, true, true, 3},    {BST_UNCHECKED, false, false, 4}, {BST_CHECKED, false, false, 5},
        {BST_INDETERMINATE, true, false, 6}, {BST_INDETERMINATE, true, true, 7}, {BST_INDETERMINATE, false, false, 8},
        // Pushed wins over disabled.
        {BST_CHECKED, false, true, 3},
    };
    for (const auto& c : cases) {
        box.SetCheck(c.check);
        box.EnableWindow(c.enabled);
        // The pushed flag is passed in, while the check and enabled parts come from the window set
        // up just before.
        EXPECT_EQ(box.GetPaintState(c.highlighted), c.state) << c.check << c.enabled << c.highlighted;
    }
    // The messages that change the look set the painter's state as they go.
    box.EnableWindow(TRUE);
    box.SetCheck(BST_CHECKED);
    // The painter is read without a repaint in between, so the value must come from the message
    // handling itself.
    EXPECT_EQ(box.Painter().GetState(), 2);
    box.SetState(TRUE);
    EXPECT_EQ(box.Painter().GetState(), 3);
    // The push is taken back before disabling; since pushed wins over disabled, the state would
    // otherwise stay 3 instead of becoming 5.
    box.SetState(FALSE);
    box.EnableWindow(FALSE);
    EXPECT_EQ(box.Painter().GetState(), 5);
    // WM_SETREDRAW with FALSE takes WS_VISIBLE off a window, so this catches a handler that stops
    // drawing and does not turn it on again.
    EXPECT_TRUE(box.GetStyle() & WS_VISIBLE);
    box.DestroyWindow();
}

TEST_F(KitRadioCheck, MarkAndTextTakeTheirSides)
{
    // The mark is 14 x 15. Centred in 20 rows it starts at (20 - 15) / 2 = 2, at the bottom at 20
    // - 15 = 5, and with the text on the left at 100 - 14 = 86. BS_VCENTER is BS_TOP and BS_BOTTOM
    // together, so the alignment bits have to be compared as a group.
    const struct {
        DWORD style;
        RECT mark;
    } cases[] = {
        {0, {0, 2, 14, 17}},
        {BS_LEFTTEXT, {86, 2, 100, 17}},
        {BS_TOP, {0, 0, 14, 15}},
        {BS_BOTTOM, {0, 5, 14, 20}},
        {BS_VCENTER, {0, 2, 14, 17}},
    };
    for (const auto& c : cases) {
        VarnisCheckBox box;
        ASSERT_TRUE(box.CreateEx(0, u"Button", u"Text", WS_POPUP | BS_AUTOCHECKBOX | c.style, 0, 0, 100, 20, nullptr,
                                 nullptr));
        AbstractRadioCheckPainter& painter = const_cast<RadioCheckBitmapPainter&>(box.Painter());
        const RECT mark = painter.GetMarkRect(RECT{0, 0, 100, 20});
        EXPECT_EQ(mark.left, c.mark.left) << c.style;
        EXPECT_EQ(mark.top, c.mark.top) << c.style;
        EXPECT_EQ(mark.right, c.mark.right) << c.style;
        EXPECT_EQ(mark.bottom, c.mark.bottom) << c.style;
        box.DestroyWindow();
    }
    // Extended style 0x1000 turns left alignment into right in the last row but leaves the
    // explicit centring of the second row alone. BS_MULTILINE exchanges DT_SINGLELINE for
    // DT_WORDBREAK.
    const struct {
        DWORD style, exStyle;
        UINT format;
    } formats[] = {
        {0, 0, DT_LEFT | DT_VCENTER | DT_SINGLELINE},
        {BS_CENTER | BS_TOP, 0x1000, DT_CENTER | DT_TOP | DT_SINGLELINE},
        {BS_RIGHT | BS_BOTTOM | BS_MULTILINE, 0, DT_RIGHT | DT_BOTTOM | DT_WORDBREAK},
        {BS_LEFT, 0x1000, DT_RIGHT | DT_VCENTER | DT_SINGLELINE},
    };
    for (const auto& f : formats) {
        VarnisRadioButton radio;
        ASSERT_TRUE(radio.CreateEx(f.exStyle, u"Button", u"Text", WS_POPUP | BS_AUTORADIOBUTTON | f.style, 0, 0, 100,
                                   20, nullptr, nullptr));
        EXPECT_EQ(radio.Painter().GetTextFormat(), f.format) << f.style;
        radio.DestroyWindow();
    }
}

TEST_F(KitRadioCheck, IndeterminateStatesWithoutBitmapsShowNoMark)
{
    VarnisCheckBox box;
    ASSERT_TRUE(box.CreateEx(0, u"Button", u"", WS_POPUP | BS_3STATE, 0, 0, 40, 20, nullptr, nullptr));
    RadioCheckBitmapPainter& painter = const_cast<RadioCheckBitmapPainter&>(box.Painter());
    for (int state : {6, 7, 8}) {
        // A new surface for each state keeps an earlier drawing from affecting the pixel read.
        KitTesting::Surface s(40, 20);
        painter.SetState(state);
        painter.DrawMark(s.dc(), RECT{0, 0, 40, 20});
        EXPECT_EQ(s.at(7, 9), RGB(1, 2, 3)) << state;
    }
    // State 2 is the counter-check: it proves that pixel 7,9 lies within the mark, so finding
    // RGB(1, 2, 3) there above does mean that nothing was drawn.
    KitTesting::Surface s(40, 20);
    painter.SetState(2);
    painter.DrawMark(s.dc(), RECT{0, 0, 40, 20});
    EXPECT_EQ(s.at(7, 9), KitTesting::ProbeColour(190));
    box.DestroyWindow();
}

TEST(KitRadioCheckProbe, MarksOfStatesZeroToFive)
{
    // Both tables are indexed by paint state and the ids are not in ascending order, so the
    // entries must not be sorted. Entry 2, for example, is the checked, enabled look.
    const unsigned checkIds[] = {189, 191, 190, 188, 794, 793};
    const unsigned radioIds[] = {917, 916, 918, 915, 920, 919};
    for (int state = 0; state < 6; ++state) {
        ExpectProbePixels("checkbox-" + std::to_string(state), {{7, 9, ProbePixel(checkIds[state])}});
        ExpectProbePixels("radio-" + std::to_string(state), {{7, 9, ProbePixel(radioIds[state])}});
    }
}

} // namespace
