// The classic border's table and drawing; the slider's thumb; the spin
// button's halves, hover and press, and the probe pictures.
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "WidgetKit/ClassicBorder.h"
#include "WidgetKit/VarnisSliderSpin.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

// Tests the border table as a pure function of width, style and extended style, then through real
// windows, where the width is measured first and a rejected combination is tried again. The slider
// and spin tests create hidden or off-screen-sized popups and drive them with messages sent
// directly, so the real pointer plays no part. Sliders are tested with the program's own pictures,
// because the thumb takes its size from its bitmap; the other widgets use the probe bitmaps, whose
// colours tell which piece was painted.
TEST(KitClassicBorder, ClassifiesByWidthAndStyles)
{
    const DWORD caption = WS_CAPTION, thick = WS_THICKFRAME;
    // The width picks the group of rules, then the styles decide within it. Width 1 with WS_BORDER
    // gives 1 if WS_EX_STATICEDGE is set and 2 if not. A type of -1 marks a combination the table
    // rejects, while 0 is also the answer for widths outside it, such as 7 and -1. WS_CAPTION
    // contains both WS_BORDER and WS_DLGFRAME, so at width 2 a bare WS_DLGFRAME (5) must be kept
    // apart from the full caption (6).
    const struct {
        int w;
        DWORD style, ex;
        int type;
    } cases[] = {
        {0, 0, WS_EX_CLIENTEDGE, -1},
        {0, WS_BORDER, 0, 0},
        {1, WS_BORDER, WS_EX_STATICEDGE, 1},
        {1, WS_BORDER, 0, 2},
        {1, 0, WS_EX_CLIENTEDGE, -1},
        {1, 0, 0, 0},
        {2, 0, WS_EX_CLIENTEDGE, 3},
        {2, WS_BORDER, WS_EX_CLIENTEDGE, -1},
        {2, 0, WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, -1},
        {2, thick | caption, 0, 4},
        {2, caption, 0, 6},
        {2, WS_DLGFRAME, 0, 5},
        {2, 0, 0, 0},
        {3, WS_MINIMIZE | WS_BORDER, WS_EX_CLIENTEDGE, 10},
        {3, 0, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, 7},
        {3, WS_BORDER, WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, -1},
        {3, WS_BORDER, WS_EX_CLIENTEDGE, 12},
        {3, WS_BORDER | thick, WS_EX_CLIENTEDGE, -1},
        {3, 0, WS_EX_CLIENTEDGE, -1},
        {3, caption, WS_EX_WINDOWEDGE, 10},
        {3, 0, WS_EX_WINDOWEDGE, 8},
        {3, thick | caption, WS_EX_STATICEDGE, 11},
        {3, thick, WS_EX_STATICEDGE, 9},
        {3, thick, 0, 0},
        {4, caption | thick, 0, 17},
        {4, caption, 0, 16},
        {4, 0, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, 13},
        {4, thick | WS_BORDER, 0, 15},
        {4, thick, 0, 14},
        {5, caption | thick, 0, 21},
        {5, caption, 0, 20},
        {5, thick | WS_DLGFRAME, 0, 19},
        {5, 0, 0, 18},
        {6, caption, 0, 24},
        {6, thick | WS_BORDER, 0, 23},
        {6, 0, 0, 22},
        {7, caption, WS_EX_CLIENTEDGE, 0},
        {-1, WS_BORDER, WS_EX_CLIENTEDGE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyBorder(c.w, c.style, c.ex), c.type) << c.w << " " << std::hex << c.style << " " << c.ex;
}

class KitBorder : public KitTesting::KitProbeTest { };

TEST_F(KitBorder, AClientEdgeOfWidthZeroIsRetriedAndDrawnWithoutItsSunkenPart)
{
    // A window without a border measures 0: with WS_EX_CLIENTEDGE that is
    // -1, retried at 2: the sunken type, adjusted, which paints nothing.
    HWND window = ::CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    const ClassicBorderType border = GetClassicBorderType(window);
    EXPECT_EQ(border.type, 3);
    EXPECT_TRUE(border.adjusted);
    ::DestroyWindow(window);
    // The handle is dead now. The width reads -1, and as in the table's last row that gives type
    // 0, without the retry a rejected combination gets.
    EXPECT_EQ(GetBorderWidth(window), -1);
    EXPECT_EQ(GetClassicBorderType(window).type, 0);
}

TEST(KitBorderProbe, ClientEdgeIsSunken)
{
    // Two rings are sampled at opposite corners: dark at the top left, light at the bottom right,
    // which makes the edge look sunken. With the pairs swapped it would look raised.
    ExpectProbePixels("border-clientedge", {{0, 0, Rgb(128, 128, 128)},
                                            {1, 1, Rgb(64, 64, 64)},
                                            {119, 39, Rgb(255, 255, 255)},
                                            {118, 38, Rgb(212, 208, 200)}});
}

class KitSlider : public KitTesting::KitArtTest { };

TEST_F(KitSlider, TheThumbTakesItsBitmapsSizeAroundTheSystemsThumb)
{
    // The alternate check box mark is 17 x 17 in the program's pictures.
    const UINT thumb = EditingKitResourceIds().checkBoxAlternate[0];
    const UINT track = EditingKitResourceIds().track;
    VarnisSliderCtrl slider(track, track, track, thumb, track, track, track, thumb);
    ASSERT_TRUE(slider.CreateEx(0, u"msctls_trackbar32", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 40, nullptr, nullptr));
    slider.SetRange(0, 100);
    slider.SetPos(50);
    // The system's thumb: a plain slider of the same size and position.
    CSliderCtrl plain;
    // The plain slider must match the other in size, range and position, since its thumb is the
    // measure for the expected place.
    ASSERT_TRUE(plain.CreateEx(0, u"msctls_trackbar32", u"", WS_POPUP, 0, 0, 200, 40, nullptr, nullptr));
    plain.SetRange(0, 100);
    plain.SetPos(50);
    RECT system{}, kit{};
    plain.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&system));
    plain.DestroyWindow();
    slider.SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&kit));
    EXPECT_GT(system.bottom - system.top, 0);
    EXPECT_EQ(kit.top, 0);
    EXPECT_EQ(kit.bottom, 17);
    EXPECT_EQ(kit.right - kit.left, 17);
    // The wider thumb is centred on the system's. If that one ran from 95 to 106, the left edge
    // would be (95 + 106 - 17) / 2 = 92 and the thumb would cover 92 to 109.
    EXPECT_EQ(kit.left, (system.left + system.right - 17) / 2);
    slider.DestroyWindow();
}

TEST_F(KitSlider, ThePainterFollowsEnabling)
{
    const UINT track = EditingKitResourceIds().track, thumb = EditingKitResourceIds().checkBoxAlternate[0];
    VarnisSliderCtrl slider(track, track, track, thumb, track, track, track, thumb);
    // Made disabled, it keeps the enabled look until the next WM_ENABLE.
    ASSERT_TRUE(slider.CreateEx(0, u"msctls_trackbar32", u"", WS_POPUP | WS_DISABLED, 0, 0, 200, 40, nullptr, nullptr));
    // Taken while the window is still disabled. The EnableWindow(TRUE) that follows is a real
    // change of state and so sends WM_ENABLE, yet the painter must stay the same one.
    AbstractSliderPainter* enabled = slider.GetPainter();
    slider.EnableWindow(TRUE);
    EXPECT_EQ(slider.GetPainter(), enabled);
    slider.EnableWindow(FALSE);
    EXPECT_NE(slider.GetPainter(), enabled);
    slider.EnableWindow(TRUE);
    EXPECT_EQ(slider.GetPainter(), enabled);
    slider.DestroyWindow();
}

class KitSpin : public KitTesting::KitProbeTest { };

TEST_F(KitSpin, HalvesTurnHotAndPressedOneAtATime)
{
    VarnisSpinButton spin;
    ASSERT_TRUE(spin.CreateEx(0, u"msctls_updown32", u"", WS_POPUP | WS_VISIBLE, 0, 0, 17, 30, nullptr, nullptr));
    RECT first, second;
    // A height of 30 splits at 15. The bottom of a RECT is exclusive, so row 15 belongs to the
    // second half alone.
    spin.GetHalves(first, second);
    EXPECT_EQ(first.bottom, 15);
    EXPECT_EQ(second.top, 15);
    spin.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 4));
    EXPECT_TRUE(spin.HotFirst());
    // Straight from the upper half into the lower one.
    spin.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(8, 25));
    EXPECT_FALSE(spin.HotFirst());
    EXPECT_TRUE(spin.HotSecond());
    // The press goes to the half under the point, here y 25 in the lower one, and must leave the
    // upper half untouched.
    spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 25));
    EXPECT_TRUE(spin.PressedSecond());
    EXPECT_FALSE(spin.PressedFirst());
    spin.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(8, 25));
    EXPECT_FALSE(spin.PressedSecond());
    // Releasing the button ended only the press; the hot look goes when the pointer leaves.
    spin.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(spin.HotSecond());
    spin.DestroyWindow();
}

TEST(KitSpinProbe, UpAndDownHalves)
{
    // In a button 17 wide and 30 high, y 7 and y 22 are the middles of the two halves, where each
    // half shows a bitmap of its own.
    ExpectProbePixels("spin", {{1, 1, ProbePixel(867)}, {8, 7, ProbePixel(869)}, {8, 22, ProbePixel(872)}});
    // The horizontal look draws nothing of its own: the off-screen picture
    // stays black.
    ExpectProbePixels("spin-horizontal", {{1, 1, Rgb(0, 0, 0)}, {15, 8, Rgb(0, 0, 0)}, {28, 15, Rgb(0, 0, 0)}});
}

} // namespace
