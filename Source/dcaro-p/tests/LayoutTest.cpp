// The three layouts: every control's place and visibility, the window's
// place, and the pictures (reviewed references of the dialog's pixels).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "PreviewerFixture.h"

namespace PreviewerTest {
namespace {

using Previewer::Layout;

// x and y are in the dialog's client coordinates, as PlaceOf gives them; w and h are a width and a
// height, not the right and bottom edges a RECT holds.
struct Place {
    int x, y, w, h;
};

// The places a layout gives, from the remote-control drawings: controls not
// listed must be hidden.
const std::map<int, Place> kSmall = {
    {1029, {678, 359, 109, 89}}, {1003, {685, 368, 32, 26}},  {1007, {718, 368, 32, 26}},  {1008, {751, 368, 32, 26}},
    {1004, {685, 396, 48, 23}},  {1009, {735, 396, 48, 23}},  {1010, {685, 421, 48, 23}},  {1011, {735, 421, 48, 23}},
    {1013, {707, 325, 53, 27}},  {1016, {707, 267, 53, 27}},  {1014, {677, 280, 30, 58}},  {1015, {760, 280, 28, 57}},
    {1017, {710, 296, 48, 27}},  {1000, {18, 16, 640, 480}},  {1018, {671, 197, 62, 29}},  {1021, {733, 197, 62, 29}},
    {1019, {671, 231, 62, 29}},  {1020, {733, 231, 62, 29}},  {1012, {9, 16, 9, 480}},     {1022, {658, 16, 9, 480}},
    {1024, {9, 496, 658, 9}},    {1023, {9, 7, 658, 9}},      {1, {676, 461, 118, 36}},
};
// The entries fit together, so moving one means moving its neighbours: 1000 starts at x 31 and is
// 640 wide, so the strip 1012 ends at 22 + 9 = 31 and the strip 1022 starts at 31 + 640 = 671. In
// height, 1023 ends at 22 + 9 = 31 and 1024 starts at 31 + 480 = 511.
const std::map<int, Place> kLarge = {
    {1028, {696, 204, 163, 277}}, {1003, {712, 383, 36, 27}}, {1007, {749, 383, 54, 27}}, {1008, {804, 383, 36, 27}},
    {1004, {712, 411, 63, 24}},   {1009, {777, 411, 63, 24}}, {1010, {712, 436, 63, 24}}, {1011, {777, 436, 63, 24}},
    {1013, {741, 339, 68, 28}},   {1016, {741, 278, 68, 28}}, {1014, {713, 292, 28, 59}}, {1015, {809, 292, 28, 59}},
    {1017, {747, 308, 58, 28}},   {1000, {31, 31, 640, 480}}, {1018, {707, 214, 67, 27}}, {1021, {778, 214, 67, 27}},
    {1019, {707, 244, 67, 27}},   {1020, {778, 244, 67, 27}}, {1012, {22, 31, 9, 480}},   {1022, {671, 31, 9, 480}},
    {1024, {22, 511, 658, 9}},    {1023, {22, 22, 658, 9}},   {1, {697, 488, 63, 24}},
};
// 1000 is listed with an empty rectangle rather than left out: the test asks IsWindowVisible,
// which goes by the visible style and not by size, so the control has to count as shown at 0 x 0.
// The strips 1012 and 1022 to 1024 are absent and so must be hidden.
const std::map<int, Place> kRemote = {
    {1032, {12, 172, 135, 90}}, {1003, {17, 181, 36, 27}}, {1007, {54, 181, 54, 27}}, {1008, {109, 181, 36, 27}},
    {1004, {17, 209, 63, 24}},  {1009, {82, 209, 63, 24}}, {1010, {17, 234, 63, 24}}, {1011, {82, 234, 63, 24}},
    {1013, {46, 137, 68, 28}},  {1016, {46, 76, 68, 28}},  {1014, {18, 90, 28, 59}},  {1015, {114, 90, 28, 59}},
    {1017, {52, 106, 58, 28}},  {1000, {0, 0, 0, 0}},      {1018, {12, 12, 67, 27}},  {1021, {83, 12, 67, 27}},
    {1019, {12, 42, 67, 27}},   {1020, {83, 42, 67, 27}},
};

// The union of the ids in the three tables. The test walks this set and not the tables, so an id
// added to a table alone would never be checked.
const std::set<int> kAllControls = {1,    1000, 1003, 1004, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015,
                                    1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1028, 1029, 1032};

// window holds edges in screen coordinates, not a size: {16, 16, 888, 577} is 872 wide and 561
// high.
struct LayoutCase {
    Layout layout;
    const std::map<int, Place>* places;
    RECT window;
    const char* reference;
    const char16_t* enter;
    const char16_t* full;
    const char16_t* caption;
};

class DcaroPLayout : public PreviewerFixture {};

TEST_F(DcaroPLayout, EveryControlIsWhereItsLayoutPutsItAndLooksAsReviewed)
{
    const LayoutCase cases[] = {
        {Layout::Small, &kSmall, {0, 0, 798, 536}, "layout-small", u"Enter", u"Full Screen", u"DVD Preview"},
        {Layout::Large, &kLarge, {16, 16, 888, 577}, "layout-large", u"Enter", u"Full Screen", u"DVD Preview"},
        {Layout::Remote, &kRemote, {16, 16, 174, 312}, "layout-remote", u"OK", u"Full", u"Remote"},
    };
    // One dialog goes through the layouts in turn, so each must also undo the one before: 1029,
    // shown in Small, has to be hidden in Large, where 1028 appears.
    RunDialog([&](Previewer::CPreviewerDlg& dialog) {
        for (const LayoutCase& c : cases) {
            SCOPED_TRACE(c.reference);
            dialog.ApplyLayout(c.layout);
            RECT window{};
            dialog.GetWindowRect(&window);
            EXPECT_EQ(window.left, c.window.left);
            EXPECT_EQ(window.top, c.window.top);
            EXPECT_EQ(window.right, c.window.right);
            EXPECT_EQ(window.bottom, c.window.bottom);
            for (int id : kAllControls) {
                SCOPED_TRACE(id);
                HWND control = GetDlgItem(dialog.m_hWnd, id);
                // A failed ASSERT returns from this lambda only; RunDialog still goes on to end
                // the dialog.
                ASSERT_NE(control, nullptr);
                const auto at = c.places->find(id);
                EXPECT_EQ(IsWindowVisible(control) != FALSE, at != c.places->end());
                if (at == c.places->end()) continue;
                const RECT r = PlaceOf(control);
                EXPECT_EQ(r.left, at->second.x);
                EXPECT_EQ(r.top, at->second.y);
                EXPECT_EQ(r.right - r.left, at->second.w);
                EXPECT_EQ(r.bottom - r.top, at->second.h);
            }
            EXPECT_EQ(dialog.Button(1017).Text(), c.enter);
            EXPECT_EQ(dialog.Button(1019).Text(), c.full);
            CString caption;
            dialog.GetWindowText(caption);
            EXPECT_EQ(std::u16string(caption.GetString()), c.caption);
            for (int id : Previewer::kImageButtons) EXPECT_EQ(dialog.Button(id).ImageCount(), 4) << id;
            // RDW_UPDATENOW paints before the call returns, so the pixels compared next belong to
            // this layout and not to the previous one.
            RedrawWindow(dialog.m_hWnd, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_DCARO_P_REFERENCES, c.reference);
        }
    });
}

TEST_F(DcaroPLayout, TheDesktopHeightChoosesSmallOrLarge)
{
    // 768 is the first height that gets Large, so both sides of the border are checked.
    EXPECT_EQ(Previewer::DesktopLayout(600), Layout::Small);
    EXPECT_EQ(Previewer::DesktopLayout(767), Layout::Small);
    EXPECT_EQ(Previewer::DesktopLayout(768), Layout::Large);
    // The fixture's screen is 1024 x 768.
    RunDialog([](Previewer::CPreviewerDlg& dialog) { EXPECT_EQ(dialog.CurrentLayout(), Layout::Large); });
}

} // namespace
} // namespace PreviewerTest
